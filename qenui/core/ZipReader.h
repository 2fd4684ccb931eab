// A zip archive held in memory, read through minizip (zlib's unzip) over the
// buffer: the entries' names, and an entry's bytes, CRC checked. An entry is
// never read past its declared size or the caller's limit; encrypted entries
// and archives minizip cannot read are refused with a clear error.
//
// Threading: one thread at a time per reader (minizip's handle keeps the
// current entry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DuiLib {

class CZipMemoryReader {
 public:
  // Opens the archive in `data` (not copied: it must outlive the reader);
  // null with *error when it is not one.
  static std::unique_ptr<CZipMemoryReader> Open(const unsigned char* data, size_t size, std::string* error);
  ~CZipMemoryReader();
  CZipMemoryReader(const CZipMemoryReader&) = delete;
  CZipMemoryReader& operator=(const CZipMemoryReader&) = delete;

  // The entries' names as stored, in the archive's order.
  const std::vector<std::string>& Names() const { return m_names; }
  // The bytes of entry `index`; false with *error when it cannot be read
  // whole and intact or is larger than `maxSize`.
  bool Read(size_t index, uint64_t maxSize, std::string* bytes, std::string* error);

  struct Source;
  struct Entry;

 private:
  CZipMemoryReader() = default;
  std::unique_ptr<Source> m_source;
  void* m_zip = nullptr;  // unzFile
  std::vector<std::string> m_names;
  std::vector<Entry> m_entries;
};

}  // namespace DuiLib
