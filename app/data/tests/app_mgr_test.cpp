// The app manager, its job queue and the phone facade against a stand-in
// agent on loopback and a fake adb (a script that records its calls).
#include "app/data/app_mgr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <list>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/adb/adbcmd_tool.h"
#include "app/agent/socket_thread.h"
#include "app/agent/tests/fake_agent.h"
#include "app/data/app_task_seams.h"
#include "app/data/phone.h"
#include "app/data/tests/data_test_support.h"
#include "app/data/tests/scripted_agent.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"
#include "foundation/base/file_util.h"
#include "foundation/base/tests/captured_log.h"
#include "testing/colliding_packages.h"

namespace {

using testing_support::AgentAnswer;
using testing_support::FakeAgent;
using testing_support::SuccessReply;

const char kList[] =
    "<app appType=\"0\" packageName=\"com.android.settings\" appName=\"Settings\" appSize=\"4194304\" "
    "versionCode=\"19\" versionName=\"4.4.2\" packageStore=\"0\"/>"
    "<app appType=\"1\" packageName=\"com.zelvik.demo.notes\" appName=\"Notes\" appSize=\"1572864\" "
    "versionCode=\"12\" versionName=\"1.2\" packageStore=\"0\"/>"
    "<app appType=\"1\" packageName=\"COM.ZELVIK.ASSIST\" appName=\"Agent\" appSize=\"2097152\" "
    "versionCode=\"3\" versionName=\"1.3.0\" packageStore=\"0\"/>"
    "<app appType=\"1\" packageName=\"com.zelvik.demo.blocks\" appName=\"Blocks\" appSize=\"1536\" "
    "versionCode=\"7\" versionName=\"0.7\" packageStore=\"1\"/>";

const uint32_t kNotes = Utf16LeCrc32(u"com.zelvik.demo.notes");
const uint32_t kBlocks = Utf16LeCrc32(u"com.zelvik.demo.blocks");

// A fake adb and aapt: each call is one line in <dir>/calls; "install"
// prints <dir>/out_install and, while <dir>/hold exists, waits (bounded)
// for it to go; "pm uninstall" prints <dir>/out_uninstall; aapt names the
// package of any apk com.zelvik.demo.notes.
class FakeTools {
 public:
  FakeTools() {
    const std::string d = dir_.path();
    const std::string adb = dir_.Script("adb",
                                        "echo \"$*\" >> '" + d + "/calls'\n"
                                        "case \"$*\" in\n"
                                        "  *' install '*) i=0; while [ -f '" + d + "/hold' ] && [ $i -lt 300 ]; do "
                                        "sleep 0.1; i=$((i+1)); done; cat '" + d + "/out_install' ;;\n"
                                        "  *'pm uninstall'*) cat '" + d + "/out_uninstall' ;;\n"
                                        "  *) exit 1 ;;\n"
                                        "esac\nexit 0\n");
    const std::string aapt = dir_.Script("aapt", "echo \"package: name='com.zelvik.demo.notes' versionCode='13'\"\n");
    setenv("PHONEDECK_ADB", adb.c_str(), 1);
    setenv("PHONEDECK_AAPT", aapt.c_str(), 1);
    Output("install", "Success\n");
    Output("uninstall", "Success\n");
    CAdbCmdTool::Instance()->SetSerial(u"SER1");
  }
  ~FakeTools() {
    unsetenv("PHONEDECK_ADB");
    unsetenv("PHONEDECK_AAPT");
  }
  void Output(const std::string& name, const std::string& text) { dir_.Write("out_" + name, text); }
  void Hold() { dir_.Write("hold", ""); }
  void Release() { ::unlink(dir_.File("hold").c_str()); }
  std::string Calls() { return dir_.Read("calls"); }

 private:
  testing_support::TempFolder dir_;
};

using data_test::ScriptedAgent;

// The last install result a listener heard.
struct LastInstallResult : InstallListener {
  std::atomic<int32_t> last{0};
  void OnInstallResult(const std::u16string&, int32_t r) override { last = r; }
};

class AppMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    message_sink::Take();
    CConfigMgr::Instance()->SetPhonePaths(u"SER1");
  }
  // Loads kList and waits for the last message of the load (1253).
  void LoadList(CAppMgr& apps) {
    agent_.Reply("package_list", kList);
    apps.RefreshAppList();
    ASSERT_TRUE(posts_.WaitForMessage(msg::kAppUpdatableCount));
  }

  data_test::PrivateFolders folders_;
  FakeTools tools_;
  ScriptedAgent agent_;
  data_test::Posts posts_;
};

TEST(FormatFileSizeTest, Table) {
  struct Case {
    int64_t bytes;
    const char16_t* text;
  } cases[] = {{-5, u""},           {0, u""},           {512, u""},           {1024, u""},
               {1025, u"1 KB"},     {1536, u"1 KB"},    {1048575, u"1023 KB"}, {1048576, u"1.0 MB"},
               {1572864, u"1.5 MB"}, {1073741823, u"1024.0 MB"}, {1073741824, u"1.0 GB"},
               {5368709120LL, u"5.0 GB"}};
  for (const Case& c : cases) EXPECT_EQ(FormatFileSize(c.bytes), c.text) << c.bytes;
}

TEST_F(AppMgrTest, ListSkipsSystemAppsAndTheAgentAndCopiesGoToPages) {
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  const std::vector<AppRecord> list = apps.GetAppList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].package_name, u"com.zelvik.demo.notes");
  EXPECT_EQ(list[0].key, kNotes);
  EXPECT_EQ(list[0].size_text, u"1.5 MB");
  EXPECT_EQ(list[0].version_code, u"12");
  EXPECT_FALSE(list[0].incomplete);
  EXPECT_EQ(list[1].size_text, u"1 KB");
  EXPECT_EQ(list[1].store, u"1");
  EXPECT_EQ(apps.GetAppCount(), 2);
  // Busy 1 then 0 around the list, the recount (0) before the end.
  EXPECT_EQ(posts_.Of(msg::kAppBusy), (std::vector<std::pair<uintptr_t, intptr_t>>{{1, 0}, {0, 0}}));
  EXPECT_EQ(posts_.Of(msg::kAppCount), (std::vector<std::pair<uintptr_t, intptr_t>>{{0, 0}}));
  EXPECT_TRUE(apps.FindAppByPackage(u"COM.zelvik.DEMO.notes").has_value());
  EXPECT_FALSE(apps.FindAppByKey(Utf16LeCrc32(u"com.android.settings")).has_value());
  // Loaded: LoadAppList sends nothing more.
  apps.LoadAppList();
  EXPECT_EQ(agent_.Count("package_list"), 1);
}

TEST_F(AppMgrTest, CountStartsOneListLoad) {
  agent_.Reply("package_list", kList);
  agent_.Reply("package_count", "<count value=\"3\"/>");
  CAppMgr apps;
  apps.RequestAppCount();
  apps.RequestAppCount();  // the second finds the load busy or done
  ASSERT_TRUE(data_test::WaitUntil([&] { return posts_.Of(msg::kAppCount).size() >= 3; }));
  ASSERT_TRUE(posts_.WaitFor(msg::kAppBusy, 0));
  EXPECT_EQ(posts_.Of(msg::kAppCount).size(), 3u);  // 3, 3 and the recount 0, in some order
  EXPECT_EQ(posts_.Of(msg::kAppBusy).size(), 2u);
  EXPECT_EQ(agent_.Count("package_list"), 1);
  EXPECT_EQ(apps.GetAppList().size(), 2u);
}

// Rule (a): every kind of failed reply ends the load and tells the page;
// the records stay.
TEST_F(AppMgrTest, BusyIsClearedAfterEveryFailedReply) {
  struct Case {
    const char* name;
    AgentAnswer answer;
  } cases[] = {
      {"result 0", {AgentAnswer::kReply, "<response result=\"0\"/>"}},
      {"wrong root", {AgentAnswer::kReply, "<reply result=\"1\"/>"}},
      {"closed without data", {AgentAnswer::kClose, ""}},
      {"connection reset", {AgentAnswer::kReset, ""}},
  };
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts_.Clear();
    agent_.Set("package_list", c.answer);
    apps.RefreshAppList();
    ASSERT_TRUE(posts_.WaitFor(msg::kAppBusy, 0));
    EXPECT_FALSE(apps.IsBusy());
    EXPECT_EQ(apps.GetAppList().size(), 2u);
  }
}

