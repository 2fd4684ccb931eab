// CAdbCmdTool through a fake adb (a script that records its arguments and
// prints canned output) and the real aapt on built packages.
#include "app/adb/adbcmd_tool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/adb/child_process.h"
#include "app/adb/phone_ports.h"
#include "app/adb/tests/temp_folder.h"
#include "app/config/config_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "foundation/base/tests/captured_log.h"

namespace {

using testing_support::TempFolder;

// The fake prints <dir>/out_<first word> (out_shell_<second word> for
// "shell"), exits with the number in <dir>/exit_<first word>_<second word>
// when there is one (else 0), and records each call as one line in
// <dir>/calls.
class FakeAdbTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, fake adb and tool, so canned answers and recorded
  // calls never carry over from one test to the next.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    const std::string d = dir_.path();
    // The script appends its whole argument line to calls, then drops a leading "-s <serial>" so
    // the canned file depends on the command alone. For example, "-s S1 forward tcp:21211
    // tcp:21211" looks for out_forward and exits with exit_forward_tcp:21211 if that file exists.
    fake_ = dir_.Script("adb",
                        "echo \"$*\" >> '" + d + "/calls'\n"
                        "[ \"$1\" = -s ] && shift 2\n"
                        "f='" + d + "/out_'\"$1\"\n"
                        "[ \"$1\" = shell ] && f='" + d + "/out_shell_'\"$2\"\n"
                        "[ -f \"$f\" ] && cat \"$f\"\n"
                        "e='" + d + "/exit_'\"$1\"_\"$2\"\n"
                        "[ -f \"$e\" ] && exit \"$(cat \"$e\")\"\n"
                        "exit 0\n");
    // adb::AdbProgram prefers this variable over the program folder and PATH, as the lookup test
    // checks, so every command the tool runs reaches the script.
    setenv("PHONEDECK_ADB", fake_.c_str(), 1);
    // The install location lives in a shared config singleton. One test sets it to 2, so it is
    // reset here and in TearDown to keep that value out of the other tests.
    CConfigMgr::Instance()->SetInstallLocation(0);
  }
  void TearDown() override {
    unsetenv("PHONEDECK_ADB");
    unsetenv("PHONEDECK_AAPT");
    CConfigMgr::Instance()->SetInstallLocation(0);
  }
  // Writes the canned answer for a command word, or for "shell_<word>" when the command goes
  // through shell.
  void Output(const std::string& name, const std::string& text) { dir_.Write("out_" + name, text); }
  std::string Calls() { return dir_.Read("calls"); }

  TempFolder dir_;
  std::string fake_;
  CAdbCmdTool tool_;
};

// Serials must match whole: "ZX1G2" is only a prefix of a listed serial and counts as absent (2),
// as do an empty serial and null. A listed "device" gives 0 and an "unauthorized" one gives 1.
TEST_F(FakeAdbTest, DeviceStateAndList) {
  Output("devices", "List of devices attached\nZX1G22\tdevice\nEMU5554\tunauthorized\n\n");
  EXPECT_EQ(tool_.GetDeviceState(u"ZX1G22"), 0);
  EXPECT_EQ(tool_.GetDeviceState(u"EMU5554"), 1);
  EXPECT_EQ(tool_.GetDeviceState(u"ZX1G2"), 2);
  EXPECT_EQ(tool_.GetDeviceState(u""), 2);
  EXPECT_EQ(tool_.GetDeviceState(nullptr), 2);
  // ListDevices keeps only entries in the "device" state: two lines are listed, but only ZX1G22
  // ends up in the map.
  EXPECT_TRUE(tool_.ListDevices());
  ASSERT_EQ(tool_.GetDeviceMap().size(), 1u);
  EXPECT_EQ(tool_.GetDeviceMap().begin()->first, u"ZX1G22");
  EXPECT_TRUE(tool_.HasSingleDevice());
}

