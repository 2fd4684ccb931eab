#include "app/task/auto_task_mgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/adb/adb_output.h"
#include "app/config/config_mgr.h"
#include "app/core/first_paint_gate.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/data/phone.h"
#include "app/ftp/ftpcmd_tool.h"
#include "app/task/task_files.h"
#include "app/task/task_list_file.h"
#include "app/web/stat_report.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"
#include "foundation/base/file_util.h"
#include "foundation/base/log.h"
#include "foundation/base/log_inout.h"

namespace {

using namespace msg;

CAutoTaskMgr* g_manager = nullptr;

// The workers: the user's line and a page's, taken in turn (kUserLine,
// kPageLine).
CFairPool::Limits WorkerLimits() {
  CFairPool::Limits limits;
  limits.threads = kTaskWorkerThreads;
  limits.reserved = kTaskReservedWorkers;
  limits.line_capacity = kTaskJobsQueued;
  limits.max_lines = 2;
  return limits;
}

// An icon is small: a larger body, or one that takes longer, is no icon.
constexpr uint64_t kIconMaxBytes = 1024 * 1024;
constexpr int kIconDeadlineS = 30;

unsigned long Ul(uint32_t id) { return static_cast<unsigned long>(id); }

// Anything at all under `path`: a file, a link (even a dangling one), a folder.
bool AnyEntryAt(const std::u16string& path) {
  struct stat st {};
  return ::lstat(WStringToAnsi(path).c_str(), &st) == 0;
}

void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) { PostPhoneMessage(message, wParam, lParam); }

void ReportStat(int action, int result, const STaskData& task, const std::u16string& package) {
  ReportApkStat(action, result, WStringToAnsi(task.app_name).c_str(), WStringToAnsi(package).c_str());
}

// Renames `from` over `to`; removes `from` when that fails.
bool RenameInto(const std::u16string& from, const std::u16string& to) {
  if (std::rename(WStringToAnsi(from).c_str(), WStringToAnsi(to).c_str()) == 0) return true;
  unlink(WStringToAnsi(from).c_str());
  return false;
}

// A name beside `file` for writing it: the process id keeps two programs apart.
std::u16string PartName(const std::u16string& file) {
  return file + u".part" + TaskIdText(static_cast<uint32_t>(getpid()));
}

// A text argument kept for a later call: null stays null.
class KeptText {
 public:
  explicit KeptText(const char16_t* text) : given_(text != nullptr), text_(text ? text : u"") {}
  const char16_t* get() const { return given_ ? text_.c_str() : nullptr; }

 private:
  bool given_;
  std::u16string text_;
};

void ProgressCallback(uint32_t id, int32_t* status, uint64_t* total, uint64_t* downloaded, int32_t* speed,
                      void* context) {
  if (!context) return;
  static_cast<CAutoTaskMgr*>(context)->OnDownloadProgress(id, *status, *total, *downloaded, *speed);
}

}  // namespace

TaskPhoneSide ProgramPhoneSide() {
  TaskPhoneSide side;
  side.is_connected = [] { return CurrentPhone() != nullptr; };
  side.install = [](const std::u16string& apk, int32_t previous, uint32_t key, const std::u16string& package,
                    InstallListener* listener) {
    std::shared_ptr<CPhone> phone = CurrentPhone();
    if (!phone) return false;
    phone->SetInstallListener(listener);
    return phone->InstallApp(apk, previous, key, package);
  };
  side.cancel_install = [](const std::u16string& apk) {
    if (std::shared_ptr<CPhone> phone = CurrentPhone()) phone->CancelAppTask(apk);
  };
  side.fetch_file = [](const std::u16string& url, const std::u16string& file, const std::atomic<bool>& cancel) {
    DownloadLimits limits;
    limits.max_bytes = kIconMaxBytes;
    limits.deadline_s = kIconDeadlineS;
    limits.cancel = &cancel;
    return CFtpCmdTool::Instance()->DownloadFile(WStringToAnsi(url).c_str(), WStringToAnsi(file).c_str(), limits);
  };
  side.read_apk = [](const std::u16string& apk, ApkBadgingInfo* info) {
    return CAdbCmdTool::Instance()->ReadApkInfo(apk.c_str(), info);
  };
  side.unzip = [](const std::u16string& apk, const std::u16string& entry, const std::u16string& file) {
    return CAdbCmdTool::Instance()->UnzipFromApk(apk.c_str(), entry.c_str(), file.c_str());
  };
  return side;
}