TEST_F(AppMgrTest, BusyIsClearedWhenTheAgentCannotBeReached) {
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  posts_.Clear();
  CSocketThreadMgr::Instance()->SetHost("127.0.0.1", 1);  // nothing listens there
  apps.RefreshAppList();
  ASSERT_TRUE(posts_.WaitFor(msg::kAppBusy, 0));
  EXPECT_FALSE(apps.IsBusy());
  EXPECT_EQ(apps.GetAppList().size(), 2u);
  EXPECT_TRUE(posts_.WaitForMessage(msg::kAgentLinkFailed));
  // Requests still trying the closed port must not reach the manager once it is gone.
  CSocketThreadMgr::Instance()->StopFor(&apps);
}

// What an icon reply leaves: the icon file (written whole or not at all),
// the app's icon path and its post, and the log line that says why an icon
// was refused (longer than 1 MiB, or the disk at its floor of free space).
TEST_F(AppMgrTest, IconRepliesTable) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0icon\0bytes", 11);
  constexpr size_t kCap = 1024 * 1024;
  const std::string nul("\0", 1);
  struct Case {
    const char* name;
    std::string package;  // asked for and named in the reply
    std::string tail;     // after the XML text
    bool path_set;
    bool file_written;    // the bytes after the NUL, whole
    const char* floor;    // the floor of free space the environment sets, when one
    const char* why;      // in the log when refused
  } cases[] = {
      {"XML and its NUL only", "com.zelvik.demo.notes", nul, true, false, nullptr, nullptr},
      {"XML without NUL", "com.zelvik.demo.notes", "", true, false, nullptr, nullptr},
      {"icon bytes", "com.zelvik.demo.blocks", nul + png, true, true, nullptr, nullptr},
      {"package not in the list", "com.zelvik.other", nul + png, false, false, nullptr, nullptr},
      {"icon of 1 MiB", "com.zelvik.demo.blocks", nul + std::string(kCap, 'i'), true, true, nullptr, nullptr},
      {"icon a byte over 1 MiB", "com.zelvik.demo.blocks", nul + std::string(kCap + 1, 'i'), false, false, nullptr,
       "over the cap"},
      {"disk at its floor", "com.zelvik.demo.blocks", nul + png, false, false, "18446744073709551615",
       "floor of free space"},
  };
  // Icons in the cache already: the list load fetches none in the background.
  const std::string cache = WStringToAnsi(CConfigMgr::Instance()->GetIconCachePath());
  ASSERT_TRUE(CConfigMgr::MakeSureDirectory(CConfigMgr::Instance()->GetIconCachePath()));
  std::ofstream(WStringToAnsi(CAppMgr::IconFileName(u"com.zelvik.demo.notes", u"12"))) << "old";
  std::ofstream(WStringToAnsi(CAppMgr::IconFileName(u"com.zelvik.demo.blocks", u"7"))) << "old";
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::CapturedLog log;
    const std::u16string package = AnsiToWString(c.package);
    std::optional<AppRecord> before = apps.FindAppByPackage(package);
    const std::u16string icon =
        CAppMgr::IconFileName(package, before ? before->version_code : std::u16string());
    ::unlink(WStringToAnsi(icon).c_str());
    agent_.Set("package_icon", {AgentAnswer::kReply, SuccessReply("<packageName value=\"" + c.package + "\"/>") + c.tail});
    if (c.floor != nullptr) setenv("PHONEDECK_XLDL_FREE_FLOOR", c.floor, 1);
    posts_.Clear();
    apps.RequestPackageIcon(package);  // synchronous
    unsetenv("PHONEDECK_XLDL_FREE_FLOOR");
    std::optional<AppRecord> after = apps.FindAppByPackage(package);
    EXPECT_EQ(after.has_value() && after->icon_path == icon, c.path_set);
    if (after && !c.path_set) {
      EXPECT_EQ(after->icon_path, u"");
    }
    EXPECT_EQ(posts_.Of(msg::kAppIconReady).size(), c.path_set ? 1u : 0u);
    std::ifstream file(WStringToAnsi(icon), std::ios::binary);
    EXPECT_EQ(file.good(), c.file_written);
    if (c.file_written) {
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), c.tail.substr(1));
    }
    // No temporary file of the icon stays beside it.
    for (const auto& entry : std::filesystem::directory_iterator(cache))
      EXPECT_NE(entry.path().filename().string().rfind(std::filesystem::path(WStringToAnsi(icon)).filename().string() + ".", 0), 0u)
          << entry.path();
    if (c.why != nullptr) {
      EXPECT_TRUE(log.Has("icon refused: ") && log.Has(c.why)) << log.Text();
    }
  }
}

// A list load takes the icons the cache holds with its records, so the
// pages have them when they hear of the list (1242): no message for each of
// them. An icon the cache lacks is fetched on the icon worker and told alone
// (1243, its key), whenever the fetch ends: before or after the list's 1242.
TEST_F(AppMgrTest, ListLoadBringsTheCachedIconsWithItsRecords) {
  ASSERT_TRUE(CConfigMgr::MakeSureDirectory(CConfigMgr::Instance()->GetIconCachePath()));
  const std::u16string notes_icon = CAppMgr::IconFileName(u"com.zelvik.demo.notes", u"12");
  const std::u16string blocks_icon = CAppMgr::IconFileName(u"com.zelvik.demo.blocks", u"7");
  std::ofstream(WStringToAnsi(notes_icon)) << "cached";
  ::unlink(WStringToAnsi(blocks_icon).c_str());
  agent_.Reply("package_icon", "<packageName value=\"com.zelvik.demo.blocks\"/>");
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  EXPECT_EQ(apps.FindAppByKey(kNotes)->icon_path, notes_icon);
  ASSERT_TRUE(posts_.WaitFor(msg::kAppIconReady, kBlocks));
  EXPECT_EQ(posts_.Of(msg::kAppIconReady), (std::vector<std::pair<uintptr_t, intptr_t>>{{kBlocks, 0}}));
  EXPECT_EQ(agent_.Count("package_icon"), 1);
  EXPECT_EQ(apps.FindAppByKey(kBlocks)->icon_path, blocks_icon);
}

