/*
 * Supplies the program's IPhonePagesSide and the pointer the pages reach it through. Each phone
 * call fetches the current phone afresh through Phone() and forwards to it, answering empty, false
 * or 0 when none is connected. The task-manager calls depend instead on CAutoTaskMgr::Get() and
 * answer -1, 0 or false without it. The device query reaches the connection manager only after the
 * back end reports a connection. SetPhonePagesSide swaps in another side, and null restores the
 * built-in one, so PhonePagesSide() never returns null.
 */
#include "ui/pages/phone_pages_side.h"

#include <memory>

#include "app/connect/connect_mgr.h"
#include "app/data/phone.h"
#include "app/task/auto_task_mgr.h"
#include "ui/frame/frame_backend.h"

namespace {

// The connected phone for the call at hand; the main window's back end is
// asked first, so nothing is created while no phone is connected.
std::shared_ptr<CPhone> Phone() { return FrameBackend()->IsPhoneConnected() ? CurrentPhone() : nullptr; }

// The program's phone side: the connected phone, the
// connection manager's current device and the task manager while it exists.
class CProgramPhonePagesSide : public IPhonePagesSide {
 public:
  // Nothing is cached, so a phone that goes between two calls is seen as gone at the second.
  bool IsConnected() override { return Phone() != nullptr; }

  void LoadAppList() override {
    if (auto phone = Phone()) phone->LoadAppList();
  }
  void RefreshAppList() override {
    if (auto phone = Phone()) phone->RefreshAppList();
  }
  // Each forwarder holds the shared_ptr for the whole call, so the phone object stays alive while
  // it answers.
  std::optional<AppRecord> FindAppByKey(uint32_t key) override {
    auto phone = Phone();
    return phone ? phone->FindAppByKey(key) : std::nullopt;
  }
  std::optional<AppRecord> FindLastAppByKey(uint32_t key) override {
    auto phone = Phone();
    return phone ? phone->FindLastAppByKey(key) : std::nullopt;
  }
  std::vector<AppKey> GetAppKeys() override {
    auto phone = Phone();
    return phone ? phone->GetAppKeys() : std::vector<AppKey>();
  }
  std::optional<AppRecord> FindApp(const AppKey& key) override {
    auto phone = Phone();
    return phone ? phone->FindApp(key) : std::nullopt;
  }
  // Short-circuits to false without a phone; otherwise the phone's own answer is returned.
  bool UninstallApp(const AppKey& app) override {
    auto phone = Phone();
    return phone && phone->UninstallApp(app);
  }
  bool UpgradeApp(const AppKey& app) override {
    auto phone = Phone();
    return phone && phone->UpgradeApp(app);
  }
  bool IgnoreAppUpdate(const AppKey& app) override {
    auto phone = Phone();
    return phone && phone->IgnoreAppUpdate(app);
  }
  bool UnignoreAppUpdate(const AppKey& app) override {
    auto phone = Phone();
    return phone && phone->UnignoreAppUpdate(app);
  }
  // The record is looked up before the output pointer is checked, so a null pointer still returns
  // false. Only the fields IgnoredApp needs are copied.
  bool FindAppByPackage(const std::u16string& package, IgnoredApp* app) override {
    auto phone = Phone();
    std::optional<AppRecord> record = phone ? phone->FindAppByPackage(package) : std::nullopt;
    if (!record || !app) return false;
    app->key = record->key;
    app->serial = record->serial;
    app->app_name = record->app_name;
    app->size_text = record->size_text;
    app->icon_path = record->icon_path;
    app->version_name = record->version_name;
    app->new_version_name = record->new_version_name;
    return true;
  }
  void PruneIgnoreList() override {
    if (auto phone = Phone()) phone->PruneIgnoreList();
  }
  // nullopt only without a phone; with one, the phone's state passes through as it is.
  std::optional<int32_t> GetAppTaskState(uint32_t key) override {
    auto phone = Phone();
    if (!phone) return std::nullopt;
    return phone->GetAppTaskState(key);
  }

  // Without a task manager this answers -1, which DeriveAppStatus reads as no download task, so
  // the row falls back to the phone's queue.
  int GetOnlineTaskState(uint32_t key) override {
    CAutoTaskMgr* tasks = CAutoTaskMgr::Get();
    return tasks ? tasks->GetOnlineTaskState(key) : -1;
  }
  // 0 when no task manager exists.
  uint32_t FindOnlineTaskByKey(uint32_t key) override {
    CAutoTaskMgr* tasks = CAutoTaskMgr::Get();
    return tasks ? tasks->FindOnlineTaskByKey(key) : 0;
  }
  void RetryTask(uint32_t id) override {
    if (CAutoTaskMgr* tasks = CAutoTaskMgr::Get()) tasks->RetryTask(id);
  }
  bool InstallApkFile(const std::u16string& path) override {
    CAutoTaskMgr* tasks = CAutoTaskMgr::Get();
    return tasks && tasks->InstallApkFile(path);
  }

  // The back end is asked first, so the connection manager is consulted only while a phone is
  // connected.
  bool GetCurrentDevice(PhoneDeviceInfo* info) override {
    return FrameBackend()->IsPhoneConnected() && CConnectMgr::Instance()->GetCurrentDeviceInfo(info);
  }
  std::optional<PhoneEnvironment> GetEnvironment() override {
    auto phone = Phone();
    if (!phone) return std::nullopt;
    return phone->GetEnvironment();
  }
  void SetEnvironmentFlag(int32_t value) override {
    if (auto phone = Phone()) phone->SetEnvironmentFlag(value);
  }
  // Each category maps to its own phone count; a value outside the six cases falls through to 0.
  int32_t GetCount(PhoneCountCategory category) override {
    auto phone = Phone();
    if (!phone) return 0;
    switch (category) {
      case kCountApps: return phone->GetAppCount();
      case kCountContacts: return phone->GetContactCount();
      case kCountSms: return phone->GetSmsCount();
      case kCountPictures: return phone->GetPictureCount();
      case kCountMusic: return phone->GetMusicCount();
      case kCountVideos: return phone->GetVideoCount();
    }
    return 0;
  }
  void StartShotcutThread() override {
    if (auto phone = Phone()) phone->StartShotcutThread();
  }
  void SaveScreenShot(const std::u16string& path) override {
    if (auto phone = Phone()) phone->SaveScreenShot(path);
  }
  void RequestStorageInfo() override {
    if (auto phone = Phone()) phone->RequestStorageInfo();
  }
};

// Lives for the whole program, and g_side starts at it.
CProgramPhonePagesSide g_program_side;
IPhonePagesSide* g_side = &g_program_side;  // UI thread only

}  // namespace

IPhonePagesSide* PhonePagesSide() { return g_side; }
// Null puts the built-in side back rather than leaving the pointer null.
void SetPhonePagesSide(IPhonePagesSide* side) { g_side = side ? side : &g_program_side; }