TaskPaths ProgramTaskPaths() {
  CConfigMgr* config = CConfigMgr::Instance();
  TaskPaths paths;
  paths.download_folder = [] { return CConfigMgr::Instance()->GetDownloadPath(); };
  paths.icon_folder = config->GetDownIconPath();
  paths.list_file = config->GetDownListPath();
  paths.engine_library = config->GetAppFilePath(u"libswarmload.so");
  paths.engine_work = config->GetEngineWorkPath();
  return paths;
}

CAutoTaskMgr* CAutoTaskMgr::Instance() {
  if (!g_manager) g_manager = new CAutoTaskMgr(ProgramTaskPaths(), ProgramPhoneSide());
  return g_manager;
}

CAutoTaskMgr* CAutoTaskMgr::Get() { return g_manager; }

void CAutoTaskMgr::Release() {
  delete g_manager;
  g_manager = nullptr;
}

CAutoTaskMgr::CAutoTaskMgr(TaskPaths paths, TaskPhoneSide phone, uint32_t tick_ms,
                           CFairPool::ThreadStarter start_thread)
    : paths_(std::move(paths)),
      phone_(std::move(phone)),
      thread_(tick_ms),
      workers_(WorkerLimits(), std::move(start_thread)) {}

size_t CAutoTaskMgr::IconFetchesAtOnce() {
  const CFairPool::Limits limits = WorkerLimits();
  return limits.threads - limits.reserved;
}

// The workers end first (they call into the manager; an icon fetch ends
// once it sees `closing_`, a start still running ends and what it kept is
// dropped, the jobs still waiting are skipped), then the download thread
// (it stops and deletes its running packages), then the engine.
CAutoTaskMgr::~CAutoTaskMgr() {
  closing_.store(true);
  started_.Shut();
  workers_.Stop(std::chrono::milliseconds(0));
  thread_.StopThread(false);
  if (engine_loaded_ && P2SPClient::Get()) {
    P2SPClient::Get()->Stop();
    P2SPClient::Release();
  }
}

void CAutoTaskMgr::Init(bool load_engine) {
  thread_.SetProgressCallback(&ProgressCallback, this);
  if (load_engine) {
    P2SPClient* client = P2SPClient::Instance();
    client->Load(paths_.engine_library);
    client->SetWorkPath(paths_.engine_work);
    client->Start();
    engine_loaded_ = true;
  }
  std::vector<SOfflineTask> tasks = LoadTaskList(paths_.list_file, FileExists);
  for (SOfflineTask& task : tasks) offline_.Add(std::make_unique<SOfflineTask>(std::move(task)));
  if (offline_.GetCount() != 0) Post(kTaskListLoaded, 0, 0);
  started_.Open();
  const bool engine = P2SPClient::Get() && P2SPClient::Get()->IsInitialised();
  PD_LOG_INFO("task manager started (download engine %s)", engine ? "running" : "not running");
  Post(kTaskMgrStarted, engine ? 1 : 0, 0);
}

void CAutoTaskMgr::Start() {
  const bool queued = workers_.Push(kUserLine, [this](bool in_time) {
    if (!in_time) return;  // torn down before it began
    // Loading the engine and the list is not needed for the window's first
    // paint: it waits for it (bounded), and what is asked meanwhile is kept.
    first_paint_gate::Wait(first_paint_gate::kLongestWait);
    Init();
  });
  if (queued) return;
  // The engine's start may wait on the network, which no caller may: the
  // manager starts here without it, so that what is asked is carried out
  // (downloads fail as with an engine that would not start), never kept
  // for ever.
  PD_LOG_ERROR("task manager: no worker thread for its start; started without the download engine");
  Init(false);
}

