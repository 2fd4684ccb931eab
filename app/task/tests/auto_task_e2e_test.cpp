// The task manager end to end: an app downloaded from a loopback HTTP
// server through the real swarmload and download engine, then installed on
// the simulated phone through the real adb, at once when a phone is there,
// or kept as a downloaded app (offline list and downlist.dat), carried over
// a restart of the manager and installed when the phone comes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "app/adb/tests/phone_sim_process.h"
#include "app/adb/tests/program_at_sim.h"
#include "app/agent/socket_thread.h"
#include "app/data/app_mgr.h"
#include "app/data/tests/data_test_support.h"
#include "app/task/auto_task_mgr.h"
#include "app/task/task_list_file.h"
#include "download_server.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"
#include "foundation/base/log.h"
#include "foundation/base/tests/case_name.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PhoneSim;

const std::u16string kPackage = u"com.zelvik.demo.sample";
const uint32_t kSampleKey = Utf16LeCrc32(kPackage);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program log in the program folder of the run, read back as text.
class ProgramLog {
 public:
  explicit ProgramLog(const std::string& program) : path_(program + "/log/e2e.log") {
    opened_ = base::BaseLog::GetInstance()->Open("log/e2e.log");
  }
  ~ProgramLog() {
    if (opened_) base::BaseLog::GetInstance()->Close();
  }
  bool opened() const { return opened_; }
  bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
  std::string Text() const { return ReadFile(path_); }

 private:
  std::string path_;
  bool opened_ = false;
};

struct FlowCase {
  const char* label;
  bool phone_when_downloaded;  // false: the phone comes after a restart of the manager
};

class TaskE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder holds swarmload, the engine it loads by name, the
    // kitoracle test double and the real Hostmark.
    const std::string program = folders_.folder().path();
    fs::create_symlink(SWARMLOAD_LIBRARY, program + "/libswarmload.so");
    fs::create_symlink(ENGINE_LIBRARY, program + "/libxldl.so");
    fs::create_symlink(KITORACLE_DOUBLE, program + "/libkitoracle.so");
    fs::create_symlink(HOSTMARK_LIBRARY, program + "/libHostmark.so");
    fs::create_directories(program + "/log");
    fs::create_directories(program + "/config/Zelvik");
    std::ofstream(program + "/config/Zelvik/registry.ini")
        << "[HKEY_CURRENT_USER\\SOFTWARE\\QENSoft\\Hollowmere2013]\nUnionID=dword:00000457\n";

    unsetenv("PHONEDECK_ADB");
    ASSERT_TRUE(sim_.Start({"--forward"})) << sim_.Failure();
    testing_support::PointProgramAtSim(sim_);
    message_sink::Take();

    // Sent slowly enough that the download thread sees it running.
    apk_ = ReadFile(SAMPLE_APK);
    ASSERT_GT(apk_.size(), 1000u);
    testing_server::Resource resource;
    resource.body = apk_;
    resource.bytes_per_second = apk_.size() / 2 + 1;
    ASSERT_GT(server_.port(), 0);
    server_.Put("/market/sample.apk", resource);
    url_ = AnsiToWString(server_.Url("/market/sample.apk"));
    id_ = Utf16LeCrc32(url_);

    posts_.Clear();
    apps_.RefreshAppList();
    ASSERT_TRUE(posts_.WaitFor(msg::kAppBusy, 0));
  }
  void TearDown() override {
    manager_.reset();
    CSocketThreadMgr::Instance()->StopAll();
    EXPECT_EQ(sim_.Errors(), "[]");
    sim_.Stop();
  }

  // The program's phone side, with this test's app manager as the phone.
  TaskPhoneSide PhoneSide() {
    TaskPhoneSide side = ProgramPhoneSide();
    side.is_connected = [this] { return connected_.load(); };
    side.install = [this](const std::u16string& apk, int32_t previous, uint32_t key, const std::u16string& package,
                          InstallListener* listener) {
      apps_.SetInstallListener(listener);
      return apps_.InstallApp(apk, previous, key, package);
    };
    side.cancel_install = [this](const std::u16string& apk) { apps_.CancelTask(apk); };
    return side;
  }
  void StartManager() {
    manager_ = std::make_unique<CAutoTaskMgr>(ProgramTaskPaths(), PhoneSide(), 200);
    manager_->Init();
  }
  bool Posted(uint32_t message, uintptr_t wParam, intptr_t lParam, int ms = 60000) {
    return posts_.WaitFor(
        [&](const PostedMessage& m) { return m.message == message && m.wParam == wParam && m.lParam == lParam; }, ms);
  }
  std::vector<SOfflineTask> Listed() {
    return LoadTaskList(ProgramTaskPaths().list_file, [](const std::u16string&) { return true; });
  }
  void ExpectInstalledAndGone() {
    ASSERT_TRUE(Posted(msg::kOnlineTaskRemoved, id_, 0, 180000));
    ASSERT_TRUE(posts_.WaitFor(msg::kAppAdded, kSampleKey, 60000));
    EXPECT_TRUE(apps_.FindAppByKey(kSampleKey).has_value());
    EXPECT_EQ(manager_->FindOnlineTask(id_), nullptr);
    EXPECT_EQ(manager_->FindOfflineTask(id_), nullptr);
    EXPECT_TRUE(Listed().empty());
  }

  data_test::PrivateFolders folders_;
  PhoneSim sim_;
  testing_server::DownloadServer server_;
  data_test::Posts posts_;
  CAppMgr apps_;
  std::atomic<bool> connected_{false};
  std::unique_ptr<CAutoTaskMgr> manager_;
  std::string apk_;
  std::u16string url_;
  uint32_t id_ = 0;
};

