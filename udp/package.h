// One datagram in a 1500-byte buffer with its peer, and the process-wide
// pool that recycles them.
#ifndef PHONEDECK_UDP_PACKAGE_H
#define PHONEDECK_UDP_PACKAGE_H

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "datagram.h"

namespace udp {

struct PeerAddress {
  std::string ip;
  uint16_t port = 0;
};

// One datagram: the header fields are read and written in place, at their
// offsets in the buffer; a header field reads as its default (count 1, the
// others 0) until the length covers the header.
class CBasePackage {
 public:
  void BuildHeader(uint32_t requestId, uint8_t count, uint8_t index, uint8_t flags);  // CRC 0, length 11
  void Reset() { length_ = 0; }
  void SetLength(size_t n) { length_ = n < kMaxDatagram ? n : kMaxDatagram; }
  UdpDatagramHeader Header() const;
  uint8_t GetFlags() const { return length_ > 0 ? buffer_[kFlagsOffset] : 0; }
  uint32_t GetRequestId() const { return Header().requestId; }
  uint8_t GetFragmentCount() const { return Header().fragmentCount; }
  uint8_t GetFragmentIndex() const { return Header().fragmentIndex; }
  uint32_t GetCrc() const { return Header().crc; }
  void SetPeer(const PeerAddress& peer) { peer_ = peer; }
  const PeerAddress& GetPeer() const { return peer_; }
  void SetFlags(uint8_t flags) { buffer_[kFlagsOffset] = flags; }
  void SetRequestId(uint32_t id) { PutLe32(buffer_ + kRequestIdOffset, id); }
  void SetFragmentCount(uint8_t count) { buffer_[kFragmentCountOffset] = count; }
  void SetFragmentIndex(uint8_t index) { buffer_[kFragmentIndexOffset] = index; }
  void SetCrc(uint32_t crc) { PutLe32(buffer_ + kCrcOffset, crc); }
  // On: the CRC of the payload and the cipher flag; off: neither.
  void SetChecksum(bool on);
  // Moves the length on by n bytes, as far as the buffer goes; with zero the
  // bytes passed over are cleared. Returns the count moved.
  size_t Skip(size_t n, bool zero);
  size_t ReserveHeader(bool zero) { return Skip(kHeaderSize, zero); }
  size_t Append(const void* data, size_t n);  // copies what fits, returns the count
  const uint8_t* Data() const { return buffer_; }
  uint8_t* Data() { return buffer_; }
  size_t Room(size_t offset) const { return offset < kMaxDatagram ? kMaxDatagram - offset : 0; }
  size_t Length() const { return length_; }
  size_t PayloadLength() const { return length_ > kHeaderSize ? length_ - kHeaderSize : 0; }
  size_t Capacity() const { return kMaxDatagram; }
  bool IsSameRequest(const CBasePackage& other) const { return GetRequestId() == other.GetRequestId(); }
  uint8_t PayloadByte0() const { return buffer_[kHeaderSize]; }
  uint8_t PayloadByte1() const { return buffer_[kHeaderSize + 1]; }

 private:
  uint8_t buffer_[kMaxDatagram] = {};
  size_t length_ = 0;
  PeerAddress peer_;
};

// Free packages, at most 50 kept.
class PackagePool {
 public:
  static PackagePool& Instance();
  CBasePackage* Take();
  void Give(CBasePackage* package);
  ~PackagePool();

 private:
  std::mutex mutex_;  // guards free_; held only while a package moves
  std::deque<CBasePackage*> free_;
};

}  // namespace udp

#endif  // PHONEDECK_UDP_PACKAGE_H
