/*
 * Tests DriverPackage and its install helpers against scripted download and setup libraries. Each
 * package is built from a zeroed SDrvInfo record and started through the scripted download table,
 * and its download state is then set by download id before InstallWith drives the scripted setup
 * table. The fixture resets all scripted state and shortens the compatible-package wait before
 * every test, then restores the long wait afterwards. Covered here are key and size copying,
 * hardware-id and bus-id limits, restarted downloads, install result codes, and the single retry
 * that Android devices (class bits 1) get with the compatible package.
 */
#include "driver_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "foundation/base/log.h"
#include "scripted_libraries.h"

namespace devwarden {
namespace {

using namespace std::chrono_literals;

// Builds a zeroed record whose key begins with the given byte and ends in 0x5A. Packages can then
// be told apart by their first byte, and the last byte shows that the whole key was copied.
SDrvInfo Record(uint8_t first_key_byte, int64_t size = 1000, uint8_t package_type = 1) {
  SDrvInfo r;
  std::memset(&r, 0, sizeof r);
  r.byPackageKey[0] = first_key_byte;
  r.byPackageKey[15] = 0x5A;
  r.i64DrvFileSize = size;
  r.cPackgeType = package_type;
  return r;
}

// A package whose download was started through the scripted library.
std::unique_ptr<DriverPackage> Started(uint8_t key_byte, int status, const char16_t* bus_id = u"USB\\VID_18d1&PID_4ee7") {
  // Sets the bus id before the install, which falls back to it when the caller gives none. A
  // status of 6 marks the download finished and 4 leaves it unfinished, as the tests below rely
  // on.
  auto p = std::make_unique<DriverPackage>(Record(key_byte));
  p->SetBusId(bus_id);
  p->UseDownloadInterface(scripted::Table());
  EXPECT_TRUE(p->StartDownload());
  scripted::Set(p->DownloadId(), status, 1000);
  return p;
}

// Takes the array length minus the final terminator so embedded nulls survive. For example,
// u"A\0B\0\0C\0" has N = 8 and gives 7 characters, where a C-string constructor would stop after
// "A".
template <size_t N>
std::u16string Lit(const char16_t (&s)[N]) {
  return std::u16string(s, N - 1);
}

struct PackageTest : ::testing::Test {
  // Each test starts from fresh scripted libraries with a 5 ms poll and a 2 s cap on the
  // compatible wait. AllowInstallWaits undoes an AbortInstallWaits left over from an earlier test.
  void SetUp() override {
    scripted::Reset();
    scripted::S() = scripted::Setup();
    SetCompatibleWait(5ms, 2000ms);
    AllowInstallWaits();
  }
  // Restores a 1 s poll and a 10-minute cap so later suites see the long waits.
  void TearDown() override { SetCompatibleWait(1000ms, std::chrono::minutes(10)); }
};

TEST_F(PackageTest, RecordCopyKeyAndSetupTypes) {
  SDrvInfo r = Record(0xAB, -5);
  SSoftInfo soft[2];
  r.cSoftCount = 2;
  r.pSoftInfo = soft;
  DriverPackage p(r);
  EXPECT_EQ(p.GetKey()[0], 0xAB);
  EXPECT_EQ(p.GetKey()[15], 0x5A);
  EXPECT_EQ(p.TotalSize(), 0u);  // a negative size counts as unknown
  struct {
    uint8_t type;
    int setup;
  } cases[] = {{0, 9}, {1, 2}, {3, 2}, {4, 5}, {7, 5}, {8, 9}, {255, 9}};
  // For the listed types, 0, 8 and 255 give 9; 1 and 3 give 2; and 4 and 7 give 5.
  for (const auto& c : cases) EXPECT_EQ(SetupTypeOf(c.type), c.setup) << int(c.type);
  const PackageKey compatible = CompatiblePackageKey();
  EXPECT_EQ(compatible[0], 0xa3);  // the 64-bit package
  EXPECT_EQ(compatible[15], 0xd9);
}

TEST_F(PackageTest, HardwareIdListsAndBusId) {
  DriverPackage p(Record(1));
  // The double null ends the list, so the trailing "C" is never read.
  const std::u16string two = Lit(u"A\0B\0\0C\0");
  p.SetHwIdsForPackage(two.data(), two.size());
  EXPECT_EQ(p.HardwareIds(), (std::vector<std::u16string>{u"A", u"B"}));
  // The walk stops at the given length even where no terminator follows.
  const std::u16string cut = u"USB\\VID_18d1";
  p.SetHwIdsForPackage(cut.data(), 7);
  EXPECT_EQ(p.HardwareIds(), (std::vector<std::u16string>{u"USB\\VID"}));
  const std::u16string long_id(100, u'x');
  p.SetHwIdsForPackage(long_id.c_str(), long_id.size() + 1);
  // A 100-character id is kept to 63 characters.
  EXPECT_EQ(p.HardwareIds().at(0).size(), 63u);
  p.SetHwIdsForPackage(nullptr, 10);
  EXPECT_TRUE(p.HardwareIds().empty());

  p.SetBusId(u"USB\\VID_18d1&PID_4ee7");
  // Both null and empty input leave the earlier bus id in place.
  p.SetBusId(nullptr);
  p.SetBusId(u"");
  EXPECT_EQ(p.BusId(), u"USB\\VID_18d1&PID_4ee7");
  p.SetBusId(std::u16string(2000, u'b').c_str());
  // A 2000-character id is kept to 1023 characters.
  EXPECT_EQ(p.BusId().size(), 1023u);
}

TEST_F(PackageTest, ASecondStartStopsTheFirstDownload) {
  DriverPackage p(Record(2));
  p.UseDownloadInterface(scripted::Table());
  ASSERT_TRUE(p.StartDownload());
  const int first = p.DownloadId();
  ASSERT_TRUE(p.StartDownload());
  EXPECT_NE(p.DownloadId(), first);
  // Starting again stops exactly the earlier download, by its id.
  EXPECT_EQ(scripted::D().stopped, std::vector<int>{first});
  scripted::D().start_answer = 0;  // the library refuses
  EXPECT_FALSE(p.StartDownload());
  // A refused start leaves no download id, not the previous one.
  EXPECT_EQ(p.DownloadId(), 0);
}

TEST_F(PackageTest, ProgressWithAMissingLibraryIsNeutral) {
  DriverPackage p(Record(3));
  p.UseDownloadInterface(WebpullerInterface());
  EXPECT_FALSE(p.StartDownload());
  const DriverPackage::Progress progress = p.GetProgress();
  // Without a library the progress is status -1, nothing downloaded and speed 1, so a caller
  // dividing by speed never divides by zero.
  EXPECT_EQ(progress.status, -1);
  EXPECT_EQ(progress.downloaded, 0u);
  EXPECT_EQ(progress.speed, 1);
}

TEST_F(PackageTest, InstallCodes) {
  struct Case {
    int code;
    int result;
    int reboot;
  } cases[] = {{1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {-1, 0, 0}, {-4, 0, 0}, {-9, 0, 0}, {-15, 0, 0}, {42, 0, 0}};
  for (const Case& c : cases) {
    scripted::S() = scripted::Setup();
    scripted::S().answers = {c.code};
    auto p = Started(4, 6);
    int reboot = 0;
    // Code 1 succeeds, 2 succeeds and asks for a reboot, and every other listed code fails. The
    // setup library always receives the requested type 2.
    EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(), 2, nullptr, &reboot), c.result) << c.code;
    EXPECT_EQ(reboot, c.reboot) << c.code;
    EXPECT_EQ(scripted::S().types, std::vector<int>{2});
  }
  // Without the install procedure the code is -15.
  scripted::S() = scripted::Setup();
  auto p = Started(5, 6);
  // The table without its install procedure yields -15, which counts as failure.
  EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(false), 2, nullptr, nullptr), 0);
}

