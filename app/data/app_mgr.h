// CAppMgr: the apps of the connected phone as the agent reports them
// ("package_count", "package_list", "package_info", "package_icon"), their
// icons in the per-phone icon cache, installs and removals through adb on a
// queued worker, the ignored updates (app_ignore.ini) and the hand-over of
// updates to the download task manager (app_task_seams.h).
//
// Pages read copies (FindAppByKey, FindAppByPackage), and the list a
// record at a time: its keys in order (GetAppKeys), then the record of each
// row as the row is built (FindApp). The records themselves never leave the
// manager (data_mgr.h, rule b); workers and tests may copy the whole list
// (GetAppList).
//
// Records are found by key and by package name through an index (AppIndex),
// so a lookup costs the same whatever the number of apps. A list reply is
// taken in off the data lock (records, index, cached icons) and swapped in
// under it. It keeps at most kListLimits.records apps (and "package_info"
// adds none to a list that holds as many); the rest stay on the phone
// untouched (logged): what a reply makes the manager keep is bounded
// whatever its elements.
//
// Messages (PostPhoneMessage): 1237 app count (count reply) or 0 (after a
// list load or change), 1240 an app came or went, 1242 list known (after a
// list load: its 1251 with 0, then 1242, then 1253), 1243 icon ready
// (key): an icon fetched from the phone, or the cached icon of an app that
// came alone ("package_info"); a list load sets the cached icons of its
// apps before it publishes the list and posts no 1243 for them, its 1242
// stands for them all, 1244 removal done (key or 0, result), 1245 install
// done (key, result), 1246 update handed over (key), 1247 record refreshed
// (key), 1250 app added (key), 1251 busy (1/0), 1253 updatable count.
//
// The icon cache holds only what the phone lists: after every list load a
// pass on the icon worker (which alone writes the cache, so no icon is
// being written meanwhile) removes the icon files of packages and versions
// no app of the list has, and keeps the rest within the cache's cap (the
// icons of the oldest writes out first). A folder is one phone's (its
// serial names it); phones whose serials give one folder name (an empty
// serial, or serials that differ only where a folder name cannot) share it,
// and each one's list load prunes the other's icons, fetched again when
// that phone is back.
//
// A list is read off the data lock and swapped in; the apps added,
// refreshed ("package_info") or removed since it was asked are taken into
// it first (list_journal.h), so none of those changes is undone.
//
// Threading: replies on socket threads (list, count), on the icon worker
// (icon) and on the install worker (info); job completions on the install
// worker. `records_`, `index_`, the journal and the two counts are guarded
// by the data lock; the install listener by `listener_lock_` (set from the window
// thread, called from the install worker).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/socket_thread.h"
#include "app/data/app_index.h"
#include "app/data/app_record.h"
#include "app/data/app_task.h"
#include "app/data/data_mgr.h"
#include "app/data/list_journal.h"
#include "foundation/base/win_thread.h"

constexpr char16_t kAgentPackageName[] = u"com.zelvik.assist";

// The most one phone's icon cache holds (an icon is at most 1 MiB; most are
// some kilobytes); a pass over it leaves at most three quarters of it.
constexpr uint64_t kIconCacheCapBytes = uint64_t{64} << 20;

class CAppMgr;

// The update pass: started after every complete list load unless running;
// it makes no update query (none exists here) and ends at once. The list
// load itself then tells the pages that the list and its update
// information are known (1242, then 1253).
class CUpgradeThread : public base::WinThread {
 public:
  explicit CUpgradeThread(CAppMgr* manager) : manager_(manager) {}
  ~CUpgradeThread() override { Stop(); }

 protected:
  void Run() override {}

 private:
  CAppMgr* manager_;  // not owned
};

class CAppMgr : public CDataMgr, public IAppTaskOwner {
 public:
  // Far above any real phone's apps.
  static constexpr ListLimits kListLimits{20000, 0};

  CAppMgr();
  ~CAppMgr() override;

  // "package_list" unless busy or the list is loaded (Load) / unless busy (Refresh).
  void LoadAppList();
  void RefreshAppList();
  // "package_count", asynchronous.
  void RequestAppCount();
  // "package_icon" / "package_info" for one package, on the calling thread.
  void RequestPackageIcon(const std::u16string& package, ExchangeControl* control = nullptr);
  void RequestPackageInfo(const std::u16string& package, ExchangeControl* control = nullptr);

  // Copies, taken under the data lock.
  std::vector<AppRecord> GetAppList();
  std::optional<AppRecord> FindAppByKey(uint32_t key);
  // The record of the key the list took in last (an app "package_info"
  // added is appended): the app a 1250 tells of, even where an app listed
  // before shares its key.
  std::optional<AppRecord> FindLastAppByKey(uint32_t key);
  // The keys of the records in the agent's order; the record of a key, none
  // once it is gone (found by its serial: records whose keys collide, or a
  // package the phone lists twice, stay apart).
  std::vector<AppKey> GetAppKeys();
  std::optional<AppRecord> FindApp(const AppKey& key);
  // How many records were handed out as copies so far (tests: a page's
  // fill copies a record a row, as its row is built).
  int64_t RecordsCopied();
  std::optional<AppRecord> FindAppByPackage(const std::u16string& package);
  int32_t GetAppCount();
  int32_t GetUpdatableCount();

