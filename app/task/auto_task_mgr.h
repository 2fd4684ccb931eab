// CAutoTaskMgr: turns a request to download an app into a task that the
// download thread downloads through the download engine and, once complete,
// installs on the connected phone, or keeps as a downloaded app (offline
// list and the task list file downlist.dat) until a phone is there.
//
// It owns the online and offline containers, posts every change to the main
// window (PostPhoneMessage: 1248, 1254-1261) and is the market page's
// DownloadListener, the app manager's InstallListener and the task
// windows' IAutoTaskMgr.
//
// Threading: every command may be called on any thread. The only locks are
// the containers' own, the workers' and the start gate's; multi-step
// operations work on copies. downlist.dat is rewritten whole by each
// operation (temporary name and rename).
//
// Workers: the start, the icon fetches (TaskIconJob) and the examination of
// user-chosen apk files (ApkInstallJob) run on the manager's few worker
// threads (kTaskWorkerThreads, a CFairPool), so no request starts a thread
// of its own, however many a page asks for. The user's own jobs (the start,
// the apk files) and what a page asked for (the icon fetches) wait in two
// lines of at most kTaskJobsQueued jobs each, taken in turn, and the fetches
// leave kTaskReservedWorkers threads to the user's jobs: an apk the user
// chooses starts at once, however many fetches of a slow icon host wait, and
// a page can never take its room. A job that finds no room, or no thread
// that can start, fails as that job: the icon is not fetched (the row stays
// without icon) and the apk shows as an install that failed (state 12,
// which the user may retry); a start that cannot be run on a worker runs
// here without the download engine.
//
// Bounds: a download request finds its duplicates and its file names in
// the lists' indexes (task_data.h), so it costs the same whatever they
// hold; past kMaxTasks tasks it is refused, counted, and the main window is
// told (kDownloadsRefused) so that the user sees how many were not added.
//
// Files: a download is saved as "<name>.apk" in the download folder the
// settings name when it starts, "<name>_<task id>.apk" when that name is
// taken by another task's file or by any file already there (task_files.h),
// so no download overwrites another or a user's file. downlist.dat lists
// only downloads (a user's own apk never enters it), and the manager
// deletes only the files it downloaded, in the folder it downloaded them
// into: a task's apk, and the engine's part files of a deleted download or
// of one that failed for want of disk space. A row read back from
// downlist.dat was downloaded in an earlier run, into a folder the manager
// no longer knows: its apk is deleted only from the download folder of now.
//
// The program starts the manager with Start: Init runs on a worker (the
// engine's start asks the driver search service and may wait for its
// time-outs), so no caller ever waits for it. What is asked before Init has
// ended (a download, an apk install, the automatic install of the
// downloaded apps) is kept in order and carried out at its end; then the
// main window learns that the manager has started (kTaskMgrStarted).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/adb/adbcmd_tool.h"
#include "app/data/app_task.h"
#include "app/task/auto_task_view.h"
#include "app/task/download_listener.h"
#include "app/task/download_thread.h"
#include "app/task/start_gate.h"
#include "app/task/task_data.h"
#include "foundation/base/fair_pool.h"

// What the manager needs of the phone side and the tools. The program's
// defaults (ProgramPhoneSide) go to the current CPhone, the FTP tool's plain
// download and the adb tool's apk reading; tests give their own.
struct TaskPhoneSide {
  // A phone to install on is there (the one test for every path).
  std::function<bool()> is_connected;
  // Queues the install of `apk` on the phone with `listener` as the
  // listener; `package` is the package its task asked for (the page's, or
  // the one read from a file the user chose; empty when none is known), the
  // only one a retry after a signature mismatch may remove.
  std::function<bool(const std::u16string& apk, int32_t previous, uint32_t key, const std::u16string& package,
                     InstallListener* listener)>
      install;
  // Cancels the queued install of `apk`.
  std::function<void(const std::u16string& apk)> cancel_install;
  // Fetches the icon `url` into `file`; true on success. Bounded in size
  // and time, and ends soon once `cancel` is set (the manager goes away).
  std::function<bool(const std::u16string& url, const std::u16string& file, const std::atomic<bool>& cancel)>
      fetch_file;
  std::function<bool(const std::u16string& apk, ApkBadgingInfo* info)> read_apk;
  std::function<bool(const std::u16string& apk, const std::u16string& entry, const std::u16string& file)> unzip;
};
TaskPhoneSide ProgramPhoneSide();

