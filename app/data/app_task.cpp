#include "app/data/app_task.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/adb/adbcmd_tool.h"
#include "app/config/config_mgr.h"
#include "app/data/sms_utility.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"
#include "foundation/base/file_util.h"
#include "foundation/base/log.h"
#include "platform/private_folder.h"
#include "platform/text_case.h"

namespace {

// A path or package as it is compared: letter case aside (ASCII), as the
// app manager finds packages.
std::string Folded(const std::u16string& text) { return platform::FoldCase(WStringToAnsi(text)); }

// Installs and installs again are one kind to IsQueued.
int32_t KindClass(int32_t kind) { return kind == kAppTaskInstallAgain ? kAppTaskInstall : kind; }

// The slot of a key and a kind (installs as one) in the counts of waiting jobs.
uint64_t KindSlot(uint32_t key, int32_t kind) {
  return static_cast<uint64_t>(key) << 32 | static_cast<uint32_t>(KindClass(kind));
}

}  // namespace

std::u16string TemporaryApkName(const std::u16string& temp_dir, const std::u16string& apk_path) {
  if (temp_dir.empty()) return std::u16string();
  char name[32];
  std::snprintf(name, sizeof name, "/%lu.apk", static_cast<unsigned long>(Utf16LeCrc32(apk_path)));
  return temp_dir + AnsiToWString(name);
}

// CAppTask -------------------------------------------------------------------------

CAppTask::CAppTask(IAppTaskOwner* manager, int32_t kind, const std::u16string& path, uint32_t key,
                   int32_t previous_result, const std::u16string& package)
    : kind_(kind), manager_(manager), path_(path), previous_result_(previous_result), key_(key), package_(package) {}

void CAppTask::Run() {
  switch (kind_) {
    case kAppTaskInstall:
    case kAppTaskInstallAgain:
      result_ = Install();
      break;
    case kAppTaskRemove:
      result_ = CAdbCmdTool::Instance()->RemovePackage(path_.c_str()) ? 1 : 0;
      break;
    case kAppTaskIcon:
      if (manager_ != nullptr) manager_->FetchIcon(path_);
      break;
    default:
      break;
  }
  if (manager_ != nullptr) manager_->OnTaskDone(this);
}

int32_t CAppTask::Install() {
  if (manager_ != nullptr) manager_->NotifyInstallListener(path_, kInstallStarted);
  PD_LOG_TRACE("install file_path:%s", WStringToAnsi(path_).c_str());
  // The apk reaches adb as a copy in the user's private temporary folder;
  // without one there is nowhere safe to put it, so nothing is installed.
  // Made again (and checked) here, as a cleaner may have removed it since.
  const std::u16string temp_dir = CConfigMgr::Instance()->GetTempDir();
  std::string refusal = "none";
  if (temp_dir.empty() || !platform::EnsurePrivateFolder(WStringToAnsi(temp_dir), &refusal)) {
    PD_LOG_ERROR("install: no temporary folder for the copy of %s (%s)", WStringToAnsi(path_).c_str(),
                 refusal.c_str());
    return kInstallBadPath;
  }
  const std::u16string copy = TemporaryApkName(temp_dir, path_);
  const std::string copy_path = WStringToAnsi(copy);
  // The copy keeps the disk's floor of free space (ENOSPC when it would not).
  if (!CopyFileReplacing(path_, copy, platform::NewFileMode::kPrivate)) {
    const int error = errno;
    PD_LOG_ERROR("install: the apk could not be copied: %s (%s)", WStringToAnsi(path_).c_str(),
                 error == ENOSPC ? "no room above the disk's floor of free space" : std::strerror(error));
    return kInstallBadPath;
  }
  CAdbCmdTool* adb = CAdbCmdTool::Instance();
  const int32_t result = previous_result_ != 0
                             ? adb->RetryInstall(copy.c_str(), previous_result_, false, package_.c_str())
                             : adb->InstallApk(copy.c_str(), true, false);
  ::unlink(copy_path.c_str());
  return result;
}

// CUnInstallTaskMgr ------------------------------------------------------------------

CUnInstallTaskMgr::~CUnInstallTaskMgr() {
  // A running install or removal would hold the phone's going away until
  // adb ends or times out: its adb child (only that process) is ended, and
  // the jobs after it start none. Harmless when no job runs.
  KillAdbProcesses(child_control_);
  Stop(false);
  DropWaitingTasks();
}

