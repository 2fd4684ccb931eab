// The real program (headless) with the simulated phone plugged in through
// umockdev and the real adb, asked to close (the quit request another
// program sends, as the tray menu's exit does) while the phone holds what
// the program waits for: the agent's install that never ends, the
// screenshot that never comes. The program ends within seconds whatever the
// phone does, with its teardown run through (its last log line written).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/adb/tests/phone_sim_process.h"
#include "foundation/base/tests/case_name.h"
#include "testing/program_copy/program_copy.h"
#include "ui/tests/program_test_util.h"

namespace {

using ui_test::Child;
using ui_test::LinesStarting;
using ui_test::ReadText;
using ui_test::StartServer;
using ui_test::WaitFor;
using Clock = std::chrono::steady_clock;

const std::string kBin = PD_BIN_DIR;
const std::string kSearchSim = SEARCH_SIM;

// The longest a close may take: a few seconds of the program's own
// teardown, with room for a loaded machine; far below what the phone holds
// (the install and the screenshot are held up to two minutes, the runner's
// time-out for an install is five, a screenshot's deadline is 20 s).
constexpr int kCloseBoundMs = 10000;

struct CloseCase {
  const char* name;
  std::vector<std::string> phone;  // the simulated phone's flags
};

const CloseCase kCases[] = {
    {"the agent's install never ends", {"--forward", "--agent", "none", "--fault", "installhold"}},
    {"the screenshot never comes", {"--forward", "--fault", "framehold"}},
};

class ProgramCloseTest : public ::testing::TestWithParam<CloseCase> {
 protected:
  void SetUp() override {
    if (std::system("command -v umockdev-run >/dev/null") != 0) GTEST_SKIP() << "umockdev-run is missing";
    unsetenv("PHONEDECK_ADB");
    ASSERT_TRUE(sim_.Start(GetParam().phone)) << sim_.Failure();
    const std::string out = box_.Root() + "/search.out";
    search_ = StartServer(kSearchSim, out);
    ASSERT_GT(search_.pid, 0);
    ASSERT_TRUE(WaitFor([&] { return !LinesStarting(ReadText(out), "PHONEDECK_DS_SEARCH_URL=").empty(); }, 20000));
    search_env_ = LinesStarting(ReadText(out), "PHONEDECK_DS_");
  }
  void TearDown() override {
    if (program_.pid > 0) {
      kill(-program_.pid, SIGKILL);
      ui_test::WaitExit(program_, 10000);
    }
    if (search_.pid > 0) {
      kill(search_.pid, SIGTERM);
      ui_test::WaitExit(search_, 10000);
    }
    sim_.Stop();
  }

  // The program from a copy of bin/, the phone plugged in through umockdev.
  void StartProgram() {
    ASSERT_TRUE(program_copy::LinkTree(kBin, box_.Program()));
    const std::string device = box_.Root() + "/phone.umockdev";
    ui_test::WriteUmockdevPhone(device, sim_.Field("serial"));
    std::vector<std::string> env = box_.Env(true);
    env.push_back("ANDROID_ADB_SERVER_PORT=" + sim_.Field("adb_port"));
    env.push_back("PHONEDECK_AGENT_PORT=" + sim_.Field("agent_port"));
    env.push_back("PHONEDECK_FTP_PORT=" + sim_.Field("ftp_port"));
    env.push_back("PHONEDECK_FTP_PASSIVE_PORT=" + sim_.Field("ftp_passive_port"));
    // The model query ends the user's adb copies that are not servers; under
    // ctest those would be other tests' adb clients.
    env.push_back("PHONEDECK_STRAY_ADB_NAMES=close-stray-adb");
    for (const std::string& line : search_env_) env.push_back(line);
    for (const char* v : {"PHONEDECK_SCREENSHOT", "PHONEDECK_STAT_URL", "PORTSNIFFER_SYSFS_ROOT"}) unsetenv(v);
    program_ = ui_test::Spawn("/usr/bin/umockdev-run", {"--device", device, "--", box_.Program() + "/Phonedeck"}, env);
    ASSERT_GT(program_.pid, 0);
  }
  std::string Log() { return ReadText(box_.Log()); }
  // What the phone holds now (installs and screenshots).
  int Held() {
    int held = 0;
    return std::sscanf(sim_.Control("held").c_str(), "OK %d", &held) == 1 ? held : 0;
  }
  testing_support::PhoneSim sim_;
  ui_test::ProgramSandbox box_;
  Child search_;
  Child program_;
  std::vector<std::string> search_env_;
};

TEST_P(ProgramCloseTest, TheProgramClosesWithinSecondsWhileThePhoneHoldsIt) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  // The phone holds the program's install or screenshot.
  ASSERT_TRUE(WaitFor([&] { return Held() >= 1; }, 120000)) << sim_.Control("held") << "\n" << Log();
  ASSERT_TRUE(ui_test::AskFirstToQuit(box_.Runtime())) << Log();
  const auto asked = Clock::now();
  const int status = ui_test::WaitExit(program_, kCloseBoundMs);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
  EXPECT_EQ(status, 0) << "the program was still there " << took << " ms after it was asked to close\n" << Log();
  EXPECT_NE(Log().find("MainFrame::~MainFrame"), std::string::npos) << Log();
  std::printf("closed in %lld ms\n", static_cast<long long>(took));
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramCloseTest, ::testing::ValuesIn(kCases),
                         testing_support::NamedBy(&CloseCase::name));

}  // namespace