TEST_F(PackageTest, AnUnfinishedPackageIsNotInstalled) {
  auto p = Started(6, 4);
  EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(), 1, nullptr, nullptr), 0);
  // An unfinished download never reaches the setup library, so no bus id is passed.
  EXPECT_TRUE(scripted::S().bus_ids.empty());
  DriverPackage never(Record(7));
  EXPECT_EQ(InstallWith(&never, scripted::SetupTable(), 1, nullptr, nullptr), 0);
}

TEST_F(PackageTest, InstallsAgainstTheCallingDevicesBusId) {
  auto p = Started(8, 6, u"USB\\VID_18d1&PID_4ee7");
  // The caller's bus id wins, and a null one falls back to the package's own id, in that order.
  EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(), 1, u"USB\\VID_18d1&PID_4ee2", nullptr), 1);
  EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(), 1, nullptr, nullptr), 1);
  EXPECT_EQ(scripted::S().bus_ids, (std::vector<std::u16string>{u"USB\\VID_18d1&PID_4ee2", u"USB\\VID_18d1&PID_4ee7"}));
  EXPECT_EQ(scripted::S().packages.at(0), u"/tmp/package.bin");
}

// A file the download library names not at all, or past its 260-character
// buffer, is never set up; for an Android phone (class bits exactly 1) that
// failed first attempt still leads to the compatible package.
TEST_F(PackageTest, AnUnusableFileNameFailsTheFirstAttemptOnly) {
  // 5 characters of "/tmp/" plus 254 gives 259, one below the buffer.
  const std::u16string fits = u"/tmp/" + std::u16string(254, u'n');  // 259 characters
  struct Case {
    const char* name;
    std::u16string file;
    int class_bits;
    int result;
    std::vector<std::u16string> set_up;
  } cases[] = {
      {"no name, Android", u"", 1, 1, {u"/tmp/compatible.bin"}},
      {"260 characters, Android", u"/tmp/" + std::u16string(255, u'n'), 1, 1, {u"/tmp/compatible.bin"}},
      {"300 characters, Android", u"/tmp/" + std::u16string(295, u'n'), 1, 1, {u"/tmp/compatible.bin"}},
      {"300 characters, Android and Apple", u"/tmp/" + std::u16string(295, u'n'), 3, 0, {}},
      {"no name, Apple", u"", 2, 0, {}},
      {"259 characters", fits, 2, 1, {fits}},
  };
  for (const Case& c : cases) {
    scripted::Reset();
    scripted::S() = scripted::Setup();
    auto p = Started(9, 6);
    // Overrides the file name that Started left, per case.
    scripted::Set(p->DownloadId(), 6, 1000, c.file);
    constexpr int kCompatibleId = 99;  // finished at once
    scripted::Set(kCompatibleId, 6, 1000, u"/tmp/compatible.bin");
    // The retry's start returns id 99, whose state is already finished.
    scripted::D().start_answer = kCompatibleId;
    EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(), c.class_bits, nullptr, nullptr), c.result) << c.name;
    EXPECT_EQ(scripted::S().packages, c.set_up) << c.name;
    // Only class bits exactly 1 trigger the second download.
    EXPECT_EQ(scripted::D().started.size(), c.class_bits == 1 ? 2u : 1u) << c.name;
  }
}

