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
#include "app/startup/single_instance.h"
#include "foundation/base/tests/case_name.h"
#include "testing/program_copy/program_copy.h"
#include "ui/tests/program_test_util.h"

namespace {

using ui_test::Child;
using ui_test::ReadText;
using ui_test::WaitFor;
using Clock = std::chrono::steady_clock;

const std::string kBin = PD_BIN_DIR;
const std::string kSearchSim = SEARCH_SIM;

// The longest a close may take: a few seconds of the program's own
// teardown, with room for a loaded machine; far below what the phone holds
// (the install and the screenshot are held up to two minutes, the runner's
// time-out for an install is five, a screenshot's deadline is 20 s).
constexpr int kCloseBoundMs = 10000;

// A helper program with its output in `out`.
Child StartServer(const std::string& program, const std::string& out) {
  Child c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// A USB phone as umockdev describes it, with the simulated phone's serial.
void WriteDevice(const std::string& file, const std::string& serial) {
  const std::string path = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
  std::ofstream f(file);
  f << "P: " << path << "\nN: bus/usb/001/005\nE: DEVNAME=/dev/bus/usb/001/005\nE: DEVTYPE=usb_device\n"
    << "E: SUBSYSTEM=usb\nE: DRIVER=usb\nE: BUSNUM=001\nE: DEVNUM=005\nE: PRODUCT=12d1/1038/100\n"
    << "E: MAJOR=189\nE: MINOR=4\nA: idVendor=12d1\nA: idProduct=1038\nA: bcdDevice=0100\n"
    << "A: manufacturer=HUAWEI\nA: product=P7-L09\nA: serial=" << serial
    << "\nA: busnum=1\nA: devnum=5\nA: bNumInterfaces= 2\nA: authorized=1\nA: dev=189:4\n";
  const char* interfaces[] = {"080650", "ff4201"};
  for (int n = 0; n < 2; ++n) {
    const std::string i = interfaces[n];
    f << "\nP: " << path << "/1-1:1." << n << "\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n"
      << "A: bInterfaceNumber=0" << n << "\nA: bInterfaceClass=" << i.substr(0, 2)
      << "\nA: bInterfaceSubClass=" << i.substr(2, 2) << "\nA: bInterfaceProtocol=" << i.substr(4, 2) << "\n";
  }
}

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
    WriteDevice(device, sim_.Field("serial"));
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
  // The quit request (1295) through the first instance's socket.
  bool AskToQuit() {
    setenv("XDG_RUNTIME_DIR", box_.Runtime().c_str(), 1);
    bool sent = false;
    for (int attempt = 0; attempt < 5 && !sent; ++attempt)
      sent = CSingleInstance::SendToRunningInstance(u"Shelfhub", "post 1295 0 0\n");
    unsetenv("XDG_RUNTIME_DIR");
    return sent;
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
  ASSERT_TRUE(AskToQuit()) << Log();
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
