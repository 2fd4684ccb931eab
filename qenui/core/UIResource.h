// Where skin files come from: a folder, a zip file on disk, or a zip in
// memory (the archive linked into the program). Names inside the skin are
// matched with '/' or '\\' as separator and without regard to case.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qenui/core/UIString.h"
#include "qenui/core/ZipReader.h"

namespace DuiLib {

// Threading: once opened, an archive is only read, so any thread may Read.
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
  const unsigned char* m_data = nullptr;    // the archive's bytes
  size_t m_size = 0;
  std::vector<ZipEntry> m_entries;
  std::map<std::string, size_t> m_index;    // folded name → m_entries index
};

// "wnd_xml\\Main.XML" → "wnd_xml/main.xml" (the folded key of a skin name).
std::string FoldSkinName(const std::string& name);

// Reads a file under `folder`, matching each path part without regard to case.
bool ReadFolderFile(const std::string& folder, const std::string& name, std::string* bytes);
bool ReadWholeFile(const std::string& path, std::string* bytes);

// The skin archive linked into the program (empty when none is linked).
bool GetEmbeddedSkin(const void** data, size_t* size);

}  // namespace DuiLib
