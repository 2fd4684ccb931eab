#include "platform/realtime_scheduling.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr unsigned kNiceWord = CAP_SYS_NICE / 32;
constexpr __u32 kNiceBit = 1u << (CAP_SYS_NICE % 32);

std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool GiveUpRealtimeScheduling(std::string* error) {
  // The bounding set first: dropping from it needs CAP_SETPCAP, which the
  // steps below keep. Without CAP_SETPCAP it stays, and only a program
  // started as root regains CAP_SYS_NICE from it.
  if (prctl(PR_CAPBSET_READ, CAP_SYS_NICE, 0, 0, 0) == 1) prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_NICE, 0, 0);  // EINVAL on kernels without ambient sets

  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    *error = Failed("capget");
    return false;
  }
  __user_cap_data_struct& word = data[kNiceWord];
  if ((word.effective | word.permitted | word.inheritable) & kNiceBit) {
    word.effective &= ~kNiceBit;
    word.permitted &= ~kNiceBit;
    word.inheritable &= ~kNiceBit;
    if (syscall(SYS_capset, &header, data) != 0) {
      *error = Failed("capset");
      return false;
    }
  }

  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0) {
    *error = Failed("setrlimit(RLIMIT_RTPRIO)");
    return false;
  }
  return true;
}

}  // namespace platform