bool CAutoTaskMgr::OnDownloadRequest(const std::u16string& url, const std::u16string& app_name,
                                     const std::u16string& icon_url, const std::u16string& package_name) {
  return StartDownload(url.c_str(), app_name.c_str(), icon_url.c_str(), nullptr, package_name.c_str());
}

std::u16string CAutoTaskMgr::DownloadFolder() const {
  std::u16string folder = paths_.download_folder ? paths_.download_folder() : std::u16string();
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder;
}

// "<name>.apk" unless another task names that file or anything is there
// already (a user's file, a link, an earlier download that is no task any
// more); then "<name>_<id>.apk", a name of this task alone, which an
// earlier download of the same URL may have left and is written over.
CAutoTaskMgr::OwnDownload CAutoTaskMgr::ReserveApk(const std::u16string& folder, const std::u16string& name,
                                                   uint32_t id) {
  std::lock_guard<std::mutex> hold(downloads_lock_);
  OwnDownload own{folder, folder + TaskFileName(name) + u".apk", name};
  const bool taken = AnyEntryAt(own.apk) || online_.OtherNamesFile(id, own.apk) ||
                     offline_.OtherNamesFile(id, own.apk) || download_files_.NamedByOther(own.apk, id);
  if (taken) own.apk = folder + TaskFileNameWithId(name, id) + u".apk";
  OwnDownload& kept = downloads_[id];
  download_files_.Remove(kept.apk, id);
  kept = own;
  download_files_.Add(kept.apk, id);
  return own;
}

// "<name>.png" unless another task shows that icon. An icon already there
// is the manager's own (its icon folder) and is used as it is.
std::u16string CAutoTaskMgr::IconFileOf(const std::u16string& name, uint32_t id) {
  const std::u16string icon = paths_.icon_folder + TaskFileName(name) + u".png";
  if (!online_.OtherNamesFile(id, icon) && !offline_.OtherNamesFile(id, icon)) return icon;
  return paths_.icon_folder + TaskFileNameWithId(name, id) + u".png";
}

bool CAutoTaskMgr::FindOwnDownload(uint32_t id, OwnDownload* own) {
  std::lock_guard<std::mutex> hold(downloads_lock_);
  auto found = downloads_.find(id);
  if (found == downloads_.end()) return false;
  *own = found->second;
  return true;
}

void CAutoTaskMgr::ForgetOwnDownload(uint32_t id) {
  std::lock_guard<std::mutex> hold(downloads_lock_);
  auto found = downloads_.find(id);
  if (found == downloads_.end()) return;
  download_files_.Remove(found->second.apk, id);
  downloads_.erase(found);
}

bool CAutoTaskMgr::HasRoomForDownload() {
  const size_t held = static_cast<size_t>(online_.GetCount()) + static_cast<size_t>(offline_.GetCount());
  return held + downloads_kept_.load() < kMaxTasks;
}

void CAutoTaskMgr::RefuseDownload(const char16_t* app_name) {
  if (refused_downloads_.fetch_add(1) != 0) return;
  PD_LOG_WARNING("download of %s refused: the task list holds %zu tasks; the user is told",
                 WStringToAnsi(app_name).c_str(), kMaxTasks);
  // Nobody to tell (no main window yet): the next refusal tries again.
  if (!PostPhoneMessage(kDownloadsRefused, 0, 0)) refused_downloads_.store(0);
}

