// For tests of a thread that cannot start: limits the address space of the
// process to what it uses now and a little more, so that no new thread's
// stack fits (as in a process that has reached the system's ceiling of
// memory maps), while small allocations still do. Meant for a child process
// (a death test), where the limit stays until it ends:
//
//   TEST(X, ...) {
//     PD_SKIP_UNDER_SANITIZERS();
//     GTEST_FLAG_SET(death_test_style, "threadsafe");
//     EXPECT_EXIT(RunLimited(), ::testing::ExitedWithCode(0), "");
//   }
//   void RunLimited() { if (!testing_support::LimitAddressSpaceToNow()) std::_Exit(9); ...; std::_Exit(0); }
#pragma once

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

// The sanitizers' own allocations do not live under such a limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PD_SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers' own allocations need more address space"
#else
#define PD_SKIP_UNDER_SANITIZERS() \
  do {                             \
  } while (false)
#endif

namespace testing_support {

// True once the limit is set and a thread can no longer start.
inline bool LimitAddressSpaceToNow() {
  std::ifstream status("/proc/self/status");
  std::string line;
  unsigned long long vm_kib = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) vm_kib = std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  if (vm_kib == 0) return false;
  // A megabyte for the test's records; a thread's stack takes several.
  const rlim_t limit = static_cast<rlim_t>(vm_kib) * 1024 + 1024 * 1024;
  const rlimit bound{limit, limit};
  if (setrlimit(RLIMIT_AS, &bound) != 0) return false;
  try {
    std::thread probe([] {});
    probe.join();
    return false;  // a thread still starts: the test would prove nothing
  } catch (const std::system_error&) {
    return true;
  }
}

}  // namespace testing_support
