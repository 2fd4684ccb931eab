// The task manager over the scripted engine, a recorded phone side and the
// message sink: downloads to tasks, the finished download installed or kept
// offline, install results, deletions, icons, downlist.dat at start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/adb/adb_output.h"
#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/task/auto_task_mgr.h"
#include "app/task/task_files.h"
#include "app/task/tests/scripted_engine.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"
#include "foundation/base/event.h"
#include "foundation/base/file_util.h"
#include "foundation/base/tests/captured_log.h"
#include "testing/address_space_limit.h"

namespace {

using namespace msg;

struct Install {
  std::u16string apk;
  int32_t previous;
  uint32_t key;
  std::u16string package;
};

class AutoTaskMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/autotask-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    SetFolder(dir_ + "/apps/");
    ScriptedEngine::Get().Reset();
    BindScriptedClient();
    CConfigMgr::Instance()->SetMainWnd(1);
    message_sink::Take();
    MakeManager();
  }
  void TearDown() override {
    manager_.reset();
    P2SPClient::Release();
    message_sink::Take();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void MakeManager() {
    TaskPaths paths;
    paths.download_folder = [this] {
      std::lock_guard<std::mutex> hold(folder_lock_);
      return folder_;
    };
    paths.icon_folder = AnsiToWString(dir_ + "/icon/");
    paths.list_file = AnsiToWString(dir_ + "/downlist.dat");
    TaskPhoneSide side;
    side.is_connected = [this] { return connected_.load(); };
    side.install = [this](const std::u16string& apk, int32_t previous, uint32_t key, const std::u16string& package,
                          InstallListener* listener) {
      EXPECT_EQ(listener, manager_.get());
      installs_.push_back({apk, previous, key, package});
      installs_requested_.fetch_add(1);
      return true;
    };
    side.cancel_install = [this](const std::u16string& apk) { cancels_.push_back(apk); };
    side.fetch_file = [this](const std::u16string&, const std::u16string& file, const std::atomic<bool>& cancel) {
      if (fetch_hook_) return fetch_hook_(file, cancel);
      std::ofstream(WStringToAnsi(file)) << "PNG part";
      return icon_ok_.load();
    };
    side.read_apk = [this](const std::u16string& apk, ApkBadgingInfo* info) {
      if (apk.find(u"broken") != std::u16string::npos) return false;
      info->package_name = u"com.chosen";
      info->label = u"选中的";
      info->icon = u"res/icon.png";
      if (read_hook_) read_hook_(apk, info);
      return true;
    };
    side.unzip = [](const std::u16string&, const std::u16string& entry, const std::u16string& file) {
      std::ofstream(WStringToAnsi(file)) << WStringToAnsi(entry);
      return true;
    };
    manager_.reset();
    manager_ = std::make_unique<CAutoTaskMgr>(paths, side, 0);
    manager_->Init(false);
  }

  // The download folder the settings name from now on.
  void SetFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(folder_lock_);
    folder_ = AnsiToWString(folder);
  }
  // Where the download of task `id` is saved.
  std::string SavedAs(uint32_t id) {
    PNPDriverPackage* package = manager_->DownloadThread().FindPackage(id);
    return package ? WStringToAnsi(package->GetFilePath()) : std::string();
  }
  // Finishes the download of `url` into its file, as the engine does.
  void Finish(const std::string& url, int status = 6) {
    ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));  // started first
    const std::string file = SavedAs(Id(url.c_str()));
    ASSERT_FALSE(file.empty());
    std::ofstream(file) << "apk";
    {
      std::lock_guard<std::mutex> hold(ScriptedEngine::Get().mutex);
      ScriptedEngine::Get().tasks[url].file = file;
      ScriptedEngine::Get().tasks[url].status = status;
    }
    manager_->DownloadThread().Tick();
    ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
  }
  std::vector<std::pair<uint32_t, uintptr_t>> Messages() {
    std::vector<std::pair<uint32_t, uintptr_t>> seen;
    for (const PostedMessage& m : message_sink::Take()) seen.emplace_back(m.message, m.wParam);
    return seen;
  }
  std::string ListFile() {
    std::ifstream in(dir_ + "/downlist.dat", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static uint32_t Id(const char* url) { return Utf16LeCrc32(AnsiToWString(url)); }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }
  static void Touch(const std::string& path) { std::ofstream(path) << "part"; }

  std::string dir_;
  std::mutex folder_lock_;  // guards folder_: read by the manager on its callers' threads
  std::u16string folder_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> icon_ok_{true};
  std::vector<Install> installs_;  // read once the workers are idle
  std::atomic<int> installs_requested_{0};
  std::vector<std::u16string> cancels_;
  // Replaces the icon fetch when set.
  std::function<bool(const std::u16string& file, const std::atomic<bool>& cancel)> fetch_hook_;
  // Runs at the end of reading a chosen apk when set (may change what was read).
  std::function<void(const std::u16string& apk, ApkBadgingInfo* info)> read_hook_;
  std::unique_ptr<CAutoTaskMgr> manager_;
};

TEST_F(AutoTaskMgrTest, DuplicatesAreRefusedAfterTheAnimationMessage) {
  EXPECT_TRUE(manager_->StartDownload(u"http://h/a", u"A", nullptr, nullptr, u"com.a"));
  Messages();
  EXPECT_FALSE(manager_->StartDownload(u"http://h/a", u"A", nullptr, nullptr, nullptr));
  EXPECT_FALSE(manager_->StartDownload(u"http://h/other", u"A2", nullptr, nullptr, u"com.a"));
  EXPECT_EQ(Messages(), (std::vector<std::pair<uint32_t, uintptr_t>>{{kDownloadAnimation, 0}, {kDownloadAnimation, 0}}));
  EXPECT_TRUE(manager_->StartDownload(u"http://h/b", u"", nullptr, nullptr, nullptr));
  EXPECT_TRUE(manager_->StartDownload(u"http://h/c", u"", nullptr, nullptr, nullptr));
  EXPECT_EQ(manager_->GetOnlineTaskCount(), 3);
  EXPECT_EQ(manager_->FindOnlineTask(Id("http://h/b"))->app_name, u"未知应用");
  EXPECT_EQ(manager_->GetOnlineTaskState(Utf16LeCrc32(u"com.a")), 1);
}

TEST_F(AutoTaskMgrTest, StartingADownloadAndInstallingTheOfflineAppsAreTraced) {
  testing_support::CapturedLog log;
  ASSERT_TRUE(log.opened());
  EXPECT_TRUE(manager_->StartDownload(u"http://h/a", u"A", nullptr, nullptr, u"com.a"));
  manager_->AutoInstallOfflineApp();
  for (const char* name : {"CAutoTaskMgr::StartDownload", "CAutoTaskMgr::AutoInstallOfflineApp"}) {
    for (const char* line : {" Entry", " Leave, used tick:"}) {
      EXPECT_TRUE(log.Has(std::string("Function ") + name + line)) << name << line << "\n" << log.Text();
    }
  }
}

