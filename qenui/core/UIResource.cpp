/*
 * Reads skin files from a folder or from a zip archive, which may be held in memory or read whole
 * from disk. Folder reads try the exact path first, then look up each path part without regard to
 * case. An archive indexes every entry by its folded name when it is opened, so later lookups fold
 * the requested name the same way. Entry reads on one archive go one at a time under its mutex.
 */
#include "qenui/core/UIResource.h"

#include <dirent.h>

#include <cstdio>
#include <vector>

// Set by the generated assembly of an embedded skin; weak so that programs
// and tests without one still link.
extern "C" {
extern const unsigned char qenui_skin_zip_start[] __attribute__((weak));
extern const unsigned char qenui_skin_zip_end[] __attribute__((weak));
}

namespace DuiLib {

std::string FoldSkinName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // Skips a separator at the start or right after another one, so "A\\\\B" folds to "a/b".
    if (c == '/' && (out.empty() || out.back() == '/')) continue;
    out += c;
  }
  while (out.size() > 2 && out[0] == '.' && out[1] == '/') out.erase(0, 2);
  return out;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, size_t maxBytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  char buf[65536];
  size_t n;
  bool ok = true;
  while (ok && (n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
    // Compares against the room left rather than adding n to the size, so the default maxBytes of
    // SIZE_MAX cannot overflow.
    ok = n <= maxBytes - bytes->size();
    if (ok) bytes->append(buf, n);
  }
  ok = ok && !std::ferror(f);
  if (!ok) bytes->clear();
  std::fclose(f);
  return ok;
}

bool ReadFolderFile(const std::string& folder, const std::string& name, std::string* bytes) {
  std::string rel;
  for (char c : name) rel += c == '\\' ? '/' : c;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  if (ReadWholeFile(base + rel, bytes)) return true;
  // Case-insensitive walk, one path part at a time.
  std::string cur = base.empty() ? "./" : base;
  size_t pos = 0;
  // After the last part, pos is set one past the end, which ends the loop; empty parts from
  // doubled or trailing slashes are skipped.
  while (pos <= rel.size()) {
    size_t slash = rel.find('/', pos);
    std::string part = rel.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    pos = slash == std::string::npos ? rel.size() + 1 : slash + 1;
    if (part.empty()) continue;
    DIR* d = opendir(cur.c_str());
    if (!d) return false;
    std::string found;
    while (dirent* ent = readdir(d)) {
      // When several names differ only in case, the first one readdir returns wins.
      if (FoldSkinName(ent->d_name) == FoldSkinName(part)) { found = ent->d_name; break; }
    }
    closedir(d);
    if (found.empty()) return false;
    cur += found;
    // A '/' is added only between parts, so after the last part cur names the file itself.
    if (pos <= rel.size()) cur += '/';
  }
  return ReadWholeFile(cur, bytes);
}

std::unique_ptr<CSkinArchive> CSkinArchive::OpenMemory(const void* data, size_t size, std::string* error) {
  std::unique_ptr<CSkinArchive> a(new CSkinArchive);
  if (!a->Index(static_cast<const unsigned char*>(data), size, error)) return nullptr;
  return a;
}

std::unique_ptr<CSkinArchive> CSkinArchive::OpenFile(const std::string& path, std::string* error) {
  std::unique_ptr<CSkinArchive> a(new CSkinArchive);
  // m_fileBytes owns the bytes that Index points the zip reader at, so it must outlive m_zip.
  if (!ReadWholeFile(path, &a->m_fileBytes)) { *error = "cannot read " + path; return nullptr; }
  const auto* bytes = reinterpret_cast<const unsigned char*>(a->m_fileBytes.data());
  if (!a->Index(bytes, a->m_fileBytes.size(), error)) return nullptr;
  return a;
}

bool CSkinArchive::Index(const unsigned char* data, size_t size, std::string* error) {
  std::string why;
  m_zip = CZipMemoryReader::Open(data, size, &why);
  if (!m_zip) { *error = "skin archive: " + why; return false; }
  const std::vector<std::string>& names = m_zip->Names();
  // When two entry names fold to the same key, emplace keeps the first one.
  for (size_t i = 0; i < names.size(); ++i) m_index.emplace(FoldSkinName(names[i]), i);
  return true;
}

bool CSkinArchive::Read(const std::string& name, std::string* bytes, std::string* error) {
  auto it = m_index.find(FoldSkinName(name));
  if (it == m_index.end()) { *error = "not in skin: " + name; return false; }
  std::lock_guard<std::mutex> lock(m_mu);
  std::string why;
  if (!m_zip->Read(it->second, 256u << 20, bytes, &why)) { *error = "skin entry unreadable: " + why; return false; }
  return true;
}

bool GetEmbeddedSkin(const void** data, size_t* size) {
  const unsigned char* start = qenui_skin_zip_start;
  const unsigned char* end = qenui_skin_zip_end;
  // An undefined weak symbol resolves to null, so a program without an embedded skin gets false;
  // end <= start also rejects an empty range.
  if (!start || !end || end <= start) return false;
  *data = start;
  *size = static_cast<size_t>(end - start);
  return true;
}

}  // namespace DuiLib