// When the setup library cannot be loaded, the install has begun (its Begin
// line) before it says so, and nothing is set up.
TEST_F(PackageTest, AMissingSetupLibraryIsLoggedAfterTheBegin) {
  // A fresh program folder with an empty log directory, so the log holds only this install.
  char tmpl[] = "/tmp/devwarden-install-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  ASSERT_EQ(mkdir((folder + "/log").c_str(), 0700), 0);
  ASSERT_EQ(setenv("PHONEDECK_PROGRAM_DIR", folder.c_str(), 1), 0);
  ASSERT_TRUE(base::BaseLog::GetInstance()->Open("log/install.log"));
  auto p = Started(13, 6);
  EXPECT_EQ(InstallDrv(p.get(), 1, nullptr, nullptr), 0);  // no setup library beside the test
  base::BaseLog::GetInstance()->Close();
  unsetenv("PHONEDECK_PROGRAM_DIR");
  std::ifstream in(folder + "/log/install.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The hash begins with 0d, the hex of key byte 13.
  const size_t begin = log.find("InstallDrv Package Hash = 0d");
  const size_t failed = log.find("error infsetup.InitInterface[");
  ASSERT_NE(begin, std::string::npos) << log;
  ASSERT_NE(failed, std::string::npos) << log;
  EXPECT_LT(begin, failed) << log;
  EXPECT_EQ(log.find("InstallDrv Package End"), std::string::npos) << log;
  // The download had started, but the setup library was never reached.
  EXPECT_TRUE(scripted::D().started.size() == 1 && scripted::S().packages.empty());
  std::remove((folder + "/log/install.log").c_str());
  rmdir((folder + "/log").c_str());
  rmdir(folder.c_str());
}

TEST_F(PackageTest, AFailedAndroidInstallIsRetriedOnceWithTheCompatiblePackage) {
  // The first setup call fails and the retry succeeds.
  scripted::S().answers = {0, 1};
  auto p = Started(10, 6);
  const int original = p->DownloadId();
  // The compatible download finishes a little later.
  std::thread finisher([&] {
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(scripted::D().mu);
        if (scripted::D().started.size() == 2) {
          scripted::D().states[original + 1] = {6, 1000, u"/tmp/compatible.bin"};
          return;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(), 1, nullptr, nullptr), 1);
  finisher.join();
  ASSERT_EQ(scripted::D().started.size(), 2u);
  EXPECT_EQ(scripted::D().started[1], CompatiblePackageKey());
  // The package now tracks the compatible download.
  EXPECT_EQ(p->DownloadId(), original + 1);
  EXPECT_EQ(scripted::S().packages,
            (std::vector<std::u16string>{u"/tmp/package.bin", u"/tmp/compatible.bin"}));
  // A device of other class bits (Android and Apple) is not retried.
  scripted::S() = scripted::Setup();
  scripted::S().answers = {0};
  auto q = Started(11, 6);
  // With class bits 3 there is no retry: one setup call only.
  EXPECT_EQ(InstallWith(q.get(), scripted::SetupTable(), 3, nullptr, nullptr), 0);
  EXPECT_EQ(scripted::S().bus_ids.size(), 1u);
}

TEST_F(PackageTest, TheCompatibleWaitIsCappedAndAbortedAtShutDown) {
  scripted::S().answers = {0};
  auto p = Started(12, 6);
  // A 100 ms cap ends the wait, and the install fails.
  SetCompatibleWait(5ms, 100ms);  // the compatible download never leaves state 4
  EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(), 1, nullptr, nullptr), 0);
  EXPECT_EQ(scripted::D().stopped.size(), 1u) << "the abandoned download is stopped";

  scripted::Set(p->DownloadId(), 6, 1000);
  // With a 10-minute cap, only AbortInstallWaits can end the wait within the test.
  SetCompatibleWait(20ms, std::chrono::minutes(10));
  std::atomic<bool> returned{false};
  std::thread install([&] {
    EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(), 1, nullptr, nullptr), 0);
    returned = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned.load());
  AbortInstallWaits();
  install.join();
  EXPECT_TRUE(returned.load());
  // Failures of the compatible start: refused.
  AllowInstallWaits();
  scripted::Set(p->DownloadId(), 6, 1000);
  // The compatible start is refused and gets id 0, so the install fails without waiting.
  scripted::D().start_answer = 0;
  EXPECT_EQ(InstallWith(p.get(), scripted::SetupTable(), 1, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace devwarden
