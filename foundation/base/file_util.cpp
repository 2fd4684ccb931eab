/*
 * Implements the UTF-16 path helpers on POSIX calls, turning each path into UTF-8 first. Tree
 * deletion walks folders through directory descriptors and never follows links. The copy writes a
 * temporary file beside the target under a FloorKeeper, then renames it over the target.
 * MoveAsideDated renames a file and its companions to a dated name through RenameNoReplace, which
 * falls back to RenameByLink when renameat2 answers EINVAL or ENOSYS.
 */
#include "foundation/base/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2 (_GNU_SOURCE)
#include <ctime>

#include "foundation/base/code_page.h"
#include "foundation/base/disk_room.h"

namespace {

std::string Utf8(const std::u16string& path) { return WStringToMultiByte(path, CP_UTF8); }

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin without progress.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Empties the folder open as `dirFd` (which it closes), depth first.
bool EmptyFolder(int dirFd) {
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return false;
  }
  bool ok = true;
  while (ok) {
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string name = entry->d_name;
    // Skipping these keeps the walk from removing the folder itself or climbing to its parent.
    if (name == "." || name == "..") continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link to a folder show as a link, so it is unlinked below instead
    // of descended into.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW refuses a name that has become a link since fstatat; the recursive call closes
      // child, and the subfolder is removed only once it is empty.
      int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ok = child >= 0 && EmptyFolder(child) && ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0;
    } else {
      ok = ::unlinkat(dirFd, name.c_str(), 0) == 0;
    }
  }
  ::closedir(dir);
  return ok;
}

// Renames without ever replacing a file: false (EEXIST) when `to` exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return RenameByLink(from, to);
}

}  // namespace

bool RenameByLink(const std::string& from, const std::string& to, int (*remove_name)(const char*)) {
  if (remove_name == nullptr) remove_name = ::unlink;
  // link fails with EEXIST when `to` exists, which gives the no-replace rule.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (remove_name(from.c_str()) == 0) return true;
  // The file stays under its old name only: the second name is ours to take back.
  const int error = errno;
  ::unlink(to.c_str());
  // The removal's errno is restored because the unlink of `to` may have changed it.
  errno = error;
  return false;
}

bool FileExists(const std::u16string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(Utf8(path).c_str(), &st) == 0;
}

bool DeleteDirectoryTree(const std::u16string& path) {
  std::string folder = Utf8(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // EmptyFolder closes fd on every path, so nothing stays open here.
  if (!EmptyFolder(fd)) return false;
  return ::rmdir(folder.c_str()) == 0;
}

bool PrepareDirectory(const std::u16string& path, bool recreate) {
  if (path.empty()) return false;
  std::string folder = Utf8(path);
  // Only existence is checked (lstat), not that the path is a folder.
  if (FileExists(path)) {
    if (!recreate) return true;
    if (!DeleteDirectoryTree(path)) return false;
  }
  return ::mkdir(folder.c_str(), 0755) == 0;
}

bool CopyFileReplacing(const std::u16string& from_path, const std::u16string& to_path, platform::NewFileMode mode) {
  const std::string from = Utf8(from_path);
  const std::string to = Utf8(to_path);
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  std::string temp = to + ".XXXXXX";
  const int out = platform::CreateUniqueFile(&temp, mode);
  if (out < 0) {
    ::close(in);
    return false;
  }
  // The copy keeps the disk's floor of free space, as every download does:
  // one that would not fit above it is refused before a byte is written,
  // one that finds the room gone on its way fails there.
  base::FloorKeeper floor(out, base::FloorOverride());
  int error = 0;
  // The whole source size is checked before the first byte so a copy that cannot fit leaves
  // nothing behind.
  if (static_cast<uint64_t>(st.st_size) > floor.Room()) error = ENOSPC;
  char block[65536];
  while (error == 0) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    // Each block is taken from the floor before it is written, so a disk filling up meanwhile
    // stops the copy with ENOSPC.
    if (!floor.Take(static_cast<uint64_t>(n))) error = ENOSPC;
    else if (!WriteAll(out, block, static_cast<size_t>(n))) error = errno != 0 ? errno : EIO;
  }
  ::close(in);
  // Only the first error is kept; close may still report a delayed write failure.
  if (::close(out) != 0 && error == 0) error = errno;
  // rename replaces `to` itself, never a file a link there points to.
  if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    // errno is set after the unlink, which could otherwise overwrite it.
    errno = error;
  }
  return error == 0;
}

std::u16string MoveAsideDated(const std::u16string& path, std::initializer_list<const char16_t*> companions) {
  if (path.empty()) return std::u16string();
  const std::string from = Utf8(path);
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  char stamp[32] = {0};
  if (::localtime_r(&now, &local) == nullptr || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) {
    return std::u16string();
  }
  const std::string dated = from + ".damaged-" + stamp;
  // At most 100 names are tried: the dated name, then dated-2 through dated-100; any failure other
  // than EEXIST stops at once.
  for (int n = 1; n <= 100; ++n) {
    const std::string to = n == 1 ? dated : dated + "-" + std::to_string(n);
    if (!RenameNoReplace(from, to)) {
      if (errno == EEXIST) continue;
      return std::u16string();
    }
    for (const char16_t* suffix : companions) {
      const std::string tail = Utf8(suffix);
      // Companions move only after the main file has moved, under the same chosen name.
      RenameNoReplace(from + tail, to + tail);  // a missing companion is no failure
    }
    return MultiByteToWString(to, CP_UTF8);
  }
  return std::u16string();
}