// The icon cache holds the icons of what the phone lists: each list load
// removes those of packages and versions no listed app has (the icon
// files this cache names, and leftovers of their writes), and leaves every
// other entry alone: other names, a link (and what it points at). The pass
// runs on the icon worker before the load's own fetches, so an icon the
// load fetched tells that the pass is over.
TEST_F(AppMgrTest, EachListLoadRemovesTheIconsOfWhatThePhoneNoLongerLists) {
  const std::u16string folder = CConfigMgr::Instance()->GetIconCachePath();
  ASSERT_TRUE(CConfigMgr::MakeSureDirectory(folder));
  const std::string cache = WStringToAnsi(folder);
  const std::string outside = folders_.folder().Write("user.png", "the user's");
  for (const char* name : {"com.zelvik.demo.notes12.png", "com.zelvik.demo.notes11.png", "com.zelvik.gone3.png",
                           "com.zelvik.gone3.png.Ab3dE9", "readme.txt", ".hidden.png"}) {
    std::ofstream(cache + name) << name;
  }
  const timespec long_ago[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (cache + "com.zelvik.gone3.png.Ab3dE9").c_str(), long_ago, 0), 0);
  ASSERT_EQ(symlink(outside.c_str(), (cache + "com.zelvik.link1.png").c_str()), 0);
  auto there = [&cache](const std::string& name) {
    struct stat info {};
    return lstat((cache + name).c_str(), &info) == 0;
  };
  // The one icon the first listing lacks.
  agent_.Set("package_icon", {AgentAnswer::kReply, SuccessReply("<packageName value=\"com.zelvik.demo.blocks\"/>") +
                                                       std::string("\0png", 4)});
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  ASSERT_TRUE(posts_.WaitFor(msg::kAppIconReady, kBlocks));
  EXPECT_TRUE(there("com.zelvik.demo.notes12.png"));
  EXPECT_TRUE(there("com.zelvik.demo.blocks7.png"));
  for (const char* gone : {"com.zelvik.demo.notes11.png", "com.zelvik.gone3.png", "com.zelvik.gone3.png.Ab3dE9"}) {
    EXPECT_FALSE(there(gone)) << gone;
  }
  for (const char* left : {"readme.txt", ".hidden.png", "com.zelvik.link1.png"}) EXPECT_TRUE(there(left)) << left;
  EXPECT_EQ(folders_.folder().Read("user.png"), "the user's");

  // The next listing: notes in a new version, blocks gone, chess new.
  posts_.Clear();
  agent_.Reply("package_list",
               "<app appType=\"1\" packageName=\"com.zelvik.demo.notes\" appName=\"Notes\" appSize=\"1572864\" "
               "versionCode=\"13\" versionName=\"1.3\" packageStore=\"0\"/>"
               "<app appType=\"1\" packageName=\"com.zelvik.demo.chess\" appName=\"Chess\" appSize=\"2048\" "
               "versionCode=\"1\" versionName=\"1.0\" packageStore=\"0\"/>");
  agent_.Set("package_icon", {AgentAnswer::kReply, SuccessReply("<packageName value=\"com.zelvik.demo.notes\"/>") +
                                                       std::string("\0png", 4)});
  apps.RefreshAppList();
  ASSERT_TRUE(posts_.WaitFor(msg::kAppIconReady, kNotes));
  EXPECT_FALSE(there("com.zelvik.demo.notes12.png"));
  EXPECT_FALSE(there("com.zelvik.demo.blocks7.png"));
  EXPECT_TRUE(there("com.zelvik.demo.notes13.png"));
  EXPECT_EQ(apps.FindAppByKey(kNotes)->icon_path, CAppMgr::IconFileName(u"com.zelvik.demo.notes", u"13"));
}

// Over its cap the icon cache loses its oldest icons first, listed or not,
// and an app whose icon went names none.
TEST_F(AppMgrTest, TheIconCacheStaysWithinItsCapOldestIconsFirst) {
  const std::u16string notes_icon = CAppMgr::IconFileName(u"com.zelvik.demo.notes", u"12");
  const std::u16string blocks_icon = CAppMgr::IconFileName(u"com.zelvik.demo.blocks", u"7");
  ASSERT_TRUE(CConfigMgr::MakeSureDirectory(CConfigMgr::Instance()->GetIconCachePath()));
  std::ofstream(WStringToAnsi(notes_icon)) << std::string(40, 'n');
  std::ofstream(WStringToAnsi(blocks_icon)) << std::string(40, 'b');
  const timespec older[2] = {{1000, 0}, {1000, 0}}, newer[2] = {{2000, 0}, {2000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, WStringToAnsi(notes_icon).c_str(), older, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, WStringToAnsi(blocks_icon).c_str(), newer, 0), 0);
  CAppMgr apps;
  apps.SetIconCacheCap(60);  // the two make 80 bytes: the older goes
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  ASSERT_TRUE(data_test::WaitUntil([&] { return !FileExists(notes_icon); })) << "the cap took nothing";
  ASSERT_TRUE(data_test::WaitUntil([&] { return apps.FindAppByKey(kNotes)->icon_path.empty(); }))
      << "the app still names the icon that went";
  EXPECT_TRUE(FileExists(blocks_icon));
  EXPECT_EQ(apps.FindAppByKey(kBlocks)->icon_path, blocks_icon);
}

// A list load answers as the pages expect it: busy 1, then busy 0, then the
// list known (1242), then the number of updatable apps (1253); a failed load
// only ends the busy state.
TEST_F(AppMgrTest, AListLoadAnswersBusyThenTheListThenTheUpdatableCount) {
  auto order = [&] {
    std::vector<std::string> seen;
    for (const PostedMessage& m : posts_.All()) {
      if (m.message == msg::kAppBusy) seen.push_back("busy " + std::to_string(m.wParam));
      if (m.message == msg::kAppPage218) seen.push_back("list");
      if (m.message == msg::kAppUpdatableCount) seen.push_back("updatable " + std::to_string(m.wParam));
    }
    return seen;
  };
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  EXPECT_EQ(order(), (std::vector<std::string>{"busy 1", "busy 0", "list", "updatable 0"}));
  posts_.Clear();
  agent_.Set("package_list", {AgentAnswer::kReply, "<response result=\"0\"/>"});
  apps.RefreshAppList();
  ASSERT_TRUE(posts_.WaitFor(msg::kAppBusy, 0));
  EXPECT_EQ(order(), (std::vector<std::string>{"busy 1", "busy 0"}));
}

// Records are found by key and by package name (ASCII letters folded) as a
// walk of the list finds them: the first in the agent's order, and the next
// one once the first is gone; a record refreshed under a name that differs
// in case takes the key of that name.
TEST_F(AppMgrTest, RecordsAreFoundAsTheFirstInOrderThatMatches) {
  // Two packages whose keys collide, and two whose names differ in case only.
  const std::u16string collide_a = u"com.zelvik.c8951139", collide_b = u"com.zelvik.c112000006";
  const uint32_t shared = Utf16LeCrc32(collide_a);
  ASSERT_EQ(Utf16LeCrc32(collide_b), shared);
  auto app = [](const std::u16string& package, const char* name) {
    return "<app appType=\"1\" packageName=\"" + WStringToAnsi(package) + "\" appName=\"" + name +
           "\" appSize=\"2048\" versionCode=\"1\" versionName=\"1\" packageStore=\"0\"/>";
  };
  agent_.Reply("package_list", app(collide_a, "A") + app(u"com.zelvik.Twin", "Twin") + app(collide_b, "B") +
                                   app(u"COM.ZELVIK.TWIN", "TWIN") + app(u"com.zelvik.other", "Other"));
  CAppMgr apps;
  apps.RefreshAppList();
  ASSERT_TRUE(posts_.WaitFor(msg::kAppBusy, 0));
  auto name_by_key = [&](uint32_t key) {
    std::optional<AppRecord> r = apps.FindAppByKey(key);
    return r ? WStringToAnsi(r->app_name) : std::string("none");
  };
  auto name_by_package = [&](const std::u16string& package) {
    std::optional<AppRecord> r = apps.FindAppByPackage(package);
    return r ? WStringToAnsi(r->app_name) : std::string("none");
  };
  EXPECT_EQ(name_by_key(shared), "A");
  EXPECT_EQ(name_by_package(u"com.ZELVIK.twin"), "Twin");
  EXPECT_EQ(name_by_package(collide_b), "B");
  // The list read a record at a time: each key finds its very record,
  // where two share the key.
  const std::vector<AppKey> keys = apps.GetAppKeys();
  std::vector<uint32_t> key_values;
  for (const AppKey& key : keys) key_values.push_back(key.key);
  EXPECT_EQ(key_values, (std::vector<uint32_t>{shared, Utf16LeCrc32(u"com.zelvik.Twin"), shared,
                                               Utf16LeCrc32(u"COM.ZELVIK.TWIN"), Utf16LeCrc32(u"com.zelvik.other")}));
  auto name_of = [&](const AppKey& key) {
    std::optional<AppRecord> r = apps.FindApp(key);
    return r ? WStringToAnsi(r->app_name) : std::string("none");
  };
  EXPECT_EQ(name_of(keys[0]), "A");
  EXPECT_EQ(name_of(keys[2]), "B");
  EXPECT_EQ(name_of(AppKey{shared, keys[4].serial}), "none") << "a serial finds only its own app";

  // The first of each goes: the second is found.
  for (const AppKey& gone : {keys[0], keys[1]}) {
    posts_.Clear();
    ASSERT_TRUE(apps.UninstallApp(gone));
    ASSERT_TRUE(posts_.WaitForMessage(msg::kAppRemoved));
    EXPECT_EQ(posts_.Of(msg::kAppRemoved).front().first, gone.key);
  }
  EXPECT_EQ(name_by_key(shared), "B");
  EXPECT_EQ(name_by_package(u"com.zelvik.twin"), "TWIN");
  EXPECT_EQ(name_by_package(collide_a), "none");
  EXPECT_EQ(name_of(keys[0]), "none");
  EXPECT_EQ(name_of(keys[2]), "B");

  // "package_info" refreshes the record its name matches: here written
  // otherwise in case, so the record takes the key of the new name.
  const std::u16string renamed = u"com.Zelvik.Other";
  agent_.Reply("package_info", app(renamed, "Other2"));
  apps.RequestPackageInfo(renamed);  // synchronous
  EXPECT_EQ(name_by_key(Utf16LeCrc32(renamed)), "Other2");
  EXPECT_EQ(name_by_key(Utf16LeCrc32(u"com.zelvik.other")), "none");
  EXPECT_EQ(name_by_package(u"COM.ZELVIK.OTHER"), "Other2");
  EXPECT_EQ(apps.GetAppList().size(), 3u);
}

