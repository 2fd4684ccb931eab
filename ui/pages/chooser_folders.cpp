/*
 * Remembers one chosen folder per kind in a function-static map and answers which existing folder
 * a chooser opens in. ChooserFolder tries the remembered folder, then the platform folder for the
 * kind, then home, and checks each with stat.
 */
#include "ui/pages/chooser_folders.h"

#include <sys/stat.h>

#include <map>

#include "foundation/base/unicode.h"
#include "platform/user_folders.h"

namespace {

std::map<ChooserKind, std::u16string>& Chosen() {
  static std::map<ChooserKind, std::u16string> chosen;
  return chosen;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserFolderOf(ChooserKind kind) {
  switch (kind) {
    case ChooserKind::kPictures:
    case ChooserKind::kScreenshots:
      return platform::PicturesDir();
    case ChooserKind::kMusic:
      return platform::MusicDir();
    case ChooserKind::kVideos:
      return platform::VideosDir();
    case ChooserKind::kApps:
      break;
  }
  return platform::HomeDir();
}

}  // namespace

std::u16string ChooserFolder(ChooserKind kind) {
  auto it = Chosen().find(kind);
  if (it != Chosen().end() && IsFolder(unicode::Utf16ToUtf8(it->second.data(), it->second.size()))) return it->second;
  // For kApps both candidates are the home folder.
  for (const std::string& folder : {UserFolderOf(kind), platform::HomeDir()})
    if (IsFolder(folder)) return unicode::Utf8ToUtf16(folder.data(), folder.size());
  return u"";
}

void RememberChosenFolder(ChooserKind kind, const std::u16string& folder) {
  if (!folder.empty()) Chosen()[kind] = folder;
}

void RememberChosenFile(ChooserKind kind, const std::u16string& file) {
  const size_t slash = file.rfind(u'/');
  if (slash == std::u16string::npos) return;
  // A file at the root such as /a.txt has its slash at 0 and remembers "/". A name with no slash
  // remembers nothing.
  RememberChosenFolder(kind, slash == 0 ? u"/" : file.substr(0, slash));
}

void ForgetChosenFolders() { Chosen().clear(); }
