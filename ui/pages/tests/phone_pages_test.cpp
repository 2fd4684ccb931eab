// The phone's home page, apps page and the settings window, headless over
// the program's own skin: first the pure texts and rules as tables, then
// the pages inside the main window with a fake phone side, then the
// settings window against the real configuration in a temporary user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/core/message_payloads.h"
#include "app/task/auto_task_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"
#include "qenui/core/PictureWorkers.h"
#include "qenui/tests/picture_worker_gate.h"
#include "ui/pages/dialogs.h"
#include "ui/pages/phone_page_texts.h"
#include "ui/pages/phone_pages_side.h"
#include "ui/pages/tests/fixed_pages_side.h"
#include "testing/colliding_packages.h"
#include "ui/tests/frame_fixture.h"

namespace {

using namespace DuiLib;
using namespace phone_pages;

AppRecord App(uint32_t key, std::u16string name, bool update = false, std::u16string version = u"1.0",
              std::u16string new_version = u"2.0") {
  AppRecord r;
  r.incomplete = false;
  r.key = key;
  r.app_name = std::move(name);
  r.size_text = u"3.2 MB";
  r.package_name = u"com.example.app";
  r.version_code = u"10";
  r.version_name = std::move(version);
  r.has_update = update;
  if (update) {
    r.new_version_code = u"11";
    r.new_version_name = std::move(new_version);
  }
  return r;
}

// ---------------- pure texts and rules ----------------

TEST(PhonePageTexts, AppKeysHaveOneUnsignedTextThatReadsBack) {
  for (uint32_t key : {0u, 7u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(ParseAppKey(AppKeyText(key)), key);
  }
  EXPECT_EQ(AppKeyText(0xFFFFFFFFu), u"4294967295");
  for (const char16_t* bad : {u"", u"-1", u"4294967296", u"12a", u" 1"}) EXPECT_FALSE(ParseAppKey(bad).has_value());
}

TEST(PhonePageTexts, StatusComesFromTheTaskManagerFirstThenThePhoneQueue) {
  struct Case {
    int online;
    std::optional<int32_t> queued;
    int status;
  } cases[] = {
      {4, 2, kRowUpdating},           // a download task wins over the queue
      {0, 2, kRowNormal},             // a task in state 0 counts as none running
      {-1, 0, kRowUpdating},          // queued install
      {-1, 2, kRowUninstalling},      // queued removal
      {-1, 5, kRowNormal},            // nothing queued
      {-1, std::nullopt, kRowNormal}, // no phone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.online);
    EXPECT_EQ(DeriveAppStatus(c.online, c.queued), c.status);
  }
  EXPECT_EQ(StatusLabel(kRowUpdating), u"升级中...");
  EXPECT_EQ(StatusLabel(kRowUninstalling), u"卸载中...");
  EXPECT_EQ(StatusLabel(kRowNormal), u"");
}

TEST(PhonePageTexts, VersionTextsOfARow) {
  struct Case {
    AppRecord record;
    VersionTexts texts;
  } cases[] = {
      {App(1, u"a"), {false, u"", u"1.0"}},
      {App(1, u"a", true, u"1.0", u"2.0"), {true, u"2.0", u"1.0"}},
      {App(1, u"a", true, u"1.5-Beta", u"1.5-beta"), {true, u"1.5-beta(11)", u"1.5-Beta(10)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.record.new_version_name.begin(), c.record.new_version_name.end()));
    VersionTexts t = RowVersionTexts(c.record);
    EXPECT_EQ(t.update_visible, c.texts.update_visible);
    EXPECT_EQ(t.update_version, c.texts.update_version);
    EXPECT_EQ(t.local_version, c.texts.local_version);
  }
}

TEST(PhonePageTexts, UninstallQuestions) {
  EXPECT_EQ(UninstallQuestion({u"a"}, 1), u"您确定卸载应用\"a\"吗？");
  EXPECT_EQ(UninstallQuestion({u"a", u"b", u"c"}, 3), u"您确定卸载应用\"a, b, c\"吗？");
  EXPECT_EQ(UninstallQuestion({u"a", u"b", u"c"}, 5), u"您确定卸载\"a, b, c\"等5个应用吗？");
  EXPECT_EQ(UninstallQuestion({}, 2), u"");
}

TEST(PhonePageTexts, InstallFailureViews) {
  EXPECT_FALSE(InstallFailureView(1).has_value());
  struct Case {
    int code;
    int height;
    bool retry;
    const char16_t* reason;
  } cases[] = {
      {-2, 40, true, u"应用签名不一致无法覆盖安装，需卸载删除数据后安装。"},
      {-4, 20, false, u"手机容量不足！"},
      {-9, 20, false, u"无效的安装包,安装包已损坏！"},
      {77, 20, false, u"安装失败！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::optional<FailureView> v = InstallFailureView(c.code);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->reason_height, c.height);
    EXPECT_EQ(v->retry_visible, c.retry);
    EXPECT_EQ(v->reason, c.reason);
  }
}

TEST(PhonePageTexts, BadgeAndStorage) {
  EXPECT_FALSE(UpdateBadge(0, 7).visible);
  Badge three = UpdateBadge(3, 7);
  EXPECT_TRUE(three.visible);
  EXPECT_EQ(three.text, u"3");
  EXPECT_EQ(three.width, 20);
  EXPECT_EQ(UpdateBadge(120, 21).width, 33);

  constexpr double GB = 1024.0 * 1024 * 1024, MB = 1024.0 * 1024;
  struct Bar {
    double total, available;
    int percent;
  } bars[] = {{16 * GB, 4 * GB, 75}, {0, 0, 0}, {0, 5 * MB, 0}, {-1, 0, 0}, {8 * GB, 9 * GB, 0},
              {100, 0.5, 99}};
  for (const Bar& b : bars) {
    SCOPED_TRACE(b.total);
    EXPECT_EQ(UsedPercent(b.total, b.available), b.percent);
  }
  EXPECT_EQ(FreeSpaceText(1536 * MB), u"(1.50G可用)");
  EXPECT_EQ(FreeSpaceText(1024 * MB), u"(1024.00MB可用)");
  EXPECT_EQ(FreeSpaceText(0), u"(0.00MB可用)");
}

TEST(PhonePageTexts, ScreenshotFileNames) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 11;
  t.tm_hour = 1;
  t.tm_min = 2;
  t.tm_sec = 3;
  EXPECT_EQ(ProposedShotName(t), u"助手截图20261211010203.png");
  struct Case {
    const char16_t* chosen;
    const char16_t* file;
  } cases[] = {{u"/tmp/shot", u"/tmp/shot.png"},
               {u"/tmp/shot.png", u"/tmp/shot.png"},
               {u"/tmp/shot.PNG", u"/tmp/shot.PNG.png"},
               {u"/tmp/shot.Png", u"/tmp/shot.Png.png"},
               {u"/tmp/.png", u"/tmp/.png"},
               {u"png", u"png.png"},
               {u"/tmp/shot.jpg", u"/tmp/shot.jpg.png"},
               {u"", u""}};
  for (const Case& c : cases) EXPECT_EQ(ShotFileName(c.chosen), c.file);
}

// ---------------- the pages in the main window ----------------

class FakeSide : public IPhonePagesSide {
 public:
  bool IsConnected() override { return connected; }
  void LoadAppList() override { calls.push_back("LoadAppList"); }
  void RefreshAppList() override { calls.push_back("RefreshAppList"); }
  std::optional<AppRecord> FindAppByKey(uint32_t key) override {
    page_test::KeysOf(apps, serials);
    for (const AppRecord& a : apps)
      if (connected && a.key == key) return Copied(a);
    return std::nullopt;
  }
  std::optional<AppRecord> FindLastAppByKey(uint32_t key) override {
    page_test::KeysOf(apps, serials);
    for (auto a = apps.rbegin(); a != apps.rend(); ++a)
      if (connected && a->key == key) return Copied(*a);
    return std::nullopt;
  }
  std::vector<AppKey> GetAppKeys() override {
    return connected ? page_test::KeysOf(apps, serials) : std::vector<AppKey>{};
  }
  std::optional<AppRecord> FindApp(const AppKey& key) override {
    for (const AppRecord& a : apps)
      if (connected && a.key == key.key && a.serial == key.serial) return Copied(a);
    return std::nullopt;
  }
  AppRecord Copied(const AppRecord& a) {
    ++records_copied;
    return a;
  }
  // The package of the app named (empty when it is gone).
  std::u16string PackageOf(const AppKey& app) {
    for (const AppRecord& a : apps)
      if (a.key == app.key && a.serial == app.serial) return a.package_name;
    return std::u16string();
  }
  bool UninstallApp(const AppKey& app) override {
    uninstalled.push_back(app.key);
    uninstalled_packages.push_back(PackageOf(app));
    queued[app.key] = 2;
    return true;
  }
  bool UpgradeApp(const AppKey& app) override {
    upgraded.push_back(app.key);
    upgraded_packages.push_back(PackageOf(app));
    return true;
  }
  bool IgnoreAppUpdate(const AppKey& app) override {
    ignored_packages.push_back(PackageOf(app));
    return true;
  }
  bool UnignoreAppUpdate(const AppKey&) override { return true; }
  bool FindAppByPackage(const std::u16string&, IgnoredApp*) override { return false; }
  void PruneIgnoreList() override { calls.push_back("PruneIgnoreList"); }
  std::optional<int32_t> GetAppTaskState(uint32_t key) override {
    if (!connected) return std::nullopt;
    auto it = queued.find(key);
    return it == queued.end() ? 5 : it->second;
  }
  int GetOnlineTaskState(uint32_t) override { return -1; }
  uint32_t FindOnlineTaskByKey(uint32_t key) override { return key == 1 ? 77 : 0; }
  void RetryTask(uint32_t id) override { retried.push_back(id); }
  bool InstallApkFile(const std::u16string& path) override {
    installed.push_back(path);
    return true;
  }
  bool GetCurrentDevice(PhoneDeviceInfo* info) override {
    if (!device) return false;
    info->manufacturer = u"HUAWEI";
    info->product = u"P7-L09";
    return true;
  }
  std::optional<PhoneEnvironment> GetEnvironment() override {
    if (!connected) return std::nullopt;
    return environment;
  }
  void SetEnvironmentFlag(int32_t value) override { flag = value; }
  int32_t GetCount(PhoneCountCategory category) override { return 10 + category; }
  void StartShotcutThread() override { calls.push_back("StartShotcutThread"); }
  void SaveScreenShot(const std::u16string& path) override { saved.push_back(path); }
  void RequestStorageInfo() override { calls.push_back("RequestStorageInfo"); }

  bool connected = true;
  bool device = true;
  std::vector<AppRecord> apps;
  uint32_t serials = 0;
  int records_copied = 0;  // apps handed out to the page
  std::map<uint32_t, int32_t> queued;
  std::vector<std::string> calls;
  std::vector<uint32_t> uninstalled, upgraded, retried;
  std::vector<std::u16string> uninstalled_packages, upgraded_packages, ignored_packages;
  std::vector<std::u16string> installed, saved;
  PhoneEnvironment environment;
  int32_t flag = 0;
};

class PhonePagesTest : public ui_test::FrameTest {
 public:
  void SetUp() override {
    SetPhonePagesSide(&side);
    ui_test::FrameTest::SetUp();
    backend.connected = true;
    // The apps page shows (its controls count as visible).
    Control<COptionUI>(u"myapp_optn", u"Option")->Selected(true);
    Pump();
    side.calls.clear();
  }
  void TearDown() override {
    ui_test::FrameTest::TearDown();
    SetPhonePagesSide(nullptr);
  }
  void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    PostMessage(hwnd, message, wParam, lParam);
    Pump();
  }
  // The screenshot handed to a picture worker is back on the page.
  void ShotArrives() {
    WaitForPictureWorkers();
    Pump();
  }
  void Click(const char16_t* name) {
    CControlUI* c = PM().FindControl(name);
    ASSERT_NE(c, nullptr) << CDuiString(name).ToUtf8();
    PM().SendNotify(c, DUI_MSGTYPE_CLICK);
  }
  CMyAppList* List() { return frame->PhoneApp().List(); }
  CControlUI* RowControl(uint32_t key, const char16_t* name) {
    return CMyAppList::Sub(List()->FindRow(key), name);
  }
  int OperationPage(uint32_t key) {
    auto* tab = static_cast<CTabLayoutUI*>(RowControl(key, u"tab_operate")->GetInterface(u"TabLayout"));
    return tab->GetCurSel();
  }
  // Apps with the keys given, named a, b, c, ...
  void ShowApps(std::vector<uint32_t> keys) {
    side.apps.clear();
    char16_t name = u'a';
    for (uint32_t key : keys) side.apps.push_back(App(key, std::u16string(1, name++)));
    Post(msg::kAppPage218);
  }
  bool Visible(const char16_t* name) { return PM().FindControl(name)->IsVisible(); }
  bool Enabled(const char16_t* name) { return PM().FindControl(name)->IsEnabled(); }

  AppRecord* AppOf(uint32_t key) {
    for (AppRecord& a : side.apps)
      if (a.key == key) return &a;
    return nullptr;
  }
  // Runs the window's turns (its timers on the virtual clock) until the
  // list has every row of its fill.
  void RunFill() {
    for (int turn = 0; List()->IsFilling() && turn < 10000; ++turn) host->Advance(1);
    Pump();
    ASSERT_FALSE(List()->IsFilling());
  }
  // What the apps page shows: every row (key, name, icon, operation page,
  // status label, its box), the page's own controls and the updates asked for.
  std::string AppsPageState() {
    std::ostringstream out;
    auto utf8 = [](CControlUI* c, bool image = false) {
      return c ? CDuiString(image ? c->GetBkImage() : c->GetText().str().c_str()).ToUtf8() : std::string("-");
    };
    for (int i = 0; i < List()->GetCount(); ++i) {
      CControlUI* row = List()->GetItemAt(i);
      auto* tab = static_cast<CTabLayoutUI*>(CMyAppList::Sub(row, u"tab_operate")->GetInterface(u"TabLayout"));
      CCheckBoxUI* box = List()->RowCheckBox(row);
      out << CMyAppList::RowKey(row) << ' ' << utf8(CMyAppList::Sub(row, u"app_name")) << ' '
          << utf8(CMyAppList::Sub(row, u"app_logo"), true) << " page " << tab->GetCurSel() << ' '
          << utf8(CMyAppList::Sub(row, u"lbl_appstatus")) << " box " << box->GetCheck() << box->IsEnabled()
          << " retry " << CMyAppList::Sub(row, u"btn_failed_retry")->IsVisible() << '\n';
    }
    auto* all = Control<CCheckBoxUI>(u"app_chk", u"CheckBox");
    out << "rows " << List()->GetCount() << " app_chk " << all->GetCheck() << all->IsEnabled() << " uninstall "
        << Enabled(u"unistallapp_btn")
        << " tips " << Visible(u"app_toless_tips") << " upgraded";
    for (uint32_t key : side.upgraded) out << ' ' << key;
    return out.str();
  }

  FakeSide side;
};

TEST_F(PhonePagesTest, ListStateFollowsTheNumberOfRows) {
  struct Case {
    int rows;
    bool tips;
    bool chk_enabled;
  } cases[] = {{5, true, true}, {6, false, true}, {0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    std::vector<uint32_t> keys;
    for (int i = 0; i < c.rows; ++i) keys.push_back(0x90000000u + i);
    ShowApps(keys);
    EXPECT_EQ(List()->GetCount(), c.rows);
    EXPECT_EQ(Visible(u"app_toless_tips"), c.tips);
    EXPECT_EQ(Enabled(u"app_chk"), c.chk_enabled);
  }
  // Rows carry the keys as unsigned decimal text, also above 2^31.
  ShowApps({0xFFFFFFF0u});
  EXPECT_EQ(List()->GetItemAt(0)->GetUserData().str(), u"4294967280");
  EXPECT_EQ(RowControl(0xFFFFFFF0u, u"app_name")->GetText().str(), u"a");
}

TEST_F(PhonePagesTest, RowShowsVersionsAndButtonsOfAnUpdate) {
  side.apps = {App(7, u"Notes", true, u"1.5", u"1.5")};
  Post(msg::kAppPage218);
  EXPECT_EQ(RowControl(7, u"update_version")->GetText().str(), u"1.5(11)");
  EXPECT_EQ(RowControl(7, u"local_version")->GetText().str(), u"1.5(10)");
  EXPECT_TRUE(RowControl(7, u"app_update")->IsVisible());
  EXPECT_TRUE(RowControl(7, u"ignore")->IsVisible());
  EXPECT_FALSE(RowControl(7, u"hide_btn")->IsVisible());
  EXPECT_EQ(RowControl(7, u"app_size")->GetText().str(), u"3.2 MB");
}

TEST_F(PhonePagesTest, UninstallingCheckedRowsAsksFirst) {
  struct Case {
    int checked;
    int answer;
    const char16_t* question;
  } cases[] = {
      {3, IDOK, u"您确定卸载应用\"a, b, c\"吗？"},
      {5, IDOK, u"您确定卸载\"a, b, c\"等5个应用吗？"},
      {2, IDCANCEL, u"您确定卸载应用\"a, b\"吗？"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checked);
    side.uninstalled.clear();
    side.queued.clear();
    ShowApps({1, 2, 3, 4, 5, 6});
    for (int i = 0; i < c.checked; ++i) List()->RowCheckBox(List()->GetItemAt(i))->SetCheck(true, false);
    std::u16string asked;
    host->PushModalScript([&](HWND box) {
      asked = CPaintManagerUI::GetManagerOf(box)->FindControl(u"msglab")
                  ? CPaintManagerUI::GetManagerOf(box)->FindControl(u"msglab")->GetText().str()
                  : u"";
      ClickControl(box, c.answer == IDOK ? u"okbtn" : u"cancelbtn");
    });
    Click(u"unistallapp_btn");
    Pump();
    EXPECT_EQ(asked, c.question);
    if (c.answer == IDOK) {
      ASSERT_EQ(side.uninstalled.size(), static_cast<size_t>(c.checked));
      EXPECT_EQ(OperationPage(1), CMyAppList::kOperationStatus);
      EXPECT_EQ(RowControl(1, u"lbl_appstatus")->GetText().str(), u"卸载中...");
      EXPECT_FALSE(RowControl(1, u"app_checkbox")->IsEnabled());
    } else {
      EXPECT_TRUE(side.uninstalled.empty());
      EXPECT_EQ(OperationPage(1), CMyAppList::kOperationButtons);
    }
  }
}

// A removal that failed gives the row its buttons and its box back; one
// that worked removes the row and prunes the ignore list.
TEST_F(PhonePagesTest, RemovalResultsReachTheRow) {
  ShowApps({1, 2});
  RECT rc;
  GetClientRect(hwnd, &rc);
  PM().GetRoot()->SetPos(rc);
  ASSERT_TRUE(ClickControl(RowControl(1, u"app_uinstall")));
  ASSERT_TRUE(ClickControl(RowControl(2, u"app_uinstall")));
  Pump();
  EXPECT_EQ(side.uninstalled, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(OperationPage(1), CMyAppList::kOperationStatus);
  // The phone refused the first: the manager reports key 0, result 0.
  side.queued.erase(1);
  Post(msg::kAppRemoved, 0, 0);
  EXPECT_EQ(OperationPage(1), CMyAppList::kOperationButtons);
  EXPECT_TRUE(RowControl(1, u"app_checkbox")->IsEnabled());
  EXPECT_EQ(OperationPage(2), CMyAppList::kOperationStatus) << "still queued";
  // The second went.
  side.queued.erase(2);
  side.apps.pop_back();
  Post(msg::kAppRemoved, 2, 1);
  EXPECT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(side.calls.back(), "PruneIgnoreList");
}

TEST_F(PhonePagesTest, InstallResultsShowTheFailureView) {
  ShowApps({1});
  Post(msg::kAppInstalled, 1, 1);
  EXPECT_EQ(OperationPage(1), CMyAppList::kOperationButtons);
  struct Case {
    int code;
    bool retry;
    int height;
  } cases[] = {{-2, true, 40}, {-4, false, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Post(msg::kAppInstalled, 1, static_cast<LPARAM>(c.code));
    EXPECT_EQ(OperationPage(1), CMyAppList::kOperationFailure);
    EXPECT_EQ(RowControl(1, u"btn_failed_retry")->IsVisible(), c.retry);
    EXPECT_EQ(RowControl(1, u"btn_failed_knowed")->IsVisible(), !c.retry);
    EXPECT_EQ(RowControl(1, u"lbl_failed_reason")->GetFixedHeight(), c.height);
  }
  PM().SendNotify(RowControl(1, u"btn_failed_knowed"), DUI_MSGTYPE_CLICK);
  EXPECT_EQ(OperationPage(1), CMyAppList::kOperationButtons);
  EXPECT_TRUE(backend.actions.back() == 148);
  // "卸载后安装" retries the app's download-and-install task and shows the update running.
  Post(msg::kAppInstalled, 1, -2);
  PM().SendNotify(RowControl(1, u"btn_failed_retry"), DUI_MSGTYPE_CLICK);
  EXPECT_EQ(side.retried, (std::vector<uint32_t>{77}));
  EXPECT_EQ(OperationPage(1), CMyAppList::kOperationStatus);
  EXPECT_EQ(RowControl(1, u"lbl_appstatus")->GetText().str(), u"升级中...");
}

// The page's box checks every row; the rows' boxes check the page's box
// when all are checked; the remove button follows.
TEST_F(PhonePagesTest, CheckBoxesOfThePageAndOfTheRows) {
  ShowApps({1, 2});
  auto* all = Control<CCheckBoxUI>(u"app_chk", u"CheckBox");
  all->SetCheck(true, false);
  Click(u"app_chk");
  EXPECT_EQ(List()->CheckedCount(), 2);
  EXPECT_TRUE(Enabled(u"unistallapp_btn"));
  for (uint32_t key : {1u, 2u}) {
    auto* box = static_cast<CCheckBoxUI*>(RowControl(key, u"app_checkbox")->GetInterface(u"CheckBox"));
    box->SetCheck(false, false);
    PM().SendNotify(box, DUI_MSGTYPE_CLICK);
    EXPECT_FALSE(all->GetCheck());
  }
  EXPECT_FALSE(Enabled(u"unistallapp_btn"));
  auto* first = static_cast<CCheckBoxUI*>(RowControl(1, u"app_checkbox")->GetInterface(u"CheckBox"));
  first->SetCheck(true, false);
  PM().SendNotify(first, DUI_MSGTYPE_CLICK);
  EXPECT_TRUE(Enabled(u"unistallapp_btn"));
  EXPECT_EQ(TextOf(u"ignored_update_btn"), u"已忽略升级(0)");
}

TEST_F(PhonePagesTest, BadgeBusyViewAndUpdateAll) {
  Post(msg::kAppUpdatableCount, 3);
  EXPECT_TRUE(Visible(u"app_update_num"));
  EXPECT_EQ(PM().FindControl(u"app_update_num")->GetText().str(), u"3");
  EXPECT_GE(PM().FindControl(u"app_update_num")->GetFixedWidth(), 20);
  EXPECT_TRUE(Enabled(u"app_onekeyupdate"));
  Post(msg::kAppUpdatableCount, 0);
  EXPECT_FALSE(Visible(u"app_update_num"));
  EXPECT_FALSE(Enabled(u"app_onekeyupdate"));

  Post(msg::kAppBusy, 1);
  EXPECT_EQ(TabOf(u"tab_app_load"), 1);
  EXPECT_FALSE(Enabled(u"refreshapp_btn"));
  EXPECT_FALSE(Enabled(u"addapp_btn"));
  Post(msg::kAppBusy, 0);
  EXPECT_EQ(TabOf(u"tab_app_load"), 0);
  EXPECT_TRUE(Enabled(u"addapp_btn"));

  // Every row is walked once; only apps with an update are updated.
  side.apps = {App(1, u"a", true), App(2, u"b"), App(3, u"c", true)};
  Post(msg::kAppPage218);
  Click(u"app_onekeyupdate");
  EXPECT_EQ(side.upgraded, (std::vector<uint32_t>{1, 3}));
  Post(msg::kAppUpgradeQueued, 3);
  EXPECT_EQ(RowControl(3, u"lbl_appstatus")->GetText().str(), u"升级中...");
}

TEST_F(PhonePagesTest, ApkFilesChosenAreInstalled) {
  host->PushFileChoice({u"/data/apk/one.apk", u"/data/apk/two.apk"});
  Click(u"addapp_btn");
  ASSERT_EQ(host->FileChooserCalls().size(), 1u);
  const TFileChooser asked = host->FileChooserCalls()[0];
  EXPECT_EQ(asked.sTitle.str(), u"选择apk文件");
  EXPECT_EQ(asked.sFilterName.str(), u"Android 安装包(*.apk)");
  EXPECT_EQ(asked.sPattern.str(), u"*.apk");
  EXPECT_TRUE(asked.bMultiSelect);
  EXPECT_EQ(side.installed, (std::vector<std::u16string>{u"/data/apk/one.apk", u"/data/apk/two.apk"}));
  host->PushFileChoice({});  // cancelled
  Click(u"addapp_btn");
  EXPECT_EQ(side.installed.size(), 2u);
}

// A long list fills a slice of rows at a time. What reaches a row by its
// key while rows are still to come adds none of them, nor does an app added
// meanwhile (it joins the fill), and the page ends as it would have with
// every row there first.
TEST_F(PhonePagesTest, LongListFillsInSlicesAndWhatReachesARowToComeWaitsForIt) {
  constexpr int kApps = 3 * CListUIEx::kFillSlice;
  constexpr uint32_t kFirstKey = 1000;
  const uint32_t kBuilt = kFirstKey + 5, kToCome = kFirstKey + kApps - 10;
  using Act = std::function<void(PhonePagesTest&, uint32_t key)>;
  auto check_all = [](PhonePagesTest& t) {
    t.Control<CCheckBoxUI>(u"app_chk", u"CheckBox")->SetCheck(true, false);
    t.Click(u"app_chk");
  };
  struct Case {
    const char* name;
    Act act;
    std::string shows;  // in the page's state at the end
  } cases[] = {
      {"icon ready",
       [](PhonePagesTest& t, uint32_t key) {
         t.AppOf(key)->icon_path = u"/icons/new.png";
         t.Post(msg::kAppIconReady, key);
       },
       "/icons/new.png"},
      {"refreshed while its removal is queued",
       [](PhonePagesTest& t, uint32_t key) {
         t.AppOf(key)->app_name = u"renamed";
         t.side.queued[key] = 2;
         t.Post(msg::kAppRefreshed, key);
       },
       "page 1 卸载中... box 00"},
      {"update started", [](PhonePagesTest& t, uint32_t key) { t.Post(msg::kAppUpgradeQueued, key); }, "升级中..."},
      {"install failed, then refreshed, then failed again",
       [](PhonePagesTest& t, uint32_t key) {
         t.Post(msg::kAppInstalled, key, -4);
         t.Post(msg::kAppRefreshed, key);
         t.Post(msg::kAppInstalled, key, -2);
       },
       "page 2  box 01 retry 1"},
      {"removed",
       [](PhonePagesTest& t, uint32_t key) {
         t.side.apps.erase(t.side.apps.begin() + (key - kFirstKey));
         t.Post(msg::kAppRemoved, key, 1);
       },
       "rows " + std::to_string(kApps - 1) + " app_chk 01"},
      {"every row checked, then an update started",
       [check_all](PhonePagesTest& t, uint32_t key) {
         check_all(t);
         t.Post(msg::kAppUpgradeQueued, key);
       },
       "app_chk 11 uninstall 1"},
      {"updates of every row asked for",
       [](PhonePagesTest& t, uint32_t key) {
         t.AppOf(key)->has_update = true;
         t.Click(u"app_onekeyupdate");
       },
       "upgraded 1"},
      {"the icon of an app that is not listed", [](PhonePagesTest& t, uint32_t) { t.Post(msg::kAppIconReady, 7); },
       "rows " + std::to_string(kApps) + " "},
      {"an app added",
       [](PhonePagesTest& t, uint32_t) {
         t.side.apps.push_back(App(77, u"new"));
         t.Post(msg::kAppAdded, 77);
       },
       "\n77 new png/task_app_default.png page 0  box 01 retry 0\nrows " + std::to_string(kApps + 1)},
      {"every row checked, then an app added",
       [check_all](PhonePagesTest& t, uint32_t) {
         check_all(t);
         t.side.apps.push_back(App(77, u"new"));
         t.Post(msg::kAppAdded, 77);
       },
       // The new row comes unticked: "tick all" no longer holds.
       "\n77 new png/task_app_default.png page 0  box 01 retry 0\nrows " + std::to_string(kApps + 1) +
           " app_chk 01"},
      {"an app added, then every row checked",
       [check_all](PhonePagesTest& t, uint32_t) {
         t.side.apps.push_back(App(77, u"new"));
         t.Post(msg::kAppAdded, 77);
         check_all(t);
       },
       "\n77 new png/task_app_default.png page 0  box 11 retry 0\nrows " + std::to_string(kApps + 1)},
      {"an app added, then refreshed",
       [](PhonePagesTest& t, uint32_t) {
         t.side.apps.push_back(App(77, u"new"));
         t.Post(msg::kAppAdded, 77);
         t.AppOf(77)->app_name = u"renamed";
         t.Post(msg::kAppRefreshed, 77);
       },
       "\n77 renamed png/task_app_default.png page 0  box 01 retry 0\nrows " + std::to_string(kApps + 1)},
      {"an app added and updated, then removed",
       [](PhonePagesTest& t, uint32_t) {
         t.side.apps.push_back(App(77, u"new"));
         t.Post(msg::kAppAdded, 77);
         t.Post(msg::kAppUpgradeQueued, 77);
         t.side.apps.pop_back();
         t.Post(msg::kAppRemoved, 77, 1);
       },
       "rows " + std::to_string(kApps) + " "},
  };
  auto start = [&] {
    side.apps.clear();
    for (int i = 0; i < kApps; ++i) side.apps.push_back(App(kFirstKey + i, u"app" + AppKeyText(i)));
    side.queued.clear();
    side.upgraded.clear();
    Control<CCheckBoxUI>(u"app_chk", u"CheckBox")->SetCheck(false, false);
    Post(msg::kAppPage218);
  };
  for (const Case& c : cases) {
    for (uint32_t key : {kBuilt, kToCome}) {
      SCOPED_TRACE(std::string(c.name) + (key == kBuilt ? " (a row there)" : " (a row to come)"));
      start();
      ASSERT_NO_FATAL_FAILURE(RunFill());
      c.act(*this, key);
      const std::string at_once = AppsPageState();
      EXPECT_NE(at_once.find(c.shows), std::string::npos) << at_once.substr(at_once.size() - 300);

      start();
      ASSERT_TRUE(List()->IsFilling());
      const int there = List()->GetCount();
      EXPECT_EQ(there, CListUIEx::kFillSlice);
      EXPECT_EQ(List()->TotalCount(), kApps);
      ASSERT_NE(List()->FindRow(kBuilt), nullptr);
      EXPECT_EQ(List()->FindRow(kToCome), nullptr);
      c.act(*this, key);
      EXPECT_LE(List()->GetCount(), there) << "rows before the one reached were added";
      ASSERT_NO_FATAL_FAILURE(RunFill());
      EXPECT_EQ(AppsPageState(), at_once);
    }
  }
}

// A load ends as the app manager tells it: busy 0, then the list (1242),
// then the updatable count. The page shows its rows as they were until the
// list comes, and the new list's first rows in the turn that takes it: no
// empty list between the loading view and the rows, however long the list.
TEST_F(PhonePagesTest, AReloadGoesFromTheLoadingViewToTheNewRows) {
  constexpr int kApps = 3 * CListUIEx::kFillSlice;
  ShowApps({1, 2, 3});
  Post(msg::kAppBusy, 1);
  EXPECT_EQ(TabOf(u"tab_app_load"), 1);
  for (int i = 0; i < kApps; ++i) side.apps.push_back(App(1000 + i, u"app" + AppKeyText(i)));
  Post(msg::kAppBusy, 0);
  EXPECT_EQ(TabOf(u"tab_app_load"), 0);
  EXPECT_EQ(List()->GetCount(), 3) << "the rows there before the list comes";
  PostMessage(hwnd, msg::kAppPage218, 0, 0);
  PostMessage(hwnd, msg::kAppUpdatableCount, 0, 0);
  Pump();
  EXPECT_EQ(TabOf(u"tab_app_load"), 0);
  EXPECT_EQ(List()->GetCount(), CListUIEx::kFillSlice);
  EXPECT_EQ(List()->TotalCount(), kApps + 3);
  EXPECT_TRUE(Enabled(u"app_chk"));
  EXPECT_FALSE(Visible(u"app_toless_tips"));
  ASSERT_NO_FATAL_FAILURE(RunFill());
  EXPECT_EQ(List()->GetCount(), kApps + 3);
}

// An app added after every row was checked, while rows are still to come,
// comes unchecked: the count of checked rows and the uninstall question
// leave it out, before and after it is built.
TEST_F(PhonePagesTest, AnAppAddedWhileTheListFillsIsNotCheckedWithTheRowsToCome) {
  constexpr int kApps = 3 * CListUIEx::kFillSlice;
  for (int i = 0; i < kApps; ++i) side.apps.push_back(App(1000 + i, u"app" + AppKeyText(i)));
  Post(msg::kAppPage218);
  host->Advance(1);
  ASSERT_TRUE(List()->IsFilling());
  Control<CCheckBoxUI>(u"app_chk", u"CheckBox")->SetCheck(true, false);
  Click(u"app_chk");
  side.apps.push_back(App(77, u"new"));
  Post(msg::kAppAdded, 77);
  EXPECT_EQ(List()->TotalCount(), kApps + 1);
  EXPECT_EQ(List()->CheckedCount(), kApps);
  std::u16string asked;
  host->PushModalScript([&](HWND box) {
    asked = CPaintManagerUI::GetManagerOf(box)->FindControl(u"msglab")->GetText().str();
    ClickControl(box, u"cancelbtn");
  });
  Click(u"unistallapp_btn");
  Pump();
  EXPECT_EQ(asked, u"您确定卸载\"app0, app1, app2\"等" + AppKeyText(kApps) + u"个应用吗？");
  ASSERT_NO_FATAL_FAILURE(RunFill());
  EXPECT_EQ(List()->CheckedCount(), kApps);
  EXPECT_FALSE(List()->RowCheckBox(List()->FindRow(77))->GetCheck());
}

// 全选 then 卸载 while the list fills: the question names and counts the
// ticked apps, those whose rows are still to come included, and nothing is
// built for it; the answer shows every ticked app "卸载中..." (a row still
// to come once it is built, unticked) and asks the phone to remove each.
TEST_F(PhonePagesTest, UninstallingTheTickedAppsWhileTheListFillsBuildsNoRow) {
  constexpr int kApps = 3 * CListUIEx::kFillSlice;
  for (int i = 0; i < kApps; ++i) side.apps.push_back(App(1000 + i, u"app" + AppKeyText(i)));
  Post(msg::kAppPage218);
  ASSERT_TRUE(List()->IsFilling());
  const int built = List()->GetCount();
  Control<CCheckBoxUI>(u"app_chk", u"CheckBox")->SetCheck(true, false);
  Click(u"app_chk");
  // The second app unticked by hand: left out.
  auto* second = static_cast<CCheckBoxUI*>(RowControl(1001, u"app_checkbox")->GetInterface(u"CheckBox"));
  second->SetCheck(false, false);
  PM().SendNotify(second, DUI_MSGTYPE_CLICK);
  std::u16string asked;
  int built_at_question = -1;
  host->PushModalScript([&](HWND box) {
    built_at_question = List()->GetCount();
    asked = CPaintManagerUI::GetManagerOf(box)->FindControl(u"msglab")->GetText().str();
    ClickControl(box, u"okbtn");
  });
  Click(u"unistallapp_btn");
  Pump();
  EXPECT_EQ(built_at_question, built) << "rows built for the question";
  EXPECT_EQ(List()->GetCount(), built);
  EXPECT_EQ(asked, u"您确定卸载\"app0, app2, app3\"等" + AppKeyText(kApps - 1) + u"个应用吗？");
  ASSERT_EQ(side.uninstalled.size(), static_cast<size_t>(kApps - 1));
  EXPECT_EQ(side.uninstalled[1], 1002u);
  EXPECT_EQ(side.uninstalled.back(), 1000u + kApps - 1);
  EXPECT_EQ(List()->CheckedCount(), 0);
  EXPECT_FALSE(Enabled(u"unistallapp_btn"));
  // The removal of an app still to come fails: its row comes with its buttons.
  const uint32_t failed = 1000u + kApps - 5;
  side.queued.erase(failed);
  Post(msg::kAppRemoved, failed, 0);
  EXPECT_EQ(List()->GetCount(), built);
  ASSERT_NO_FATAL_FAILURE(RunFill());
  ASSERT_EQ(List()->GetCount(), kApps);
  EXPECT_EQ(OperationPage(failed), CMyAppList::kOperationButtons);
  EXPECT_TRUE(RowControl(failed, u"app_checkbox")->IsEnabled());
  for (uint32_t key : {1000u, 1002u, 1000u + kApps / 2, 1000u + kApps - 1}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(OperationPage(key), CMyAppList::kOperationStatus);
    EXPECT_EQ(RowControl(key, u"lbl_appstatus")->GetText().str(), u"卸载中...");
    auto* box = static_cast<CCheckBoxUI*>(RowControl(key, u"app_checkbox")->GetInterface(u"CheckBox"));
    EXPECT_FALSE(box->GetCheck());
    EXPECT_FALSE(box->IsEnabled());
  }
  EXPECT_EQ(OperationPage(1001), CMyAppList::kOperationButtons);
  EXPECT_EQ(List()->CheckedCount(), 0);
}

// 全选 while the list fills ticks every app, those that joined the fill
// included, as the page asks its list; an app that joined after it comes
// unticked, and the counts the page reads leave it out.
TEST_F(PhonePagesTest, EveryRowTickedByTheTickAllBoxReachesTheAppsThatJoinedTheFill) {
  constexpr int kApps = 3 * CListUIEx::kFillSlice;
  for (int i = 0; i < kApps; ++i) side.apps.push_back(App(1000 + i, u"app" + AppKeyText(i)));
  Post(msg::kAppPage218);
  ASSERT_TRUE(List()->IsFilling());
  side.apps.push_back(App(77, u"joined before"));
  Post(msg::kAppAdded, 77);
  auto* all = Control<CCheckBoxUI>(u"app_chk", u"CheckBox");
  all->SetCheck(true, false);
  Click(u"app_chk");
  EXPECT_EQ(List()->CheckedCount(), kApps + 1);
  EXPECT_EQ(List()->CheckedApps().size(), static_cast<size_t>(kApps + 1));
  EXPECT_TRUE(Enabled(u"unistallapp_btn"));
  side.apps.push_back(App(78, u"joined after"));
  Post(msg::kAppAdded, 78);
  EXPECT_EQ(List()->CheckedCount(), kApps + 1);
  EXPECT_FALSE(all->GetCheck()) << "not every app is ticked";
  ASSERT_NO_FATAL_FAILURE(RunFill());
  EXPECT_TRUE(List()->RowCheckBox(List()->FindRow(77))->GetCheck());
  EXPECT_FALSE(List()->RowCheckBox(List()->FindRow(78))->GetCheck());
  EXPECT_EQ(List()->CheckedCount(), kApps + 1);
}

// Two apps whose keys collide each get their row, filled in slices as at
// once; the removal of the first leaves the second.
TEST_F(PhonePagesTest, AppsSharingAKeyEachGetTheirRow) {
  constexpr int kApps = 2 * CListUIEx::kFillSlice;
  constexpr uint32_t kShared = 77;
  for (int i = 0; i < kApps; ++i) side.apps.push_back(App(1000 + i, u"app" + AppKeyText(i)));
  side.apps[3] = App(kShared, u"first");
  side.apps[kApps - 3] = App(kShared, u"second");
  Post(msg::kAppPage218);
  EXPECT_EQ(List()->GetCount(), CListUIEx::kFillSlice);
  ASSERT_NO_FATAL_FAILURE(RunFill());
  auto name_at = [&](int i) { return CMyAppList::Sub(List()->GetItemAt(i), u"app_name")->GetText().str(); };
  EXPECT_EQ(name_at(3), u"first");
  EXPECT_EQ(name_at(kApps - 3), u"second");
  // Every row shown again (1241): each reads its own app, not the first of
  // its key.
  side.apps[3].app_name = u"first renamed";
  side.apps[kApps - 3].app_name = u"second renamed";
  Post(msg::kAppPage217);
  EXPECT_EQ(name_at(3), u"first renamed");
  EXPECT_EQ(name_at(kApps - 3), u"second renamed");
  side.apps.erase(side.apps.begin() + 3);
  Post(msg::kAppRemoved, kShared, 1);
  EXPECT_EQ(List()->GetCount(), kApps - 1);
  EXPECT_EQ(name_at(kApps - 4), u"second renamed");
}

// The app a row shows, found by its package in the fake's list.
AppRecord* AppWithPackage(FakeSide& side, const std::u16string& package) {
  for (AppRecord& a : side.apps)
    if (a.package_name == package) return &a;
  return nullptr;
}

// Apps whose package names have one CRC-32 share a key. Whatever the user
// does on the second one's row reaches the app that row shows, by its
// package, and never the first, which its key alone finds: 卸载, 升级 and
// 忽略升级 on the row, 卸载 of the ticked rows and 一键升级, its row there
// or still to come.
TEST_F(PhonePagesTest, EveryActionOfARowReachesTheAppItShowsWhereAnotherSharesItsKey) {
  const std::u16string chat = testing_support::kChatPackage, cleaner = testing_support::kCleanerPackage;
  const uint32_t shared = Utf16LeCrc32(chat);
  ASSERT_EQ(Utf16LeCrc32(cleaner), shared);
  constexpr int kApps = 3 * CListUIEx::kFillSlice;
  constexpr int kChatAt = 3;
  using Act = std::function<void(PhonePagesTest&)>;
  // The cleaner's row there (built by then).
  auto cleaner_row = [cleaner](PhonePagesTest& t) {
    const AppRecord* app = AppWithPackage(t.side, cleaner);
    return t.List()->FindRow(AppKey{app->key, app->serial});
  };
  auto on_row = [cleaner_row](const char16_t* button) -> Act {
    return [cleaner_row, button](PhonePagesTest& t) {
      CControlUI* row = cleaner_row(t);
      ASSERT_NE(row, nullptr);
      t.PM().SendNotify(CMyAppList::Sub(row, button), DUI_MSGTYPE_CLICK);
    };
  };
  auto answer_ok = [](PhonePagesTest& t) {
    t.host->PushModalScript([](HWND box) { ClickControl(box, u"okbtn"); });
    t.Click(u"unistallapp_btn");
    t.Pump();
  };
  Act tick_its_row_and_uninstall = [cleaner_row, answer_ok](PhonePagesTest& t) {
    CControlUI* row = cleaner_row(t);
    ASSERT_NE(row, nullptr);
    CCheckBoxUI* box = t.List()->RowCheckBox(row);
    box->SetCheck(true, false);
    t.PM().SendNotify(box, DUI_MSGTYPE_CLICK);
    answer_ok(t);
  };
  // 全选, the first app's row unticked: the rest, the second among those
  // still to come, are removed.
  Act tick_all_but_the_first_and_uninstall = [answer_ok](PhonePagesTest& t) {
    t.Control<CCheckBoxUI>(u"app_chk", u"CheckBox")->SetCheck(true, false);
    t.Click(u"app_chk");
    CCheckBoxUI* box = t.List()->RowCheckBox(t.List()->GetItemAt(kChatAt));
    box->SetCheck(false, false);
    t.PM().SendNotify(box, DUI_MSGTYPE_CLICK);
    answer_ok(t);
  };
  Act update_all = [](PhonePagesTest& t) { t.Click(u"app_onekeyupdate"); };
  struct Case {
    const char* name;
    bool to_come;  // the second app's row is still to come when the user acts
    Act act;
    std::vector<std::u16string> FakeSide::*reached;
  } cases[] = {
      {"卸载 on its row", false, on_row(u"app_uinstall"), &FakeSide::uninstalled_packages},
      {"升级 on its row", false, on_row(u"app_update"), &FakeSide::upgraded_packages},
      {"忽略升级 on its row", false, on_row(u"ignore"), &FakeSide::ignored_packages},
      {"its row ticked, then 卸载", false, tick_its_row_and_uninstall, &FakeSide::uninstalled_packages},
      {"全选 but the first, then 卸载", true, tick_all_but_the_first_and_uninstall, &FakeSide::uninstalled_packages},
      {"一键升级 (its row there)", false, update_all, &FakeSide::upgraded_packages},
      {"一键升级 (its row to come)", true, update_all, &FakeSide::upgraded_packages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    side.apps.clear();
    for (int i = 0; i < kApps; ++i) side.apps.push_back(App(1000 + i, u"app" + AppKeyText(i)));
    side.apps[kChatAt] = App(shared, u"Chat");
    side.apps[kChatAt].package_name = chat;
    // Only the second has an update: 一键升级 updates it alone.
    const int cleaner_at = c.to_come ? kApps - 3 : kChatAt + 2;
    side.apps[cleaner_at] = App(shared, u"Junk Cleaner", true);
    side.apps[cleaner_at].package_name = cleaner;
    side.uninstalled_packages.clear();
    side.upgraded_packages.clear();
    side.ignored_packages.clear();
    side.queued.clear();
    Control<CCheckBoxUI>(u"app_chk", u"CheckBox")->SetCheck(false, false);
    Post(msg::kAppPage218);
    if (!c.to_come) {
      ASSERT_NO_FATAL_FAILURE(RunFill());
    }
    ASSERT_EQ(c.to_come, List()->FindRow(AppKey{shared, AppWithPackage(side, cleaner)->serial}) == nullptr);
    ASSERT_NO_FATAL_FAILURE(c.act(*this));
    const std::vector<std::u16string>& reached = side.*c.reached;
    EXPECT_EQ(std::count(reached.begin(), reached.end(), cleaner), 1);
    EXPECT_EQ(std::count(reached.begin(), reached.end(), chat), 0);
    ASSERT_NO_FATAL_FAILURE(RunFill());
    EXPECT_EQ(OperationPage(shared), CMyAppList::kOperationButtons) << "the first app's row";
  }
}

// The app that left the phone takes its own row, wherever its row and
// that of the other app of its key are (there or still to come), and a new
// app of a key already listed gets a row of its own.
TEST_F(PhonePagesTest, AnAppOfASharedKeyLeavesAndArrivesOnItsOwnRow) {
  constexpr int kApps = 3 * CListUIEx::kFillSlice;
  constexpr int kLate = CListUIEx::kFillSlice + 3;  // a row still to come
  const uint32_t shared = Utf16LeCrc32(testing_support::kChatPackage);
  struct Case {
    const char* name;
    int first_at, second_at;
    bool second_goes;
  } cases[] = {
      {"both there, the second goes", 3, 5, true},
      {"both there, the first goes", 3, 5, false},
      {"the second still to come goes", 3, kApps - 3, true},
      {"both still to come, the second goes", kLate, kApps - 3, true},
      {"both still to come, the first goes", kLate, kApps - 3, false},
  };
  auto names = [&] {
    std::vector<std::u16string> shown;
    for (int i = 0; i < List()->GetCount(); ++i)
      shown.push_back(CMyAppList::Sub(List()->GetItemAt(i), u"app_name")->GetText().str());
    return shown;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    side.apps.clear();
    for (int i = 0; i < kApps; ++i) side.apps.push_back(App(1000 + i, u"app" + AppKeyText(i)));
    side.apps[c.first_at] = App(shared, u"Chat");
    side.apps[c.second_at] = App(shared, u"Junk Cleaner");
    Post(msg::kAppPage218);
    ASSERT_TRUE(List()->IsFilling());
    const std::u16string gone = c.second_goes ? u"Junk Cleaner" : u"Chat";
    const std::u16string stays = c.second_goes ? u"Chat" : u"Junk Cleaner";
    side.apps.erase(side.apps.begin() + (c.second_goes ? c.second_at : c.first_at));
    Post(msg::kAppRemoved, shared, 1);
    EXPECT_EQ(List()->TotalCount(), kApps - 1);
    ASSERT_NO_FATAL_FAILURE(RunFill());
    const std::vector<std::u16string> shown = names();
    EXPECT_EQ(shown.size(), static_cast<size_t>(kApps - 1));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), stays), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), gone), 0);
  }

  side.apps = {App(shared, u"Chat")};
  Post(msg::kAppPage218);
  side.apps.push_back(App(shared, u"Junk Cleaner"));
  Post(msg::kAppAdded, shared);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Chat", u"Junk Cleaner"}));
  Post(msg::kAppAdded, shared);
  EXPECT_EQ(List()->GetCount(), 2) << "an app told twice gets one row";
}

// The page reads the phone's apps a record a row, as each row is built:
// the turn that lists them copies the records of the first slice, not
// every app, and a row still to come shows its app as it is when built;
// the rows all shown again (1241) read the rows there, and those still to
// come once, as they are built.
TEST_F(PhonePagesTest, TheRowsReadTheirAppsAsTheyAreBuilt) {
  constexpr int kApps = 5 * CListUIEx::kFillSlice;
  for (int i = 0; i < kApps; ++i) side.apps.push_back(App(1000 + i, u"app" + AppKeyText(i)));
  side.records_copied = 0;
  Post(msg::kAppPage218);
  ASSERT_TRUE(List()->IsFilling());
  const int there = List()->GetCount();
  EXPECT_LE(side.records_copied, there) << "copied when the list was loaded";
  side.apps[0].app_name = u"renamed there";
  side.apps[kApps - 1].app_name = u"renamed to come";
  Post(msg::kAppPage217);
  EXPECT_EQ(CMyAppList::Sub(List()->GetItemAt(0), u"app_name")->GetText().str(), u"renamed there");
  EXPECT_LE(side.records_copied, 2 * there) << "copied to show the rows again";
  ASSERT_NO_FATAL_FAILURE(RunFill());
  ASSERT_EQ(List()->GetCount(), kApps);
  EXPECT_LE(side.records_copied, kApps + there) << "copied for the whole fill";
  for (int i = 1; i < kApps - 1; ++i)
    ASSERT_EQ(CMyAppList::Sub(List()->GetItemAt(i), u"app_name")->GetText().str(), u"app" + AppKeyText(i)) << i;
  EXPECT_EQ(CMyAppList::Sub(List()->GetItemAt(kApps - 1), u"app_name")->GetText().str(), u"renamed to come");
}

// Rows hidden with their list (behind the loading view, or with the page
// away) are out of the pointer's reach, and show again with it, those
// added meanwhile included.
TEST_F(PhonePagesTest, RowsHideAndShowWithTheirList) {
  ShowApps({1, 2});
  auto layout = [&] {
    RECT rc;
    GetClientRect(hwnd, &rc);
    PM().GetRoot()->SetPos(rc);
    PM().UpdateLayout();
  };
  auto reached = [&](uint32_t key) {
    layout();
    CControlUI* button = RowControl(key, u"app_uinstall");
    const RECT rc = button->GetPos();
    const POINT centre = MakePoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    return button->IsVisible() && PM().FindControl(centre) == button;
  };
  ASSERT_TRUE(reached(1));
  Post(msg::kAppBusy, 1);
  EXPECT_FALSE(List()->GetList()->IsVisible());
  EXPECT_FALSE(reached(1));
  side.apps.push_back(App(3, u"c"));
  Post(msg::kAppAdded, 3);
  Post(msg::kAppBusy, 0);
  for (uint32_t key : {1u, 2u, 3u}) EXPECT_TRUE(reached(key)) << key;
  Control<COptionUI>(u"myphone_optn", u"Option")->Selected(true);
  Pump();
  EXPECT_FALSE(List()->IsVisible());
  side.apps.push_back(App(4, u"d"));
  Post(msg::kAppAdded, 4);
  EXPECT_FALSE(reached(1));
  Control<COptionUI>(u"myapp_optn", u"Option")->Selected(true);
  Pump();
  for (uint32_t key : {1u, 2u, 3u, 4u}) EXPECT_TRUE(reached(key)) << key;
}

TEST_F(PhonePagesTest, HomePageShowsNameCountsAndStorage) {
  constexpr double GB = 1024.0 * 1024 * 1024;
  side.environment.internal_total = 16 * GB;
  side.environment.internal_available = 4 * GB;
  side.environment.sd_total = 0;  // no card: no division by zero
  side.environment.sd_available = 0;
  side.environment.display_name = u"Huawei P7";
  Post(msg::kEnvironmentParsed);
  EXPECT_EQ(side.flag, 1);
  EXPECT_EQ(TextOf(u"phone_name"), u"HUAWEI/P7-L09");
  EXPECT_EQ(Control<CProgressUI>(u"innersize_progress", u"Progress")->GetValue(), 75);
  EXPECT_EQ(Control<CProgressUI>(u"sdcard_progress", u"Progress")->GetValue(), 0);
  EXPECT_EQ(TextOf(u"inner_size"), u"(4.00G可用)");
  EXPECT_EQ(TextOf(u"sdcard_size"), u"(0.00MB可用)");
  Post(msg::kEnvironmentTextReady);
  EXPECT_EQ(TextOf(u"phone_name"), u"Huawei P7");
  struct Count {
    UINT message;
    const char16_t* home;
    const char16_t* page;
    const char16_t* text;
  } counts[] = {{msg::kAppCount, u"app_num", u"app_appnum", u"10"},
                {msg::kContactCount, u"contact_num", u"contact_contactnum", u"11"},
                {msg::kSmsCount, u"sms_num", u"sms_smsnum", u"12"},
                {msg::kPictureCount, u"pic_num", u"pic_picnum", u"13"},
                {msg::kMusicCount, u"music_num", u"music_musicnum", u"14"},
                {msg::kVideoCount, u"video_num", u"video_videonum", u"15"}};
  for (const Count& c : counts) {
    Post(c.message, 99);
    EXPECT_EQ(TextOf(c.home), c.text);
    if (PM().FindControl(c.page)) {
      EXPECT_EQ(TextOf(c.page), c.text);
    }
  }
  Post(msg::kPhoneContentChanged);
  EXPECT_EQ(side.calls.back(), "RequestStorageInfo");

  // The phone goes: the page empties; a count that arrives now changes nothing.
  frame->PhoneInfo().Clear();
  side.connected = false;
  Post(msg::kAppCount, 3);
  EXPECT_EQ(TextOf(u"app_num"), u"");
  EXPECT_EQ(TextOf(u"phone_name"), u"");
  EXPECT_EQ(Control<CProgressUI>(u"innersize_progress", u"Progress")->GetValue(), 0);
}

TEST_F(PhonePagesTest, ScreenshotIsShownAndSavedUnderAPngName) {
  auto* shot = new ScreenBitmap;
  shot->width = 2;
  shot->height = 2;
  shot->pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  auto* image = Control<CPngImageUI>(u"phone_shotcut", u"PngImage");
  {
    // Made smaller by a picture worker, never by the UI thread: while every
    // worker is busy the page shows nothing new.
    qenui_test::WorkerGate gate(hwnd);
    Post(msg::kScreenshotInMemory, reinterpret_cast<WPARAM>(shot));
    EXPECT_EQ(image->GetImage(), nullptr);
  }
  ShotArrives();
  ASSERT_NE(image->GetImage(), nullptr);
  EXPECT_EQ(image->GetImage()->nX, 2);
  // A bitmap whose pixels do not match its size is dropped (and freed).
  auto* bad = new ScreenBitmap;
  bad->width = 1000;
  bad->height = 1000;
  Post(msg::kScreenshotInMemory, reinterpret_cast<WPARAM>(bad));
  ShotArrives();
  EXPECT_EQ(image->GetImage()->nX, 2);
  // A phone's full screen is kept at the size it is drawn (320 high, at
  // most the 196 of its column wide), not the phone's.
  auto* full = new ScreenBitmap;
  full->width = 1080;
  full->height = 2400;
  full->pixels.assign(1080u * 2400, 0xFF336699u);
  Post(msg::kScreenshotInMemory, reinterpret_cast<WPARAM>(full));
  ShotArrives();
  ASSERT_NE(image->GetImage(), nullptr);
  EXPECT_EQ(image->GetImage()->nY, 320);
  EXPECT_LE(image->GetImage()->nX, 196);
  EXPECT_EQ(image->GetImage()->pixels.size(), static_cast<size_t>(image->GetImage()->nX) * 320);
  EXPECT_EQ(image->GetImage()->pixels.front(), 0xFF336699u);

  struct Case {
    const char16_t* chosen;
    const char16_t* saved;
  } cases[] = {{u"/pics/shot", u"/pics/shot.png"}, {u"/pics/shot.PNG", u"/pics/shot.PNG.png"}};
  // The save chooser opens in the user's pictures folder ("/pics" is no folder to go back to).
  ASSERT_EQ(mkdir((home_ + "/Pictures").c_str(), 0700), 0);
  for (const Case& c : cases) {
    host->PushFileChoice({c.chosen});
    Click(u"shotcutsave_btn");
    EXPECT_EQ(side.saved.back(), c.saved);
  }
  const TFileChooser asked = host->FileChooserCalls().back();
  EXPECT_TRUE(asked.bSave);
  EXPECT_EQ(asked.sTitle.str(), u"保存画像文件");
  EXPECT_EQ(asked.sPattern.str(), u"*.png");
  EXPECT_EQ(asked.sFileName.str().rfind(u"助手截图", 0), 0u);
  EXPECT_EQ(asked.sFolder.ToUtf8(), home_ + "/Pictures");
  host->PushFileChoice({});
  Click(u"shotcutsave_btn");
  EXPECT_EQ(side.saved.size(), 2u);
  Click(u"refresh_shotcut_btn");
  EXPECT_EQ(side.calls.back(), "StartShotcutThread");
}

// A page whose controls are missing still takes (and frees) a screenshot.
TEST_F(PhonePagesTest, ScreenshotIsFreedWithoutItsControl) {
  CPaintManagerUI empty;
  CPhoneInfoDlg page(&empty);
  page.Init();
  auto* shot = new ScreenBitmap;
  shot->width = 1;
  shot->height = 1;
  shot->pixels = {0xFF000000u};
  bool handled = false;
  page.HandleMessage(msg::kScreenshotInMemory, reinterpret_cast<WPARAM>(shot), 0, handled);
  EXPECT_TRUE(handled);  // LeakSanitizer would report the bitmap otherwise
}

// ---------------- the settings window ----------------

class SettingsTest : public ui_test::TempUserTest {
 public:
  // Opens the window and runs `script` in it; its result.
  void Run(std::function<void(HWND, CPaintManagerUI*)> script) {
    host->PushModalScript([&](HWND h) { script(h, CPaintManagerUI::GetManagerOf(h)); });
    dialogs::ShowSettings(0);
  }
  static bool OkEnabled(CPaintManagerUI* pm) { return pm->FindControl(u"ok")->IsEnabled(); }
};

TEST_F(SettingsTest, OpensWithTheSettingsAndOkDisabled) {
  CConfigMgr* config = CConfigMgr::Instance();
  config->SetInstallLocation(2);
  config->SetCloseType(1);
  Run([&](HWND h, CPaintManagerUI* pm) {
    EXPECT_FALSE(OkEnabled(pm));
    EXPECT_EQ(pm->FindControl(u"floder_edit")->GetText().str(), config->GetDownloadPath());
    EXPECT_TRUE(static_cast<COptionUI*>(pm->FindControl(u"btn_closeapp")->GetInterface(u"Option"))->IsSelected());
    ClickControl(h, u"appset_optn");
    auto* tabs = static_cast<CTabLayoutUI*>(pm->FindControl(u"tabset")->GetInterface(u"TabLayout"));
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_TRUE(static_cast<COptionUI*>(pm->FindControl(u"btn_location_extern")->GetInterface(u"Option"))->IsSelected());
    // The configured option again: nothing changed.
    ClickControl(h, u"btn_location_extern");
    EXPECT_FALSE(OkEnabled(pm));
    ClickControl(h, u"btn_location_inner");
    EXPECT_TRUE(OkEnabled(pm));
    ClickControl(h, u"closebtn");
  });
  EXPECT_EQ(config->GetInstallLocation(), 2);
}

TEST_F(SettingsTest, FolderOnlyChangeKeepsTheLocation) {
  CConfigMgr* config = CConfigMgr::Instance();
  config->SetInstallLocation(1);
  const std::u16string folder = AnsiToWString(home_) + u"/apps here";
  host->PushFolderChoice(CDuiString(folder.c_str()));
  Run([&](HWND h, CPaintManagerUI* pm) {
    ClickControl(h, u"browse");
    EXPECT_EQ(pm->FindControl(u"floder_edit")->GetText().str(), folder);
    EXPECT_TRUE(OkEnabled(pm));
    ClickControl(h, u"ok");
  });
  EXPECT_EQ(config->GetDownloadPath(), folder);
  EXPECT_EQ(config->GetInstallLocation(), 1);
  EXPECT_EQ(host->FolderChooserCalls().back().str(), u"请选择下载目录：");
}

// The task manager is made once, at start; a folder chosen in the settings
// afterwards still holds the next download, saved under the app's name.
TEST_F(SettingsTest, TheNextDownloadIsSavedInTheFolderChosen) {
  CAutoTaskMgr tasks(ProgramTaskPaths(), TaskPhoneSide(), 0);
  tasks.Init(false);
  const std::u16string folder = AnsiToWString(home_) + u"/chosen apps";
  host->PushFolderChoice(CDuiString(folder.c_str()));
  Run([&](HWND h, CPaintManagerUI*) {
    ClickControl(h, u"browse");
    ClickControl(h, u"ok");
  });
  const char16_t kUrl[] = u"http://127.0.0.1/map.apk";
  ASSERT_TRUE(tasks.StartDownload(kUrl, u"地图", nullptr, nullptr, nullptr));
  ASSERT_TRUE(tasks.DownloadThread().WaitHandled(10000));
  PNPDriverPackage* download = tasks.DownloadThread().FindPackage(Utf16LeCrc32(kUrl));
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download->GetFilePath(), folder + u"/地图.apk");
}

TEST_F(SettingsTest, ResetIsWrittenLastAndCancelWritesNothing) {
  CConfigMgr* config = CConfigMgr::Instance();
  config->SetAutoInstallFlag(false);
  config->SetSmsTips(false);
  // Cancel after the reset: nothing changes.
  Run([&](HWND h, CPaintManagerUI*) {
    ClickControl(h, u"reset_setting");
    ClickControl(h, u"closebtn");
  });
  EXPECT_FALSE(config->GetAutoInstallFlag());
  EXPECT_FALSE(config->GetSmsTips());
  // Reset, then "关闭应用程序", OK: the reset is written after it.
  Run([&](HWND h, CPaintManagerUI* pm) {
    ClickControl(h, u"reset_setting");
    EXPECT_TRUE(OkEnabled(pm));
    ClickControl(h, u"btn_closeapp");
    ClickControl(h, u"ok");
  });
  EXPECT_EQ(config->GetCloseType(), 0);
  EXPECT_TRUE(config->GetAutoInstallFlag());
  EXPECT_TRUE(config->GetSmsTips());
  EXPECT_EQ(config->GetDownloadPath(), config->GetDefaultDownloadPath());
}

}  // namespace