// An app removed and one installed ("package_info") while a list is on
// its way (the phone made it before those changes; the agent holds it
// back): the list swapped in keeps both, and its count is the page's.
TEST_F(AppMgrTest, AppsAddedOrRemovedWhileAListComesStaySo) {
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  posts_.Clear();
  agent_.Hold("package_list");
  apps.RefreshAppList();
  ASSERT_TRUE(agent_.WaitHeld("package_list"));
  ASSERT_TRUE(apps.UninstallApp(data_test::ListedApp(apps, u"com.zelvik.demo.notes")));
  ASSERT_TRUE(posts_.WaitFor(msg::kAppRemoved, kNotes));
  agent_.Reply("package_info",
               "<app appType=\"1\" packageName=\"com.zelvik.demo.fresh\" appName=\"Fresh\" appSize=\"2048\" "
               "versionCode=\"1\" versionName=\"1.0\" packageStore=\"0\"/>");
  apps.RequestPackageInfo(u"com.zelvik.demo.fresh");  // synchronous
  const uint32_t fresh = Utf16LeCrc32(u"com.zelvik.demo.fresh");
  ASSERT_TRUE(posts_.WaitFor(msg::kAppAdded, fresh));
  agent_.Release("package_list");
  ASSERT_TRUE(posts_.WaitForMessage(msg::kAppUpdatableCount));
  EXPECT_FALSE(apps.FindAppByKey(kNotes).has_value()) << "removed meanwhile";
  const std::optional<AppRecord> added = apps.FindAppByKey(fresh);
  ASSERT_TRUE(added.has_value()) << "installed meanwhile";
  EXPECT_EQ(added->app_name, u"Fresh");
  EXPECT_TRUE(apps.FindAppByPackage(u"com.zelvik.demo.blocks").has_value());
  EXPECT_EQ(apps.GetAppList().size(), 2u);
  EXPECT_EQ(apps.GetAppCount(), 2);
}

TEST_F(AppMgrTest, IconFileStaysInTheCacheFolder) {
  const std::u16string cache = CConfigMgr::Instance()->GetIconCachePath();
  EXPECT_EQ(CAppMgr::IconFileName(u"a.b", u"12"), cache + u"a.b12.png");
  for (const char16_t* bad : {u"../x", u"a/b", u"a\\b", u".hidden", u""}) {
    EXPECT_EQ(CAppMgr::IconFileName(bad, u"1"), u"") << WStringToAnsi(bad);
  }
}

// An apk whose path is not ASCII reaches adb only as "<crc>.apk" in the
// temporary folder; the copy is gone afterwards; the listener hears 2, then
// the result; a job without listener runs too.
TEST_F(AppMgrTest, InstallCopiesToACrcNameAndReports) {
  const std::string apk = folders_.folder().Write("应用 安装.apk", "PK fake apk");
  const std::u16string path = AnsiToWString(apk);
  struct Listener : InstallListener {
    std::mutex lock;
    std::vector<std::pair<std::u16string, int32_t>> heard;
    void OnInstallResult(const std::u16string& p, int32_t r) override {
      std::lock_guard<std::mutex> hold(lock);
      heard.emplace_back(p, r);
    }
  } listener;
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  posts_.Clear();
  agent_.Reply("package_info",
               "<app appType=\"1\" packageName=\"com.zelvik.demo.notes\" appName=\"Notes\" appSize=\"2097152\" "
               "versionCode=\"13\" versionName=\"1.3\" packageStore=\"0\"/>");
  apps.InstallApp(path, 0, 77, u"com.zelvik.demo.notes");  // no listener yet
  ASSERT_TRUE(posts_.WaitFor(msg::kAppRefreshed, kNotes));
  apps.SetInstallListener(&listener);
  tools_.Output("install", "Failure [INSTALL_FAILED_ALREADY_EXISTS]\n");
  apps.InstallApp(path, 0, 78, u"com.zelvik.demo.notes");
  ASSERT_TRUE(posts_.WaitFor([](const PostedMessage& m) {
    return m.message == msg::kAppInstalled && m.wParam == kNotes && m.lParam != 1;
  }));

  const std::u16string copy = TemporaryApkName(CConfigMgr::Instance()->GetTempDir(), path);
  char digits[32];
  snprintf(digits, sizeof digits, "/%lu.apk", static_cast<unsigned long>(Utf16LeCrc32(path)));
  EXPECT_NE(WStringToAnsi(copy).find(digits), std::string::npos);
  const std::string calls = tools_.Calls();
  EXPECT_EQ(calls, "-s SER1 install -r " + WStringToAnsi(copy) + "\n-s SER1 install -r " + WStringToAnsi(copy) + "\n");
  EXPECT_FALSE(FileExists(copy));
  EXPECT_EQ(apps.FindAppByKey(kNotes)->version_code, u"13");  // refreshed by package_info
  std::lock_guard<std::mutex> hold(listener.lock);
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0], std::make_pair(path, kInstallStarted));
  EXPECT_EQ(listener.heard[1].first, path);
  EXPECT_LT(listener.heard[1].second, 0);
}

// An install's result is told to the app its task was for (its own
// package), even when the apk names another package (the fake aapt names
// Notes for every apk): Notes' row is never marked by Blocks' install. What
// the phone was asked about after a success is the package it now holds.
TEST_F(AppMgrTest, AnInstallReachesTheAppOfItsTaskNotThePackageItsApkNames) {
  const std::u16string apk = AnsiToWString(folders_.folder().Write("blocks.apk", "PK fake apk"));
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  LastInstallResult listener;
  apps.SetInstallListener(&listener);
  posts_.Clear();
  tools_.Output("install", "Failure [INSTALL_FAILED_ALREADY_EXISTS]\n");
  apps.InstallApp(apk, 0, kBlocks, u"com.zelvik.demo.blocks");
  ASSERT_TRUE(posts_.WaitForMessage(msg::kAppInstalled));
  EXPECT_EQ(posts_.Of(msg::kAppInstalled),
            (std::vector<std::pair<uintptr_t, intptr_t>>{{kBlocks, static_cast<intptr_t>(listener.last.load())}}));
  EXPECT_LT(listener.last.load(), 0);

  posts_.Clear();
  tools_.Output("install", "Success\n");
  agent_.Reply("package_info",
               "<app appType=\"1\" packageName=\"com.zelvik.demo.notes\" appName=\"Notes\" appSize=\"2097152\" "
               "versionCode=\"13\" versionName=\"1.3\" packageStore=\"0\"/>");
  apps.InstallApp(apk, 0, kBlocks, u"com.zelvik.demo.blocks");
  ASSERT_TRUE(posts_.WaitFor(msg::kAppRefreshed, kNotes));
  EXPECT_EQ(posts_.Of(msg::kAppInstalled), (std::vector<std::pair<uintptr_t, intptr_t>>{{kBlocks, 1}}));
  EXPECT_EQ(apps.FindAppByKey(kNotes)->version_code, u"13");
  EXPECT_EQ(apps.FindAppByKey(kBlocks)->version_code, u"7");
}

