#include "app/data/app_mgr.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "app/adb/adbcmd_tool.h"
#include "app/agent/cmd_package.h"
#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/data/app_task_seams.h"
#include "app/data/phone_transfer.h"
#include "app/data/record_key.h"
#include "app/web/stat_report.h"
#include "foundation/base/cache_folder.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"
#include "foundation/base/disk_room.h"
#include "foundation/base/file_util.h"
#include "foundation/base/ini_engine.h"
#include "foundation/base/log.h"
#include "platform/text_case.h"
#include "foundation/xml/xml_document.h"
#include "foundation/xml/xml_reader.h"

namespace {

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  return platform::EqualNoCase(WStringToAnsi(a), WStringToAnsi(b));
}

int64_t ParseInt64(const std::u16string& text) {
  return std::strtoll(WStringToAnsi(text).c_str(), nullptr, 10);
}

std::string Narrow(const std::u16string& text) { return WStringToAnsi(text); }

// An icon is a picture as small as a thumbnail: the same cap.
constexpr uint64_t kIconMaxBytes = kThumbnailMaxBytes;

// The name of a package's icon file in the icon cache; empty when it could
// leave the folder ('/', '\', NUL, or a name starting with '.').
std::u16string IconName(const std::u16string& package, const std::u16string& version_code) {
  const std::u16string name = package + version_code + u".png";
  if (package.empty() || name[0] == u'.' || name.find_first_of(u"/\\", 0) != std::u16string::npos ||
      name.find(u'\0') != std::u16string::npos) {
    return std::u16string();
  }
  return name;
}

// A name the icon cache gives its files (IconName, on disk).
bool IsIconFileName(const std::string& name) {
  return name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".png") == 0 &&
         name.find('\\') == std::string::npos;
}

