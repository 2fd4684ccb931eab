/*
 * Reads a zip archive held in memory through minizip, with callbacks that serve the caller's
 * buffer in place of a file. Open points those callbacks at a Source and lists the central
 * directory once. For each entry it keeps the name, the declared size, the encryption flag and the
 * directory position. Read jumps back to an entry by that position and inflates it. It checks the
 * bytes read against the declared size before taking the CRC result from closing the entry. Each
 * stream minizip opens gets its own OpenFile cursor over the shared Source.
 */
#include "qenui/core/ZipReader.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

namespace DuiLib {

// The buffer minizip reads, and the position of each open file on it.
struct CZipMemoryReader::Source {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// The position lets Read jump straight to an entry instead of walking the directory again; size is
// the uncompressed size the directory declares.
struct CZipMemoryReader::Entry {
  unz64_file_pos position{};
  uint64_t size = 0;
  bool encrypted = false;
};

namespace {

// One cursor per stream minizip opens, so each open stream keeps its own offset into the shared
// buffer.
struct OpenFile {
  const CZipMemoryReader::Source* source;
  uint64_t at = 0;
};

// The name is ignored; any mode that would write is refused, which makes unzOpen2_64 fail.
voidpf OpenBuffer(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return new OpenFile{static_cast<const CZipMemoryReader::Source*>(opaque), 0};
}

uLong ReadBuffer(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<OpenFile*>(stream);
  // A cursor at or past the end has nothing left, so a read there returns 0 rather than
  // underflowing; with a size of 100, at 90 and 32 asked, 10 bytes are copied.
  const uint64_t left = f->at < f->source->size ? f->source->size - f->at : 0;
  const uLong n = static_cast<uLong>(std::min<uint64_t>(size, left));
  if (n) std::memcpy(buf, f->source->data + f->at, n);
  f->at += n;
  return n;
}

uLong WriteBuffer(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellBuffer(voidpf, voidpf stream) { return static_cast<OpenFile*>(stream)->at; }

long SeekBuffer(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<OpenFile*>(stream);
  const uint64_t size = f->source->size;
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = f->at;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = size;
  else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
  // Testing offset against size first keeps size - offset from wrapping; seeking exactly to the
  // end is allowed, so with a size of 100 and SEEK_CUR at 60, an offset of 40 succeeds and 41
  // fails.
  if (offset > size || base > size - offset) return -1;  // never past the end
  f->at = base + offset;
  return 0;
}

int CloseBuffer(voidpf, voidpf stream) {
  delete static_cast<OpenFile*>(stream);
  return 0;
}

int BufferError(voidpf, voidpf) { return 0; }

// Turns minizip and zlib codes into text for *error; any other code is shown as its number.
std::string Describe(int code) {
  switch (code) {
    case UNZ_CRCERROR: return "CRC mismatch";
    case UNZ_BADZIPFILE: return "damaged archive";
    case Z_DATA_ERROR: return "damaged compressed data";
    case UNZ_ERRNO: return "cannot read the archive";
    default: return "error " + std::to_string(code);
  }
}

}  // namespace

std::unique_ptr<CZipMemoryReader> CZipMemoryReader::Open(const unsigned char* data, size_t size, std::string* error) {
  std::unique_ptr<CZipMemoryReader> r(new CZipMemoryReader);
  // The Source lives on the heap owned by the reader, so the opaque pointer stays valid after the
  // reader is returned.
  r->m_source = std::make_unique<Source>(Source{data, size});
  zlib_filefunc64_def io{};
  io.zopen64_file = &OpenBuffer;
  io.zread_file = &ReadBuffer;
  io.zwrite_file = &WriteBuffer;
  io.ztell64_file = &TellBuffer;
  io.zseek64_file = &SeekBuffer;
  io.zclose_file = &CloseBuffer;
  io.zerror_file = &BufferError;
  io.opaque = r->m_source.get();
  unzFile zip = data ? unzOpen2_64("skin", &io) : nullptr;
  if (!zip) {
    *error = "not a zip archive";
    return nullptr;
  }
  // Set before the listing so that an early return, which destroys r, still closes the handle in
  // the destructor.
  r->m_zip = zip;
  for (int rc = unzGoToFirstFile(zip); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[1024];
    if (rc != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      *error = "damaged central directory";
      return nullptr;
    }
    Entry entry;
    entry.size = info.uncompressed_size;
    // Bit 0 of the general-purpose flag marks an encrypted entry.
    entry.encrypted = (info.flag & 1) != 0;
    if (unzGetFilePos64(zip, &entry.position) != UNZ_OK) {
      *error = "damaged central directory";
      return nullptr;
    }
    // Names longer than the buffer are cut to its 1023 usable bytes.
    r->m_names.emplace_back(name, std::min<size_t>(info.size_filename, sizeof name - 1));
    r->m_entries.push_back(entry);
  }
  return r;
}

CZipMemoryReader::~CZipMemoryReader() {
  if (m_zip) unzClose(static_cast<unzFile>(m_zip));
}

bool CZipMemoryReader::Read(size_t index, uint64_t maxSize, std::string* bytes, std::string* error) {
  // The declared size is checked before anything is inflated, so an oversized entry costs no work.
  if (index >= m_entries.size()) { *error = "no such entry"; return false; }
  Entry& entry = m_entries[index];
  const std::string& name = m_names[index];
  if (entry.encrypted) { *error = "encrypted entry: " + name; return false; }
  if (entry.size > maxSize) { *error = "entry too large: " + name; return false; }
  unzFile zip = static_cast<unzFile>(m_zip);
  int rc = unzGoToFilePos64(zip, &entry.position);
  if (rc == UNZ_OK) rc = unzOpenCurrentFile(zip);
  if (rc != UNZ_OK) { *error = Describe(rc) + ": " + name; return false; }
  // One byte more than declared, so data that runs past its size shows.
  std::string out(static_cast<size_t>(entry.size) + 1, '\0');
  size_t got = 0;
  while (got < out.size()) {
    // Chunks are capped at 1 MiB so each request fits the unsigned length unzReadCurrentFile
    // takes.
    const unsigned want = static_cast<unsigned>(std::min<size_t>(out.size() - got, 1u << 20));
    rc = unzReadCurrentFile(zip, &out[got], want);
    if (rc <= 0) break;
    got += static_cast<size_t>(rc);
  }
  const int closed = unzCloseCurrentFile(zip);  // checks the CRC once all was read
  // A read error is reported first, then a size mismatch, and only then the close result. For
  // example, an entry declared as 10 bytes that inflates to 12 fills all 11 slots and fails the
  // size check.
  if (rc < 0) { *error = Describe(rc) + ": " + name; return false; }
  if (got != entry.size) { *error = "entry not of its declared size: " + name; return false; }
  if (closed != UNZ_OK) { *error = Describe(closed) + ": " + name; return false; }
  out.resize(got);
  *bytes = std::move(out);
  return true;
}

}  // namespace DuiLib
