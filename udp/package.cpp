/*
 * Builds datagrams in place, with length_ growing through Skip and Append and capped by Room at
 * 1500 bytes. The pool hands out packages and takes them back reset, keeping at most 50.
 */
#include "package.h"

#include <cstring>

#include "utility_link.h"

namespace udp {

void CBasePackage::BuildHeader(uint32_t requestId, uint8_t count, uint8_t index, uint8_t flags) {
  // The length goes to 0 first, so the header is zeroed at the buffer's start and the CRC is left
  // at 0.
  length_ = 0;
  ReserveHeader(true);
  SetFlags(flags);
  SetRequestId(requestId);
  SetFragmentCount(count);
  SetFragmentIndex(index);
}

size_t CBasePackage::Skip(size_t n, bool zero) {
  // The count is clamped to the room left: at length 1495, Skip(11) moves only 5.
  if (n > Room(length_)) n = Room(length_);
  if (zero && n > 0) std::memset(buffer_ + length_, 0, n);
  length_ += n;
  return n;
}

size_t CBasePackage::Append(const void* data, size_t n) {
  if (n > Room(length_)) n = Room(length_);
  if (n > 0) std::memcpy(buffer_ + length_, data, n);
  length_ += n;
  return n;
}

void CBasePackage::SetChecksum(bool on) {
  if (length_ < kHeaderSize) return;
  if (on) {
    // The CRC covers the payload as it stands, so call this after the payload is appended and
    // before SendTo enciphers its copy.
    SetCrc(Crc32(buffer_ + kHeaderSize, length_ - kHeaderSize));
    SetFlags(uint8_t(GetFlags() | kFlagCiphered));
  } else {
    SetCrc(0);
    SetFlags(uint8_t(GetFlags() & ~kFlagCiphered));
  }
}

UdpDatagramHeader CBasePackage::Header() const {
  ParsedDatagram parsed = ParseDatagram(buffer_, length_);
  return parsed.header;
}

PackagePool& PackagePool::Instance() {
  static PackagePool pool;
  return pool;
}

CBasePackage* PackagePool::Take() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      CBasePackage* package = free_.front();
      free_.pop_front();
      return package;
    }
  }
  // When the free list is empty, a new package is allocated outside the lock.
  return new CBasePackage;
}

void PackagePool::Give(CBasePackage* package) {
  if (package == nullptr) return;
  package->Reset();
  package->SetPeer({});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < 50) {
      free_.push_back(package);
      return;
    }
  }
  // Beyond 50 free packages, a returned one is deleted.
  delete package;
}

PackagePool::~PackagePool() {
  // Deletes only the packages on the free list; packages still taken out are not touched.
  for (CBasePackage* package : free_) delete package;
}

}  // namespace udp