TEST_F(FakeAdbTest, InstallWithoutSerialNeedsExactlyOnePhone) {
  Output("devices", "List of devices attached\nA1\tdevice\nB2\tdevice\n\n");
  Output("install", "Success\n");
  // With two phones attached and no serial set, the install stops after the device listing. The
  // calls file shows that "devices" was the only command run.
  EXPECT_EQ(tool_.InstallApk(u"/tmp/a.apk", true, false), -1);
  EXPECT_EQ(Calls(), "devices\n");  // adb install never ran
  EXPECT_FALSE(tool_.RemovePackage(u"com.x"));
}

TEST_F(FakeAdbTest, RetryAfterFailureUsesTheLocationOption) {
  tool_.SetSerial(u"ZX1G22");
  CConfigMgr::Instance()->SetInstallLocation(2);
  // The canned answer mixes a tab-indented line with CRLF endings, and the failure line still has
  // to be found in it. The path keeps its spaces: the fake's "$*" only joins the arguments for the
  // record.
  Output("install", "\tpkg: /data/local/tmp/a b.apk\r\nFailure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\r\n");
  EXPECT_EQ(tool_.InstallApk(u"/tmp/dir x/a b.apk", false, true), -4);
  // With install location 2 configured, a retry after -1 adds "-s" after "-r", while a retry after
  // -3 sends "-r" alone, as the recorded calls show.
  EXPECT_EQ(tool_.RetryInstall(u"/tmp/dir x/a b.apk", -1, true, u"com.a"), -4);
  EXPECT_EQ(tool_.RetryInstall(u"/tmp/dir x/a b.apk", -3, true, u"com.a"), -4);
  EXPECT_EQ(Calls(),
            "-s ZX1G22 install /tmp/dir x/a b.apk\n"
            "-s ZX1G22 install -r -s /tmp/dir x/a b.apk\n"
            "-s ZX1G22 install -r /tmp/dir x/a b.apk\n");
}

// After a signature mismatch the retry removes the installed package (its
// data with it) and installs again, but only the package the task asked
// for, and only when the apk names it too: a page's download whose apk
// names another installed app removes nothing, stays -2 and logs both names.
TEST_F(FakeAdbTest, RetryAfterCertificateMismatchRemovesOnlyThePackageTheTaskAskedFor) {
  struct Case {
    const char* what;
    const char16_t* task_package;
    const char* apk_badging;  // what aapt prints
    int result;
    const char* calls;
    // Null when the case removes and reinstalls, because then no refusal is logged.
    const char* logged;  // when nothing is removed
  } cases[] = {
      {"the apk names the task's package", u"com.zelvik.demo.notes",
       "package: name='com.zelvik.demo.notes' versionCode='12'", 1,
       "-s S1 shell pm uninstall com.zelvik.demo.notes\n-s S1 install -r /tmp/n.apk\n", nullptr},
      {"the apk names another installed app", u"com.freegame.supergame",
       "package: name='com.example.chat' versionCode='12'", -2, "",
       "the apk names the package \"com.example.chat\", the task \"com.freegame.supergame\"; nothing is removed"},
      {"the task names no package", u"", "package: name='com.example.chat' versionCode='12'", -2, "",
       "the apk names the package \"com.example.chat\", the task \"\"; nothing is removed"},
      {"the apk names none (aapt cannot read it)", u"com.example.chat", "ERROR: dump failed", -2, "",
       "the apk names the package \"\", the task \"com.example.chat\"; nothing is removed"},
  };
  tool_.SetSerial(u"S1");
  Output("shell_pm", "Success\r\n");
  Output("install", "Success\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The aapt script is rewritten for each case and prints that case's badging line.
    // PHONEDECK_AAPT points the tool at it just as PHONEDECK_ADB does for adb.
    const std::string aapt = dir_.Script("aapt", std::string("echo \"") + c.apk_badging + "\"\n");
    setenv("PHONEDECK_AAPT", aapt.c_str(), 1);
    // The calls file is emptied so each case compares only the commands of its own retry.
    dir_.Write("calls", "");
    testing_support::CapturedLog log;
    ASSERT_TRUE(log.opened());
    EXPECT_EQ(tool_.RetryInstall(u"/tmp/n.apk", -2, false, c.task_package), c.result);
    EXPECT_EQ(Calls(), c.calls);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged)) << log.Text();
    }
  }
}