TEST_F(AppMgrTest, MissingApkEndsWithBadPath) {
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  LastInstallResult listener;
  apps.SetInstallListener(&listener);
  apps.InstallApp(u"/nonexistent/x.apk", 0, 5, u"com.zelvik.demo.sample");
  ASSERT_TRUE(data_test::WaitUntil([&] { return listener.last.load() == kInstallBadPath; }));
  EXPECT_EQ(tools_.Calls(), "");
}

// The apk copied for adb keeps the disk's floor of free space like every
// other writer: a copy that would go below it is not made, nothing is left
// in the temporary folder, and nothing reaches adb.
TEST_F(AppMgrTest, AnApkThatWouldPassTheFreeSpaceFloorIsNeitherCopiedNorInstalled) {
  const std::string apk = folders_.folder().Write("big.apk", std::string(100000, 'P'));
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  LastInstallResult listener;
  apps.SetInstallListener(&listener);
  setenv("PHONEDECK_XLDL_FREE_FLOOR", "18446744073709551615", 1);  // no disk has room above it
  apps.InstallApp(AnsiToWString(apk), 0, 5, u"com.zelvik.demo.sample");
  const bool ended = data_test::WaitUntil([&] { return listener.last.load() == kInstallBadPath; });
  unsetenv("PHONEDECK_XLDL_FREE_FLOOR");
  ASSERT_TRUE(ended);
  EXPECT_EQ(tools_.Calls(), "");
  const std::string temp = WStringToAnsi(CConfigMgr::Instance()->GetTempDir());
  ASSERT_FALSE(temp.empty());
  for (const auto& entry : std::filesystem::directory_iterator(temp)) ADD_FAILURE() << "left: " << entry.path();
}

// With no private temporary folder (another user took its name, and the
// user's own cannot be made) the apk is not copied anywhere: never to
// "/<crc>.apk", which a run as root could write. Nothing reaches adb.
TEST_F(AppMgrTest, WithoutATemporaryFolderNothingIsCopiedOrInstalled) {
  const std::string apk = folders_.folder().Write("a.apk", "PK");
  const std::string shared = folders_.folder().File("tmp/qentemp-" + std::to_string(getuid()));
  const std::string cache = folders_.folder().File("cache");
  ASSERT_EQ(system(("rm -rf '" + shared + "' '" + cache + "'").c_str()), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chown(shared.c_str(), 4242, 4242), 0);
  folders_.folder().Write("cache", "not a folder");
  CConfigMgr::Instance()->Init();
  ASSERT_EQ(CConfigMgr::Instance()->GetTempDir(), u"");
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  LastInstallResult listener;
  apps.SetInstallListener(&listener);
  apps.InstallApp(AnsiToWString(apk), 0, 5, u"com.zelvik.demo.sample");
  ASSERT_TRUE(data_test::WaitUntil([&] { return listener.last.load() == kInstallBadPath; }));
  EXPECT_EQ(tools_.Calls(), "");
  EXPECT_EQ(TemporaryApkName(u"", AnsiToWString(apk)), u"");
}

// The queue: the running job counts as queued (no second job with its key),
// waiting jobs have a state and can be cancelled, removals post 1244.
TEST_F(AppMgrTest, QueueSeesRunningAndWaitingJobs) {
  const std::string apk = folders_.folder().Write("a.apk", "PK");
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  posts_.Clear();
  tools_.Hold();
  apps.InstallApp(AnsiToWString(apk), 0, kBlocks, u"com.zelvik.demo.blocks");
  // Wait until the install runs (adb was called).
  ASSERT_TRUE(data_test::WaitUntil([&] { return tools_.Calls().find("install") != std::string::npos; }));
  EXPECT_EQ(apps.GetAppTaskState(kBlocks), kAppTaskNone);  // running, not waiting
  EXPECT_TRUE(apps.InstallApp(AnsiToWString(apk), 0, kBlocks, u"com.zelvik.demo.blocks"));  // not queued behind it
  EXPECT_FALSE(apps.UninstallApp(AppKey{Utf16LeCrc32(u"com.not.listed"), 0}));
  const AppKey notes = data_test::ListedApp(apps, u"com.zelvik.demo.notes");
  EXPECT_TRUE(apps.UninstallApp(notes));
  EXPECT_TRUE(apps.UninstallApp(notes));  // once
  EXPECT_EQ(apps.GetAppTaskState(kNotes), kAppTaskRemove);
  // a removal waits behind the install of its app
  EXPECT_TRUE(apps.UninstallApp(data_test::ListedApp(apps, u"com.zelvik.demo.blocks")));
  EXPECT_EQ(apps.GetAppTaskState(kBlocks), kAppTaskRemove);
  apps.InstallApp(u"/x/B.apk", 0, 99, u"com.zelvik.demo.sample");
  EXPECT_EQ(apps.GetAppTaskState(99), kAppTaskInstall);
  apps.CancelTask(u"/X/b.APK");
  EXPECT_EQ(apps.GetAppTaskState(99), kAppTaskNone);
  tools_.Release();
  ASSERT_TRUE(posts_.WaitFor(msg::kAppRemoved, kBlocks));
  EXPECT_EQ(posts_.Of(msg::kAppRemoved), (std::vector<std::pair<uintptr_t, intptr_t>>{{kNotes, 1}, {kBlocks, 1}}));
  EXPECT_TRUE(apps.GetAppList().empty());
  EXPECT_EQ(apps.GetAppCount(), 0);
  const std::string calls = tools_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 3) << calls;  // one install, two removals
}

// The install and removal queue with a worker that takes each job and then
// holds it, still running, until the test lets it finish. Every job is
// noted when it is taken and when it is deleted. Removals run the fake adb.
class SteppedQueue : public IAppTaskOwner {
 public:
  SteppedQueue() { queue_->Start(); }
  ~SteppedQueue() override { Close(); }

  CUnInstallTaskMgr& queue() { return *queue_; }

  // Queues a job (numbered 1, 2, ... in the order added); the worker takes
  // it at once when no job runs.
  void Add(int32_t kind, uint32_t key, const std::u16string& path) {
    const int id = ++added_;
    queue_->AddAppTask(new Traced(this, id, kind, path, key));
    if (running_ != 0) {
      waiting_.push_back(id);
      return;
    }
    running_ = id;
    ExpectTaken(id);
  }
  // Lets the running job finish; the worker then takes the next waiting one.
  void Finish() {
    ASSERT_NE(running_, 0) << "no job runs";
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++finished_;
    }
    changed_.notify_all();
    const int done = running_;
    ASSERT_TRUE(data_test::WaitUntil([&] { return Deleted(done); })) << "job " << done << " was not freed";
    running_ = 0;
    if (waiting_.empty()) return;
    running_ = waiting_.front();
    waiting_.pop_front();
    ExpectTaken(running_);
  }
  // Cancels; `cancelled`: the job it must take out and free, 0 for none.
  void Cancel(int32_t kind, const std::u16string& path, int cancelled) {
    const size_t freed = FreedCount();
    queue_->CancelTask(kind, path);
    EXPECT_EQ(FreedCount(), freed + (cancelled != 0 ? 1 : 0));
    if (cancelled == 0) return;
    EXPECT_TRUE(Deleted(cancelled)) << "job " << cancelled << " was not the one cancelled";
    waiting_.remove(cancelled);
  }
  // Stops the queue with its jobs as they are: the running one ends, those
  // waiting are freed without running.
  void Close() {
    if (!queue_) return;
    queue_->PostQuit();
    size_t taken = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      taken = taken_.size();
      finished_ = std::numeric_limits<size_t>::max();
    }
    changed_.notify_all();
    queue_.reset();
    std::lock_guard<std::mutex> hold(lock_);
    EXPECT_EQ(taken_.size(), taken) << "a job ran after the stop";
    EXPECT_EQ(deleted_.size(), static_cast<size_t>(added_)) << "a job was not freed";
  }

  void FetchIcon(const std::u16string&) override {}
  void NotifyInstallListener(const std::u16string&, int32_t) override {}
  void OnTaskDone(CAppTask* task) override {
    std::unique_lock<std::mutex> hold(lock_);
    taken_.push_back(static_cast<Traced*>(task)->id);
    changed_.notify_all();
    const size_t nth = taken_.size();
    changed_.wait(hold, [&] { return finished_ >= nth; });
  }

 private:
  struct Traced : CAppTask {
    Traced(SteppedQueue* owner, int id, int32_t kind, const std::u16string& path, uint32_t key)
        : CAppTask(owner, kind, path, key), owner(owner), id(id) {}
    ~Traced() override {
      std::lock_guard<std::mutex> hold(owner->lock_);
      owner->deleted_.insert(id);
    }
    SteppedQueue* owner;
    int id;
  };

  // The worker has taken one more job, and that job is `id`.
  void ExpectTaken(int id) {
    std::unique_lock<std::mutex> hold(lock_);
    ASSERT_TRUE(changed_.wait_for(hold, std::chrono::seconds(30), [&] { return taken_.size() > finished_; }))
        << "job " << id << " was not taken";
    EXPECT_EQ(taken_.back(), id) << "jobs taken out of their order";
  }
  bool Deleted(int id) {
    std::lock_guard<std::mutex> hold(lock_);
    return deleted_.count(id) != 0;
  }
  size_t FreedCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return deleted_.size();
  }

  std::mutex lock_;  // guards the three below (worker, jobs being freed, test)
  std::condition_variable changed_;
  std::vector<int> taken_;  // the jobs the worker took, in order
  size_t finished_ = 0;     // the first `finished_` jobs taken may end
  std::set<int> deleted_;
  // The test's own view: the job running and those waiting.
  int added_ = 0;
  int running_ = 0;
  std::list<int> waiting_;
  std::unique_ptr<CUnInstallTaskMgr> queue_ = std::make_unique<CUnInstallTaskMgr>();
};

