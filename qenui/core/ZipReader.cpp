#include "qenui/core/ZipReader.h"

#include <zlib.h>

#include <algorithm>

namespace DuiLib {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kLongestComment = 0xFFFF;
constexpr uint16_t kEncrypted = 0x0001;

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool Inside(size_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

ZipDirectory Refused(const std::string& why) {
  ZipDirectory d;
  d.error = why;
  return d;
}

ZipEntryBytes Failed(const std::string& why) {
  ZipEntryBytes b;
  b.error = why;
  return b;
}

}  // namespace

ZipDirectory ReadZipDirectory(const unsigned char* data, size_t size) {
  if (!data || size < kEndSize) return Refused("not a zip archive (too short)");
  // The end record is the last one whose comment reaches the end of the buffer.
  size_t end = size - kEndSize + 1;
  const size_t lowest = size - kEndSize > kLongestComment ? size - kEndSize - kLongestComment : 0;
  bool found = false;
  while (end-- > lowest) {
    if (U32(data + end) == kEndSignature && end + kEndSize + U16(data + end + 20) == size) {
      found = true;
      break;
    }
  }
  if (!found) return Refused("not a zip archive (no end of central directory)");
  const unsigned char* e = data + end;
  const uint16_t disk = U16(e + 4), directoryDisk = U16(e + 6);
  const uint16_t onDisk = U16(e + 8), count = U16(e + 10);
  const uint32_t directorySize = U32(e + 12), directoryOffset = U32(e + 16);
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
    return Refused("zip64 archives are not read");
  if (disk != 0 || directoryDisk != 0 || onDisk != count) return Refused("split zip archives are not read");
  if (!Inside(end, directoryOffset, directorySize)) return Refused("the central directory lies outside the archive");

  ZipDirectory d;
  d.entries.reserve(count);
  const unsigned char* p = data + directoryOffset;
  const unsigned char* const directoryEnd = p + directorySize;
  for (uint16_t i = 0; i < count; ++i) {
    if (static_cast<size_t>(directoryEnd - p) < kCentralSize || U32(p) != kCentralSignature)
      return Refused("central directory record " + std::to_string(i) + " is damaged");
    const size_t nameLength = U16(p + 28), extraLength = U16(p + 30), commentLength = U16(p + 32);
    const size_t recordSize = kCentralSize + nameLength + extraLength + commentLength;
    if (static_cast<size_t>(directoryEnd - p) < recordSize)
      return Refused("central directory record " + std::to_string(i) + " runs past the directory");
    ZipEntry entry;
    entry.flags = U16(p + 8);
    entry.method = U16(p + 10);
    entry.crc = U32(p + 16);
    entry.compressedSize = U32(p + 20);
    entry.size = U32(p + 24);
    entry.localHeaderOffset = U32(p + 42);
    entry.name.assign(reinterpret_cast<const char*>(p + kCentralSize), nameLength);
    if (entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF || entry.localHeaderOffset == 0xFFFFFFFF)
      return Refused("zip64 entries are not read: " + entry.name);
    d.entries.push_back(std::move(entry));
    p += recordSize;
  }
  d.ok = true;
  return d;
}

ZipEntryBytes ReadZipEntry(const unsigned char* data, size_t size, const ZipEntry& entry, uint32_t maxSize) {
  if (entry.flags & kEncrypted) return Failed("encrypted entry: " + entry.name);
  if (entry.method != 0 && entry.method != 8)
    return Failed("compression method " + std::to_string(entry.method) + " is not read: " + entry.name);
  if (entry.size > maxSize) return Failed("entry too large: " + entry.name);
  // The local header's own name and extra field lengths say where the data starts.
  if (!Inside(size, entry.localHeaderOffset, kLocalSize) || U32(data + entry.localHeaderOffset) != kLocalSignature)
    return Failed("damaged local header: " + entry.name);
  const unsigned char* local = data + entry.localHeaderOffset;
  const uint64_t start = uint64_t{entry.localHeaderOffset} + kLocalSize + U16(local + 26) + U16(local + 28);
  if (!Inside(size, start, entry.compressedSize)) return Failed("entry data lies outside the archive: " + entry.name);
  const unsigned char* in = data + start;

  ZipEntryBytes out;
  if (entry.method == 0) {
    if (entry.compressedSize != entry.size) return Failed("stored entry with two sizes: " + entry.name);
    out.bytes.assign(reinterpret_cast<const char*>(in), entry.size);
  } else {
    out.bytes.resize(entry.size);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Failed("cannot start inflating: " + entry.name);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = entry.compressedSize;
    // One byte more than declared, so a stream that runs past its size shows.
    unsigned char spare = 0;
    z.next_out = entry.size ? reinterpret_cast<Bytef*>(&out.bytes[0]) : &spare;
    z.avail_out = entry.size ? entry.size : 1;
    int rc = inflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END && z.avail_out == 0 && entry.size) {
      z.next_out = &spare;
      z.avail_out = 1;
      rc = inflate(&z, Z_FINISH);
    }
    const uLong produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != entry.size) return Failed("damaged compressed data: " + entry.name);
  }
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.bytes.data()),
                          static_cast<uInt>(out.bytes.size()));
  if (crc != entry.crc) return Failed("CRC mismatch: " + entry.name);
  out.ok = true;
  return out;
}

}  // namespace DuiLib