class TaskFlowE2e : public TaskE2e, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(TaskFlowE2e, DownloadedAppIsInstalledOnThePhone) {
  connected_ = GetParam().phone_when_downloaded;
  ASSERT_NO_FATAL_FAILURE(StartManager());
  ASSERT_TRUE(manager_->OnDownloadRequest(url_, u"示例应用", u"", kPackage));
  EXPECT_TRUE(Posted(msg::kDownloadAnimation, 0, 0, 1000));
  EXPECT_TRUE(Posted(msg::kOnlineTaskAdded, id_, 0, 1000));
  // Progress: the running download is reported with its sizes.
  ASSERT_TRUE(Posted(msg::kOnlineTaskChanged, id_, kTaskDownloading));
  ASSERT_TRUE(Posted(msg::kOnlineTaskChanged, id_, kTaskDownloaded));
  ASSERT_FALSE(server_.Requests().empty());
  EXPECT_EQ(server_.Requests().back().path, "/market/sample.apk");

  if (!GetParam().phone_when_downloaded) {
    ASSERT_TRUE(Posted(msg::kOfflineTaskAdded, id_, 0));
    EXPECT_EQ(manager_->FindOnlineTask(id_), nullptr);
    std::unique_ptr<SOfflineTask> offline = manager_->FindOfflineTask(id_);
    ASSERT_NE(offline, nullptr);
    // Saved under the app's name, in this run's own download folder.
    EXPECT_EQ(WStringToAnsi(offline->file_path), folders_.folder().path() + "/downloads/Zelvik/Apps/示例应用.apk");
    EXPECT_EQ(ReadFile(WStringToAnsi(offline->file_path)), apk_);
    std::vector<SOfflineTask> listed = Listed();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].task_id, id_);
    EXPECT_EQ(listed[0].file_path, offline->file_path);

    // The program ends; at its next start the downloaded app is listed
    // again and installed once the phone is there.
    manager_.reset();
    posts_.Clear();
    ASSERT_NO_FATAL_FAILURE(StartManager());
    EXPECT_TRUE(Posted(msg::kTaskListLoaded, 0, 0, 1000));
    ASSERT_NE(manager_->FindOfflineTask(id_), nullptr);
    connected_ = true;
    manager_->AutoInstallOfflineApp();
    EXPECT_TRUE(Posted(msg::kOfflineTaskRemoved, id_, 0, 1000));
  }
  ASSERT_NO_FATAL_FAILURE(ExpectInstalledAndGone());
}

