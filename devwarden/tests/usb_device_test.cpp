/*
 * Checks USBDevice's status, hardware-ID dump, properties and name against fake procedures placed
 * in the Portsniffer binding, then what the Kitfinder, Webpuller and Kitplanter bindings return
 * when bound and unbound. The fixture releases Portsniffer before and after each test and installs
 * two fakes that count their calls and copy g_status out. A test therefore sets g_status before
 * each GetStatus and reads the counters afterwards. The download test binds from FAKES_DIR only
 * while a scoped work folder is set, and it resets that folder so later tests never see it.
 */
#include "usb_device.h"

#include <gtest/gtest.h>

#include "bindings/download_interfaces.h"
#include "bindings/kitfinder_interface.h"
#include "bindings/library_folders.h"
#include "bindings/portsniffer_interface.h"
#include "test_records.h"

namespace devwarden {
namespace {

// A literal with its embedded nulls, without the terminator.
template <size_t N>
std::u16string Lit(const char16_t (&s)[N]) {
  // N counts the literal's closing null, so N - 1 keeps every embedded null and drops only that
  // one: u"A\0\0" has N 4 and gives three units.
  return std::u16string(s, N - 1);
}

// The record both fakes hand out; each test sets it before the query it shapes.
UdStatusRecord g_status;
int g_adb_calls = 0, g_dev_calls = 0;

// Stands in for the adb-interface query: it counts the call, reports g_status and returns 1.
int FakeAdbProblem(const char16_t*, UdStatusRecord* s) {
  ++g_adb_calls;
  *s = g_status;
  return 1;
}
int FakeDevProblem(const char16_t*, UdStatusRecord* s) {
  ++g_dev_calls;
  *s = g_status;
  return 1;
}

struct DeviceFixture : ::testing::Test {
  // Releasing first gives the fakes a fresh binding, and the counters restart at zero for each
  // test.
  void SetUp() override {
    Portsniffer().Release();
    Portsniffer().UD_IsDeviceAdbInterfaceHasProplem = FakeAdbProblem;
    Portsniffer().UD_IsDeviceHasProplem = FakeDevProblem;
    g_adb_calls = g_dev_calls = 0;
  }
  void TearDown() override { Portsniffer().Release(); }
  // Every record gets revision 0x0100, maker "Maker" and product "Phone"; only the ids, interfaces
  // and class bits vary from call to call.
  static USBDevice Make(uint16_t vid, uint16_t pid, std::vector<InterfaceEntry> ifs, int class_bits) {
    return USBDevice(MakeRecord(vid, pid, 0x0100, std::move(ifs), u"Maker", u"Phone", 7).raw(), class_bits);
  }
};

TEST_F(DeviceFixture, StatusFromTheProblemQueries) {
  struct Case {
    const char* name;
    UdStatusRecord status;
    int expected;
  } cases[] = {
      {"healthy", {1, 0x0A, 0}, 0},
      {"not authorised", {1, 0x400, 22}, 4},
      {"no driver node", {1, 0x400, 28}, 3},
      {"problem bit alone", {1, 0x400, 0}, 3},
      {"unknown to the library", {0, 0, 0}, 5},
  };
  // For this device every GetStatus goes to the adb query, so the five cases raise g_adb_calls to
  // 5 and leave g_dev_calls at 0.
  USBDevice phone = Make(0x18d1, 0x4ee7, {If(0x08, 6, 0x50), If(0xFF, 0x42, 0x01)}, 1);
  for (const Case& c : cases) {
    g_status = c.status;
    EXPECT_EQ(phone.GetStatus(), c.expected) << c.name;
  }
  EXPECT_EQ(g_adb_calls, 5);
  EXPECT_EQ(g_dev_calls, 0);
  // An Android device without adb interface, and any other device, ask the plain query.
  g_status = {1, 0x0A, 0};
  // This device and the next each ask the plain query once, which is why g_dev_calls reaches 2.
  EXPECT_EQ(Make(0x18d1, 0x4ee1, {If(0x06, 1, 1)}, 1).GetStatus(), 0);
  EXPECT_EQ(Make(0x0781, 0x5581, {If(0x08, 6, 0x50)}, 0x2000).GetStatus(), 0);
  EXPECT_EQ(g_dev_calls, 2);
  // Releasing drops the fakes, so the next query finds no procedure to call.
  Portsniffer().Release();
  EXPECT_EQ(phone.GetStatus(), 5);  // no procedure: nothing confirmed
}

TEST_F(DeviceFixture, HardwareIdDumpSizes) {
  USBDevice phone = Make(0x18d1, 0x4ee7, {If(0x08, 6, 0x50), If(0xFF, 0x42, 0x01)}, 1);
  int count = 0;
  // With no buffer, DumpHwIDs returns 0 and only reports the size in count.
  EXPECT_EQ(phone.DumpHwIDs(nullptr, &count), 0);
  // Groups: bus id; interface 0 (two IDs); interface 1 (three IDs).
  const std::u16string dump = Lit(u"USB\\VID_18d1&PID_4ee7\0\0") +
                              Lit(u"USB\\VID_18d1&PID_4ee7&REV_0100&MI_00\0USB\\VID_18d1&PID_4ee7&MI_00\0\0") +
                              Lit(u"USB\\VID_18d1&PID_4ee7&REV_0100&MI_01\0USB\\VID_18d1&PID_4ee7&MI_01\0"
                                  u"USB\\Class_ff&SubClass_42&Prot_01\0\0");
  // The count is one unit less than the dump with its closing null, so a buffer needs count + 1
  // units, which is what the next call gives it.
  EXPECT_EQ(count, static_cast<int>(dump.size()) - 1);
  // Filled with '#' so that any unit the dump leaves unwritten shows up in the comparison.
  std::vector<char16_t> buf(count + 1, u'#');
  int capacity = count + 1;
  EXPECT_EQ(phone.DumpHwIDs(buf.data(), &capacity), 1);
  EXPECT_EQ(std::u16string(buf.data(), buf.size()), dump);
  // A capacity five units short makes the dump fail with 0.
  int small = count - 5;
  EXPECT_EQ(phone.DumpHwIDs(buf.data(), &small), 0);

  USBDevice bare = Make(0x05ac, 0x12a8, {}, 2);
  EXPECT_EQ(bare.DumpHwIDs(nullptr, &count), 0);
  EXPECT_EQ(count, 22);  // "USB\VID_05ac&PID_12a8" and its null
  // A null count pointer also gives 0.
  EXPECT_EQ(bare.DumpHwIDs(nullptr, nullptr), 0);
}

TEST_F(DeviceFixture, PropertiesAndNames) {
  DetectedDeviceRecord raw = MakeRecord(0x05ac, 0x1500, 0x0203, {}, u"Apple", u"Watch", 9).raw();
  // These raw fields are what properties 3 and 4 report below.
  raw.property3 = 3;
  raw.property4 = 0x01020304;
  USBDevice d(raw, 2);
  int needed = 0;
  EXPECT_EQ(d.GetProperty(3, nullptr, 0, &needed), 111);
  EXPECT_EQ(needed, 1);
  uint8_t b[4] = {};
  // Property 5 packs the product id and then the revision as two little-endian 16-bit values,
  // which is how the checks below read them.
  EXPECT_EQ(d.GetProperty(5, b, 4, &needed), 1);
  EXPECT_EQ(b[0] | b[1] << 8, 0x1500);
  EXPECT_EQ(b[2] | b[3] << 8, 0x0203);
  uint32_t v = 0;
  EXPECT_EQ(d.GetProperty(4, &v, 4, nullptr), 1);
  EXPECT_EQ(v, 0x01020304u);
  EXPECT_EQ(d.GetProperty(2, b, 1, nullptr), 0);   // too small, no needed pointer
  // A null buffer, a two-byte capacity and id 6 all give 0.
  EXPECT_EQ(d.GetProperty(1, nullptr, 2, &needed), 0);
  EXPECT_EQ(d.GetProperty(6, b, 4, &needed), 0);
  EXPECT_EQ(d.IsSupportUpdate(), 1);  // 05ac:1500 matches without regard to case
  EXPECT_EQ(Make(0x18d1, 0x4ee7, {}, 1).IsSupportUpdate(), 0);
  char16_t name[64];
  d.GetProductName(name);
  EXPECT_EQ(std::u16string(name), u"Watch");
  // A device without packages: nothing to download or install, both succeed.
  EXPECT_EQ(d.PackageCount(), 0u);
  // With no packages, the download and the update both succeed with nothing to do.
  EXPECT_EQ(d.DownloadDrivers(), 1);
  EXPECT_EQ(d.Update(), 1);
  EXPECT_EQ(d.IsNeedUpdate(), 0);
}

int g_ex_calls = 0, g_plain_calls = 0;
// The fakes return different results (0 and 5), so each check can tell which procedure answered.
int FakeEx(int, const char16_t*, uint8_t, char16_t*, SDrvInfo**, uint8_t*) { return ++g_ex_calls, 0; }
int FakePlain(const char16_t*, uint8_t, char16_t*, SDrvInfo**, uint8_t*) { return ++g_plain_calls, 5; }

TEST(KitfinderBindingTest, UsbQueryFallsBackAndMissingProceduresAreNeutral) {
  KitfinderInterface kf;
  uint8_t count = 0;
  SDrvInfo* records = nullptr;
  // With neither procedure bound the query returns 3, and with only the plain one bound it returns
  // 5. Once the Ex one is bound as well it answers alone, so the plain fake stays at one call.
  EXPECT_EQ(kf.GetLocalUsbDrvInfo(1, u"", 1, nullptr, &records, &count, nullptr, nullptr), 3);
  kf.DGGetLocalUsbDrvInfo = FakePlain;
  EXPECT_EQ(kf.GetLocalUsbDrvInfo(1, u"", 1, nullptr, &records, &count, nullptr, nullptr), 5);
  kf.DGGetLocalUsbDrvInfoEx = FakeEx;
  EXPECT_EQ(kf.GetLocalUsbDrvInfo(1, u"", 1, nullptr, &records, &count, nullptr, nullptr), 0);
  EXPECT_EQ(g_plain_calls, 1);
  EXPECT_EQ(g_ex_calls, 1);
  // The unbound procedures give these fixed results: 3, 0 and 3.
  EXPECT_EQ(kf.Init(), 3);
  EXPECT_EQ(kf.StatReport(1, 0), 0);
  EXPECT_EQ(kf.CheckPeripheralDevice(u"", &count), 3);
  EXPECT_FALSE(kf.Bind());  // neither beside this program nor in a work folder
  // The failed Bind leaves this slot empty, even though FakePlain was set in it by hand.
  EXPECT_EQ(kf.DGGetLocalUsbDrvInfo, nullptr);
}

}  // namespace
}  // namespace devwarden