TEST_F(FakeAdbTest, PackageQueries) {
  tool_.SetSerial(u"S1");
  Output("shell_pm", "package:com.zelvik.assistant\r\npackage:com.zelvik.demo.notes\r\n");
  // A name that is only a prefix of a listed package is not found. Matching is against the whole
  // name after "package:".
  EXPECT_FALSE(tool_.IsPackageInstalled(u"com.zelvik.assist"));
  EXPECT_TRUE(tool_.IsPackageInstalled(u"com.zelvik.demo.notes"));
  Output("shell_dumpsys", "Packages:\r\n  Package [com.zelvik.assist] (41a):\r\n    versionCode=23 targetSdk=19\r\n");
  int version = 0;
  EXPECT_TRUE(tool_.GetPackageVersionCode(u"com.zelvik.assist", &version));
  EXPECT_EQ(version, 23);
  // With empty dumpsys output no versionCode line exists, so the lookup fails.
  Output("shell_dumpsys", "");
  EXPECT_FALSE(tool_.GetPackageVersionCode(u"com.zelvik.none", &version));
  // The output begins with the usual "Starting:" line, but the error lines that follow make the
  // start fail.
  Output("shell_am", "Starting: Intent { cmp=a/.B }\r\nError type 3\r\nError: Activity class {a/a.B} does not exist.\r\n");
  EXPECT_FALSE(tool_.StartActivity(u"a/.B"));
  Output("shell_am", "Starting: Intent { cmp=com.zelvik.assist/.MainActivity }\r\n");
  EXPECT_TRUE(tool_.StartActivity(u"com.zelvik.assist/.MainActivity"));
}

TEST_F(FakeAdbTest, ForwardPortsUsesTheConfiguredLocalPorts) {
  tool_.SetSerial(u"S1");
  // Setting these variables changes only the local side of each forward. The phone side stays at
  // 21210, 21211 and 21220, and the forwards go in the order ftp, passive ftp, agent.
  setenv("PHONEDECK_FTP_PORT", "31210", 1);
  setenv("PHONEDECK_FTP_PASSIVE_PORT", "31211", 1);
  setenv("PHONEDECK_AGENT_PORT", "31220", 1);
  EXPECT_TRUE(tool_.ForwardPorts());
  unsetenv("PHONEDECK_FTP_PORT");
  unsetenv("PHONEDECK_FTP_PASSIVE_PORT");
  unsetenv("PHONEDECK_AGENT_PORT");
  // With the variables unset, each local port equals its phone port.
  EXPECT_TRUE(tool_.ForwardPorts());
  EXPECT_EQ(Calls(),
            "-s S1 forward tcp:31210 tcp:21210\n-s S1 forward tcp:31211 tcp:21211\n-s S1 forward tcp:31220 tcp:21220\n"
            "-s S1 forward tcp:21210 tcp:21210\n-s S1 forward tcp:21211 tcp:21211\n-s S1 forward tcp:21220 tcp:21220\n");
}

// adb exits 1 when it cannot make a forward (another program listens on
// the local port): the call fails there, and no later forward is asked for.
TEST_F(FakeAdbTest, ForwardPortsFailsAtTheFirstForwardAdbDidNotMake) {
  tool_.SetSerial(u"S1");
  Output("forward", "adb: error: cannot bind listener: Address already in use\n");
  // Only the second forward exits with 1, so the recorded calls stop after it and the agent
  // forward is never asked for.
  dir_.Write("exit_forward_tcp:21211", "1");
  EXPECT_FALSE(tool_.ForwardPorts());
  EXPECT_EQ(Calls(), "-s S1 forward tcp:21210 tcp:21210\n-s S1 forward tcp:21211 tcp:21211\n");
}