TEST(TaskFileName, IsTheAppsNameMadeSafe) {
  struct Case { const char16_t* name; const char16_t* file; };
  const Case cases[] = {
      {u"坦克大战", u"坦克大战"}, {u"../../etc/passwd", u"_._.._etc_passwd"}, {u"..", u"_."},
      {u"a\nb\x01", u"a_b_"},     {u"", u"未知应用"},                      {u"C:\\x*?", u"C__x__"}};
  for (const Case& c : cases) {
    EXPECT_EQ(TaskFileName(c.name), c.file) << WStringToAnsi(c.name);
    EXPECT_EQ(TaskFileNameWithId(c.name, 7), std::u16string(c.file) + u"_7") << WStringToAnsi(c.name);
  }
  EXPECT_EQ(TaskFileName(std::u16string(300, u'x')).size(), 64u);
}

TEST_F(AutoTaskMgrTest, FinishedWithoutAPhoneGoesOfflineAndInstallsWhenThePhoneComes) {
  ASSERT_TRUE(manager_->StartDownload(u"http://h/a", u"App", nullptr, nullptr, u"com.a"));
  const uint32_t id = Id("http://h/a");
  EXPECT_EQ(manager_->FindOnlineTask(id)->state, kTaskWaitingDownload);
  Messages();
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/a"));
  auto seen = Messages();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[seen.size() - 2], std::make_pair(kOnlineTaskRemoved, uintptr_t{id}));
  EXPECT_EQ(seen.back(), std::make_pair(kOfflineTaskAdded, uintptr_t{id}));
  EXPECT_EQ(manager_->GetOnlineTaskCount(), 0);
  ASSERT_EQ(manager_->GetOfflineTaskCount(), 1);
  EXPECT_NE(ListFile().find("task_id=\"" + std::to_string(id) + "\""), std::string::npos);

  connected_ = true;
  manager_->AutoInstallOfflineApp();
  ASSERT_EQ(installs_.size(), 1u);
  EXPECT_EQ(manager_->FindOnlineTask(id)->state, kTaskWaitingInstall);
  EXPECT_EQ(manager_->GetOfflineTaskCount(), 0);
  EXPECT_NE(ListFile().find("App"), std::string::npos);  // stays until installed
  manager_->OnInstallResult(installs_[0].apk, 2);
  EXPECT_EQ(manager_->FindOnlineTask(id)->state, kTaskInstalling);
  manager_->OnInstallResult(installs_[0].apk, 1);
  EXPECT_EQ(manager_->GetOnlineTaskCount(), 0);
  EXPECT_EQ(ListFile().find("App"), std::string::npos);
}

TEST_F(AutoTaskMgrTest, FinishedWithAPhoneInstallsAndAFailedInstallIsRetriedWithItsResult) {
  connected_ = true;
  ASSERT_TRUE(manager_->StartDownload(u"http://h/a", u"App", nullptr, nullptr, u"com.a"));
  const uint32_t id = Id("http://h/a");
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/a"));
  ASSERT_EQ(installs_.size(), 1u);
  EXPECT_EQ(installs_[0].key, Utf16LeCrc32(u"com.a"));
  manager_->OnInstallResult(installs_[0].apk, 3);
  EXPECT_EQ(manager_->FindOnlineTask(id)->state, kTaskInstallFailed);
  manager_->RetryTask(id);
  ASSERT_EQ(installs_.size(), 2u);
  EXPECT_EQ(installs_[1].previous, 3);
  EXPECT_TRUE(ListFile().empty());
}

