#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace platform {

namespace {

constexpr char kSuffix[] = "XXXXXX";
constexpr size_t kSuffixLength = sizeof kSuffix - 1;
constexpr int kAttempts = 100;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

mode_t ModeOf(NewFileMode mode) {
  switch (mode) {
    case NewFileMode::kUser:
      return 0666;
    case NewFileMode::kUserExecutable:
      return 0777;
    case NewFileMode::kPrivate:
    default:
      return 0600;
  }
}

// Bits for one name: from the kernel's generator, else (it cannot answer
// at once) from the clock, the process and a counter. Names are only
// meant not to meet; O_EXCL keeps a taken one from being used.
uint64_t NameBits() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  static std::atomic<uint64_t> counter{0};
  const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (now * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(::getpid()) << 32) ^ counter++;
}

}  // namespace

int CreateUniqueFile(std::string* name_template, NewFileMode mode) {
  if (name_template == nullptr || name_template->size() < kSuffixLength ||
      name_template->compare(name_template->size() - kSuffixLength, kSuffixLength, kSuffix) != 0) {
    errno = EINVAL;
    return -1;
  }
  const size_t start = name_template->size() - kSuffixLength;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    uint64_t bits = NameBits();
    for (size_t i = 0; i < kSuffixLength; ++i, bits /= sizeof kLetters - 1) {
      (*name_template)[start + i] = kLetters[bits % (sizeof kLetters - 1)];
    }
    const int fd = ::open(name_template->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ModeOf(mode));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace platform
