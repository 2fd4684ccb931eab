// The runner with Debian's adb against the simulated phone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/adb/adbcmd_tool.h"
#include "app/adb/tests/closed_port.h"
#include "app/adb/tests/phone_sim_process.h"
#include "app/config/config_mgr.h"
#include "foundation/base/code_page.h"

namespace {

using testing_support::PhoneSim;

class AdbE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PHONEDECK_ADB");
    CConfigMgr::Instance()->SetInstallLocation(0);
    ASSERT_TRUE(sim_.Start({"--agent", "none"})) << sim_.Failure();
    serial_ = AnsiToWString(sim_.Field("serial"));
    tool_.SetSerial(serial_.c_str());
    tool_.SetTimeout(120000);
  }
  void TearDown() override {
    EXPECT_EQ(sim_.Errors(), "[]");
    sim_.Stop();
  }
  PhoneSim sim_;
  std::u16string serial_;
  CAdbCmdTool tool_;
};

TEST_F(AdbE2eTest, ListsThePhoneInstallsStartsAndForwards) {
  EXPECT_EQ(tool_.GetDeviceState(serial_.c_str()), 0);
  EXPECT_EQ(tool_.GetDeviceState(u"127.0.0.1:1"), 2);
  EXPECT_TRUE(tool_.HasSingleDevice());

  const std::u16string agent = AnsiToWString(testing_support::AgentApkPath(true));
  const std::u16string agent3 = AnsiToWString(testing_support::AgentApkPath(false));
  EXPECT_FALSE(tool_.IsPackageInstalled(u"com.zelvik.assist"));
  EXPECT_EQ(tool_.InstallApk(agent.c_str(), false, false), 1);
  EXPECT_TRUE(tool_.IsPackageInstalled(u"com.zelvik.assist"));
  int version = 0;
  EXPECT_TRUE(tool_.GetPackageVersionCode(u"com.zelvik.assist", &version));
  EXPECT_EQ(version, 2);
  EXPECT_EQ(tool_.InstallApk(agent3.c_str(), false, false), -3);
  EXPECT_EQ(tool_.RetryInstall(agent3.c_str(), -3, false, u"com.zelvik.assist"), 1);
  EXPECT_TRUE(tool_.GetPackageVersionCode(u"com.zelvik.assist", &version));
  EXPECT_EQ(version, 3);
  EXPECT_EQ(tool_.InstallApk(agent.c_str(), true, false), -10);

  EXPECT_TRUE(tool_.StartActivity(u"com.zelvik.assist/com.zelvik.assist.MainActivity"));
  EXPECT_FALSE(tool_.StartActivity(u"com.zelvik.assist/com.zelvik.assist.Nothing"));

  // The forwards bind ports the test released: tried again with fresh ones
  // when another process took one in between.
  std::u16string list, wanted;
  for (int attempt = 0; attempt < testing_support::kPortAttempts; ++attempt) {
    wanted = AnsiToWString("tcp:" + std::to_string(testing_support::NameForwardPorts()) + " tcp:21220");
    tool_.ForwardPorts();
    ASSERT_TRUE(tool_.RunAdbCmd(serial_.c_str(), {u"forward", u"--list"}, list));
    if (list.find(wanted) != std::u16string::npos) break;
  }
  EXPECT_NE(list.find(wanted), std::u16string::npos) << WStringToAnsi(list);
  testing_support::ForgetForwardPorts();

  EXPECT_TRUE(tool_.RemovePackage(u"com.zelvik.assist"));
  EXPECT_FALSE(tool_.IsPackageInstalled(u"com.zelvik.assist"));
  EXPECT_FALSE(tool_.RemovePackage(u"com.zelvik.none"));
}

TEST_F(AdbE2eTest, InstallFailuresFromThePhone) {
  const std::u16string sample = AnsiToWString(PD_SAMPLE_APK);
  struct Case {
    const char* fault;
    int code;
  };
  const Case cases[] = {{"install=INSTALL_FAILED_INSUFFICIENT_STORAGE", -4},
                        {"install=INSTALL_FAILED_OLDER_SDK", -7},
                        {"install=INSTALL_PARSE_FAILED_INCONSISTENT_CERTIFICATES", -2},
                        {"install=NO_SPACE", -5}};
  for (const Case& c : cases) {
    ASSERT_EQ(sim_.Control(std::string("fault ") + c.fault).rfind("OK", 0), 0u);
    EXPECT_EQ(tool_.InstallApk(sample.c_str(), true, false), c.code) << c.fault;
    sim_.Control("clear");
  }
  EXPECT_EQ(tool_.InstallApk(sample.c_str(), true, false), 1);
}