bool CAutoTaskMgr::StartDownload(const char16_t* url, const char16_t* app_name, const char16_t* icon_url,
                                 const char16_t* icon_path, const char16_t* package_name) {
  if (!url || !app_name || !*url) return false;
  if (!HasRoomForDownload()) {
    RefuseDownload(app_name);
    return false;
  }
  // Kept while the manager starts: counted as held until carried out.
  downloads_kept_.fetch_add(1);
  if (started_.Keep("a download", [this, u = std::u16string(url), n = std::u16string(app_name), i = KeptText(icon_url),
                                   p = KeptText(icon_path), k = KeptText(package_name)] {
        downloads_kept_.fetch_sub(1);
        StartDownload(u.c_str(), n.c_str(), i.get(), p.get(), k.get());
      }))
    return true;
  downloads_kept_.fetch_sub(1);
  CLogInOut trace("CAutoTaskMgr::StartDownload");
  const std::u16string package = package_name ? package_name : u"";
  const uint32_t key = package.empty() ? 0 : Utf16LeCrc32(package);
  const std::u16string name = *app_name ? app_name : kUnknownAppName;
  Post(kDownloadAnimation, 0, 0);

  auto download = std::make_unique<PNPDriverPackage>(url);
  const uint32_t id = download->GetTaskId();
  const bool fetch_icon = icon_url && *icon_url;
  if (IsExistOnTask(id) || IsExistOffTask(id) || HasPackageKey(key)) {
    PD_LOG_TRACE("IsExistOnTask||IsExistOffTask appname:%s", WStringToAnsi(app_name).c_str());
    return false;
  }
  // The folder of now: the settings may have named another since the last download.
  const std::u16string folder = DownloadFolder();
  CConfigMgr::MakeSureDirectory(folder);
  download->SetFilePath(ReserveApk(folder, name, id).apk);
  const std::u16string icon_file = fetch_icon ? IconFileOf(name, id) : icon_path ? icon_path : u"";

  PD_LOG_INFO("PackagePool Add start download");
  if (!thread_.Add(download.release())) {
    PD_LOG_ERROR("PackagePool::Inst()->Add failed! appname:%s", WStringToAnsi(app_name).c_str());
    ForgetOwnDownload(id);
    return false;
  }
  auto task = std::make_unique<SOnlineTask>();
  task->task_id = id;
  task->state = kTaskWaitingDownload;
  task->down_url = url;
  task->app_name = name;
  task->package_name = package;
  task->package_key = key;
  task->icon_path = icon_file;
  AddOnlineTask(std::move(task));
  PD_LOG_INFO("AddOnlineTask");

  if (fetch_icon) {
    auto fetch = [this, job = TaskIconJob{icon_file, icon_url, id}](bool in_time) {
      if (in_time) DownloadTaskIcon(job);  // late: the manager goes away
    };
    const bool queued = workers_.Push(kPageLine, std::move(fetch));
    if (!queued) {
      PD_LOG_ERROR("taskid:%lu no worker takes the icon fetch (%zu jobs wait or run): the task stays without icon",
                   Ul(id), workers_.Waiting(kPageLine) + workers_.Running(kPageLine));
    }
  } else {
    Post(kTaskIconReady, id, 0);
  }
  return true;
}

// The icon is written under a temporary name and renamed once whole, so a
// failed fetch never leaves a part taken for the icon.
void CAutoTaskMgr::DownloadTaskIcon(const TaskIconJob& job) {
  const std::u16string& file = job.icon_file;
  const std::u16string& url = job.icon_url;
  const uint32_t id = job.task_id;
  if (!FileExists(file)) {
    CConfigMgr::MakeSureDirectory(paths_.icon_folder);
    const std::u16string part = PartName(file);
    const bool fetched = phone_.fetch_file && phone_.fetch_file(url, part, closing_);
    if (!fetched) {
      unlink(WStringToAnsi(part).c_str());
      return;
    }
    if (!RenameInto(part, file)) return;
  }
  Post(kTaskIconReady, id, 0);
}

void CAutoTaskMgr::WaitForWorkers() { workers_.WaitIdle(); }

void CAutoTaskMgr::AddOnlineTask(std::unique_ptr<SOnlineTask> task) {
  if (!task) return;
  const uint32_t id = task->task_id;
  if (online_.Add(std::move(task))) Post(kOnlineTaskAdded, id, 0);
}

void CAutoTaskMgr::SetTaskState(uint32_t id, int32_t state, int32_t detail) {
  online_.SetState(id, state, detail);
  Post(kOnlineTaskChanged, id, state);
  PD_LOG_INFO("taskid:%lu TaskStatus:%d", Ul(id), state);
}

void CAutoTaskMgr::UpdateProgress(uint32_t id, int32_t status, const TaskProgress& progress) {
  online_.SetProgress(id, status, progress);
  Post(kOnlineTaskChanged, id, status);
  PD_LOG_INFO("taskid:%lu TaskStatus:%d", Ul(id), status);
}

