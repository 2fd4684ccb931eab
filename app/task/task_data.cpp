#include "app/task/task_data.h"

#include "foundation/base/log.h"

bool SameTextIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// TaskFileIndex ---------------------------------------------------------------------

void TaskFileIndex::Add(const std::u16string& file, uint32_t id) {
  if (!file.empty()) ++names_[file][id];
}

void TaskFileIndex::Remove(const std::u16string& file, uint32_t id) {
  auto named = names_.find(file);
  if (named == names_.end()) return;
  auto by = named->second.find(id);
  if (by == named->second.end()) return;
  if (--by->second == 0) named->second.erase(by);
  if (named->second.empty()) names_.erase(named);
}

bool TaskFileIndex::NamedByOther(const std::u16string& file, uint32_t id) const {
  auto named = names_.find(file);
  if (named == names_.end()) return false;
  const std::map<uint32_t, int>& by = named->second;
  return by.size() > 1 || by.begin()->first != id;
}

// COnlineTaskData -------------------------------------------------------------------

void COnlineTaskData::Indexed(const SOnlineTask& task) {
  keys_[task.package_key].insert(task.task_id);
  if (IsTaskDoing(&task)) ++doing_;
}

void COnlineTaskData::Unindexed(const SOnlineTask& task) {
  auto at = keys_.find(task.package_key);
  if (at != keys_.end()) {
    at->second.erase(task.task_id);
    if (at->second.empty()) keys_.erase(at);
  }
  if (IsTaskDoing(&task)) --doing_;
}

template <typename Change>
void COnlineTaskData::ChangeTask(uint32_t id, Change change) {
  SOnlineTask* task = FindRecord(id);
  if (task == nullptr) return;
  const bool was_doing = IsTaskDoing(task);
  change(*task);
  doing_ += (IsTaskDoing(task) ? 1 : 0) - (was_doing ? 1 : 0);
}

uint32_t COnlineTaskData::FindIdByKey(uint32_t key) {
  base::CSingleLock hold(&lock_);
  auto at = keys_.find(key);
  return at == keys_.end() ? 0 : *at->second.begin();
}

int COnlineTaskData::GetKeyActivity(uint32_t key) {
  base::CSingleLock hold(&lock_);
  auto at = keys_.find(key);
  if (at == keys_.end()) return -1;
  return IsTaskDoing(FindRecord(*at->second.begin())) ? 1 : 0;
}

int COnlineTaskData::GetDoingCount() {
  base::CSingleLock hold(&lock_);
  PD_LOG_INFO("GetDoingTaskCount count:%d", doing_);
  return doing_;
}

void COnlineTaskData::SetStateAndPath(uint32_t id, int32_t state, const std::u16string& path) {
  base::CSingleLock hold(&lock_);
  ChangeTask(id, [&](SOnlineTask& task) {
    task.state = state;
    SetFile(task, &STaskData::file_path, path);
  });
}

void COnlineTaskData::SetProgress(uint32_t id, int32_t state, const TaskProgress& progress) {
  base::CSingleLock hold(&lock_);
  ChangeTask(id, [&](SOnlineTask& task) {
    task.state = state;
    task.progress = progress;
  });
}

void COnlineTaskData::SetState(uint32_t id, int32_t state, int32_t detail) {
  base::CSingleLock hold(&lock_);
  ChangeTask(id, [&](SOnlineTask& task) {
    task.state = state;
    task.state_detail = detail;
  });
}

void COnlineTaskData::SetIconPath(uint32_t id, const std::u16string& icon) {
  base::CSingleLock hold(&lock_);
  ChangeTask(id, [&](SOnlineTask& task) { SetFile(task, &STaskData::icon_path, icon); });
}
