/*
 * Implements the cross-process lock as a two-level turn. A mutex-guarded held_ flag with a
 * condition variable orders the threads of this process, and an flock on a per-name lock file
 * orders the processes. SetName checks the name, opens and vets the file, and swaps the descriptor
 * in only while no thread holds the turn. Enter takes the flag first and the flock second, and
 * Leave releases both under the mutex.
 */
#include "transport/global_critical.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/kit_log.h"
#include "platform/program_folders.h"
#include "wire/text.h"

namespace kitoracle {
namespace {

// Compares the first seven characters with the lowercase prefix, folding only ASCII A to Z;
// SetName checks for at least eight characters first, so the indexing stays in range.
bool StartsWithGlobal(const std::u16string& name) {
  static const char16_t kPrefix[] = u"global\\";
  for (size_t i = 0; i < 7; ++i) {
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace

CGlobalCritical::~CGlobalCritical() {
  if (fd_ >= 0) close(fd_);
}

std::string CGlobalCritical::PrivateFolder() {
  std::string error;
  const std::string folder = platform::PrivateRuntimeFolder(&error);
  if (folder.empty()) KIT_LOG("error the lock folder cannot be used: %s", error.c_str());
  return folder;
}

std::string CGlobalCritical::LockFilePath(const std::string& folder, const std::u16string& name) {
  std::string file;
  for (size_t i = 7; i < name.size(); ++i) {
    char16_t c = name[i];
    bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                c == u'_' || c == u'.' || c == u'{' || c == u'}';
    file += keep ? char(c) : '_';
  }
  // An empty or dot-leading result gets a leading '_', so "Global\.." yields "_...lock", never a
  // hidden file or a "..".
  if (file.empty() || file[0] == '.') file.insert(file.begin(), '_');
  return folder + "/" + file + ".lock";
}

bool CGlobalCritical::SetName(const std::u16string& name) {
  if (name.empty()) {
    KIT_LOG("error 全局互斥的名称不能为空!");
    return false;
  }
  if (name.size() < 8 || !StartsWithGlobal(name)) {
    KIT_LOG("error 全局互斥的名称必须以Global\\开头[%s]!", ToUtf8(name.c_str()).c_str());
    return false;
  }
  if (fd_ >= 0 && name == name_) return true;
  std::string folder = PrivateFolder();
  int fd = -1;
  if (!folder.empty()) {
    std::string path = LockFilePath(folder, name);
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st;
    // A file that is not regular, or is owned by another user, is refused and closed, so the lock
    // never rests on someone else's file.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    KIT_LOG("error CGlobalCritical CreateSemaphore OpenSemaphore");
    KIT_LOG_ERRNO();
    return false;
  }
  std::unique_lock<std::mutex> hold(turn_mu_);
  // The descriptor is replaced only when no thread holds the turn, so a holder's Leave unlocks the
  // same descriptor its Enter locked.
  turn_free_.wait(hold, [this] { return !held_; });
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  name_ = name;
  return true;
}

bool CGlobalCritical::Enter(const std::function<bool()>& give_up, const std::function<void()>& waiting) {
  int fd;
  {
    std::unique_lock<std::mutex> hold(turn_mu_);
    if (held_ && waiting) waiting();
    // The predicate runs again on each notify, including Wake's, so a give_up that turns true ends
    // the wait even while another thread keeps the turn.
    turn_free_.wait(hold, [&] { return !held_ || (give_up && give_up()); });
    if (held_) return false;
    held_ = true;
    fd = fd_;
  }
  if (!give_up) {
    // The blocking form is retried only on EINTR; any other failure still returns true with just
    // the in-process turn held.
    while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    return true;
  }
  // Another process's exchange may hold the file: looked at again every
  // 20 ms, so that giving up stays possible.
  while (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;  // as the blocking form: the process's own turn still serialises
    if (give_up()) {
      std::lock_guard<std::mutex> hold(turn_mu_);
      held_ = false;
      turn_free_.notify_all();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void CGlobalCritical::Leave() {
  std::lock_guard<std::mutex> hold(turn_mu_);
  if (fd_ >= 0) flock(fd_, LOCK_UN);
  held_ = false;
  turn_free_.notify_all();
}

void CGlobalCritical::Wake() {
  std::lock_guard<std::mutex> hold(turn_mu_);
  turn_free_.notify_all();
}

}  // namespace kitoracle