TEST_F(FakeAdbTest, HungAdbFailsAtTheTimeOut) {
  // The exec makes sleep the very process the runner waits on. At the 300 ms time-out the device
  // query reports 2 and the install -1.
  dir_.Script("adb", "exec sleep 30\n");
  tool_.SetTimeout(300);
  EXPECT_EQ(tool_.GetDeviceState(u"S1"), 2);
  tool_.SetSerial(u"S1");
  EXPECT_EQ(tool_.InstallApk(u"/tmp/a.apk", true, false), -1);
}

// An install that takes longer than the time-out (here 300 ms) goes on as
// long as its file's size allows (a second for each MiB here): a large
// package is installed although adb answers only after a second; the same
// answer as late ends a query, and an install of a small file, at the
// time-out.
TEST_F(FakeAdbTest, InstallsWaitLongerForLargerFiles) {
  dir_.Script("adb", "sleep 1\necho Success\n");
  const std::string large = dir_.File("large.apk"), small = dir_.Write("small.apk", "PK");
  // truncate gives the file 8 MiB (8 << 20 bytes) without writing data. At 1 MiB per second that
  // adds 8000 ms to the 300 ms time-out, for 8300.
  ASSERT_EQ(truncate(dir_.Write("large.apk", "").c_str(), 8 << 20), 0);  // sparse: 8 MiB, 8 s more
  tool_.SetTimeout(300);
  tool_.SetSlowestFileRate(1 << 20);
  tool_.SetSerial(u"S1");
  EXPECT_EQ(tool_.TimeoutForFile(AnsiToWString(large).c_str()), 8300u);
  // Two bytes at 1 MiB per second add nothing in whole milliseconds, and a file that cannot be
  // read adds nothing either, so both keep the plain 300 ms.
  EXPECT_EQ(tool_.TimeoutForFile(AnsiToWString(small).c_str()), 300u);
  EXPECT_EQ(tool_.TimeoutForFile(u"/nonexistent/a.apk"), 300u);
  // adb answers after one second, which is well inside 8.3 s, so the install succeeds. The
  // removal, which gets no such allowance, fails at 300 ms on the same answer.
  EXPECT_EQ(tool_.InstallApk(AnsiToWString(large).c_str(), true, false), 1);
  EXPECT_FALSE(tool_.RemovePackage(u"com.x"));
  EXPECT_EQ(tool_.InstallApk(AnsiToWString(small).c_str(), true, false), -1);
}