  // Queues an install unless a job with that key is queued or running; true.
  // `package`: the package the install's task asked for, the only one a
  // retry after a signature mismatch may remove (CAppTask).
  bool InstallApp(const std::u16string& apk_path, int32_t previous_result, uint32_t key,
                  const std::u16string& package);
  bool CancelTask(const std::u16string& apk_path);
  // The kind of the waiting job with that key (0 install, 2 removal), 5 when none.
  int32_t GetAppTaskState(uint32_t key);

  // What the user does to one app names its very record, as the page read
  // it (GetAppKeys, FindApp): a key alone may name another app, since
  // package names whose CRC-32 collide share it. Each acts on that record
  // and its package name; false when the record is gone. The key still
  // names the app in messages and matches it to its download tasks.
  //
  // Queues the removal of the app's package unless one is queued or running.
  bool UninstallApp(const AppKey& app);
  bool IgnoreUpdate(const AppKey& app);
  bool UnignoreUpdate(const AppKey& app);
  bool UpgradeApp(const AppKey& app);
  // Drops from the ignore list every package that is not among the records.
  void PruneIgnoreList();
  void SetInstallListener(InstallListener* listener);

  // The icon worker's job: "package_icon" for one package.
  void FetchIcon(const std::u16string& package) override { RequestPackageIcon(package, &icon_control_); }
  // The install worker's end of a job (CAppTask::Run).
  void OnTaskDone(CAppTask* task) override;
  // Tells the install listener (if any) about an apk.
  void NotifyInstallListener(const std::u16string& apk_path, int32_t result) override;

  // The icon file of a package: icon cache folder + package + version code
  // + ".png"; empty when the name could leave the folder ('/', '\', NUL,
  // or a name starting with '.').
  static std::u16string IconFileName(const std::u16string& package, const std::u16string& version_code);

  // The most the icon cache may hold (kIconCacheCapBytes unless set); the
  // next pass applies it.
  void SetIconCacheCap(uint64_t bytes) { icon_cache_cap_ = bytes; }

 protected:
  void OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
               const CBufferT<unsigned char>& reply) override;
  void OnFailed(const std::u16string& command, const std::u16string& param) override;

 private:
  // An app as the list's changes name it (by package): its record, or none
  // once removed.
  using AppJournal = ListJournal<std::u16string, std::optional<SAppInfo>>;

  // A synchronous GET with packageName/value = `package`.
  void RequestForPackage(const std::u16string& command, const std::u16string& package, ExchangeControl* control);
  // "package_list", with a ticket of the journal.
  void AskList();
  void OnPackageList(CXmlReader& reader, const std::u16string& param);
  // Under the data lock: the changes since `ticket` into a new list and its
  // index; the apps it added without an icon go into `no_icon`.
  void TakeChangesInto(AppJournal::Ticket ticket, AppIndex::Records& listed, AppIndex& index,
                       std::vector<SAppInfo>& no_icon);
  void OnPackageCount(CXmlReader& reader);
  void OnPackageIcon(CXmlReader& reader, const CBufferT<unsigned char>& reply);
  void OnPackageInfo(CXmlReader& reader);
  // Fills `record` from the current "app" element; false when it is skipped
  // (a system app or the agent itself). For a record in the list the caller
  // holds the data lock (and tells the index when the key changed).
  static bool ParseApp(CXmlReader& reader, SAppInfo* record);
  // Sets the icon path when the file exists (posts 1243), else queues a fetch.
  void LoadIcon(const SAppInfo& record);
  void QueueIconFetch(const std::u16string& package, uint32_t key);
  // After a list load: a pass over the icon cache `folder` on the icon
  // worker (one waits at a time).
  void QueueIconCachePass(const std::u16string& folder);
  // On the icon worker: the pass. An app whose icon it removed has no icon
  // path; one listed only after the pass began has its icon fetched again.
  void PassOverIconCache(const std::u16string& folder);
  // Caller holds the data lock.
  SAppInfo* Find(uint32_t key);
  SAppInfo* Find(const AppKey& app);  // that very record (its serial), if its key is still `app.key`
  SAppInfo* FindByPackage(const std::u16string& package);
  void RecountLocked();           // posts 1237 with 0
  void RecountUpdatableLocked();  // posts 1253

  AppIndex::Records records_;  // in the agent's order
  AppIndex index_;             // records_ by key and by package name
  AppJournal journal_;         // changes while a list is on its way
  int32_t app_count_ = 0;
  int32_t updatable_count_ = 0;
  int64_t copied_ = 0;  // guarded by the data lock
  CUpgradeThread upgrade_thread_;

  // Synchronous commands of the workers; cancelled when the manager goes.
  ExchangeControl icon_control_;
  ExchangeControl install_control_;
  std::unique_ptr<CSingleTaskMgr> icon_worker_;
  std::unique_ptr<CUnInstallTaskMgr> install_worker_;

  std::mutex listener_lock_;
  InstallListener* listener_ = nullptr;  // not owned

  std::atomic<uint64_t> icon_cache_cap_{kIconCacheCapBytes};
  std::atomic<bool> icon_pass_queued_{false};  // a pass waits on the icon worker
};
