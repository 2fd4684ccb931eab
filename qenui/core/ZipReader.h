// Reading a zip archive held in memory: its central directory, and an
// entry's bytes (stored or deflated). Pure functions over a buffer that
// return result records; every offset and length is checked against the
// buffer, and an entry is never inflated past its declared size or the
// caller's limit. Zip64 archives, encrypted entries and methods other than
// stored and deflate are refused with a clear error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DuiLib {

struct ZipEntry {
  std::string name;  // as stored (UTF-8 or ASCII)
  uint16_t flags = 0;
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
  uint32_t localHeaderOffset = 0;
};

struct ZipDirectory {
  bool ok = false;
  std::string error;  // why not ok
  std::vector<ZipEntry> entries;
};

struct ZipEntryBytes {
  bool ok = false;
  std::string error;  // why not ok
  std::string bytes;
};

ZipDirectory ReadZipDirectory(const unsigned char* data, size_t size);

// The bytes of `entry` (from ReadZipDirectory over the same buffer), checked
// against its CRC-32; refused when its size is over `maxSize`.
ZipEntryBytes ReadZipEntry(const unsigned char* data, size_t size, const ZipEntry& entry, uint32_t maxSize);

}  // namespace DuiLib