// A phone (through adb) or a package (through aapt) that answers more than
// the runner keeps: every command fails as for a failed run, although the
// answer it looks for comes at the end. The same answers alone are taken.
TEST(AdbCmdToolTest, OutputPastTheCapFailsEveryCommand) {
  TempFolder dir;
  // Prints <dir>/junk bytes of filler, then <dir>/answer.
  const std::string fake = dir.Script("tool", "head -c $(cat '" + dir.File("junk") + "') /dev/zero | tr '\\0' x\n"
                                              "cat '" + dir.File("answer") + "'\n");
  setenv("PHONEDECK_ADB", fake.c_str(), 1);
  setenv("PHONEDECK_AAPT", fake.c_str(), 1);
  struct Case {
    const char* name;
    const char* answer;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    bool (*taken)(CAdbCmdTool& tool);  // true when the command took the answer
  } cases[] = {
      {"device state", "List of devices attached\r\nS1\tdevice\r\n",
       [](CAdbCmdTool& t) { return t.GetDeviceState(u"S1") == 0; }},
      {"device list", "List of devices attached\r\nS1\tdevice\r\n",
       [](CAdbCmdTool& t) { return t.ListDevices() && t.GetDeviceMap().size() == 1; }},
      {"install", "Success\r\n", [](CAdbCmdTool& t) { return t.InstallApk(u"/tmp/a.apk", true, false) == 1; }},
      {"removal", "Success\r\n", [](CAdbCmdTool& t) { return t.RemovePackage(u"com.x"); }},
      {"activity start", "Starting: Intent { cmp=com.x/.Main }\r\n",
       [](CAdbCmdTool& t) { return t.StartActivity(u"com.x/.Main"); }},
      {"package listed", "package:com.x\r\n", [](CAdbCmdTool& t) { return t.IsPackageInstalled(u"com.x"); }},
      {"package version", "    versionCode=23 targetSdk=19\r\n",
       [](CAdbCmdTool& t) {
         int version = 0;
         return t.GetPackageVersionCode(u"com.x", &version) && version == 23;
       }},
      {"apk package name", "package: name='com.x' versionCode='7'\n",
       [](CAdbCmdTool& t) { return t.GetApkPackageName(u"/tmp/a.apk") == u"com.x"; }},
      {"apk version", "package: name='com.x' versionCode='7'\n",
       [](CAdbCmdTool& t) {
         int version = 0;
         return t.GetApkVersionCode(u"/tmp/a.apk", &version) && version == 7;
       }},
      {"apk badging", "package: name='com.x' versionCode='7'\napplication: label='X' icon='res/i.png'\n",
       [](CAdbCmdTool& t) {
         ApkBadgingInfo info;
         return t.ReadApkInfo(u"/tmp/a.apk", &info) && info.label == u"X";
       }},
  };
  // One tool serves every case, with a serial set so no device listing comes before the commands
  // under test.
  CAdbCmdTool tool;
  tool.SetSerial(u"S1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("answer", c.answer);
    // With no filler, the answer alone must be accepted. This proves that the second check fails
    // because of the cap and not because of the answer.
    dir.Write("junk", "0");
    EXPECT_TRUE(c.taken(tool)) << "the answer alone";
    // kChildOutputCap bytes of filler followed by the answer put the output just past the cap. The
    // answer then arrives only after the cap has been passed.
    dir.Write("junk", std::to_string(adb::kChildOutputCap));
    EXPECT_FALSE(c.taken(tool)) << "the answer after more than the cap";
  }
  // This test has no fixture TearDown, so it clears the variables itself.
  unsetenv("PHONEDECK_ADB");
  unsetenv("PHONEDECK_AAPT");
}