INSTANTIATE_TEST_SUITE_P(Tasks, TaskFlowE2e,
                         ::testing::Values(FlowCase{"phone_connected", true}, FlowCase{"no_phone_then_phone", false}),
                         testing_support::NamedBy(&FlowCase::label));

// The user has a chat app. A market page offers 超级游戏 (its package
// com.freegame.supergame) but serves an apk that names the chat app's
// package, signed otherwise: the install fails with -2. 重试 on that task
// removes nothing (the chat app and its data stay) and fails as -2 again,
// and the log names both packages. The same apk chosen by the user from
// disk is the user's own choice of that package: 重试 removes the installed
// app and installs the apk.
TEST_F(TaskE2e, RetryAfterASignatureMismatchRemovesOnlyThePackageTheTaskAskedFor) {
  const std::u16string kChat = u"com.example.chat";
  const std::string page_apk = ReadFile(PD_PAGE_APK_NAMING_CHAT);
  ASSERT_FALSE(page_apk.empty());
  testing_server::Resource resource;
  resource.body = page_apk;
  server_.Put("/market/supergame.apk", resource);
  const std::u16string url = AnsiToWString(server_.Url("/market/supergame.apk"));
  const std::string chosen = folders_.folder().path() + "/我的下载/supergame.apk";
  fs::create_directories(fs::path(chosen).parent_path());
  fs::copy_file(PD_PAGE_APK_NAMING_CHAT, chosen);

  CAdbCmdTool* adb = CAdbCmdTool::Instance();
  connected_ = true;
  ASSERT_NO_FATAL_FAILURE(StartManager());
  struct Case {
    const char* what;
    std::function<uint32_t()> ask;  // makes the task; its id
    int32_t retried;                // the retry's result
    int chat_version;               // the chat app's after the retry
  } cases[] = {
      {"a market page's download",
       [&] {
         EXPECT_TRUE(manager_->OnDownloadRequest(url, u"超级游戏", u"", u"com.freegame.supergame"));
         return Utf16LeCrc32(url);
       },
       -2, 1},
      {"a file the user chose",
       [&] {
         EXPECT_TRUE(manager_->InstallApkFile(AnsiToWString(chosen)));
         return Utf16LeCrc32(AnsiToWString(chosen));
       },
       1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    adb->RemovePackage(kChat.c_str());
    ASSERT_EQ(adb->InstallApk(AnsiToWString(PD_CHAT_APK).c_str(), false, false), 1);
    ASSERT_EQ(sim_.Control("fault install=INSTALL_PARSE_FAILED_INCONSISTENT_CERTIFICATES").rfind("OK", 0), 0u);
    posts_.Clear();
    const uint32_t id = c.ask();
    ASSERT_TRUE(Posted(msg::kOnlineTaskChanged, id, kTaskInstallFailed, 180000));
    std::unique_ptr<SOnlineTask> task = manager_->FindOnlineTask(id);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->state_detail, -2);
    // The phone would take the apk now: only the retry's choice keeps the chat app.
    ASSERT_EQ(sim_.Control("clear").rfind("OK", 0), 0u);
    ProgramLog log(folders_.folder().path());
    ASSERT_TRUE(log.opened());
    posts_.Clear();
    manager_->RetryTask(id);
    // Installed (the task goes), or failed again.
    ASSERT_TRUE(posts_.WaitFor(
        [&](const PostedMessage& m) {
          return m.wParam == id && (m.message == msg::kOnlineTaskRemoved ||
                                    (m.message == msg::kOnlineTaskChanged && m.lParam == kTaskInstallFailed));
        },
        180000));
    task = manager_->FindOnlineTask(id);
    if (c.retried == 1) {
      EXPECT_EQ(task, nullptr) << "failed as " << task->state_detail;
    } else {
      ASSERT_NE(task, nullptr) << "installed";
      EXPECT_EQ(task->state_detail, c.retried);
      EXPECT_TRUE(log.Has("the apk names the package \"com.example.chat\", the task \"com.freegame.supergame\""))
          << log.Text();
    }
    int version = 0;
    EXPECT_TRUE(adb->GetPackageVersionCode(kChat.c_str(), &version)) << "the chat app is gone";
    EXPECT_EQ(version, c.chat_version);
  }
}

}  // namespace