void CAutoTaskMgr::OnDownloadProgress(uint32_t id, int32_t status, uint64_t total, uint64_t downloaded,
                                      int32_t speed) {
  if (status == kTaskDownloadFailed) OnDownloadFailed(id);
  UpdateProgress(id, status, TaskProgress{status, speed, total, downloaded});
  PD_LOG_INFO("taskid:%lu status:%d  totalsize:%lld downsize:%lld speed:%d \r\n", Ul(id), status,
              static_cast<long long>(total), static_cast<long long>(downloaded), speed);
  if (status != kTaskEndedWithoutResult && status != kTaskDownloaded && status != kTaskDownloadFailed) return;
  std::unique_ptr<SOnlineTask> task = online_.FindClone(id);
  if (!task) return;
  if (status == kTaskDownloaded) {
    ReportStat(kStatDownload, kStatSuccess, *task, task->package_name);
    PNPDriverPackage* package = thread_.FindPackage(id);
    if (!package) return;
    PD_LOG_INFO("taskid:%lu url:%s, download over \r\n", Ul(id), WStringToAnsi(package->GetUrl()).c_str());
    std::u16string file = package->GetFileName();
    if (file.empty()) file = package->GetFilePath();
    OnDownloaded(id, package->GetUrl(), file);
  } else if (status == kTaskDownloadFailed) {
    ReportStat(kStatDownload, kStatFailed, *task, task->package_name);
  }
}

// On the download thread, while the failed package is still held: a
// download that failed for want of disk space leaves no part file to keep
// the disk full (removed before the failure is shown, so whoever sees it
// finds the space free), and why it failed (the engine's reason, the
// server's status, a failed hash check) becomes the task's detail (the row
// says why).
void CAutoTaskMgr::OnDownloadFailed(uint32_t id) {
  PNPDriverPackage* package = thread_.FindPackage(id);
  if (!package) return;
  const int32_t code = package->GetFailure();
  OwnDownload own;
  if (code == kEngineFailFile && FindOwnDownload(id, &own)) {
    package->DeleteEngineTask();
    const int removed = RemovePartFiles(own.folder, own.apk, own.name, id);
    PD_LOG_ERROR("taskid:%lu the download file cannot be written (disk full?); %d part files removed", Ul(id),
                 removed);
  }
  online_.SetState(id, kTaskDownloadFailed, code);
}

void CAutoTaskMgr::OnDownloaded(uint32_t id, const std::u16string& /*url*/, const std::u16string& file) {
  if (phone_.is_connected && phone_.is_connected()) {
    InstallTask(id, file);
  } else {
    MoveToOffline(id, file);
  }
}

void CAutoTaskMgr::MoveToOffline(uint32_t id, const std::u16string& file) {
  if (offline_.Contains(id)) {
    RemoveOnlineTask(id);
    Post(kOnlineTaskRemoved, id, 0);
    return;
  }
  std::unique_ptr<SOnlineTask> copy = online_.FindClone(id);
  if (!copy) return;
  auto task = std::make_unique<SOfflineTask>();
  task->task_id = copy->task_id;
  task->down_url = copy->down_url;
  task->app_name = copy->app_name;
  task->icon_path = copy->icon_path;
  task->package_name = copy->package_name;
  task->file_path = file;
  // Only downloads are listed: a user's own apk (a task without a URL)
  // waits in the offline list until the program ends, never in the file.
  if (!task->down_url.empty()) SaveTask(*task);
  RemoveOnlineTask(id);
  Post(kOnlineTaskRemoved, id, 0);
  offline_.Add(std::move(task));
  Post(kOfflineTaskAdded, id, 0);
}

bool CAutoTaskMgr::InstallTask(uint32_t id, const std::u16string& file) {
  if (file.empty() || !phone_.is_connected || !phone_.is_connected()) return false;
  online_.SetStateAndPath(id, kTaskWaitingInstall, file);
  Post(kOnlineTaskChanged, id, 0);
  std::unique_ptr<SOnlineTask> copy = online_.FindClone(id);
  if (copy && phone_.install) phone_.install(file, copy->state_detail, copy->package_key, copy->package_name, this);
  return true;
}

