#include "foundation/base/cache_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace base {
namespace {

constexpr size_t kTemporarySuffix = 6;  // platform::CreateUniqueFile's "XXXXXX"

bool IsNameLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A file the cache may hold: regular, this user's own, no second name.
bool OwnPlainFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

int64_t ModifiedNs(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

struct Kept {
  std::string name;
  uint64_t bytes;
  int64_t modified_ns;
  uint64_t used;  // when the owner used it in this run; 0 when it did not
  bool listed;
};

// The folder opened for the pass: a directory of this user's own, reached
// without following a link at its own name; -1 when it is none.
int OpenOwnFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return -1;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool IsTemporaryName(const std::string& name, const std::function<bool(const std::string&)>& is_file) {
  if (name.size() <= kTemporarySuffix + 1) return false;
  const size_t dot = name.size() - kTemporarySuffix - 1;
  if (name[dot] != '.') return false;
  for (size_t i = dot + 1; i < name.size(); ++i) {
    if (!IsNameLetter(name[i])) return false;
  }
  return is_file(name.substr(0, dot));
}

CachePruneResult PruneCacheFolder(const std::string& folder, const CachePrunePlan& plan) {
  CachePruneResult result;
  const int folder_fd = OpenOwnFolder(folder);
  if (folder_fd < 0) return result;
  DIR* dir = fdopendir(folder_fd);
  if (dir == nullptr) {
    close(folder_fd);
    return result;
  }
  result.read = true;
  const time_t now = plan.now != 0 ? plan.now : time(nullptr);
  auto remove = [&](const std::string& name, uint64_t bytes) {
    if (unlinkat(folder_fd, name.c_str(), 0) != 0) return false;
    result.removed.push_back(name);
    result.removed_bytes += bytes;
    return true;
  };
  std::vector<Kept> kept;
  uint64_t total = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const CacheEntry kind = plan.classify ? plan.classify(name) : CacheEntry::kForeign;
    if (kind == CacheEntry::kForeign) continue;
    struct stat info {};
    if (fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !OwnPlainFile(info)) continue;
    const uint64_t bytes = static_cast<uint64_t>(info.st_size);
    switch (kind) {
      case CacheEntry::kUnlisted:
        if (remove(name, bytes)) continue;
        break;
      case CacheEntry::kTemporary:
        // A writer's file: neither the cache's content nor the cap's.
        if (now - info.st_mtim.tv_sec > kStaleTemporaryS) remove(name, bytes);
        continue;
      default:
        break;
    }
    kept.push_back(
        Kept{name, bytes, ModifiedNs(info), plan.used_at ? plan.used_at(name) : 0, kind == CacheEntry::kListed});
    total += bytes;
  }
  if (plan.cap_bytes != 0 && total > plan.cap_bytes) {
    const uint64_t target = std::min(plan.target_bytes != 0 ? plan.target_bytes : plan.cap_bytes, plan.cap_bytes);
    // The unknown before the listed, each least recently used first: those
    // not used in this run by their times, then the others in the order of
    // their use.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
      if (a.listed != b.listed) return !a.listed;
      if ((a.used != 0) != (b.used != 0)) return a.used == 0;
      return a.used != 0 ? a.used < b.used : a.modified_ns < b.modified_ns;
    });
    std::vector<Kept> left;
    for (Kept& file : kept) {
      if (total > target && remove(file.name, file.bytes)) {
        total -= file.bytes;
        continue;
      }
      left.push_back(std::move(file));
    }
    kept.swap(left);
  }
  closedir(dir);  // closes folder_fd
  result.kept = kept.size();
  result.kept_bytes = total;
  return result;
}

CachePruneResult RemoveCacheFiles(const std::string& folder, const std::vector<std::string>& names,
                                  const CachePrunePlan& plan) {
  CachePruneResult result;
  const int folder_fd = OpenOwnFolder(folder);
  if (folder_fd < 0) return result;
  result.read = true;
  for (const std::string& name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
    if (!plan.classify || plan.classify(name) != CacheEntry::kUnlisted) continue;
    struct stat info {};
    if (fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !OwnPlainFile(info)) continue;
    if (unlinkat(folder_fd, name.c_str(), 0) != 0) continue;
    result.removed.push_back(name);
    result.removed_bytes += static_cast<uint64_t>(info.st_size);
  }
  close(folder_fd);
  return result;
}

}  // namespace base
