// Giving up realtime scheduling, in a child process of its own (what is
// given up cannot be taken back): neither the process nor a program it
// starts may then set SCHED_RR, even when it runs as root.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/realtime_scheduling.h"

namespace {

// The child's exit status: one bit per thing that went wrong.
enum : int { kGiveUpFailed = 1, kProcessMaySetRealtime = 2, kProgramMaySetRealtime = 4 };

int GiveUpAndTry() {
  int status = 0;
  std::string error;
  if (!platform::GiveUpRealtimeScheduling(&error)) status |= kGiveUpFailed;
  sched_param param{};
  param.sched_priority = 1;
  if (sched_setscheduler(0, SCHED_RR, &param) == 0 || errno != EPERM) status |= kProcessMaySetRealtime;
  if (std::system("chrt --rr 1 true 2>/dev/null") == 0) status |= kProgramMaySetRealtime;
  return status;
}

TEST(RealtimeSchedulingTest, NeitherTheProcessNorAProgramItStartsMaySetItAfterwards) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(GiveUpAndTry());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) & kGiveUpFailed, 0);
  EXPECT_EQ(WEXITSTATUS(status) & kProcessMaySetRealtime, 0);
  EXPECT_EQ(WEXITSTATUS(status) & kProgramMaySetRealtime, 0);
}

}  // namespace