void CAutoTaskMgr::InstallOfflineTask(uint32_t id) {
  if (!phone_.is_connected || !phone_.is_connected() || online_.Contains(id)) return;
  std::unique_ptr<SOfflineTask> copy = offline_.FindClone(id);
  if (!copy) return;
  auto task = std::make_unique<SOnlineTask>();
  task->task_id = id;
  task->down_url = copy->down_url;
  task->app_name = copy->app_name;
  task->file_path = copy->file_path;
  task->icon_path = copy->icon_path;
  task->package_name = copy->package_name;
  task->state = kTaskWaitingInstall;
  AddOnlineTask(std::move(task));
  Post(kTaskIconReady, id, 0);
  RemoveOfflineTask(id);
  Post(kOfflineTaskRemoved, id, 0);
  InstallTask(id, copy->file_path);
}

void CAutoTaskMgr::AutoInstallOfflineApp() {
  if (started_.Keep("the install of the downloaded apps", [this] { AutoInstallOfflineApp(); })) return;
  CLogInOut trace("CAutoTaskMgr::AutoInstallOfflineApp");
  std::map<uint32_t, std::unique_ptr<SOfflineTask>> tasks;
  GetOfflineTasks(tasks);
  for (auto& entry : tasks) InstallOfflineTask(entry.first);
}

bool CAutoTaskMgr::InstallApkFile(const std::u16string& apk_path) {
  if (started_.Keep("an apk install", [this, apk_path] { InstallApkFile(apk_path); })) return true;
  const bool queued = workers_.Push(kUserLine, [this, job = ApkInstallJob{apk_path}](bool in_time) {
    if (in_time) PrepareApkInstall(job);  // late: the manager goes away
  });
  if (!queued) RefuseApkInstall(apk_path);
  return true;
}

void CAutoTaskMgr::RefuseApkInstall(const std::u16string& apk_path) {
  PD_LOG_ERROR("no worker takes the install of %s (%zu jobs wait or run): shown as failed",
               WStringToAnsi(apk_path).c_str(), workers_.Waiting(kUserLine) + workers_.Running(kUserLine));
  const uint32_t id = Utf16LeCrc32(apk_path);
  if (online_.Contains(id)) return;
  // Named for its file: the package was not read.
  std::u16string name = apk_path.substr(apk_path.find_last_of(u'/') + 1);
  const std::u16string suffix = u".apk";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.resize(name.size() - suffix.size());
  }
  auto task = std::make_unique<SOnlineTask>();
  task->task_id = id;
  task->app_name = name.empty() ? kUnknownAppName : name;
  task->file_path = apk_path;
  task->state = kTaskReadingPackage;
  AddOnlineTask(std::move(task));
  SetTaskState(id, kTaskInstallFailed, adb::kInstallFailed);
}

void CAutoTaskMgr::PrepareApkInstall(const ApkInstallJob& job) {
  const std::u16string& apk_path = job.apk_path;
  if (!FileExists(apk_path)) {
    PD_LOG_ERROR("file is not exist!");
    return;
  }
  const uint32_t id = Utf16LeCrc32(apk_path);
  if (online_.Contains(id)) return;
  ApkBadgingInfo info;
  if (!phone_.read_apk || !phone_.read_apk(apk_path, &info)) return;
  const uint32_t key = Utf16LeCrc32(info.package_name);
  if (HasPackageKey(key)) return;
  auto task = std::make_unique<SOnlineTask>();
  task->task_id = id;
  task->app_name = info.label.empty() ? kUnknownAppName : info.label;
  task->package_key = key;
  task->package_name = info.package_name;  // the file's own: what the user chose
  task->file_path = apk_path;
  task->state = kTaskReadingPackage;
  AddOnlineTask(std::move(task));

  const std::u16string icon = IconFileOf(info.label, id);
  if (!FileExists(icon) && !info.icon.empty()) {
    CConfigMgr::MakeSureDirectory(paths_.icon_folder);
    const std::u16string part = PartName(icon);
    if (!phone_.unzip || !phone_.unzip(apk_path, info.icon, part) || !RenameInto(part, icon)) {
      unlink(WStringToAnsi(part).c_str());
      PD_LOG_ERROR("UnCompressApkFile failed");
    }
  }
  if (FileExists(icon)) {
    online_.SetIconPath(id, icon);
    Post(kTaskIconReady, id, 0);
  }
  SetTaskState(id, kTaskWaitingInstall, 0);
  if (phone_.is_connected && phone_.is_connected() && phone_.install) {
    phone_.install(apk_path, 0, key, info.package_name, this);
  }
}

