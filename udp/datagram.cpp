/*
 * Encodes and decodes the 11-byte header, whose multi-byte fields are little-endian at fixed
 * offsets. Also plans how a message is cut into fragments, records which fragment indices arrived,
 * and joins fragments back in index order. Only FragmentSet keeps state.
 */
#include "datagram.h"

#include <cstring>

namespace udp {

// The lowest byte goes first, so 0x11223344 is written as 44 33 22 11.
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteHeader(const UdpDatagramHeader& header, uint8_t* out) {
  out[kFlagsOffset] = header.flags;
  PutLe32(out + kRequestIdOffset, header.requestId);
  out[kFragmentCountOffset] = header.fragmentCount;
  out[kFragmentIndexOffset] = header.fragmentIndex;
  PutLe32(out + kCrcOffset, header.crc);
}

ParsedDatagram ParseDatagram(const uint8_t* data, size_t length) {
  ParsedDatagram result;
  // The payload points into data and is not copied, so it is valid only as long as that buffer.
  if (data == nullptr || length < kHeaderSize || length > kMaxDatagram) return result;
  result.header.flags = data[kFlagsOffset];
  result.header.requestId = GetLe32(data + kRequestIdOffset);
  result.header.fragmentCount = data[kFragmentCountOffset];
  result.header.fragmentIndex = data[kFragmentIndexOffset];
  result.header.crc = GetLe32(data + kCrcOffset);
  result.payload = data + kHeaderSize;
  result.payloadLength = length - kHeaderSize;
  result.ok = true;
  return result;
}

FragmentPlan PlanFragments(size_t messageLength) {
  FragmentPlan plan;
  // For example, 3000 bytes plan as (0,1289), (1289,1289) and (2578,422). An empty message is ok
  // with no pieces.
  if (messageLength > kMaxMessage) return plan;
  for (size_t offset = 0; offset < messageLength; offset += kFragmentPayload) {
    size_t piece = messageLength - offset;
    if (piece > kFragmentPayload) piece = kFragmentPayload;
    plan.pieces.emplace_back(offset, piece);
  }
  plan.ok = true;
  return plan;
}

FragmentSet::AddResult FragmentSet::Add(const UdpDatagramHeader& header) {
  if (received_.test(header.fragmentIndex)) return AddResult::kDuplicate;
  received_.set(header.fragmentIndex);
  // The expected count comes from the latest header taken, and a count of 0 is read as 1.
  expected_ = header.fragmentCount > 0 ? header.fragmentCount : 1;
  return AddResult::kTaken;
}

bool FragmentSet::Complete() const {
  for (size_t i = 0; i < expected_; ++i) {
    if (!received_.test(i)) return false;
  }
  return true;
}

void FragmentSet::Clear() {
  received_.reset();
  expected_ = 1;
}

JoinResult JoinFragments(const std::vector<std::pair<const uint8_t*, size_t>>& fragments,
                         uint8_t* out, size_t outSize) {
  JoinResult result;
  if (fragments.empty()) return result;
  ParsedDatagram first = ParseDatagram(fragments.front().first, fragments.front().second);
  if (!first.ok) return result;
  // A fragment count of 0 joins nothing.
  const size_t count = first.header.fragmentCount;
  for (size_t index = 0; index < count; ++index) {
    for (const auto& fragment : fragments) {
      ParsedDatagram piece = ParseDatagram(fragment.first, fragment.second);
      // For each index, the first fragment carrying it is used. A missing index leaves no gap,
      // because the next piece follows directly.
      if (!piece.ok || piece.header.fragmentIndex != index) continue;
      if (piece.payloadLength <= outSize - result.bytes) {
        if (piece.payloadLength > 0) std::memcpy(out + result.bytes, piece.payload, piece.payloadLength);
        result.bytes += piece.payloadLength;
      } else {
        // A fragment that does not fit is counted as skipped; a smaller fragment after it may
        // still fit.
        ++result.skipped;
      }
      break;
    }
  }
  return result;
}

bool IsRemoteRequest(const ParsedDatagram& datagram, IsRequestTest test) {
  if (!datagram.ok || test == nullptr || datagram.payloadLength == 0) return false;
  return test(datagram.payload[0]);
}

}  // namespace udp