// Each install, and each retry of one, names the package its task asked
// for, the only one a retry after a signature mismatch may remove: the
// page's for a download (also one kept offline until the phone came), the
// one read from the file for an apk the user chose.
TEST_F(AutoTaskMgrTest, EveryInstallAndItsRetryNameThePackageTheTaskAskedFor) {
  connected_ = true;
  ASSERT_TRUE(manager_->StartDownload(u"http://h/a", u"A", nullptr, nullptr, u"com.page.a"));
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/a"));
  connected_ = false;
  ASSERT_TRUE(manager_->StartDownload(u"http://h/b", u"B", nullptr, nullptr, u"com.page.b"));
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/b"));
  ASSERT_NE(manager_->FindOfflineTask(Id("http://h/b")), nullptr);
  connected_ = true;
  manager_->AutoInstallOfflineApp();
  const std::u16string chosen = AnsiToWString(dir_ + "/chosen.apk");
  std::ofstream(WStringToAnsi(chosen)) << "apk";
  ASSERT_TRUE(manager_->InstallApkFile(chosen));
  manager_->WaitForWorkers();

  const struct {
    uint32_t id;
    const char16_t* package;
  } tasks[] = {{Id("http://h/a"), u"com.page.a"}, {Id("http://h/b"), u"com.page.b"},
               {Utf16LeCrc32(chosen), u"com.chosen"}};
  ASSERT_EQ(installs_.size(), 3u);
  for (const auto& t : tasks) {
    std::unique_ptr<SOnlineTask> task = manager_->FindOnlineTask(t.id);
    ASSERT_NE(task, nullptr) << WStringToAnsi(t.package);
    manager_->OnInstallResult(task->file_path, adb::kInstallInconsistentCertificates);
    manager_->RetryTask(t.id);
    ASSERT_EQ(installs_.back().apk, task->file_path);
    EXPECT_EQ(installs_.back().previous, adb::kInstallInconsistentCertificates);
    EXPECT_EQ(installs_.back().package, t.package) << "retried";
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(installs_[i].package, tasks[i].package) << "installed";
}

TEST_F(AutoTaskMgrTest, AFailedHashCheckEndsAsAFailedDownloadThatCanBeRetried) {
  ASSERT_TRUE(manager_->StartDownload(u"http://h/a", u"App", nullptr, nullptr, nullptr));
  const uint32_t id = Id("http://h/a");
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/a", 10));
  EXPECT_EQ(manager_->FindOnlineTask(id)->state, kTaskDownloadFailed);
  EXPECT_EQ(manager_->FindOnlineTask(id)->state_detail, kDownloadFailHash);  // the row says why
  EXPECT_EQ(manager_->GetDoingTaskCount(), 0);
  manager_->RetryTask(id);
  EXPECT_EQ(manager_->FindOnlineTask(id)->state, kTaskWaitingDownload);
  ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
  EXPECT_TRUE(manager_->DownloadThread().IsExistedPackage(id));
}

TEST_F(AutoTaskMgrTest, DeletingAnOfflineTaskTakesOnlyThatTask) {
  for (const char16_t* url : {u"http://h/a", u"http://h/b"}) {
    ASSERT_TRUE(manager_->StartDownload(url, u"Same", nullptr, nullptr, nullptr));
  }
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/a"));
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/b"));
  ASSERT_EQ(manager_->GetOfflineTaskCount(), 2);
  const std::u16string kept_file = manager_->FindOfflineTask(Id("http://h/b"))->file_path;
  manager_->DeleteOfflineTask(Id("http://h/a"));
  EXPECT_EQ(manager_->GetOfflineTaskCount(), 1);
  EXPECT_TRUE(FileExists(kept_file));
  EXPECT_EQ(ListFile().find(std::to_string(Id("http://h/a"))), std::string::npos);
  EXPECT_NE(ListFile().find(std::to_string(Id("http://h/b"))), std::string::npos);
}

// A download is saved under its app's name, made safe, and its icon too;
// the task id joins the name only when another task has the name (saved or
// still downloading) or anything at all is there: a user's file, a link.
// Whatever was there stays as it was.
TEST_F(AutoTaskMgrTest, DownloadsKeepTheirAppsNamesUnlessTheNameIsTaken) {
  enum Planted { kNothing, kUsersFile, kLink };
  struct Case {
    const char* label;
    const char16_t* url;
    const char16_t* name;
    Planted planted;   // at "<apk>" before the download starts
    const char* apk;   // "%": the task id
    const char* icon;
  };
  const Case cases[] = {
      {"the app's name", u"http://h/1", u"坦克大战", kNothing, "坦克大战.apk", "坦克大战.png"},
      {"a second app of that name", u"http://h/2", u"坦克大战", kNothing, "坦克大战_%.apk", "坦克大战_%.png"},
      {"a user's file of that name", u"http://h/3", u"Mine", kUsersFile, "Mine_%.apk", "Mine.png"},
      {"a link of that name", u"http://h/4", u"Link", kLink, "Link_%.apk", "Link.png"},
      {"no name", u"http://h/5", u"", kNothing, "未知应用.apk", "未知应用.png"},
      {"a name that climbs", u"http://h/6", u"../up", kNothing, "_._up.apk", "_._up.png"},
  };
  auto with_id = [](std::string text, uint32_t id) {
    const size_t mark = text.find('%');
    if (mark != std::string::npos) text.replace(mark, 1, std::to_string(id));
    return text;
  };
  const std::string apps = dir_ + "/apps/";
  ASSERT_EQ(std::system(("mkdir -p '" + apps + "'").c_str()), 0);
  std::ofstream(dir_ + "/victim") << "the user's";
  // All start before any ends: a name is taken by a download still running.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string planted = apps + WStringToAnsi(TaskFileName(c.name)) + ".apk";
    if (c.planted == kUsersFile) std::ofstream(planted) << "the user's";
    if (c.planted == kLink) {
      ASSERT_EQ(symlink((dir_ + "/victim").c_str(), planted.c_str()), 0);
    }
    ASSERT_TRUE(manager_->StartDownload(c.url, c.name, u"http://h/icon.png", nullptr, nullptr));
  }
  manager_->WaitForWorkers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const uint32_t id = Utf16LeCrc32(c.url);
    EXPECT_EQ(SavedAs(id), apps + with_id(c.apk, id));
    EXPECT_EQ(WStringToAnsi(manager_->FindOnlineTask(id)->icon_path), dir_ + "/icon/" + with_id(c.icon, id));
    ASSERT_NO_FATAL_FAILURE(Finish(WStringToAnsi(c.url)));
    ASSERT_TRUE(manager_->IsExistOffTask(id));
    EXPECT_EQ(WStringToAnsi(manager_->FindOfflineTask(id)->file_path), apps + with_id(c.apk, id));
  }
  std::ifstream mine(apps + "Mine.apk");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "the user's");
  std::ifstream victim(dir_ + "/victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "the user's");
}

// A downloaded app is deleted with its apk also when the user has chosen
// another download folder since: from the folder it went into, never a
// file of its name in the new one. A row read back after a restart names
// a folder the manager cannot vouch for: only the folder of now counts.
TEST_F(AutoTaskMgrTest, ADeletedDownloadTakesItsApkFromTheFolderItWentInto) {
  struct Case {
    const char* label;
    bool restart;
    bool deleted;
  };
  const Case cases[] = {{"in the same run", false, true}, {"read back after a restart", true, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string first = dir_ + "/first" + std::to_string(n) + "/", now = dir_ + "/now" + std::to_string(n) + "/";
    const std::string url = "http://h/moved" + std::to_string(n++);
    const uint32_t id = Id(url.c_str());
    SetFolder(first);
    ASSERT_TRUE(manager_->StartDownload(AnsiToWString(url).c_str(), u"App", nullptr, nullptr, nullptr));
    ASSERT_NO_FATAL_FAILURE(Finish(url));
    ASSERT_TRUE(Exists(first + "App.apk"));
    SetFolder(now);
    ASSERT_EQ(std::system(("mkdir -p '" + now + "'").c_str()), 0);
    std::ofstream(now + "App.apk") << "the user's";
    if (c.restart) MakeManager();
    ASSERT_TRUE(manager_->IsExistOffTask(id));
    manager_->DeleteOfflineTask(id);
    EXPECT_FALSE(manager_->IsExistOffTask(id));
    EXPECT_EQ(Exists(first + "App.apk"), !c.deleted);
    EXPECT_TRUE(Exists(now + "App.apk"));
    EXPECT_EQ(ListFile().find(std::to_string(id)), std::string::npos);
  }
}

TEST_F(AutoTaskMgrTest, AWaitingInstallWhosePhoneWentAwayGoesBackOffline) {
  ASSERT_TRUE(manager_->StartDownload(u"http://h/a", u"App", nullptr, nullptr, u"com.a"));
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/a"));
  connected_ = true;
  manager_->InstallOfflineTask(Id("http://h/a"));
  EXPECT_EQ(manager_->FindOnlineTask(Id("http://h/a"))->state, kTaskWaitingInstall);
  connected_ = false;
  manager_->CancelWaitingInstalls();
  EXPECT_EQ(manager_->GetOnlineTaskCount(), 0);
  EXPECT_EQ(manager_->GetOfflineTaskCount(), 1);
  EXPECT_TRUE(cancels_.empty());
}

TEST_F(AutoTaskMgrTest, IconsAreReadyOnlyWhenFetchedWhole) {
  icon_ok_ = false;
  ASSERT_TRUE(manager_->StartDownload(u"http://h/a", u"A", u"http://h/a.png", nullptr, nullptr));
  manager_->WaitForWorkers();
  const std::u16string icon = manager_->FindOnlineTask(Id("http://h/a"))->icon_path;
  EXPECT_FALSE(FileExists(icon));
  for (auto& m : Messages()) EXPECT_NE(m.first, kTaskIconReady);
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir_ + "/icon')\"").c_str()), 0);  // no part left

  icon_ok_ = true;
  ASSERT_TRUE(manager_->StartDownload(u"http://h/b", u"B", u"http://h/b.png", nullptr, nullptr));
  manager_->WaitForWorkers();
  EXPECT_TRUE(FileExists(manager_->FindOnlineTask(Id("http://h/b"))->icon_path));
  auto seen = Messages();
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(kTaskIconReady, uintptr_t{Id("http://h/b")})),
            seen.end());
}