void CAutoTaskMgr::OnInstallResult(const std::u16string& apk_path, int32_t result) {
  const uint32_t id = online_.FindIdByFilePath(apk_path);
  if (id == 0) return;
  const int32_t state = result == 1 ? kTaskInstalled : result == 2 ? kTaskInstalling : kTaskInstallFailed;
  if (state != kTaskInstalling) {
    std::unique_ptr<SOnlineTask> copy = online_.FindClone(id);
    if (!copy) return;
    ReportStat(kStatInstall, state == kTaskInstalled ? kStatSuccess : kStatFailed, *copy, copy->package_name);
  }
  SetTaskState(id, state, result);
  if (state == kTaskInstalled) {
    RemoveTaskById(id);
    RemoveOnlineTask(id);
    ForgetOwnDownload(id);
    Post(kOnlineTaskRemoved, id, 0);
  }
}

void CAutoTaskMgr::PauseTask(uint32_t id) {
  thread_.PauseTask(id);
  SetTaskState(id, kTaskPaused, 0);
}

void CAutoTaskMgr::ContinueTask(uint32_t id) {
  SetTaskState(id, kTaskWaitingDownload, 0);
  thread_.ContinueTask(id);
}

void CAutoTaskMgr::RetryTask(uint32_t id) {
  PD_LOG_INFO("RetryTask taskid:%lu", Ul(id));
  std::unique_ptr<SOnlineTask> copy = online_.FindClone(id);
  if (!copy) return;
  if (copy->state == kTaskInstallFailed) {
    InstallTask(id, copy->file_path);
  } else if (copy->state == kTaskDownloadFailed) {
    // The apk the failed download was saving, so the retry goes on with
    // what it left, in the folder it went to.
    OwnDownload own;
    if (!FindOwnDownload(id, &own)) {
      own = ReserveApk(DownloadFolder(), copy->app_name.empty() ? kUnknownAppName : copy->app_name, id);
    }
    CConfigMgr::MakeSureDirectory(own.folder);
    auto package = std::make_unique<PNPDriverPackage>(copy->down_url);
    package->SetFilePath(own.apk);
    SetTaskState(id, kTaskWaitingDownload, 0);
    if (!thread_.Add(package.release())) SetTaskState(id, kTaskDownloadFailed, 0);
  }
}

void CAutoTaskMgr::DeleteOnlineTask(uint32_t id) {
  std::unique_ptr<SOnlineTask> copy = online_.FindClone(id);
  DeleteOnlineTaskRecord(copy.get());
}

// A task waiting to install goes back to the offline list, phone or not:
// without a phone there is no queued install left to cancel, and the task
// must not stay waiting for ever.
void CAutoTaskMgr::DeleteOnlineTaskRecord(const SOnlineTask* task) {
  if (!task) return;
  const uint32_t id = task->task_id;
  if (task->state == kTaskWaitingInstall) {
    if (phone_.is_connected && phone_.is_connected() && phone_.cancel_install) phone_.cancel_install(task->file_path);
    MoveToOffline(id, task->file_path);
  } else {
    if (task->state == kTaskPaused) ReportStat(kStatDownload, kStatStop, *task, task->package_name);
    // A download not finished leaves the engine's part files: they go with the task.
    const bool downloading =
        !task->down_url.empty() && task->state < kTaskWaitingInstall && task->state != kTaskDownloaded;
    OwnDownload own;
    if (downloading && FindOwnDownload(id, &own)) {
      thread_.DiscardTask(id, task->down_url, own.folder, own.apk, own.name);
    } else {
      thread_.StopTask(id);
    }
    ForgetOwnDownload(id);
    RemoveOnlineTask(id);
    Post(kOnlineTaskRemoved, id, 0);
  }
  if (task->package_key != 0) Post(kAppTaskDeleted, task->package_key, 0);
}