// Where the manager keeps its files. Folders end with '/'.
struct TaskPaths {
  // The apk files' folder, asked at every download: the user may choose
  // another in the settings at any time ('/' is added when missing).
  std::function<std::u16string()> download_folder;
  std::u16string icon_folder;      // the downloaded icons
  std::u16string list_file;        // downlist.dat
  std::u16string engine_library;   // libswarmload.so in the program folder
  std::u16string engine_work;      // the engine's work folder
};
TaskPaths ProgramTaskPaths();  // from CConfigMgr

// The manager's worker threads, those kept for the user's own jobs while a
// page's fetches run (a page's icons are fetched four at a time), and the
// jobs that may wait in each line.
constexpr size_t kTaskWorkerThreads = 5;
constexpr size_t kTaskReservedWorkers = 1;
constexpr size_t kTaskJobsQueued = 1024;
// The tasks the manager holds (online and offline, and downloads kept
// while it starts) past which a download request is refused: far more than
// a user follows, and all a page can make the program hold. An apk the user
// chooses is never refused for it.
constexpr size_t kMaxTasks = 2000;

class CAutoTaskMgr : public IAutoTaskMgr, public DownloadListener, public InstallListener {
 public:
  // The program's instance (made with the program's paths and phone side).
  static CAutoTaskMgr* Instance();
  static CAutoTaskMgr* Get();  // or null
  static void Release();

  // `tick_ms`: the download thread's poll period (0: ticks only by hand);
  // `start_thread`: how the workers' threads start (tests give one that fails).
  CAutoTaskMgr(TaskPaths paths, TaskPhoneSide phone, uint32_t tick_ms = 1000,
               CFairPool::ThreadStarter start_thread = nullptr);
  ~CAutoTaskMgr() override;
  CAutoTaskMgr(const CAutoTaskMgr&) = delete;
  CAutoTaskMgr& operator=(const CAutoTaskMgr&) = delete;

  // Binds the progress callback, loads and starts the engine (failures are
  // logged and change nothing else), reads downlist.dat; then carries out
  // the requests kept meanwhile and posts kTaskMgrStarted. `load_engine`
  // false: the process-wide client is already bound (tests).
  void Init(bool load_engine = true);
  // Init on a worker of the manager; returns at once.
  void Start();
  // Init has ended (requests are carried out at once).
  bool IsStarted() { return started_.IsOpen(); }

  bool OnDownloadRequest(const std::u16string& url, const std::u16string& app_name, const std::u16string& icon_url,
                         const std::u16string& package_name) override;
  // Null texts are "not given"; false when refused (a duplicate, or past
  // kMaxTasks: then counted for TakeRefusedDownloads).
  bool StartDownload(const char16_t* url, const char16_t* app_name, const char16_t* icon_url,
                     const char16_t* icon_path, const char16_t* package_name);

  void OnInstallResult(const std::u16string& apk_path, int32_t result) override;

  std::unique_ptr<SOnlineTask> FindOnlineTask(uint32_t id) override;
  std::unique_ptr<SOfflineTask> FindOfflineTask(uint32_t id) override;
  void GetOfflineTasks(std::map<uint32_t, std::unique_ptr<SOfflineTask>>& tasks) override;
  int GetOnlineTaskCount() override;
  int GetOfflineTaskCount() override;
  int GetDoingTaskCount() override;
  void PauseTask(uint32_t id) override;
  void ContinueTask(uint32_t id) override;
  void RetryTask(uint32_t id) override;
  void DeleteOnlineTask(uint32_t id) override;
  void DeleteOfflineTask(uint32_t id) override;
  void InstallOfflineTask(uint32_t id) override;

  uint32_t FindOnlineTaskByKey(uint32_t key);
  // Offline records carry no package key (downlist.dat has none): 0.
  uint32_t FindOfflineTaskByKey(uint32_t key);
  int GetOnlineTaskState(uint32_t key);
  bool IsExistOnTask(uint32_t id);
  bool IsExistOffTask(uint32_t id);
  bool HasPackageKey(uint32_t key);

  void AutoInstallOfflineApp();
  bool InstallApkFile(const std::u16string& apk_path);
  void CancelWaitingInstalls();

  // The download thread's report of one package.
  void OnDownloadProgress(uint32_t id, int32_t status, uint64_t total, uint64_t downloaded, int32_t speed);

