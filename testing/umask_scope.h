// For tests of the modes files are made with: the process's umask set for a
// scope (given back at its end), and a file's permission bits.
// The umask is the process's: a test sets it only around writes it makes
// itself, on its own thread.
#pragma once

#include <sys/stat.h>

#include <string>

namespace testing_support {

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t previous_;
};

// The permission bits of `path` itself (a link is not followed); -1 when
// there is nothing there.
inline int PermissionsOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

}  // namespace testing_support