// The queue's answers after each step of a sequence: jobs entering, taken
// by the worker, finishing and cancelled; letter case aside in paths and
// packages; two packages of one key apart. A running job still counts for
// IsQueued and IsRemovalQueued, but is no longer waiting for GetTaskState
// and CancelTask.
TEST_F(AppMgrTest, QueueAnswersFollowEachJobInAndOut) {
  enum Op { kAdd, kFinish, kCancel };
  struct Ask {
    char what;  // 'S' GetTaskState (answer: a kind), 'Q' IsQueued, 'R' IsRemovalQueued
    uint32_t key;
    int32_t kind;
    std::u16string package;
    int32_t answer;
  };
  struct Step {
    Op op;
    int32_t kind;
    uint32_t key;
    std::u16string path;
    int cancelled;  // kCancel: the job (numbered from 1 as added) it takes out, 0 for none
    std::vector<Ask> asks;
  };
  const auto add = [](int32_t kind, uint32_t key, std::u16string path, std::vector<Ask> asks) {
    return Step{kAdd, kind, key, std::move(path), 0, std::move(asks)};
  };
  const auto finish = [](std::vector<Ask> asks) { return Step{kFinish, 0, 0, u"", 0, std::move(asks)}; };
  const auto cancel = [](int32_t kind, std::u16string path, int cancelled, std::vector<Ask> asks) {
    return Step{kCancel, kind, 0, std::move(path), cancelled, std::move(asks)};
  };
  const auto state = [](uint32_t key, int32_t kind) { return Ask{'S', key, 0, u"", kind}; };
  const auto queued = [](uint32_t key, int32_t kind, bool answer) { return Ask{'Q', key, kind, u"", answer}; };
  const auto removal = [](uint32_t key, std::u16string package, bool answer) {
    return Ask{'R', key, 0, std::move(package), answer};
  };
  const std::u16string chat = testing_support::kChatPackage, cleaner = testing_support::kCleanerPackage;
  const uint32_t shared = Utf16LeCrc32(chat);
  ASSERT_EQ(Utf16LeCrc32(cleaner), shared);
  const uint32_t kA = 11, kB = 22, kC = 33, kHold = 99;
  const int32_t kNone = kAppTaskNone, kInstall = kAppTaskInstall, kAgain = kAppTaskInstallAgain,
                kRemove = kAppTaskRemove, kIcon = kAppTaskIcon;

  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a running removal is queued but not waiting, until it finishes",
       {add(kRemove, kA, u"com.a",
            {state(kA, kNone), queued(kA, kRemove, true), queued(kA, kInstall, false), removal(kA, u"COM.A", true),
             removal(kA, u"com.b", false), removal(kB, u"com.a", false)}),
        cancel(kRemove, u"com.a", 0, {queued(kA, kRemove, true)}),
        finish({queued(kA, kRemove, false), removal(kA, u"com.a", false), state(kA, kNone)})}},
      {"the earliest waiting job of a key is its state; installs are one kind",
       {add(kIcon, kHold, u"held", {}),
        add(kAgain, kA, u"/x/a.apk",
            {state(kA, kAgain), queued(kA, kInstall, true), queued(kA, kAgain, true), queued(kA, kRemove, false)}),
        add(kRemove, kA, u"com.a",
            {state(kA, kAgain), queued(kA, kRemove, true), queued(kA, kIcon, false), removal(kA, u"Com.A", true)}),
        cancel(kInstall, u"/x/a.apk", 0, {state(kA, kAgain)}),  // another kind
        cancel(kAgain, u"/X/A.APK", 2, {state(kA, kRemove), queued(kA, kInstall, false), queued(kA, kRemove, true)}),
        finish({state(kA, kNone), queued(kA, kRemove, true), removal(kA, u"com.a", true), queued(kHold, kIcon, false)}),
        finish({state(kA, kNone), queued(kA, kRemove, false), removal(kA, u"com.a", false)})}},
      {"a removal waiting behind an install of its key is the state once the install runs",
       {add(kInstall, kB, u"/x/b.apk", {state(kB, kNone), queued(kB, kInstall, true)}),
        add(kRemove, kB, u"com.b", {state(kB, kRemove), queued(kB, kInstall, true), queued(kB, kRemove, true)}),
        add(kInstall, kC, u"/x/c.apk", {state(kC, kInstall), state(kB, kRemove)}),
        finish({state(kB, kNone), queued(kB, kInstall, false), queued(kB, kRemove, true), state(kC, kInstall)}),
        finish({queued(kB, kRemove, false), state(kC, kNone), queued(kC, kInstall, true)}),
        finish({queued(kC, kInstall, false), state(kC, kNone)})}},
      {"cancel takes the first waiting job of its kind and path, letter case aside",
       {add(kInstall, kA, u"/x/应用.apk", {}), add(kInstall, kB, u"/x/应用.APK", {}),
        add(kInstall, kC, u"/X/应用.apk", {state(kB, kInstall), state(kC, kInstall)}),
        cancel(kRemove, u"/x/应用.apk", 0, {state(kB, kInstall)}),
        cancel(kInstall, u"/x/应用.Apk", 2, {state(kB, kNone), state(kC, kInstall), queued(kA, kInstall, true)}),
        cancel(kInstall, u"/x/应用.apk", 3, {state(kC, kNone), queued(kC, kInstall, false)}),
        cancel(kInstall, u"/x/应用.apk", 0, {queued(kA, kInstall, true)}),  // running: not cancelled
        finish({queued(kA, kInstall, false)})}},
      {"two packages of one key are two removals",
       {add(kRemove, shared, chat,
            {removal(shared, chat, true), removal(shared, cleaner, false), state(shared, kNone)}),
        add(kRemove, shared, cleaner,
            {removal(shared, chat, true), removal(shared, cleaner, true), state(shared, kRemove)}),
        finish({removal(shared, chat, false), removal(shared, cleaner, true), state(shared, kNone)}),
        finish({removal(shared, cleaner, false), queued(shared, kRemove, false)})}},
      {"cancelling one package of a key leaves the other",
       {add(kIcon, kHold, u"held", {}), add(kRemove, shared, chat, {}), add(kRemove, shared, cleaner, {}),
        cancel(kRemove, u"COM.FREEGAME.CLEANER.SUUSWVRSPRTPPP", 3,
               {removal(shared, chat, true), removal(shared, cleaner, false), state(shared, kRemove)}),
        cancel(kRemove, chat, 2, {removal(shared, chat, false), queued(shared, kRemove, false), state(shared, kNone)})}},
      {"a package waiting twice is queued until both have gone",
       {add(kIcon, kHold, u"held", {}), add(kRemove, kA, u"com.a", {}), add(kRemove, kA, u"COM.A", {}),
        cancel(kRemove, u"com.a", 2, {removal(kA, u"com.a", true), state(kA, kRemove), queued(kA, kRemove, true)}),
        cancel(kRemove, u"com.a", 3, {removal(kA, u"com.a", false), state(kA, kNone), queued(kA, kRemove, false)})}},
      {"key 0 is never queued, though its job waits",
       {add(kIcon, kHold, u"held", {}), add(kInstall, 0, u"/x/z.apk", {queued(0, kInstall, false), state(0, kInstall)})}},
      {"jobs still waiting at the stop are freed unrun",
       {add(kIcon, kHold, u"held", {}), add(kRemove, kA, u"com.a", {}), add(kInstall, kB, u"/x/b.apk", {})}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedQueue jobs;
    for (size_t s = 0; s < c.steps.size(); ++s) {
      SCOPED_TRACE("after step " + std::to_string(s + 1));
      const Step& step = c.steps[s];
      switch (step.op) {
        case kAdd:
          ASSERT_NO_FATAL_FAILURE(jobs.Add(step.kind, step.key, step.path));
          break;
        case kFinish:
          ASSERT_NO_FATAL_FAILURE(jobs.Finish());
          break;
        case kCancel:
          jobs.Cancel(step.kind, step.path, step.cancelled);
          break;
      }
      for (const Ask& ask : step.asks) {
        switch (ask.what) {
          case 'S':
            EXPECT_EQ(jobs.queue().GetTaskState(ask.key), ask.answer) << "state of " << ask.key;
            break;
          case 'Q':
            EXPECT_EQ(jobs.queue().IsQueued(ask.key, ask.kind), ask.answer != 0) << ask.key << " kind " << ask.kind;
            break;
          default:
            EXPECT_EQ(jobs.queue().IsRemovalQueued(ask.key, ask.package), ask.answer != 0)
                << ask.key << " " << WStringToAnsi(ask.package);
        }
      }
    }
  }
}

