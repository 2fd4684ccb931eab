// Where skin files come from: a folder, a zip file on disk, or a zip in
// memory (the archive linked into the program). Names inside the skin are
// matched with '/' or '\\' as separator and without regard to case.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qenui/core/UIString.h"
#include "qenui/core/ZipReader.h"

namespace DuiLib {

// Threading: any thread may Read; reads take turns (m_mu).
class CSkinArchive {
 public:
  // Opens a zip held in memory (not copied: the bytes must outlive the archive).
  static std::unique_ptr<CSkinArchive> OpenMemory(const void* data, size_t size, std::string* error);
  static std::unique_ptr<CSkinArchive> OpenFile(const std::string& path, std::string* error);
  bool Read(const std::string& name, std::string* bytes, std::string* error);
  size_t EntryCount() const { return m_index.size(); }

 private:
  CSkinArchive() = default;
  bool Index(const unsigned char* data, size_t size, std::string* error);
  std::string m_fileBytes;                  // a zip file read from disk
  std::unique_ptr<CZipMemoryReader> m_zip;  // over m_fileBytes or the caller's bytes
  std::map<std::string, size_t> m_index;    // folded name → entry index
  std::mutex m_mu;                          // one read at a time on m_zip
};

// "wnd_xml\\Main.XML" → "wnd_xml/main.xml" (the folded key of a skin name).
std::string FoldSkinName(const std::string& name);

// Reads a file under `folder`, matching each path part without regard to case.
bool ReadFolderFile(const std::string& folder, const std::string& name, std::string* bytes);
// The whole file; false (and nothing kept) when it cannot be read or holds
// more than maxBytes.
bool ReadWholeFile(const std::string& path, std::string* bytes, size_t maxBytes = SIZE_MAX);

// The skin archive linked into the program (empty when none is linked).
bool GetEmbeddedSkin(const void** data, size_t* size);

}  // namespace DuiLib