TEST_F(AutoTaskMgrTest, ARestartLoadsTheOfflineTasksThatStillHaveTheirApk) {
  for (const char16_t* url : {u"http://h/a", u"http://h/b"}) {
    ASSERT_TRUE(manager_->StartDownload(url, u"X", nullptr, nullptr, nullptr));
  }
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/a"));
  ASSERT_NO_FATAL_FAILURE(Finish("http://h/b"));
  std::remove(WStringToAnsi(manager_->FindOfflineTask(Id("http://h/a"))->file_path).c_str());
  Messages();
  MakeManager();
  EXPECT_EQ(manager_->GetOfflineTaskCount(), 1);
  EXPECT_TRUE(manager_->IsExistOffTask(Id("http://h/b")));
  EXPECT_EQ(ListFile().find(std::to_string(Id("http://h/a"))), std::string::npos);
  auto seen = Messages();
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(kTaskListLoaded, uintptr_t{0})), seen.end());
}

TEST_F(AutoTaskMgrTest, PauseAndContinueSetTheStatesAndDeleteStopsTheDownload) {
  ASSERT_TRUE(manager_->StartDownload(u"http://h/a", u"A", nullptr, nullptr, u"com.a"));
  const uint32_t id = Id("http://h/a");
  ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
  manager_->PauseTask(id);
  EXPECT_EQ(manager_->FindOnlineTask(id)->state, kTaskPaused);
  manager_->ContinueTask(id);
  EXPECT_EQ(manager_->FindOnlineTask(id)->state, kTaskWaitingDownload);
  Messages();
  manager_->DeleteOnlineTask(id);
  ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
  EXPECT_FALSE(manager_->DownloadThread().IsExistedPackage(id));
  EXPECT_EQ(Messages(), (std::vector<std::pair<uint32_t, uintptr_t>>{{kOnlineTaskRemoved, id},
                                                                     {kAppTaskDeleted, Utf16LeCrc32(u"com.a")}}));
}

TEST_F(AutoTaskMgrTest, AChosenApkIsReadGivenItsIconAndInstalledButNeverListed) {
  connected_ = true;
  const std::u16string apk = AnsiToWString(dir_ + "/chosen.apk");
  std::ofstream(WStringToAnsi(apk)) << "apk";
  EXPECT_TRUE(manager_->InstallApkFile(apk));
  EXPECT_TRUE(manager_->InstallApkFile(AnsiToWString(dir_ + "/missing.apk")));
  std::ofstream(dir_ + "/broken.apk") << "apk";
  EXPECT_TRUE(manager_->InstallApkFile(AnsiToWString(dir_ + "/broken.apk")));
  manager_->WaitForWorkers();
  ASSERT_EQ(manager_->GetOnlineTaskCount(), 1);
  auto task = manager_->FindOnlineTask(Utf16LeCrc32(apk));
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->state, kTaskWaitingInstall);
  EXPECT_EQ(task->app_name, u"选中的");
  EXPECT_TRUE(FileExists(task->icon_path));
  ASSERT_EQ(installs_.size(), 1u);
  EXPECT_EQ(installs_[0].apk, apk);
  EXPECT_EQ(installs_[0].previous, 0);
  EXPECT_EQ(installs_[0].key, Utf16LeCrc32(u"com.chosen"));
  manager_->OnInstallResult(apk, 1);
  EXPECT_EQ(manager_->GetOnlineTaskCount(), 0);
  EXPECT_TRUE(ListFile().empty());
}

// A user's own apk waiting for a phone goes back to the offline list when
// its task is deleted or the phone goes away, but never into downlist.dat;
// deleting that offline row then leaves the user's file where it is, also
// when it was chosen from the download folder under a download's name.
TEST_F(AutoTaskMgrTest, AUsersOwnApkIsNeverListedNorDeleted) {
  struct Way {
    const char* label;
    const char* file;
    bool phone;
    bool by_delete;
  };
  const Way ways[] = {
      {"deleted without a phone", "/mine.apk", false, true},
      {"deleted with a phone", "/mine.apk", true, true},
      {"the phone went away", "/mine.apk", true, false},
      {"chosen from the download folder", "/apps/Old_123.apk", false, true},
      {"chosen from the download folder under its app's name", "/apps/选中的.apk", false, true},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    connected_ = way.phone;
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/apps'").c_str()), 0);
    const std::string file = dir_ + way.file;
    std::ofstream(file) << "the user's apk";
    const std::u16string apk = AnsiToWString(file);
    const uint32_t id = Utf16LeCrc32(apk);
    ASSERT_TRUE(manager_->InstallApkFile(apk));
    manager_->WaitForWorkers();
    ASSERT_NE(manager_->FindOnlineTask(id), nullptr);
    ASSERT_EQ(manager_->FindOnlineTask(id)->state, kTaskWaitingInstall);
    if (way.by_delete) {
      manager_->DeleteOnlineTask(id);
    } else {
      connected_ = false;
      manager_->CancelWaitingInstalls();
    }
    EXPECT_EQ(manager_->GetOnlineTaskCount(), 0);
    ASSERT_TRUE(manager_->IsExistOffTask(id));
    EXPECT_EQ(ListFile().find(way.file), std::string::npos) << ListFile();
    manager_->DeleteOfflineTask(id);
    EXPECT_FALSE(manager_->IsExistOffTask(id));
    EXPECT_TRUE(Exists(file));
  }
}