// Writes an icon the agent sent into the icon cache, through a temporary
// name: refused when it is longer than kIconMaxBytes or would leave less
// than the floor of free space on the cache's disk. Says why it wrote
// nothing; a failed write leaves no file.
bool WriteIconFile(const std::string& path, const char* bytes, size_t size) {
  if (size > kIconMaxBytes) {
    PD_LOG_ERROR("icon refused: %zu bytes, over the cap of %llu: %s", size,
                 static_cast<unsigned long long>(kIconMaxBytes), path.c_str());
    return false;
  }
  const std::optional<uint64_t> room = base::RoomOfFolder(path.substr(0, path.rfind('/') + 1), base::FloorOverride());
  if (room && size > *room) {
    PD_LOG_ERROR("icon refused: %zu bytes would take the disk's floor of free space: %s", size, path.c_str());
    return false;
  }
  if (!base::ini::WriteTextFileAtomically(path, std::string(bytes, size))) {
    PD_LOG_ERROR("icon file not written: %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

CAppMgr::CAppMgr()
    : CDataMgr(msg::kAppBusy, kListLimits),
      upgrade_thread_(this),
      icon_worker_(new CSingleTaskMgr()),
      install_worker_(new CUnInstallTaskMgr()) {
  icon_worker_->Start();
  install_worker_->Start();
}

CAppMgr::~CAppMgr() {
  // The workers' jobs use this manager and its records: cut their agent
  // commands short, end the adb child of a running install or removal, and
  // stop them first. A reply may queue a job and a job may send a command:
  // the commands are stopped before the workers and after them.
  icon_control_.Cancel();
  install_control_.Cancel();
  StopCommands();
  install_worker_.reset();
  icon_worker_.reset();
  upgrade_thread_.Stop();
  StopCommands();
  base::CSingleLock hold(&DataLock());
  index_.Clear();
  records_.clear();
}

// --- requests -----------------------------------------------------------------

void CAppMgr::LoadAppList() {
  {
    base::CSingleLock hold(&DataLock());
    if (!records_.empty()) return;
  }
  if (!BeginLoad()) return;
  AskList();
}

void CAppMgr::RefreshAppList() {
  if (!BeginLoad()) return;
  AskList();
}

void CAppMgr::AskList() { AskJournaledList(journal_, u"package_list"); }

void CAppMgr::RequestAppCount() { SendGet(u"package_count"); }

void CAppMgr::RequestPackageIcon(const std::u16string& package, ExchangeControl* control) {
  RequestForPackage(u"package_icon", package, control);
}

void CAppMgr::RequestPackageInfo(const std::u16string& package, ExchangeControl* control) {
  RequestForPackage(u"package_info", package, control);
}

void CAppMgr::RequestForPackage(const std::u16string& command, const std::u16string& package,
                                ExchangeControl* control) {
  CXmlDocument request;
  BuildRequestXml(request, command, u"GET");
  request.AddChildElement(u"packageName");
  request.SetChildAttribute(u"value", package);
  SendRequest(command, request, package, true, control);
}

// --- copies for the pages -------------------------------------------------------

std::vector<AppRecord> CAppMgr::GetAppList() {
  base::CSingleLock hold(&DataLock());
  std::vector<AppRecord> copy;
  copy.reserve(records_.size());
  for (const auto& record : records_) copy.push_back(*record);
  copied_ += static_cast<int64_t>(copy.size());
  return copy;
}

std::optional<AppRecord> CAppMgr::FindAppByKey(uint32_t key) {
  base::CSingleLock hold(&DataLock());
  const SAppInfo* record = Find(key);
  if (record == nullptr) return std::nullopt;
  ++copied_;
  return *record;
}

std::optional<AppRecord> CAppMgr::FindLastAppByKey(uint32_t key) {
  base::CSingleLock hold(&DataLock());
  const std::optional<AppIndex::Position> at = index_.FindLast(records_, key);
  if (!at) return std::nullopt;
  ++copied_;
  return ***at;
}

std::vector<AppKey> CAppMgr::GetAppKeys() {
  base::CSingleLock hold(&DataLock());
  std::vector<AppKey> keys;
  keys.reserve(records_.size());
  for (const auto& record : records_) keys.push_back(AppKey{record->key, record->serial});
  return keys;
}

std::optional<AppRecord> CAppMgr::FindApp(const AppKey& key) {
  base::CSingleLock hold(&DataLock());
  const SAppInfo* record = Find(key);
  if (record == nullptr) return std::nullopt;
  ++copied_;
  return *record;
}

int64_t CAppMgr::RecordsCopied() {
  base::CSingleLock hold(&DataLock());
  return copied_;
}

std::optional<AppRecord> CAppMgr::FindAppByPackage(const std::u16string& package) {
  base::CSingleLock hold(&DataLock());
  const SAppInfo* record = FindByPackage(package);
  if (record == nullptr) return std::nullopt;
  ++copied_;
  return *record;
}

int32_t CAppMgr::GetAppCount() {
  base::CSingleLock hold(&DataLock());
  return app_count_;
}

int32_t CAppMgr::GetUpdatableCount() {
  base::CSingleLock hold(&DataLock());
  return updatable_count_;
}

SAppInfo* CAppMgr::Find(uint32_t key) {
  std::optional<AppIndex::Position> at = index_.Find(key);
  return at ? (*at)->get() : nullptr;
}

SAppInfo* CAppMgr::Find(const AppKey& app) {
  std::optional<AppIndex::Position> at = index_.FindSerial(app.serial);
  return at && (**at)->key == app.key ? (*at)->get() : nullptr;
}

SAppInfo* CAppMgr::FindByPackage(const std::u16string& package) {
  std::optional<AppIndex::Position> at = index_.FindByPackage(package);
  return at ? (*at)->get() : nullptr;
}

// --- jobs -------------------------------------------------------------------------

bool CAppMgr::InstallApp(const std::u16string& apk_path, int32_t previous_result, uint32_t key,
                         const std::u16string& package) {
  if (install_worker_->IsQueued(key, kAppTaskInstall)) return true;
  install_worker_->AddAppTask(new CAppTask(this, kAppTaskInstall, apk_path, key, previous_result, package));
  return true;
}

bool CAppMgr::UninstallApp(const AppKey& app) {
  std::u16string package;
  {
    base::CSingleLock hold(&DataLock());
    const SAppInfo* record = Find(app);
    if (record == nullptr) return false;
    package = record->package_name;
  }
  // Another package of the same key is another app: its removal, queued
  // or running, is not this one's.
  if (install_worker_->IsRemovalQueued(app.key, package)) return true;
  install_worker_->AddAppTask(new CAppTask(this, kAppTaskRemove, package, app.key));
  const uint32_t task = FindOnlineTaskByKey(app.key);
  if (task != 0) DeleteOnlineTask(task);
  return true;
}

bool CAppMgr::CancelTask(const std::u16string& apk_path) {
  install_worker_->CancelTask(kAppTaskInstall, apk_path);
  return true;
}

int32_t CAppMgr::GetAppTaskState(uint32_t key) { return install_worker_->GetTaskState(key); }

void CAppMgr::SetInstallListener(InstallListener* listener) {
  std::lock_guard<std::mutex> hold(listener_lock_);
  listener_ = listener;
}

void CAppMgr::NotifyInstallListener(const std::u16string& apk_path, int32_t result) {
  std::lock_guard<std::mutex> hold(listener_lock_);
  if (listener_ != nullptr) listener_->OnInstallResult(apk_path, result);
}

void CAppMgr::OnTaskDone(CAppTask* task) {
  const int32_t result = task->GetResult();
  switch (task->GetKind()) {
    case kAppTaskInstall:
    case kAppTaskInstallAgain: {
      // The result is told to the app the task was for, found by the
      // task's own package: an apk that names another package (a crafted
      // one, or a market's mistake) never marks that app. A task without a
      // package of its own has only the apk's. What the phone now holds is
      // the apk's package: that is the one asked about after an install.
      const std::u16string installed = CAdbCmdTool::Instance()->GetApkPackageName(task->GetPath().c_str());
      NotifyInstallListener(task->GetPath(), result);
      const std::u16string& own = task->GetPackage().empty() ? installed : task->GetPackage();
      std::optional<AppRecord> record = own.empty() ? std::nullopt : FindAppByPackage(own);
      if (record) {
        ReportApkStat(kStatUpdate, result == 1 ? kStatSuccess : kStatFailed, Narrow(record->app_name).c_str(),
                      Narrow(record->package_name).c_str());
        PostPhoneMessage(msg::kAppInstalled, record->key, result);
      }
      if (result == 1 && !installed.empty()) RequestPackageInfo(installed, &install_control_);
      break;
    }
    case kAppTaskRemove: {
      uint32_t removed = 0;
      if (result != 0) {
        base::CSingleLock hold(&DataLock());
        journal_.Record(task->GetPath(), std::nullopt);
        if (std::optional<AppIndex::Position> at = index_.FindByPackage(task->GetPath())) {
          removed = (**at)->key;
          index_.Erase(records_, *at);
          RecountLocked();
          RecountUpdatableLocked();
          PostPhoneMessage(msg::kPhoneContentChanged, 0, 0);
        }
      }
      PostPhoneMessage(msg::kAppRemoved, removed, result);
      break;
    }
    case kAppTaskIcon:
    default:
      break;
  }
}

// --- ignored updates ----------------------------------------------------------------

bool CAppMgr::IgnoreUpdate(const AppKey& app) {
  std::u16string package;
  {
    base::CSingleLock hold(&DataLock());
    SAppInfo* record = Find(app);
    if (record == nullptr) return false;
    record->has_update = false;
    package = record->package_name;
    RecountUpdatableLocked();
  }
  CConfigMgr::Instance()->AddIgnoreApp(package);
  return true;
}

bool CAppMgr::UnignoreUpdate(const AppKey& app) {
  std::u16string package;
  {
    base::CSingleLock hold(&DataLock());
    SAppInfo* record = Find(app);
    if (record == nullptr) return false;
    // Only an app with somewhere to update from has an update.
    record->has_update = !record->download_url.empty();
    package = record->package_name;
    RecountUpdatableLocked();
  }
  CConfigMgr::Instance()->RemoveIgnoreApp(package);
  return true;
}

bool CAppMgr::UpgradeApp(const AppKey& app) {
  std::optional<AppRecord> record = FindApp(app);
  if (!record) return false;
  // The app's download tasks are those of its key.
  const uint32_t key = app.key;
  const uint32_t online = FindOnlineTaskByKey(key);
  if (online != 0) {
    RetryDownloadTask(online);
    PostPhoneMessage(msg::kAppUpgradeQueued, key, 0);
    return true;
  }
  const uint32_t offline = FindOfflineTaskByKey(key);
  if (offline != 0) {
    InstallOfflineTask(offline);
    PostPhoneMessage(msg::kAppUpgradeQueued, key, 0);
    return true;
  }
  if (record->download_url.empty()) {
    PD_LOG_ERROR("UpgradeApp: no update address for %s", Narrow(record->package_name).c_str());
    return false;
  }
  PostPhoneMessage(msg::kAppUpgradeQueued, key, 0);
  ReportApkStat(kStatDownload, kStatStart, Narrow(record->app_name).c_str(), Narrow(record->package_name).c_str());
  return StartAppDownload(record->download_url, record->app_name, record->icon_path, record->package_name);
}

void CAppMgr::PruneIgnoreList() {
  CConfigMgr* config = CConfigMgr::Instance();
  for (const std::u16string& package : config->GetIgnoredPackages()) {
    bool listed;
    {
      base::CSingleLock hold(&DataLock());
      listed = FindByPackage(package) != nullptr;
    }
    if (!listed) config->RemoveIgnoreApp(package);
  }
}

// --- replies ------------------------------------------------------------------------

void CAppMgr::OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
                      const CBufferT<unsigned char>& reply) {
  if (command == u"package_list") {
    OnPackageList(reader, param);
  } else if (command == u"package_count") {
    OnPackageCount(reader);
  } else if (command == u"package_icon") {
    OnPackageIcon(reader, reply);
  } else if (command == u"package_info") {
    OnPackageInfo(reader);
  }
}

bool CAppMgr::ParseApp(CXmlReader& reader, SAppInfo* record) {
  if (reader.GetAttribute(u"appType") == u"0") return false;
  const std::u16string package = reader.GetAttribute(u"packageName");
  if (SameNoCase(package, kAgentPackageName)) return false;
  record->key = Utf16LeCrc32(package);
  record->has_update = false;
  record->app_name = reader.GetAttribute(u"appName");
  record->size_text = FormatFileSize(ParseInt64(reader.GetAttribute(u"appSize")));
  record->package_name = package;
  record->version_code = reader.GetAttribute(u"versionCode");
  record->version_name = reader.GetAttribute(u"versionName");
  record->app_type = reader.GetAttribute(u"appType");
  record->store = reader.GetAttribute(u"packageStore");
  record->incomplete = false;
  return true;
}

void CAppMgr::OnFailed(const std::u16string& command, const std::u16string& param) {
  if (command != u"package_list") return;
  DropListTicket(journal_, param);
}

void CAppMgr::OnPackageList(CXmlReader& reader, const std::u16string& param) {
  const AppJournal::Ticket ticket = AdoptListTicket(journal_, param);
  const size_t limit = CurrentListLimits().records;
  // The new list is made off the data lock, its records with their icons
  // from the cache already (so its pages show them with no message per
  // app); the lock is taken only to swap it in.
  AppIndex::Records listed;
  AppIndex index;
  std::vector<std::pair<std::u16string, uint32_t>> fetches;  // icons not in the cache: package, key
  size_t kept = 0;
  size_t left_out = 0;
  while (reader.FindElement(u"app")) {
    if (kept >= limit) {
      ++left_out;
      continue;
    }
    auto record = std::make_unique<SAppInfo>();
    if (!ParseApp(reader, record.get())) continue;
    record->serial = NextRecordSerial();
    ++kept;
    const std::u16string icon = IconFileName(record->package_name, record->version_code);
    if (!icon.empty() && FileExists(icon)) record->icon_path = icon;
    else if (!icon.empty()) fetches.emplace_back(record->package_name, record->key);
    listed.push_back(std::move(record));
    index.Append(std::prev(listed.end()));
  }
  LogLeftOut("package_list", "apps", left_out, limit);
  std::vector<SAppInfo> no_icon;  // apps added meanwhile without an icon yet
  {
    base::CSingleLock hold(&DataLock());
    TakeChangesInto(ticket, listed, index, no_icon);
    records_.swap(listed);
    index_.Swap(index);
    app_count_ = static_cast<int32_t>(records_.size());
    updatable_count_ = 0;
    PostPhoneMessage(msg::kAppCount, 0, 0);
  }
  index.Clear();
  listed.clear();  // the records of the list before, freed off the lock
  if (upgrade_thread_.GetState() == base::WinThread::kIdle) upgrade_thread_.Start();
  PruneIgnoreList();
  // The icons of what the phone no longer lists leave the cache, before
  // the icons it lacks are fetched; both on the icon worker.
  QueueIconCachePass(CConfigMgr::Instance()->GetIconCachePath());
  // The update pass fetches nothing, so the icons missing from the cache
  // are fetched here, on the icon worker.
  for (const auto& [package, key] : fetches) QueueIconFetch(package, key);
  for (const SAppInfo& record : no_icon) LoadIcon(record);
  // No update query exists: the load ends, and the list and its update
  // information are known now (1251 with 0, then 1242 and 1253).
  SetBusy(false);
  PostPhoneMessage(msg::kAppPage218, 0, 0);
  base::CSingleLock hold(&DataLock());
  RecountUpdatableLocked();
}

void CAppMgr::TakeChangesInto(AppJournal::Ticket ticket, AppIndex::Records& listed, AppIndex& index,
                              std::vector<SAppInfo>& no_icon) {
  for (auto& [package, change] : journal_.Close(ticket)) {
    const std::optional<AppIndex::Position> at = index.FindByPackage(package);
    if (!change) {
      if (at) index.Erase(listed, *at);
      continue;
    }
    if (at) {
      // Refreshed meanwhile: its record, as the list names it (serial) and
      // with the icon found for it.
      SAppInfo* record = (*at)->get();
      const uint32_t old_key = record->key;
      const uint32_t serial = record->serial;
      std::u16string icon = std::move(record->icon_path);
      *record = std::move(*change);
      record->serial = serial;
      if (!icon.empty()) record->icon_path = std::move(icon);
      index.Rekeyed(listed, *at, old_key);
      continue;
    }
    if (listed.size() >= list_limits_.records) {
      LogLeftOut("package_info", "apps", 1, list_limits_.records);
      continue;
    }
    auto added = std::make_unique<SAppInfo>(std::move(*change));
    added->serial = NextRecordSerial();
    if (added->icon_path.empty()) no_icon.push_back(*added);
    listed.push_back(std::move(added));
    index.Append(std::prev(listed.end()));
  }
}

void CAppMgr::OnPackageCount(CXmlReader& reader) {
  int32_t count = 0;
  if (reader.FindElement(u"count")) count = static_cast<int32_t>(ParseInt64(reader.GetAttribute(u"value")));
  {
    base::CSingleLock hold(&DataLock());
    app_count_ = count;
  }
  PD_LOG_TRACE("app_count: %d", count);
  PostPhoneMessage(msg::kAppCount, static_cast<uintptr_t>(count), 0);
  LoadAppList();
}

void CAppMgr::OnPackageIcon(CXmlReader& reader, const CBufferT<unsigned char>& reply) {
  if (!reader.FindElement(u"packageName")) return;
  const std::u16string package = reader.GetAttribute(u"value");
  std::u16string icon;
  {
    base::CSingleLock hold(&DataLock());
    const SAppInfo* record = FindByPackage(package);
    if (record == nullptr) return;
    icon = IconFileName(record->package_name, record->version_code);
  }
  if (icon.empty()) return;
  // Written outside the data lock; the record is found again after.
  bool written = true;  // no bytes: the icon path is set all the same
  const size_t text = ReplyText(reply).size();
  if (reply.GetLength() > text + 1) {
    const char* bytes = reinterpret_cast<const char*>(reply.GetData()) + text + 1;
    CConfigMgr::MakeSureDirectory(CConfigMgr::Instance()->GetIconCachePath());
    written = WriteIconFile(Narrow(icon), bytes, reply.GetLength() - text - 1);
  }
  base::CSingleLock hold(&DataLock());
  SAppInfo* record = FindByPackage(package);
  if (record == nullptr || IconFileName(record->package_name, record->version_code) != icon) return;
  if (!written) {
    // No file of ours holds its icon: the app shows none.
    if (record->icon_path == icon) record->icon_path.clear();
    return;
  }
  record->icon_path = icon;
  PostPhoneMessage(msg::kAppIconReady, record->key, 0);
}

void CAppMgr::OnPackageInfo(CXmlReader& reader) {
  if (!reader.FindElement(u"app")) return;
  const std::u16string package = reader.GetAttribute(u"packageName");
  SAppInfo added;
  {
    base::CSingleLock hold(&DataLock());
    if (std::optional<AppIndex::Position> at = index_.FindByPackage(package)) {
      SAppInfo* record = (*at)->get();
      const uint32_t old_key = record->key;
      if (ParseApp(reader, record)) {
        if (journal_.Recording()) journal_.Record(package, *record);
        // The name may differ in case from the one listed, and the key with it.
        index_.Rekeyed(records_, *at, old_key);
        PostPhoneMessage(msg::kAppRefreshed, record->key, 0);
        RecountUpdatableLocked();
      }
      return;
    }
    if (records_.size() >= list_limits_.records) {
      LogLeftOut("package_info", "apps", 1, list_limits_.records);
      return;
    }
    auto fresh = std::make_unique<SAppInfo>();
    if (!ParseApp(reader, fresh.get())) return;
    fresh->serial = NextRecordSerial();
    added = *fresh;
    if (journal_.Recording()) journal_.Record(package, added);
    records_.push_back(std::move(fresh));
    index_.Append(std::prev(records_.end()));
  }
  LoadIcon(added);
  PostPhoneMessage(msg::kAppAdded, added.key, 0);
  {
    base::CSingleLock hold(&DataLock());
    RecountLocked();
  }
  PostPhoneMessage(msg::kPhoneContentChanged, 0, 0);
}

void CAppMgr::LoadIcon(const SAppInfo& record) {
  const std::u16string icon = IconFileName(record.package_name, record.version_code);
  if (icon.empty()) return;
  if (FileExists(icon)) {
    {
      base::CSingleLock hold(&DataLock());
      SAppInfo* live = Find(AppKey{record.key, record.serial});
      if (live == nullptr) return;
      live->icon_path = icon;
    }
    PostPhoneMessage(msg::kAppIconReady, record.key, 0);
    return;
  }
  QueueIconFetch(record.package_name, record.key);
}

void CAppMgr::QueueIconFetch(const std::u16string& package, uint32_t key) {
  icon_worker_->AddTask(new CAppTask(this, kAppTaskIcon, package, key));
}

void CAppMgr::RecountLocked() {
  app_count_ = static_cast<int32_t>(records_.size());
  PostPhoneMessage(msg::kAppCount, 0, 0);
}

void CAppMgr::RecountUpdatableLocked() {
  updatable_count_ = static_cast<int32_t>(
      std::count_if(records_.begin(), records_.end(), [](const auto& r) { return r->has_update; }));
  PostPhoneMessage(msg::kAppUpdatableCount, static_cast<uintptr_t>(updatable_count_), 0);
}

std::u16string CAppMgr::IconFileName(const std::u16string& package, const std::u16string& version_code) {
  const std::u16string name = IconName(package, version_code);
  return name.empty() ? name : CConfigMgr::Instance()->GetIconCachePath() + name;
}

// --- the icon cache ---------------------------------------------------------------

void CAppMgr::QueueIconCachePass(const std::u16string& folder) {
  if (icon_pass_queued_.exchange(true)) return;  // the one waiting sees this list too
  icon_worker_->AddTask(new CCallTask([this, folder] { PassOverIconCache(folder); }));
}

void CAppMgr::PassOverIconCache(const std::u16string& folder) {
  icon_pass_queued_ = false;
  // The icons of the apps listed now, taken when the pass begins: the
  // packages and versions are copied under the data lock, which the pages
  // take for every row they build, and named off it.
  std::vector<std::pair<std::u16string, std::u16string>> apps;
  {
    base::CSingleLock hold(&DataLock());
    apps.reserve(records_.size());
    for (const auto& record : records_) apps.emplace_back(record->package_name, record->version_code);
  }
  std::unordered_set<std::string> listed;
  listed.reserve(apps.size());
  for (const auto& [package, version_code] : apps) {
    const std::u16string name = IconName(package, version_code);
    if (!name.empty()) listed.insert(Narrow(name));
  }
  apps = {};
  base::CachePrunePlan plan;
  plan.classify = [&listed](const std::string& name) {
    if (IsIconFileName(name)) return listed.count(name) != 0 ? base::CacheEntry::kListed : base::CacheEntry::kUnlisted;
    if (base::IsTemporaryName(name, &IsIconFileName)) return base::CacheEntry::kTemporary;
    return base::CacheEntry::kForeign;
  };
  plan.cap_bytes = icon_cache_cap_;
  plan.target_bytes = plan.cap_bytes / 4 * 3;
  const base::CachePruneResult pass = base::PruneCacheFolder(Narrow(folder), plan);
  if (pass.removed.empty()) return;
  PD_LOG_INFO("icon cache %s: %zu files removed (%llu bytes), %zu kept (%llu bytes)", Narrow(folder).c_str(),
              pass.removed.size(), static_cast<unsigned long long>(pass.removed_bytes), pass.kept,
              static_cast<unsigned long long>(pass.kept_bytes));
  // An app whose icon went shows none. One listed after the pass began had
  // its icon taken for unlisted: it is fetched again.
  const std::unordered_set<std::string> removed(pass.removed.begin(), pass.removed.end());
  std::vector<std::pair<std::u16string, uint32_t>> fetches;
  {
    base::CSingleLock hold(&DataLock());
    for (const auto& record : records_) {
      const std::u16string name = IconName(record->package_name, record->version_code);
      if (name.empty() || record->icon_path != folder + name) continue;
      const std::string on_disk = Narrow(name);
      if (removed.count(on_disk) == 0) continue;
      record->icon_path.clear();
      if (listed.count(on_disk) == 0) fetches.emplace_back(record->package_name, record->key);
    }
  }
  for (const auto& [package, key] : fetches) QueueIconFetch(package, key);
}