// The phone holds a chat app; a market page's download names another
// package but its apk names the chat app's, signed otherwise (-2). A retry
// for the page's package removes nothing: the chat app stays as it was. A
// retry for the apk's own package (a file the user chose) removes the
// installed app and installs the apk.
TEST_F(AdbE2eTest, ARetryAfterASignatureMismatchRemovesOnlyThePackageTheTaskAskedFor) {
  const std::u16string chat = AnsiToWString(PD_CHAT_APK);
  const std::u16string page_apk = AnsiToWString(PD_PAGE_APK_NAMING_CHAT);
  ASSERT_EQ(tool_.GetApkPackageName(page_apk.c_str()), u"com.example.chat");
  ASSERT_EQ(tool_.InstallApk(chat.c_str(), false, false), 1);
  ASSERT_EQ(sim_.Control("fault install=INSTALL_PARSE_FAILED_INCONSISTENT_CERTIFICATES").rfind("OK", 0), 0u);
  ASSERT_EQ(tool_.InstallApk(page_apk.c_str(), true, false), -2);
  // The phone would take it now: only the retry's choice keeps the chat app.
  ASSERT_EQ(sim_.Control("clear").rfind("OK", 0), 0u);
  int version = 0;
  EXPECT_EQ(tool_.RetryInstall(page_apk.c_str(), -2, false, u"com.freegame.supergame"), -2);
  EXPECT_TRUE(tool_.GetPackageVersionCode(u"com.example.chat", &version));
  EXPECT_EQ(version, 1) << "the chat app was removed or replaced";

  EXPECT_EQ(tool_.RetryInstall(page_apk.c_str(), -2, false, u"com.example.chat"), 1);
  EXPECT_TRUE(tool_.GetPackageVersionCode(u"com.example.chat", &version));
  EXPECT_EQ(version, 2);
}

TEST_F(AdbE2eTest, OfflinePhoneIsNotReady) {
  ASSERT_EQ(sim_.Control("fault offline").rfind("OK", 0), 0u);
  int state = 0;
  for (int i = 0; i < 50 && state != 1; ++i) {
    state = tool_.GetDeviceState(serial_.c_str());
    if (state != 1) usleep(200 * 1000);
  }
  EXPECT_EQ(state, 1);
  sim_.Control("clear");
}

// What a socket of another process meets at a port: true when it could
// neither bind it (without address reuse) nor reach anything there.
bool PortIsTaken(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int binder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound = bind(binder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(binder);
  const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool reached = connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(caller);
  return !bound && !reached;
}

// A program that still knocks on a stopped phone's ports must not reach the
// phone of another test that the kernel's tcp:0 gave them to: the ports stay
// held by the test that stopped it, the forwards anyone made on its adb
// server included.
TEST(PhoneSimStop, ItsPortsStayHeldUntilTheTestEnds) {
  unsetenv("PHONEDECK_ADB");
  PhoneSim sim;
  ASSERT_TRUE(sim.Start({"--forward"})) << sim.Failure();
  std::u16string extra;
  CAdbCmdTool tool;
  const std::u16string serial = AnsiToWString(sim.Field("serial"));
  ASSERT_TRUE(tool.RunAdbCmd(serial.c_str(), {u"forward", u"tcp:0", u"tcp:21220"}, extra));
  const int extra_port = std::atoi(WStringToAnsi(extra).c_str());
  ASSERT_GT(extra_port, 0) << WStringToAnsi(extra);
  std::vector<int> ports{extra_port};
  for (const char* key : {"adb_port", "device_port", "agent_port", "ftp_port", "ftp_passive_port", "control_port"}) {
    ASSERT_GT(sim.Port(key), 0) << key;
    ports.push_back(sim.Port(key));
  }
  sim.Stop();
  for (int port : ports) {
    EXPECT_TRUE(testing_support::HoldsPort(port)) << port;
    EXPECT_TRUE(PortIsTaken(port)) << port;
  }
}

}  // namespace