// Rows read back from downlist.dat may name any path: deleting them removes
// only the manager's own download (a regular file named for its app, or for
// its app and task, in the download folder), never a file elsewhere, a
// link, a folder, a file of another app's or task's name, a path that
// climbs out of the folder, nor the file of a row without a URL (a user's
// own apk).
TEST_F(AutoTaskMgrTest, DeletingAnOfflineRowRemovesOnlyTheManagersOwnDownload) {
  enum Kind { kFile, kLink, kFolder };
  struct Row {
    const char* label;
    std::string path;  // "%": the row's task id
    Kind kind;
    bool deleted;
    const char* name = "App";
    const char* url = "http://h/x";
  };
  const Row rows[] = {
      {"its own download", "/apps/App_%.apk", kFile, true},
      {"its own download under its app's name", "/apps/App.apk", kFile, true},
      {"an app's name made safe", "/apps/_._App.apk", kFile, true, "../App"},
      {"a file outside the download folder", "/victim_%.apk", kFile, false},
      {"another name in the download folder", "/apps/notes.txt", kFile, false},
      {"another app's name", "/apps/Mine.apk", kFile, false},
      {"another task's name", "/apps/App_1.apk", kFile, false},
      {"a link of the task's name", "/apps/Link_%.apk", kLink, false, "Link"},
      {"a path that climbs out", "/apps/../climb_%.apk", kFile, false, "climb"},
      {"a folder of the task's name", "/apps/Dir_%.apk", kFolder, false, "Dir"},
      {"a row without a URL", "/apps/Own.apk", kFile, false, "Own", ""},
      {"a row without a name", "/apps/Nameless.apk", kFile, false, ""},
  };
  ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/apps'").c_str()), 0);
  std::ofstream(dir_ + "/victim.txt") << "the user's";
  std::string list;
  std::vector<std::string> paths;
  uint32_t id = 1000;
  for (const Row& row : rows) {
    std::string path = dir_ + row.path;
    const size_t mark = path.find('%');
    if (mark != std::string::npos) path.replace(mark, 1, std::to_string(id));
    paths.push_back(path);
    if (row.kind == kFile) std::ofstream(path) << "apk";
    if (row.kind == kLink) {
      ASSERT_EQ(symlink((dir_ + "/victim.txt").c_str(), path.c_str()), 0);
    }
    if (row.kind == kFolder) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    list += std::string("<app app_name=\"") + row.name + "\" task_id=\"" + std::to_string(id++) + "\" down_url=\"" +
            row.url + "\" file_path=\"" + path + "\" icon_path=\"\"/>\r\n";
  }
  std::ofstream(dir_ + "/downlist.dat", std::ios::binary) << list;
  MakeManager();
  id = 1000;
  for (size_t i = 0; i < std::size(rows); ++i, ++id) {
    SCOPED_TRACE(rows[i].label);
    ASSERT_TRUE(manager_->IsExistOffTask(id));
    manager_->DeleteOfflineTask(id);
    EXPECT_FALSE(manager_->IsExistOffTask(id));
    EXPECT_EQ(Exists(paths[i]), !rows[i].deleted);
    EXPECT_EQ(ListFile().find("task_id=\"" + std::to_string(id) + "\""), std::string::npos) << ListFile();
  }
  EXPECT_TRUE(Exists(dir_ + "/victim.txt"));
}

// Deleting a download that has not finished takes the engine's part files
// with it, once the engine stopped and forgot the task; a failed download
// too. Another task's part files stay.
TEST_F(AutoTaskMgrTest, DeletingAnUnfinishedDownloadRemovesItsPartFiles) {
  struct Row {
    const char* label;
    const char16_t* url;
    int status;
  };
  const Row rows[] = {{"running", u"http://h/run", 4}, {"failed", u"http://h/fail", 7}, {"waiting", u"http://h/wait", 2}};
  ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/apps'").c_str()), 0);
  const std::string other = dir_ + "/apps/Other.apk.td";
  Touch(other);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string url = WStringToAnsi(row.url);
    const uint32_t id = Utf16LeCrc32(row.url);
    ASSERT_TRUE(manager_->StartDownload(row.url, u"App", nullptr, nullptr, nullptr));
    ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
    const std::string apk = SavedAs(id);
    ASSERT_FALSE(apk.empty());
    ScriptedEngine::Get().SetStatus(url, row.status);
    manager_->DownloadThread().Tick();
    ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
    Touch(apk + ".td");
    Touch(apk + ".td.cfg");
    manager_->DeleteOnlineTask(id);
    ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
    EXPECT_FALSE(Exists(apk + ".td"));
    EXPECT_FALSE(Exists(apk + ".td.cfg"));
    const auto calls = ScriptedEngine::Get().Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "DelTask " + url), calls.end());
  }
  EXPECT_TRUE(Exists(other));
}

// A download that fails because its file cannot be written (the disk is
// full) removes its part files at once, so the disk does not stay full,
// and keeps the engine's reason for the row; another failure keeps the
// part for a retry to resume. In place of a failing server's code the row
// keeps the server's status.
TEST_F(AutoTaskMgrTest, AFailedDownloadKeepsWhyItFailedAndAFullDiskLeavesNoPart) {
  struct Row {
    const char* label;
    const char16_t* url;
    int code;
    int http_status;
    int detail;  // what the task keeps
    bool part_kept;
  };
  const Row rows[] = {{"disk full", u"http://h/full", kEngineFailFile, 0, kEngineFailFile, false},
                      {"network", u"http://h/net", kEngineFailNetwork, 0, kEngineFailNetwork, true},
                      {"connection cut", u"http://h/cut", kEngineFailCut, 0, kEngineFailCut, true},
                      {"server busy", u"http://h/busy", kEngineFailServer, 503, 503, true},
                      {"refused", u"http://h/gone", kEngineFailHttp, 404, 404, true},
                      {"body past its length", u"http://h/long", kEngineFailServer, 0, kEngineFailServer, true}};
  ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/apps'").c_str()), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string url = WStringToAnsi(row.url);
    const uint32_t id = Utf16LeCrc32(row.url);
    ASSERT_TRUE(manager_->StartDownload(row.url, u"App", nullptr, nullptr, nullptr));
    ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
    const std::string apk = SavedAs(id);
    ASSERT_FALSE(apk.empty());
    Touch(apk + ".td");
    Touch(apk + ".td.cfg");
    {
      std::lock_guard<std::mutex> hold(ScriptedEngine::Get().mutex);
      ScriptedEngine::Get().tasks[url].status = 7;
      ScriptedEngine::Get().tasks[url].error_code = row.code;
      ScriptedEngine::Get().tasks[url].http_status = row.http_status;
    }
    manager_->DownloadThread().Tick();
    ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
    const auto task = manager_->FindOnlineTask(id);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->state, kTaskDownloadFailed);
    EXPECT_EQ(task->state_detail, row.detail);
    EXPECT_EQ(Exists(apk + ".td"), row.part_kept);
    EXPECT_EQ(Exists(apk + ".td.cfg"), row.part_kept);
    // A retry starts with a clean reason.
    manager_->RetryTask(id);
    EXPECT_EQ(manager_->FindOnlineTask(id)->state_detail, 0);
  }
}

// Deleting the manager ends an icon fetch that would otherwise go on for
// ever (a server trickling bytes): the fetch is told to stop, and the
// destructor returns once it did.
TEST_F(AutoTaskMgrTest, TeardownCancelsARunningIconFetch) {
  std::atomic<bool> started{false};
  fetch_hook_ = [&started](const std::u16string&, const std::atomic<bool>& cancel) {
    started = true;
    while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  };
  ASSERT_TRUE(manager_->StartDownload(u"http://h/a", u"A", u"http://h/a.png", nullptr, nullptr));
  while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  manager_.reset();
  for (auto& m : Messages()) EXPECT_NE(m.first, kTaskIconReady);
}