namespace devwarden {
namespace {

TEST(DownloadBindingTest, BoundFromTheWorkFolderOrNeutral) {
  WebpullerInterface none;
  // Unbound, Status gives -1 and the two counters give 0.
  EXPECT_EQ(none.Status(1), -1);
  EXPECT_EQ(none.Downloaded(1), 0u);
  EXPECT_EQ(none.Speed(1), 0);
  EXPECT_EQ(none.Start(nullptr), 0);
  KitplanterInterface no_setup;
  // Unbound, Install gives -15.
  EXPECT_EQ(no_setup.Install(u"USB\\VID_18d1&PID_4ee7"), -15);
  EXPECT_FALSE(no_setup.Bind());

  // Sets FAKES_DIR as the work folder for the rest of this test and restores an empty one on
  // leaving it, even when an ASSERT returns early.
  struct WorkFolder {
    WorkFolder() { EXPECT_TRUE(SetLibraryWorkFolder(FAKES_DIR)); }
    ~WorkFolder() { SetLibraryWorkFolder(""); }
  } fakes;
  WebpullerInterface web;
  ASSERT_TRUE(web.Bind());
  const uint8_t key[16] = {};
  EXPECT_EQ(web.Start(key), 0);
  EXPECT_EQ(web.Status(3), 7);
  EXPECT_EQ(web.DLGetTotalSize, nullptr);  // the fake lacks it: that slot alone stays empty
  KitplanterInterface setup;
  ASSERT_TRUE(setup.Bind());
  // Bound to the fake, Install succeeds.
  EXPECT_EQ(setup.Install(u"USB\\VID_18d1&PID_4ee7"), 0);
}

}  // namespace
}  // namespace devwarden