// Two packages whose keys collide are two apps: what is asked for one of
// them, named by its record (key and serial), reaches its package alone,
// and the removal of the other, waiting or running, does not stand for it.
TEST_F(AppMgrTest, ActionsReachTheirOwnPackageWhereAnotherSharesItsKey) {
  const std::u16string chat = testing_support::kChatPackage, cleaner = testing_support::kCleanerPackage;
  ASSERT_EQ(Utf16LeCrc32(cleaner), Utf16LeCrc32(chat));
  const std::string list = "<app appType=\"1\" packageName=\"" + WStringToAnsi(chat) +
                           "\" appName=\"Chat\" appSize=\"2048\" versionCode=\"1\" versionName=\"1\" "
                           "packageStore=\"0\"/><app appType=\"1\" packageName=\"" + WStringToAnsi(cleaner) +
                           "\" appName=\"Junk Cleaner\" appSize=\"2048\" versionCode=\"1\" versionName=\"1\" "
                           "packageStore=\"0\"/>";
  CAppMgr apps;
  auto load = [&] {
    posts_.Clear();
    agent_.Reply("package_list", list);
    apps.RefreshAppList();
    return posts_.WaitForMessage(msg::kAppUpdatableCount);
  };
  auto uninstalls = [&] {
    std::vector<std::string> lines;
    std::istringstream calls(tools_.Calls());
    for (std::string line; std::getline(calls, line);)
      if (line.find("pm uninstall") != std::string::npos) lines.push_back(line.substr(line.find("pm uninstall")));
    return lines;
  };
  auto ignored = [] {
    const std::list<std::u16string> packages = CConfigMgr::Instance()->GetIgnoredPackages();
    return std::vector<std::u16string>(packages.begin(), packages.end());
  };
  auto package_of = [&](const AppKey& app) {
    std::optional<AppRecord> record = apps.FindApp(app);
    return record ? record->package_name : u"none";
  };
  const std::string remove_chat = "pm uninstall " + WStringToAnsi(chat);
  const std::string remove_cleaner = "pm uninstall " + WStringToAnsi(cleaner);

  ASSERT_TRUE(load());
  std::vector<AppKey> keys = apps.GetAppKeys();
  ASSERT_EQ(keys.size(), 2u);
  ASSERT_EQ(package_of(keys[1]), cleaner);
  // Ignoring and un-ignoring name the package of the record.
  ASSERT_TRUE(apps.IgnoreUpdate(keys[1]));
  EXPECT_EQ(ignored(), std::vector<std::u16string>{cleaner});
  ASSERT_TRUE(apps.IgnoreUpdate(keys[0]));
  ASSERT_TRUE(apps.UnignoreUpdate(keys[1]));
  EXPECT_EQ(ignored(), std::vector<std::u16string>{chat});
  ASSERT_TRUE(apps.UnignoreUpdate(keys[0]));
  EXPECT_TRUE(ignored().empty());

  // Removing the second removes its package; the first stays listed.
  ASSERT_TRUE(apps.UninstallApp(keys[1]));
  ASSERT_TRUE(posts_.WaitForMessage(msg::kAppRemoved));
  EXPECT_EQ(uninstalls(), std::vector<std::string>{remove_cleaner});
  EXPECT_EQ(posts_.Of(msg::kAppRemoved), (std::vector<std::pair<uintptr_t, intptr_t>>{{keys[1].key, 1}}));
  EXPECT_EQ(package_of(keys[1]), u"none");
  EXPECT_EQ(package_of(keys[0]), chat);
  EXPECT_FALSE(apps.UninstallApp(keys[1])) << "gone";
  EXPECT_FALSE(apps.UpgradeApp(keys[1])) << "gone";

  // Both asked for while an install holds the worker: each is removed.
  ASSERT_TRUE(load());
  keys = apps.GetAppKeys();
  ASSERT_EQ(keys.size(), 2u);
  tools_.Hold();
  apps.InstallApp(AnsiToWString(folders_.folder().Write("a.apk", "PK")), 0, 99, u"com.zelvik.demo.a");
  ASSERT_TRUE(data_test::WaitUntil([&] { return tools_.Calls().find(" install ") != std::string::npos; }));
  posts_.Clear();
  for (const AppKey& app : keys) EXPECT_TRUE(apps.UninstallApp(app));
  tools_.Release();
  ASSERT_TRUE(data_test::WaitUntil([&] { return posts_.Of(msg::kAppRemoved).size() == 2; }));
  EXPECT_EQ(uninstalls(), (std::vector<std::string>{remove_cleaner, remove_chat, remove_cleaner}));
  EXPECT_TRUE(apps.GetAppList().empty());
}

// An app the phone adds ("package_info") with the key of an app listed
// before is the last of its key, and the icon found in the cache is its
// own, not the other app's.
TEST_F(AppMgrTest, AnAppAddedWithTheKeyOfAListedAppIsTheLastOfItsKeyWithItsOwnIcon) {
  const std::u16string chat = testing_support::kChatPackage, cleaner = testing_support::kCleanerPackage;
  const uint32_t shared = Utf16LeCrc32(chat);
  ASSERT_EQ(Utf16LeCrc32(cleaner), shared);
  auto app = [](const std::u16string& package, const char* name) {
    return "<app appType=\"1\" packageName=\"" + WStringToAnsi(package) + "\" appName=\"" + name +
           "\" appSize=\"2048\" versionCode=\"1\" versionName=\"1\" packageStore=\"0\"/>";
  };
  ASSERT_TRUE(CConfigMgr::MakeSureDirectory(CConfigMgr::Instance()->GetIconCachePath()));
  // The list load's pass over the icon cache removes what the list does
  // not name: the icon of the app to come is put there once it has passed.
  const std::string unlisted = WStringToAnsi(CAppMgr::IconFileName(u"com.not.listed", u"1"));
  std::ofstream(unlisted) << "icon";
  CAppMgr apps;
  agent_.Reply("package_list", app(chat, "Chat"));
  apps.RefreshAppList();
  ASSERT_TRUE(posts_.WaitForMessage(msg::kAppUpdatableCount));
  ASSERT_TRUE(data_test::WaitUntil([&] { return !FileExists(AnsiToWString(unlisted)); }));
  const std::u16string cleaner_icon = CAppMgr::IconFileName(cleaner, u"1");
  std::ofstream(WStringToAnsi(cleaner_icon)) << "icon";
  posts_.Clear();
  agent_.Reply("package_info", app(cleaner, "Junk Cleaner"));
  apps.RequestPackageInfo(cleaner);  // synchronous
  ASSERT_TRUE(posts_.WaitFor(msg::kAppAdded, shared));
  std::optional<AppRecord> added = apps.FindLastAppByKey(shared);
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->package_name, cleaner);
  EXPECT_EQ(added->icon_path, cleaner_icon);
  std::optional<AppRecord> first = apps.FindAppByKey(shared);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->package_name, chat);
  EXPECT_NE(first->icon_path, cleaner_icon);
}