// Threads and memory maps of this process (a thread that ended but was
// never joined keeps its stack's maps).
size_t ThreadsNow() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory() ? 1 : 0;
  return n;
}
size_t MapsNow() {
  std::ifstream maps("/proc/self/maps");
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(maps), {}, '\n'));
}

// Waits (bounded) until `done`; false when it never came.
template <typename Done>
bool WaitUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// How often `text` is in the log.
int Occurrences(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

// A market page may ask for thousands of downloads after one click: their
// icon fetches share the manager's few workers, so the program keeps the
// same threads and maps; at most so many fetches wait, every one accepted
// runs, and one that finds its line full fails as that fetch (the task
// stays, without icon, and the log says so), never the program.
TEST_F(AutoTaskMgrTest, ABurstOfDownloadRequestsKeepsAFixedSetOfThreads) {
  testing_support::CapturedLog log;
  ASSERT_TRUE(log.opened());
  constexpr int kRequests = static_cast<int>(kMaxTasks) - 1;  // and the first: as many as are held
  base::ManualEvent door;
  struct Opener {
    base::ManualEvent& door;
    ~Opener() { door.Set(); }  // also when an assertion ends the test
  } opener{door};
  std::atomic<int> fetching{0};
  fetch_hook_ = [&](const std::u16string& file, const std::atomic<bool>&) {
    fetching.fetch_add(1);
    door.Wait(0xFFFFFFFFu);
    std::ofstream(WStringToAnsi(file)) << "PNG";
    return true;
  };
  // The download thread runs before the count.
  ASSERT_TRUE(manager_->StartDownload(u"http://h/first", u"First", nullptr, nullptr, nullptr));
  ASSERT_TRUE(manager_->DownloadThread().WaitHandled(10000));
  const size_t threads_before = ThreadsNow(), maps_before = MapsNow();
  Messages();

  for (int i = 0; i < kRequests; ++i) {
    const std::u16string n = AnsiToWString(std::to_string(i));
    ASSERT_TRUE(manager_->StartDownload((u"http://h/app" + n).c_str(), (u"App" + n).c_str(),
                                        (u"http://h/icon" + n + u".png").c_str(), nullptr, nullptr));
  }
  // The fetches run on the workers a page may hold; the rest wait or were refused.
  const size_t kPageWorkers = manager_->IconFetchesAtOnce();
  ASSERT_TRUE(WaitUntil([&] { return fetching.load() >= static_cast<int>(kPageWorkers); }));
  EXPECT_LE(manager_->WorkerThreadCount(), kTaskWorkerThreads);
  EXPECT_LE(ThreadsNow(), threads_before + kTaskWorkerThreads);
  EXPECT_LE(manager_->IconFetchesRunning(), kPageWorkers);
  EXPECT_LE(manager_->IconFetchesWaiting(), kTaskJobsQueued);
  EXPECT_EQ(manager_->GetOnlineTaskCount(), kRequests + 1) << "every download stands, icon or not";

  door.Set();
  manager_->WaitForWorkers();
  int ready = 0;
  for (auto& m : Messages()) ready += m.first == kTaskIconReady ? 1 : 0;
  const int refused = Occurrences(log.Text(), "no worker takes the icon fetch");
  EXPECT_GT(refused, 0) << "a burst beyond the bound";
  EXPECT_EQ(fetching.load(), ready) << "every accepted fetch ran and its icon is shown";
  EXPECT_EQ(ready + refused, kRequests) << "every fetch ran or was refused and reported";
  EXPECT_LE(ThreadsNow(), threads_before + kTaskWorkerThreads);
  // A thread of its own per request would have left two maps (stack and
  // guard) for each; what the workers and the tasks' records take is far less.
  EXPECT_LT(MapsNow(), maps_before + 200);
}

// Holds whoever passes until let go, one at a time or all at once.
// Threading: `lock_` guards the counts.
class Gate {
 public:
  void Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_ || tokens_ > 0; });
    if (!open_) --tokens_;
  }
  void LetOne() { Change([&] { ++tokens_; }); }
  void Open() { Change([&] { open_ = true; }); }
  int Arrived() {
    std::lock_guard<std::mutex> hold(lock_);
    return arrived_;
  }

 private:
  template <typename Step>
  void Change(Step step) {
    std::lock_guard<std::mutex> hold(lock_);
    step();
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int tokens_ = 0;
  bool open_ = false;
};

// A market page asks for more downloads than its line holds while a slow
// icon host holds every fetch: four of its icons are fetched at once, and
// the apks the user then chooses are read and their installs asked for at
// once, neither refused nor waiting behind the fetches. The second apk is
// chosen while the first is read and a fetch ends meanwhile (its worker
// finds nothing it may take); when the first has ended, the second goes to
// that idle worker.
TEST_F(AutoTaskMgrTest, TheUsersApkGoesAheadOfAPagesFetches) {
  connected_ = true;
  Gate fetches, reads;
  struct Closer {
    std::function<void()> close;
    ~Closer() { close(); }  // also when an assertion ends the test
  } closer{[&] {
    fetches.Open();
    reads.Open();
    manager_.reset();
  }};
  fetch_hook_ = [&](const std::u16string&, const std::atomic<bool>&) {
    fetches.Pass();
    return false;
  };
  read_hook_ = [&](const std::u16string& apk, ApkBadgingInfo* info) {
    info->package_name = u"com.chosen." + apk.substr(apk.find_last_of(u'/') + 1);
    reads.Pass();
  };
  const int burst = static_cast<int>(kTaskJobsQueued + kTaskWorkerThreads) + 10;
  for (int i = 0; i < burst; ++i) {
    const std::u16string n = AnsiToWString(std::to_string(i));
    ASSERT_TRUE(manager_->StartDownload((u"http://h/app" + n).c_str(), (u"App" + n).c_str(),
                                        (u"http://h/icon" + n + u".png").c_str(), nullptr, nullptr));
  }
  constexpr int kFetchesAtOnce = 4;
  ASSERT_TRUE(WaitUntil([&] { return fetches.Arrived() >= kFetchesAtOnce; }))
      << fetches.Arrived() << " fetches run at once";
  EXPECT_EQ(manager_->IconFetchesRunning(), static_cast<size_t>(kFetchesAtOnce));
  // A few more once the fetches hold their workers: the line is full now.
  for (int i = 0; i < kFetchesAtOnce; ++i) {
    const std::u16string n = AnsiToWString(std::to_string(i));
    ASSERT_TRUE(manager_->StartDownload((u"http://h/more" + n).c_str(), (u"More" + n).c_str(),
                                        (u"http://h/more" + n + u".png").c_str(), nullptr, nullptr));
  }
  EXPECT_EQ(manager_->IconFetchesWaiting(), kTaskJobsQueued) << "the page filled its line";

  const std::u16string first = AnsiToWString(dir_ + "/first.apk");
  const std::u16string second = AnsiToWString(dir_ + "/second.apk");
  for (const std::u16string& apk : {first, second}) std::ofstream(WStringToAnsi(apk)) << "apk";
  ASSERT_TRUE(manager_->InstallApkFile(first));
  ASSERT_TRUE(WaitUntil([&] { return reads.Arrived() == 1; })) << "the user's apk waits behind the page's fetches";
  ASSERT_TRUE(manager_->InstallApkFile(second));
  fetches.LetOne();
  ASSERT_TRUE(WaitUntil([&] { return manager_->IconFetchesRunning() == static_cast<size_t>(kFetchesAtOnce - 1); }));
  reads.LetOne();
  EXPECT_TRUE(WaitUntil([&] { return installs_requested_.load() == 1; })) << "the first apk";
  ASSERT_TRUE(WaitUntil([&] { return reads.Arrived() == 2; }))
      << "the second apk waits behind the page's fetches while a worker is idle";
  reads.LetOne();
  EXPECT_TRUE(WaitUntil([&] { return installs_requested_.load() == 2; })) << "the second apk";
  EXPECT_LE(manager_->IconFetchesRunning(), static_cast<size_t>(kFetchesAtOnce));
  for (const std::u16string& apk : {first, second}) {
    std::unique_ptr<SOnlineTask> task = manager_->FindOnlineTask(Utf16LeCrc32(apk));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->state, kTaskWaitingInstall);
  }
  fetches.Open();
  manager_->WaitForWorkers();
  ASSERT_EQ(installs_.size(), 2u);
  EXPECT_EQ(installs_[0].apk, first);
  EXPECT_EQ(installs_[1].apk, second);
}