  CDownloadThread& DownloadThread() { return thread_; }
  // Waits until the jobs queued on the workers so far have run (tests).
  void WaitForWorkers();
  // The workers' threads started so far (at most kTaskWorkerThreads).
  size_t WorkerThreadCount() { return workers_.ThreadCount(); }
  // Icon fetches waiting for a worker, and running (tests).
  size_t IconFetchesWaiting() { return workers_.Waiting(kPageLine); }
  size_t IconFetchesRunning() { return workers_.Running(kPageLine); }
  // The icon fetches that may run at once, as the workers' sharing rule
  // lets one line run: the workers less those kept for the user.
  static size_t IconFetchesAtOnce();
  // The download requests refused for want of room since the last call
  // (the count goes back to 0, and the next refusal posts kDownloadsRefused).
  size_t TakeRefusedDownloads() { return refused_downloads_.exchange(0); }
  // The task records visited by walks of the lists so far (tests).
  int64_t RecordsWalked() { return online_.RecordsWalked() + offline_.RecordsWalked(); }

 private:
  void AddOnlineTask(std::unique_ptr<SOnlineTask> task);
  void SetTaskState(uint32_t id, int32_t state, int32_t detail);
  void UpdateProgress(uint32_t id, int32_t status, const TaskProgress& progress);
  void OnDownloaded(uint32_t id, const std::u16string& url, const std::u16string& file);
  void MoveToOffline(uint32_t id, const std::u16string& file);
  bool InstallTask(uint32_t id, const std::u16string& file);
  void DeleteOnlineTaskRecord(const SOnlineTask* task);
  // The records handed to the icon and apk workers (the manager is `this`).
  struct TaskIconJob {
    std::u16string icon_file;
    std::u16string icon_url;
    uint32_t task_id = 0;
  };
  struct ApkInstallJob {
    std::u16string apk_path;
  };
  void DownloadTaskIcon(const TaskIconJob& job);
  void PrepareApkInstall(const ApkInstallJob& job);
  // An apk no worker could take: an online task that failed to install.
  void RefuseApkInstall(const std::u16string& apk_path);
  // downlist.dat: `task` as its last element; the elements named `name`
  // (but those of tasks the manager still holds); the element of task `id`.
  void SaveTask(const SOfflineTask& task);
  void RemoveTaskByName(const std::u16string& name);
  void RemoveTaskById(uint32_t id);
  void RemoveOnlineTask(uint32_t id);
  void RemoveOfflineTask(uint32_t id);
  void OnDownloadFailed(uint32_t id);

  // A download of this run: the folder it went into, its apk there and the
  // name the apk was named for.
  struct OwnDownload {
    std::u16string folder;
    std::u16string apk;
    std::u16string name;
  };
  // The download folder of now, ending with '/' (empty when none is set).
  std::u16string DownloadFolder() const;
  // Chooses the apk of task `id` named `name` in `folder` and keeps it as
  // the task's own download.
  OwnDownload ReserveApk(const std::u16string& folder, const std::u16string& name, uint32_t id);
  // The icon file of task `id` named `name`.
  std::u16string IconFileOf(const std::u16string& name, uint32_t id);
  bool FindOwnDownload(uint32_t id, OwnDownload* own);
  void ForgetOwnDownload(uint32_t id);
  // Whether a download request may add a task (fewer than kMaxTasks held).
  bool HasRoomForDownload();
  // Counts a download refused for want of room; the first since the main
  // window took the count tells it.
  void RefuseDownload(const char16_t* app_name);

  TaskPaths paths_;
  TaskPhoneSide phone_;
  COnlineTaskData online_;
  COfflineTaskData offline_;
  CDownloadThread thread_;
  bool engine_loaded_ = false;
  std::atomic<bool> closing_{false};  // set first by the destructor: icon fetches end
  CStartGate started_;  // opened at the end of Init
  // The workers' lines: the user's own jobs (the start, ApkInstallJob) and
  // what a page asked for (TaskIconJob).
  static constexpr CFairPool::Line kUserLine = 1;
  static constexpr CFairPool::Line kPageLine = 2;
  CFairPool workers_;  // stopped first by the destructor
  // Guards downloads_ and download_files_. Held over a name's choice (the
  // containers' locks are taken inside it, one at a time, and an lstat),
  // never while calling out.
  std::mutex downloads_lock_;
  std::map<uint32_t, OwnDownload> downloads_;
  TaskFileIndex download_files_;  // the apks of downloads_
  std::atomic<size_t> downloads_kept_{0};     // downloads kept in the start gate
  std::atomic<size_t> refused_downloads_{0};  // since the main window last took the count
};
