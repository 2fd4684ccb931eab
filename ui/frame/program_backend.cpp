/*
 * Implements the main window's backend by forwarding to the connection manager and the task
 * manager. The task manager is looked up through CAutoTaskMgr::Get() on every call and checked for
 * null, so without one the queries answer 0 or false and the actions do nothing. InitTasks starts
 * the manager before registering its hooks and settler. ReleaseTasks clears both before releasing
 * it. Both release paths open the first-paint gate first.
 */
#include "ui/frame/program_backend.h"

#include "app/agent/socket_thread.h"
#include "app/bindings/stat_library.h"
#include "app/config/config_mgr.h"
#include "app/connect/connect_mgr.h"
#include "app/connect/phone_seams.h"
#include "app/core/first_paint_gate.h"
#include "app/data/app_task_seams.h"
#include "app/data/phone.h"
#include "app/task/auto_task_mgr.h"

namespace {

// The app manager's way to the task manager (while one exists).
DownloadTaskHooks TaskHooks() {
  // Each hook fetches the task manager when called instead of holding a pointer, so it follows
  // whichever manager exists at that moment.
  DownloadTaskHooks hooks;
  hooks.find_online_task_by_key = [](uint32_t key) -> uint32_t {
    CAutoTaskMgr* tasks = CAutoTaskMgr::Get();
    return tasks ? tasks->FindOnlineTaskByKey(key) : 0;
  };
  hooks.find_offline_task_by_key = [](uint32_t key) -> uint32_t {
    CAutoTaskMgr* tasks = CAutoTaskMgr::Get();
    return tasks ? tasks->FindOfflineTaskByKey(key) : 0;
  };
  hooks.retry_task = [](uint32_t id) {
    if (CAutoTaskMgr* tasks = CAutoTaskMgr::Get()) tasks->RetryTask(id);
  };
  hooks.install_offline_task = [](uint32_t id) {
    if (CAutoTaskMgr* tasks = CAutoTaskMgr::Get()) tasks->InstallOfflineTask(id);
  };
  hooks.delete_online_task = [](uint32_t id) {
    if (CAutoTaskMgr* tasks = CAutoTaskMgr::Get()) tasks->DeleteOnlineTask(id);
  };
  // Answers false when there is no task manager, otherwise whatever StartDownload returns.
  hooks.start_download = [](const std::u16string& url, const std::u16string& app_name, const std::u16string& icon_path,
                            const std::u16string& package) {
    CAutoTaskMgr* tasks = CAutoTaskMgr::Get();
    return tasks && tasks->StartDownload(url.c_str(), app_name.c_str(), nullptr, icon_path.c_str(), package.c_str());
  };
  return hooks;
}

void SettleWaitingInstalls() {
  if (CAutoTaskMgr* tasks = CAutoTaskMgr::Get()) tasks->CancelWaitingInstalls();
}

}  // namespace

void CProgramFrameBackend::StartConnection() {
  InstallPhoneFactory();
  CConnectMgr::Instance()->Start();
}
bool CProgramFrameBackend::IsPhoneConnected() { return CConnectMgr::Instance()->IsConnected(); }
bool CProgramFrameBackend::ReConnect(bool force) { return CConnectMgr::Instance()->ReConnect(force); }

void CProgramFrameBackend::CreatePhone() {
  CConnectMgr::Instance()->CreatePhone();
  CAutoTaskMgr* tasks = CAutoTaskMgr::Get();
  // Automatic install of waiting offline apps needs both a task manager and the setting turned on.
  // It runs only after the phone exists.
  if (tasks && CConfigMgr::Instance()->GetAutoInstallFlag()) tasks->AutoInstallOfflineApp();
}

void CProgramFrameBackend::ReleaseConnection() {
  first_paint_gate::Open();  // a start still waiting for the first paint ends now
  CConnectMgr::Release();
}

void CProgramFrameBackend::InitTasks() {
  CAutoTaskMgr::Instance()->Start();
  SetDownloadTaskHooks(TaskHooks());
  SetTaskSettler(&SettleWaitingInstalls);
}

bool CProgramFrameBackend::TasksStarted() {
  CAutoTaskMgr* tasks = CAutoTaskMgr::Get();
  return tasks && tasks->IsStarted();
}

CAutoTaskMgr* CProgramFrameBackend::TaskManager() { return CAutoTaskMgr::Get(); }
DownloadListener* CProgramFrameBackend::DownloadRequests() { return CAutoTaskMgr::Get(); }

void CProgramFrameBackend::ReleaseTasks() {
  first_paint_gate::Open();  // a start still waiting for the first paint ends now
  SetTaskSettler(nullptr);
  // A default-built DownloadTaskHooks replaces the registered lambdas, so the app manager stops
  // reaching the task manager before it is released.
  SetDownloadTaskHooks(DownloadTaskHooks());
  CAutoTaskMgr::Release();
}

// The global qualifier selects the free function; the bare name would call this member and
// recurse.
size_t CProgramFrameBackend::TakeRefusedCommands() { return ::TakeRefusedCommands(); }

size_t CProgramFrameBackend::TakeRefusedDownloads() {
  CAutoTaskMgr* tasks = CAutoTaskMgr::Get();
  return tasks ? tasks->TakeRefusedDownloads() : 0;
}

void CProgramFrameBackend::ReportUserAction(int id) {
  // An id of 0 marks a control without a statistics id, so nothing is reported.
  if (id != 0) StatAction(id, "", 0, false);
}