// When no worker thread can start, a request fails as that request: the
// icon is not fetched, a chosen apk shows as an install that failed (which
// the user may retry), the start runs without the download engine. The
// program goes on.
TEST_F(AutoTaskMgrTest, AWorkerThatCannotStartFailsTheJobNotTheProgram) {
  testing_support::CapturedLog log;
  ASSERT_TRUE(log.opened());
  std::atomic<int> refused{0};
  const CFairPool::ThreadStarter no_threads = [&refused](std::function<void()>) -> std::thread {
    refused.fetch_add(1);
    throw std::system_error(EAGAIN, std::generic_category(), "no thread");
  };
  TaskPaths paths;
  paths.download_folder = [this] { return AnsiToWString(dir_ + "/apps/"); };
  paths.icon_folder = AnsiToWString(dir_ + "/icon/");
  paths.list_file = AnsiToWString(dir_ + "/downlist.dat");
  TaskPhoneSide side;
  side.is_connected = [] { return true; };
  side.install = [this](const std::u16string& apk, int32_t previous, uint32_t key, const std::u16string& package,
                        InstallListener*) {
    installs_.push_back({apk, previous, key, package});
    return true;
  };
  side.fetch_file = [](const std::u16string&, const std::u16string&, const std::atomic<bool>&) {
    ADD_FAILURE() << "no worker ran the fetch";
    return false;
  };
  manager_.reset();
  Messages();
  manager_ = std::make_unique<CAutoTaskMgr>(paths, side, 0, no_threads);
  manager_->Start();  // no worker: started here, without an engine of its own
  EXPECT_TRUE(manager_->IsStarted());
  EXPECT_TRUE(log.Has("no worker thread for its start")) << log.Text();

  EXPECT_TRUE(manager_->StartDownload(u"http://h/a", u"A", u"http://h/a.png", nullptr, nullptr));
  EXPECT_NE(manager_->FindOnlineTask(Id("http://h/a")), nullptr) << "the download stands without its icon";
  EXPECT_TRUE(log.Has("no worker takes the icon fetch")) << log.Text();

  const std::u16string apk = AnsiToWString(dir_ + "/Chosen.apk");
  std::ofstream(WStringToAnsi(apk)) << "apk";
  EXPECT_TRUE(manager_->InstallApkFile(apk));
  const uint32_t id = Utf16LeCrc32(apk);
  auto task = manager_->FindOnlineTask(id);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->state, kTaskInstallFailed);
  EXPECT_EQ(task->state_detail, adb::kInstallFailed);
  EXPECT_EQ(task->app_name, u"Chosen");
  auto seen = Messages();
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(kOnlineTaskAdded, uintptr_t{id})), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(kOnlineTaskChanged, uintptr_t{id})), seen.end());
  // Retried, it goes to the phone as a retry of that failure.
  manager_->RetryTask(id);
  ASSERT_EQ(installs_.size(), 1u);
  EXPECT_EQ(installs_[0].apk, apk);
  EXPECT_EQ(installs_[0].previous, adb::kInstallFailed);
  EXPECT_EQ(manager_->WorkerThreadCount(), 0u);
  EXPECT_GE(refused.load(), 3);
}

// Jobs still waiting when the manager goes are skipped, the running ones
// told to stop, and every worker joined: the destructor returns.
TEST_F(AutoTaskMgrTest, TeardownSkipsTheQueuedIconFetches) {
  std::atomic<int> fetches{0};
  fetch_hook_ = [&fetches](const std::u16string&, const std::atomic<bool>& cancel) {
    fetches.fetch_add(1);
    while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  };
  constexpr int kQueued = 50;
  for (int i = 0; i < kQueued; ++i) {
    const std::u16string n = AnsiToWString(std::to_string(i));
    ASSERT_TRUE(manager_->StartDownload((u"http://h/q" + n).c_str(), (u"Q" + n).c_str(),
                                        (u"http://h/q" + n + u".png").c_str(), nullptr, nullptr));
  }
  // As many run as a page's fetches may at once.
  const int kRunning = static_cast<int>(manager_->IconFetchesAtOnce());
  ASSERT_TRUE(WaitUntil([&] { return fetches.load() == kRunning; }));
  manager_.reset();
  EXPECT_EQ(fetches.load(), kRunning);
}