uint32_t CUnInstallTaskMgr::Run() {
  adb::ChildControlScope scope(&child_control_);
  return CSingleTaskMgr::Run();
}

size_t CUnInstallTaskMgr::NamedHash::operator()(const Named& named) const {
  return std::hash<std::string>()(named.folded) ^ (static_cast<size_t>(named.number) * 0x9E3779B97F4A7C15ull);
}

void CUnInstallTaskMgr::OnTaskWaiting(std::list<CBaseTask*>::iterator at) {
  const auto* task = static_cast<const CAppTask*>(*at);
  const uint64_t order = ++arrivals_;
  std::string folded = Folded(task->GetPath());
  by_key_[task->GetKey()].emplace(order, task->GetKind());
  ++kind_counts_[KindSlot(task->GetKey(), task->GetKind())];
  by_path_[Named{static_cast<uint32_t>(task->GetKind()), folded}].emplace(order, task);
  if (task->GetKind() == kAppTaskRemove) ++removals_[Named{task->GetKey(), folded}];
  waiting_.emplace(task, Waiting{order, at, std::move(folded)});
}

void CUnInstallTaskMgr::OnTaskLeft(CBaseTask* task) { Unindex(static_cast<const CAppTask*>(task)); }

void CUnInstallTaskMgr::Unindex(const CAppTask* task) {
  const auto job = waiting_.find(task);
  if (job == waiting_.end()) return;
  const Waiting& place = job->second;
  const auto key = by_key_.find(task->GetKey());
  key->second.erase(place.order);
  if (key->second.empty()) by_key_.erase(key);
  const auto count = kind_counts_.find(KindSlot(task->GetKey(), task->GetKind()));
  if (--count->second == 0) kind_counts_.erase(count);
  const auto path = by_path_.find(Named{static_cast<uint32_t>(task->GetKind()), place.folded});
  path->second.erase(place.order);
  if (path->second.empty()) by_path_.erase(path);
  if (task->GetKind() == kAppTaskRemove) {
    const auto removal = removals_.find(Named{task->GetKey(), place.folded});
    if (--removal->second == 0) removals_.erase(removal);
  }
  waiting_.erase(job);
}

int32_t CUnInstallTaskMgr::GetTaskState(uint32_t key) {
  base::CSingleLock hold(&QueueLock());
  const auto jobs = by_key_.find(key);
  return jobs == by_key_.end() ? kAppTaskNone : jobs->second.begin()->second;
}

bool CUnInstallTaskMgr::IsQueued(uint32_t key, int32_t kind) {
  if (key == 0) return false;
  base::CSingleLock hold(&QueueLock());
  const auto* running = static_cast<const CAppTask*>(HandedTask());
  if (running != nullptr && running->GetKey() == key && KindClass(running->GetKind()) == KindClass(kind)) return true;
  return kind_counts_.count(KindSlot(key, kind)) != 0;
}

bool CUnInstallTaskMgr::IsRemovalQueued(uint32_t key, const std::u16string& package) {
  const std::string folded = Folded(package);
  base::CSingleLock hold(&QueueLock());
  const auto* running = static_cast<const CAppTask*>(HandedTask());
  if (running != nullptr && running->GetKey() == key && running->GetKind() == kAppTaskRemove &&
      Folded(running->GetPath()) == folded)
    return true;
  return removals_.count(Named{key, folded}) != 0;
}

void CUnInstallTaskMgr::CancelTask(int32_t kind, const std::u16string& path) {
  PD_LOG_INFO("CSingleTaskMgr::CancleAppTask path:%s", WStringToAnsi(path).c_str());
  const std::string folded = Folded(path);
  base::CSingleLock hold(&QueueLock());
  const auto jobs = by_path_.find(Named{static_cast<uint32_t>(kind), folded});
  if (jobs == by_path_.end()) return;
  const CAppTask* task = jobs->second.begin()->second;
  WaitingTasks().erase(waiting_.at(task).at);
  Unindex(task);
  delete task;
  PD_LOG_INFO("APPTASK::Cancle success! path:%s", WStringToAnsi(path).c_str());
}
