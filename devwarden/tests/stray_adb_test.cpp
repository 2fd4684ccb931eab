// The model query's stray-adb sweep against the real adb: a stray copy is
// ended, while a real adb server on a private port (as the program's own)
// keeps running. Both are copies under a name of this test's own, given to
// the sweep in place of the shipped ones ("adb.exe", ...), so no adb process
// of the user's is ever a candidate; ctest runs this program beside adb
// processes it did not start and checks that they survive it
// (run_beside_bystanders.sh).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "android_model.h"
#include "app/adb/tests/private_adb_server.h"
#include "platform/process_list.h"

namespace devwarden {
namespace {

// The real adb program, symbolic links resolved (empty when not on PATH).
std::string RealAdb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(start, colon - start) + "/adb";
    char resolved[PATH_MAX];
    if (access(candidate.c_str(), X_OK) == 0 && realpath(candidate.c_str(), resolved)) return resolved;
    start = colon + 1;
  }
  return std::string();
}

class StrayAdbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/devwarden-stray-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    name_ = "dwstrayadb" + std::to_string(getpid());
    const std::string adb = RealAdb();
    ASSERT_FALSE(adb.empty()) << "adb is not installed";
    ASSERT_EQ(system(("cp '" + adb + "' '" + dir_ + "/" + name_ + "' && mkdir '" + dir_ + "/stray' && cp /bin/sleep '" +
                      dir_ + "/stray/" + name_ + "'")
                         .c_str()),
              0);
    // The sweep's names, ".exe" ending and all, as the shipped ones are written.
    setenv("PHONEDECK_STRAY_ADB_NAMES", (name_ + ".exe").c_str(), 1);
  }
  void TearDown() override {
    if (stray_ > 0 && !platform::IsProcessGone(stray_)) platform::EndProcesses({stray_}, std::chrono::seconds(3));
    server_.Stop();
    unsetenv("PHONEDECK_STRAY_ADB_NAMES");
    (void)!system(("rm -rf '" + dir_ + "'").c_str());
  }
  int Adb(const std::string& args) {
    return system(("HOME='" + dir_ + "' ANDROID_ADB_SERVER_PORT=" + std::to_string(server_.port()) + " '" + dir_ +
                   "/" + name_ + "' " + args + " >/dev/null 2>&1")
                      .c_str());
  }
  // A copy left behind by some other program: its starter ends at once, so
  // init adopts it (a process this one started would be spared).
  void StartStray() {
    const std::string copy = dir_ + "/stray/" + name_;
    ASSERT_EQ(system(("'" + copy + "' 60 & echo $! > '" + dir_ + "/stray.pid'").c_str()), 0);
    std::ifstream(dir_ + "/stray.pid") >> stray_;
    ASSERT_GT(stray_, 0);
    // Running once /proc shows the copy's image.
    for (int i = 0; i < 500; ++i) {
      for (const platform::ProcessEntry& p : platform::ListProcesses())
        if (p.pid == stray_ && p.image_path == copy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the stray copy did not start";
  }
  // True when the stray copy ended within a few seconds.
  bool StrayEnded() {
    for (int i = 0; i < 500; ++i) {
      if (platform::IsProcessGone(stray_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string dir_;
  std::string name_;
  testing_support::PrivateAdbServer server_;
  pid_t stray_ = 0;
};

TEST_F(StrayAdbTest, TheModelQueryEndsAStrayCopyButNeverTheAdbServer) {
  ASSERT_TRUE(server_.Start(dir_ + "/" + name_, dir_)) << server_.Failure();
  ASSERT_NO_FATAL_FAILURE(StartStray());
  AndroidModelInfo info{};
  // Without the driver service the answer fails; the stray copies go first.
  GetMobileProductInfo(0x18d1, 0x4ee7, u"", u"", u"", &info);
  EXPECT_TRUE(StrayEnded()) << "the stray copy still runs";
  EXPECT_FALSE(platform::IsProcessGone(server_.pid())) << "the adb server was ended";
  EXPECT_EQ(Adb("devices"), 0);
}

}  // namespace
}  // namespace devwarden