// A market page's download request finds whether its download, its
// package and its file names are taken without walking the tasks: the
// lists' walks visit no more records for a request beside nearly as many
// tasks as they may hold than for one beside a few, also when every task
// has the same app name (each request's icon then gets its id).
TEST_F(AutoTaskMgrTest, APagesRequestCostsTheSameWhateverTheListsHold) {
  auto request = [&](const std::string& n) {
    const std::u16string i = AnsiToWString(n);
    return manager_->StartDownload((u"http://h/app" + i).c_str(), u"同名", (u"http://h/icon" + i + u".png").c_str(),
                                   nullptr, (u"com.page." + i).c_str());
  };
  // The records a few requests make the lists' walks visit.
  auto walked_by = [&](const std::string& tag) {
    const int64_t before = manager_->RecordsWalked();
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(request(tag + std::to_string(i)));
    return manager_->RecordsWalked() - before;
  };
  const int64_t beside_few = walked_by("first");
  manager_->WaitForWorkers();

  // Half the tasks wait offline from an earlier run (downlist.dat), half
  // are this run's downloads.
  const int offline = static_cast<int>(kMaxTasks) / 2;
  {
    std::ofstream list(dir_ + "/downlist.dat", std::ios::binary);
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/apps'").c_str()), 0);
    for (int i = 0; i < offline; ++i) {
      const std::string apk = dir_ + "/apps/同名_" + std::to_string(i) + ".apk";
      std::ofstream(apk) << "apk";
      list << "<app app_name=\"同名\" task_id=\"" << 900000 + i << "\" down_url=\"http://h/earlier" << i
           << "\" file_path=\"" << apk << "\" icon_path=\"\"/>\r\n";
    }
  }
  ASSERT_NO_FATAL_FAILURE(MakeManager());
  ASSERT_EQ(manager_->GetOfflineTaskCount(), offline);
  for (int i = 0; i < static_cast<int>(kMaxTasks) - offline - 20; ++i) ASSERT_TRUE(request(std::to_string(i)));
  ASSERT_EQ(manager_->GetOnlineTaskCount() + manager_->GetOfflineTaskCount(), static_cast<int>(kMaxTasks) - 20);
  const int64_t beside_many = walked_by("last");
  EXPECT_EQ(beside_many, beside_few) << "a request walks the tasks it is beside";
  EXPECT_FALSE(request("last0")) << "a duplicate";
  const uint32_t last = Id("http://h/applast9");
  EXPECT_EQ(WStringToAnsi(manager_->FindOnlineTask(last)->icon_path),
            dir_ + "/icon/同名_" + std::to_string(last) + ".png");
  manager_->WaitForWorkers();
}

// A page asks for more downloads than the task list may hold: past
// kMaxTasks (downloads kept while the manager starts count too) a request
// is refused before anything is made or shown for it, and the main window
// is told once (1297) until it takes the count, with every refusal
// counted. A task that goes makes room again; the user's own apk is never
// refused for it.
TEST_F(AutoTaskMgrTest, PastTheTaskBoundARequestIsRefusedAndTheUserTold) {
  auto request = [&](CAutoTaskMgr& manager, int i) {
    const std::u16string n = AnsiToWString(std::to_string(i));
    return manager.StartDownload((u"http://h/app" + n).c_str(), (u"App" + n).c_str(), nullptr, nullptr, nullptr);
  };
  auto refusal_notices = [&] {
    int n = 0;
    for (auto& m : Messages()) n += m.first == kDownloadsRefused ? 1 : 0;
    return n;
  };
  // While the manager starts, and once it has.
  TaskPaths paths;
  paths.download_folder = [this] { return AnsiToWString(dir_ + "/apps/"); };
  paths.icon_folder = AnsiToWString(dir_ + "/icon/");
  paths.list_file = AnsiToWString(dir_ + "/downlist.dat");
  CAutoTaskMgr starting(paths, TaskPhoneSide(), 0);
  for (int i = 0; i < static_cast<int>(kMaxTasks); ++i) ASSERT_TRUE(request(starting, i));
  Messages();
  EXPECT_FALSE(request(starting, -1));
  EXPECT_EQ(starting.TakeRefusedDownloads(), 1u);
  EXPECT_EQ(refusal_notices(), 1);
  starting.Init(false);
  EXPECT_EQ(starting.GetOnlineTaskCount(), static_cast<int>(kMaxTasks)) << "every kept download was carried out";

  for (int i = 0; i < static_cast<int>(kMaxTasks); ++i) ASSERT_TRUE(request(*manager_, i));
  Messages();
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(request(*manager_, -i));
  EXPECT_EQ(manager_->GetOnlineTaskCount(), static_cast<int>(kMaxTasks));
  EXPECT_EQ(manager_->FindOnlineTask(Id("http://h/app-1")), nullptr);
  EXPECT_EQ(Messages(), (std::vector<std::pair<uint32_t, uintptr_t>>{{kDownloadsRefused, 0}}))
      << "one notice, and nothing shown for the refused downloads";
  EXPECT_EQ(manager_->TakeRefusedDownloads(), 3u);
  EXPECT_EQ(manager_->TakeRefusedDownloads(), 0u);
  EXPECT_FALSE(request(*manager_, -4));
  EXPECT_EQ(refusal_notices(), 1) << "told again once the count was taken";

  const std::u16string apk = AnsiToWString(dir_ + "/chosen.apk");
  std::ofstream(WStringToAnsi(apk)) << "apk";
  ASSERT_TRUE(manager_->InstallApkFile(apk));
  manager_->WaitForWorkers();
  EXPECT_NE(manager_->FindOnlineTask(Utf16LeCrc32(apk)), nullptr) << "the user's apk";
  manager_->DeleteOnlineTask(Id("http://h/app0"));
  manager_->DeleteOnlineTask(Id("http://h/app1"));
  EXPECT_TRUE(request(*manager_, -5)) << "room again";
}

// Under a limit of address space (as a process that has reached the
// system's ceiling of memory maps), no new thread can start: a burst of
// requests fails request by request and the program carries on. (A thread
// per request threw std::system_error there, which ended the program.)
void RequestsUnderAnAddressSpaceLimit(CAutoTaskMgr& manager, const std::string& dir) {
  // The download thread runs before the limit.
  if (!manager.StartDownload(u"http://h/first", u"First", nullptr, nullptr, nullptr)) std::_Exit(10);
  if (!manager.DownloadThread().WaitHandled(10000)) std::_Exit(11);
  if (!testing_support::LimitAddressSpaceToNow()) std::_Exit(12);
  for (int i = 0; i < 50; ++i) {
    const std::u16string n = AnsiToWString(std::to_string(i));
    if (!manager.StartDownload((u"http://h/limited" + n).c_str(), (u"L" + n).c_str(),
                               (u"http://h/l" + n + u".png").c_str(), nullptr, nullptr)) {
      std::_Exit(15);
    }
  }
  const std::u16string apk = AnsiToWString(dir + "/limited.apk");
  std::ofstream(WStringToAnsi(apk)) << "apk";
  manager.InstallApkFile(apk);
  std::unique_ptr<SOnlineTask> task = manager.FindOnlineTask(Utf16LeCrc32(apk));
  if (!task || task->state != kTaskInstallFailed) std::_Exit(16);
  std::_Exit(0);
}

TEST_F(AutoTaskMgrTest, UnderAnAddressSpaceLimitRequestsFailOneByOneAndTheProgramGoesOn) {
  PD_SKIP_UNDER_SANITIZERS();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RequestsUnderAnAddressSpaceLimit(*manager_, dir_), ::testing::ExitedWithCode(0), "");
}

}  // namespace