TEST(AdbCmdToolTest, MissingAdbFailsEveryCommandAndSaysSo) {
  TempFolder dir;
  // The log is opened by a relative path and later read from this folder's log/adb.log, so the log
  // subfolder has to exist first.
  mkdir(dir.File("log").c_str(), 0755);
  setenv("PHONEDECK_PROGRAM_DIR", dir.path().c_str(), 1);
  ASSERT_TRUE(base::BaseLog::GetInstance()->Open("log/adb.log"));
  setenv("PHONEDECK_ADB", "/nonexistent/adb", 1);
  {
    // The tool lives in its own scope so it is gone before the log is closed and read.
    CAdbCmdTool tool;
    tool.SetSerial(u"S1");
    EXPECT_EQ(tool.GetDeviceState(u"S1"), 2);
    EXPECT_FALSE(tool.ListDevices());
    EXPECT_EQ(tool.InstallApk(u"/tmp/a b.apk", true, false), -1);
    EXPECT_FALSE(tool.IsPackageInstalled(u"com.x"));
  }
  base::BaseLog::GetInstance()->Close();
  unsetenv("PHONEDECK_ADB");
  unsetenv("PHONEDECK_PROGRAM_DIR");
  const std::string log = dir.Read("log/adb.log");
  EXPECT_NE(log.find("(adbcmd_tool:"), std::string::npos);
  EXPECT_NE(log.find("cmd code: \"/nonexistent/adb\" devices "), std::string::npos) << log;
  // The logged command line quotes the program and the path that has a space, and appends the
  // failure code in parentheses.
  EXPECT_NE(log.find("CreateProcess failed(\"/nonexistent/adb\" -s S1 install -r \"/tmp/a b.apk\")(2)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("RunAdbCmd failed: "), std::string::npos);
}

TEST(AdbCmdToolTest, ToolsFromEnvironmentThenProgramFolderThenPath) {
  TempFolder dir;
  mkdir(dir.File("adb").c_str(), 0755);
  // A copy at <program folder>/adb/adb is chosen when no variable names one. aapt has no copy
  // there and falls back to its bare name.
  const std::string own = dir.Script("adb/adb", "echo own\n");
  setenv("PHONEDECK_PROGRAM_DIR", dir.path().c_str(), 1);
  unsetenv("PHONEDECK_ADB");
  unsetenv("PHONEDECK_AAPT");
  EXPECT_EQ(adb::AdbProgram(), own);
  EXPECT_EQ(adb::AaptProgram(), "aapt");  // no copy of its own: Debian's
  setenv("PHONEDECK_ADB", "/opt/x/adb", 1);
  EXPECT_EQ(adb::AdbProgram(), "/opt/x/adb");
  unsetenv("PHONEDECK_ADB");
  unsetenv("PHONEDECK_PROGRAM_DIR");
  // With neither the variable nor the program folder set, only the bare name is left, for a PATH
  // search.
  EXPECT_EQ(adb::AdbProgram(), "adb");
}

// The real aapt on the packages the build makes.
TEST(AaptTest, BadgingOfBuiltPackages) {
  CAdbCmdTool tool;
  // PD_SAMPLE_APK and PD_BINARY_DIR are macros given by the build, naming packages it produced.
  const std::u16string sample = AnsiToWString(PD_SAMPLE_APK);
  EXPECT_EQ(tool.GetApkPackageName(sample.c_str()), u"com.zelvik.demo.sample");
  int version = 0;
  EXPECT_TRUE(tool.GetApkVersionCode(sample.c_str(), &version));
  EXPECT_EQ(version, 5);
  ApkBadgingInfo info;
  const std::u16string agent = AnsiToWString(std::string(PD_BINARY_DIR) + "/bin/apk/com.zelvik.assist.apk");
  ASSERT_TRUE(tool.ReadApkInfo(agent.c_str(), &info));
  EXPECT_EQ(info.package_name, u"com.zelvik.assist");
  EXPECT_EQ(info.version_code, u"3");
  // The label is not plain ASCII, so this checks that aapt's output comes through as UTF-16
  // intact.
  EXPECT_EQ(info.label, u"Zelvik手游助手");
  EXPECT_EQ(info.icon, u"res/drawable/icon.png");
}

TEST(AaptTest, BrokenAndMissingFiles) {
  TempFolder dir;
  const std::string broken = dir.Write("broken.apk", "PK\x03\x04 this is not a package");
  const std::string empty = dir.Write("empty.apk", "");
  CAdbCmdTool tool;
  for (const std::string& file : {broken, empty, dir.File("missing.apk")}) {
    const std::u16string path = AnsiToWString(file);
    EXPECT_EQ(tool.GetApkPackageName(path.c_str()), u"") << file;
    // -7 is a marker: a failed read must leave the caller's value untouched.
    int version = -7;
    EXPECT_FALSE(tool.GetApkVersionCode(path.c_str(), &version)) << file;
    EXPECT_EQ(version, -7);
    ApkBadgingInfo info;
    // Its result is ignored; the only requirement is that no package name is filled in.
    tool.ReadApkInfo(path.c_str(), &info);
    EXPECT_EQ(info.package_name, u"") << file;
  }
}

TEST(UnzipTest, IconOutOfAPackage) {
  setenv("PHONEDECK_PROGRAM_DIR", PD_BIN_DIR, 1);
  TempFolder dir;
  CAdbCmdTool tool;
  const std::u16string apk = AnsiToWString(PD_SAMPLE_APK);
  const std::u16string dest = AnsiToWString(dir.File("icon.png"));
  ASSERT_TRUE(tool.UnzipFromApk(apk.c_str(), u"res/drawable/icon.png", dest.c_str()));
  // A PNG file begins with one byte followed by "PNG", so bytes 1 to 3 show that the real icon was
  // extracted.
  EXPECT_EQ(dir.Read("icon.png").substr(1, 3), "PNG");
  // An entry missing from the package makes the extraction fail.
  EXPECT_FALSE(tool.UnzipFromApk(apk.c_str(), u"res/none.png", dest.c_str()));
  unsetenv("PHONEDECK_PROGRAM_DIR");
}

}  // namespace