void CAutoTaskMgr::CancelWaitingInstalls() {
  std::map<uint32_t, std::unique_ptr<SOnlineTask>> tasks;
  online_.CopyAll(tasks);
  for (auto& entry : tasks) {
    if (!entry.second) break;
    if (entry.second->state == kTaskWaitingInstall) DeleteOnlineTaskRecord(entry.second.get());
  }
}

void CAutoTaskMgr::DeleteOfflineTask(uint32_t id) {
  std::unique_ptr<SOfflineTask> copy = offline_.FindClone(id);
  if (!copy) return;
  // Only the manager's own download is deleted, whatever the record says:
  // a download of this run in the folder it went into, a row read back
  // from downlist.dat in the download folder of now. A user's own apk (no
  // URL) is never deleted.
  OwnDownload own;
  const std::u16string folder = FindOwnDownload(id, &own) ? own.folder : DownloadFolder();
  if (!copy->file_path.empty() &&
      !(!copy->down_url.empty() && RemoveOwnDownload(folder, copy->file_path, copy->app_name, id)) &&
      FileExists(copy->file_path)) {
    PD_LOG_INFO("DeleteOfflineTask: %s is not a download of this program; kept",
                WStringToAnsi(copy->file_path).c_str());
  }
  ForgetOwnDownload(id);
  // The task leaves the list before its name is looked for in downlist.dat,
  // so that only the elements of tasks the manager still holds stay. A row
  // read back without a name goes by its id.
  RemoveOfflineTask(id);
  if (copy->app_name.empty()) {
    RemoveTaskById(id);
  } else {
    RemoveTaskByName(copy->app_name);
  }
  Post(kOfflineTaskRemoved, id, 0);
}

void CAutoTaskMgr::SaveTask(const SOfflineTask& task) { SaveTaskToList(paths_.list_file, task); }

void CAutoTaskMgr::RemoveTaskByName(const std::u16string& name) {
  RemoveNamedTasksFromList(paths_.list_file, name,
                           [this](uint32_t id) { return IsExistOffTask(id) || IsExistOnTask(id); });
}

void CAutoTaskMgr::RemoveTaskById(uint32_t id) { RemoveTaskFromList(paths_.list_file, id); }
void CAutoTaskMgr::RemoveOnlineTask(uint32_t id) { online_.Remove(id); }
void CAutoTaskMgr::RemoveOfflineTask(uint32_t id) { offline_.Remove(id); }

std::unique_ptr<SOnlineTask> CAutoTaskMgr::FindOnlineTask(uint32_t id) { return online_.FindClone(id); }
std::unique_ptr<SOfflineTask> CAutoTaskMgr::FindOfflineTask(uint32_t id) { return offline_.FindClone(id); }
void CAutoTaskMgr::GetOfflineTasks(std::map<uint32_t, std::unique_ptr<SOfflineTask>>& tasks) {
  offline_.CopyAll(tasks);
}
int CAutoTaskMgr::GetOnlineTaskCount() { return online_.GetCount(); }
int CAutoTaskMgr::GetOfflineTaskCount() { return offline_.GetCount(); }
int CAutoTaskMgr::GetDoingTaskCount() { return online_.GetDoingCount(); }
uint32_t CAutoTaskMgr::FindOnlineTaskByKey(uint32_t key) { return online_.FindIdByKey(key); }
uint32_t CAutoTaskMgr::FindOfflineTaskByKey(uint32_t /*key*/) { return 0; }
int CAutoTaskMgr::GetOnlineTaskState(uint32_t key) { return online_.GetKeyActivity(key); }
bool CAutoTaskMgr::IsExistOnTask(uint32_t id) { return online_.Contains(id); }
bool CAutoTaskMgr::IsExistOffTask(uint32_t id) { return offline_.Contains(id); }
bool CAutoTaskMgr::HasPackageKey(uint32_t key) { return key != 0 && online_.HasKey(key); }