TEST_F(AppMgrTest, FailedRemovalKeepsTheAppAndReportsZero) {
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  posts_.Clear();
  tools_.Output("uninstall", "Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
  ASSERT_TRUE(apps.UninstallApp(data_test::ListedApp(apps, u"com.zelvik.demo.notes")));
  ASSERT_TRUE(posts_.WaitForMessage(msg::kAppRemoved));
  EXPECT_EQ(posts_.Of(msg::kAppRemoved), (std::vector<std::pair<uintptr_t, intptr_t>>{{0, 0}}));
  EXPECT_TRUE(apps.FindAppByKey(kNotes).has_value());
}

// Without an update address there is no update: unignoring sets no flag,
// upgrading starts nothing, and a download of an empty address is refused.
TEST_F(AppMgrTest, NoUpdateWithoutAnAddress) {
  static std::atomic<int> downloads{0};
  DownloadTaskHooks hooks;
  hooks.start_download = [](const std::u16string&, const std::u16string&, const std::u16string&,
                            const std::u16string&) {
    ++downloads;
    return true;
  };
  SetDownloadTaskHooks(hooks);
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));
  const AppKey notes = data_test::ListedApp(apps, u"com.zelvik.demo.notes");
  EXPECT_TRUE(apps.IgnoreUpdate(notes));
  auto ignored = CConfigMgr::Instance()->GetIgnoredPackages();
  EXPECT_NE(std::find(ignored.begin(), ignored.end(), u"com.zelvik.demo.notes"), ignored.end());
  EXPECT_TRUE(apps.UnignoreUpdate(notes));
  ignored = CConfigMgr::Instance()->GetIgnoredPackages();
  EXPECT_EQ(std::find(ignored.begin(), ignored.end(), u"com.zelvik.demo.notes"), ignored.end());
  EXPECT_FALSE(apps.FindAppByKey(kNotes)->has_update);
  EXPECT_EQ(apps.GetUpdatableCount(), 0);
  posts_.Clear();
  EXPECT_FALSE(apps.UpgradeApp(notes));
  EXPECT_FALSE(apps.UpgradeApp(AppKey{12345, notes.serial}));
  EXPECT_TRUE(posts_.Of(msg::kAppUpgradeQueued).empty());
  EXPECT_FALSE(StartAppDownload(u"", u"Notes", u"", u"com.zelvik.demo.notes"));
  EXPECT_EQ(downloads.load(), 0);
  EXPECT_TRUE(StartAppDownload(u"http://127.0.0.1/x.apk", u"Notes", u"", u"com.zelvik.demo.notes"));
  EXPECT_EQ(downloads.load(), 1);
  SetDownloadTaskHooks(DownloadTaskHooks());
}

TEST_F(AppMgrTest, PruneDropsPackagesNotOnThePhone) {
  CConfigMgr::Instance()->AddIgnoreApp(u"com.gone.app");
  CConfigMgr::Instance()->AddIgnoreApp(u"com.zelvik.demo.blocks");
  CAppMgr apps;
  ASSERT_NO_FATAL_FAILURE(LoadList(apps));  // a list load prunes
  EXPECT_EQ(CConfigMgr::Instance()->GetIgnoredPackages(), std::list<std::u16string>{u"com.zelvik.demo.blocks"});
  CConfigMgr::Instance()->RemoveIgnoreApp(u"com.zelvik.demo.blocks");
}

// The facade asks for the counts in its fixed order.
std::mutex g_order_lock;
std::vector<std::u16string> g_order;

TEST_F(AppMgrTest, FacadeRequestsCountsInOrder) {
  SetCommandSendHook([](const std::u16string& command) {
    std::lock_guard<std::mutex> hold(g_order_lock);
    g_order.push_back(command);
    return false;  // recorded, not sent
  });
  {
    CPhone phone;
    phone.RequestCounts();
    phone.RequestStorageInfo();
  }
  SetCommandSendHook(nullptr);
  std::lock_guard<std::mutex> hold(g_order_lock);
  EXPECT_EQ(g_order, (std::vector<std::u16string>{u"environment", u"package_count", u"contact_count", u"sms_count",
                                                  u"image_count", u"music_count", u"video_count",
                                                  u"storagesize_info"}));
}

TEST_F(AppMgrTest, FacadeCountsComeFromTheReplies) {
  agent_.Reply("contact_count", "<count value=\"4\"/>");
  agent_.Reply("contact_list", "<c i=\"1\" n=\"a\"/><c i=\"2\" n=\"b\"/><c i=\"3\" n=\"c\"/><c i=\"4\" n=\"d\"/>");
  agent_.Reply("sms_count", "<count value=\"5\"/>");
  agent_.Reply("image_count", "<count value=\"3\"/>");
  agent_.Reply("music_count", "<count value=\"2\"/>");
  agent_.Reply("video_count", "<count value=\"1\"/>");
  agent_.Reply("package_count", "<count value=\"2\"/>");
  agent_.Reply("package_list", kList);
  CPhone phone;
  phone.RequestCounts();
  for (uint32_t m : {msg::kContactCount, msg::kSmsCount, msg::kPictureCount, msg::kMusicCount, msg::kVideoCount}) {
    ASSERT_TRUE(posts_.WaitForMessage(m)) << m;
  }
  ASSERT_TRUE(posts_.WaitFor(msg::kAppBusy, 0));
  EXPECT_EQ(phone.GetContactCount(), 4);
  EXPECT_EQ(phone.GetSmsCount(), 5);
  EXPECT_EQ(phone.GetPictureCount(), 3);
  EXPECT_EQ(phone.GetMusicCount(), 2);
  EXPECT_EQ(phone.GetVideoCount(), 1);
  EXPECT_EQ(phone.GetAppCount(), 2);
  EXPECT_EQ(phone.GetAppList().size(), 2u);
  EXPECT_EQ(phone.GetInfoShown(), 0);
  phone.SetEnvironmentFlag(1);
  EXPECT_EQ(phone.GetInfoShown(), 1);
}

// The last reference to a phone goes while its install worker runs an adb
// job that does not end and a list request waits on a silent agent: the
// request is cut short, the job's adb child is ended, and the drop returns
// at once (well before adb's own time-out); nothing touches freed memory.
TEST_F(AppMgrTest, PhoneDroppedWhileWorkersHoldIt) {
  const std::string apk = folders_.folder().Write("a.apk", "PK");
  agent_.Set("package_list", {AgentAnswer::kHang, ""});
  auto phone = std::make_shared<CPhone>();
  tools_.Hold();
  phone->InstallApp(AnsiToWString(apk), 0, 1, u"com.zelvik.demo.sample");
  phone->RefreshAppList();
  ASSERT_TRUE(data_test::WaitUntil([&] {
    return agent_.Count("package_list") == 1 && tools_.Calls().find("install") != std::string::npos;
  }));
  std::future<void> dropped = std::async(std::launch::async, [&] { phone.reset(); });
  const bool prompt = dropped.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  tools_.Release();  // lets a waiting drop end, so that a failure is reported
  dropped.wait();
  EXPECT_TRUE(prompt) << "the drop waited for the running adb job";
  EXPECT_EQ(CSocketThreadMgr::Instance()->RunningCount(), 0u);
}

}  // namespace
