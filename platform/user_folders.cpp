/*
 * Resolves the user's standard folders from the environment first, then from the password entry or
 * the xdg-user-dirs file, and last from fixed names under home. AbsoluteEnv accepts only values
 * that begin with '/', and TrimTrailingSlashes cuts trailing slashes, so "/" is the only answer
 * that ends in one. UserDir tries the variable, then the key's entry in ConfigHomeDir() +
 * "/user-dirs.dirs" as read by ParseUserDirsEntry, then home plus a fixed name. Nothing is cached:
 * each call reads the environment again, and reads the file again where it is needed.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// The size check keeps a lone "/": "///" becomes "/", and "/a//" becomes "/a".
std::string TrimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment value that names an absolute folder, or nothing.
std::optional<std::string> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // An empty or relative value counts the same as an unset one.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return TrimTrailingSlashes(value);
}

std::string UserDir(const char* key, const char* fallback_name) {
  if (auto env = AbsoluteEnv(key)) return *env;
  const std::string home = HomeDir();
  std::ifstream in(ConfigHomeDir() + "/user-dirs.dirs");
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    if (auto dir = ParseUserDirsEntry(text.str(), key, home)) return *dir;
  }
  // A home of "/" gives "/Desktop" rather than "//Desktop".
  return (home == "/" ? std::string() : home) + "/" + fallback_name;
}

}  // namespace

std::string HomeDir() {
  if (auto home = AbsoluteEnv("HOME")) return *home;
  struct passwd entry;
  struct passwd* found = nullptr;
  // getpwuid_r writes the entry's strings into this buffer. A failed lookup, a missing entry or a
  // home that is not absolute falls through to "/".
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return TrimTrailingSlashes(found->pw_dir);
  }
  return "/";
}

std::string ConfigHomeDir() {
  if (auto dir = AbsoluteEnv("XDG_CONFIG_HOME")) return *dir;
  return TrimTrailingSlashes(HomeDir() + "/.config");
}

std::string DataHomeDir() {
  if (auto dir = AbsoluteEnv("XDG_DATA_HOME")) return *dir;
  return TrimTrailingSlashes(HomeDir() + "/.local/share");
}

std::string CacheHomeDir() {
  if (auto dir = AbsoluteEnv("XDG_CACHE_HOME")) return *dir;
  return TrimTrailingSlashes(HomeDir() + "/.cache");
}

std::string ApplicationsDir() { return DataHomeDir() + "/applications"; }

std::string DesktopDir() { return UserDir("XDG_DESKTOP_DIR", "Desktop"); }

std::string DownloadDir() { return UserDir("XDG_DOWNLOAD_DIR", "Downloads"); }

std::string PicturesDir() { return UserDir("XDG_PICTURES_DIR", "Pictures"); }

std::string MusicDir() { return UserDir("XDG_MUSIC_DIR", "Music"); }

std::string VideosDir() { return UserDir("XDG_VIDEOS_DIR", "Videos"); }

std::string TempDir() {
  if (auto dir = AbsoluteEnv("TMPDIR")) return *dir;
  return "/tmp";
}

std::optional<std::string> ParseUserDirsEntry(const std::string& text, const std::string& key,
                                              const std::string& home) {
  std::istringstream lines(text);
  std::string line;
  std::optional<std::string> result;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, key.size(), key) != 0) continue;
    size_t pos = start + key.size();
    // The key must be followed directly by '=', so "XDG_DESKTOP_DIR_X=" does not match the key
    // XDG_DESKTOP_DIR.
    if (pos >= line.size() || line[pos] != '=') continue;
    std::string value = line.substr(pos + 1);
    // Trailing blanks and the '\r' of a CRLF line are cut first, so the closing quote is the last
    // character when it is checked.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.pop_back();
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) {
      // Only a leading "$HOME" is replaced, and substr(5) keeps what follows it. With home
      // "/home/u", "$HOME/Bureau" gives "/home/u/Bureau"; with home "/", it gives "/Bureau".
      value = (home == "/" ? std::string() : home) + value.substr(5);
    }
    // A value that is empty or relative after the replacement is skipped, and any earlier result
    // for the key stands.
    if (value.empty() || value[0] != '/') continue;
    result = TrimTrailingSlashes(value);  // the last assignment wins, as in the shell
  }
  return result;
}

}  // namespace platform
