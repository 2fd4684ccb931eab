// The two locked task containers: CTaskData<Record> maps a task id to an
// owned record. COnlineTaskData holds SOnlineTask records (its state,
// package-key and progress operations are for the online list only),
// COfflineTaskData holds SOfflineTask records. Readers get copies only.
//
// What a download request asks of a list (is the id there, does another
// task name this file, does a task have this package key, how many tasks
// are doing) is answered by an index or a count kept as records change, so
// a request costs the same whatever the list holds. Only CopyAll and
// FindIdByFilePath walk the records, through ForEachRecord, which counts
// what it visits (RecordsWalked, for tests).
//
// Threading: every operation takes the container's own re-entrant lock for
// its whole run; no operation ever holds both containers' locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/task/task_records.h"
#include "foundation/base/locks.h"

// Which tasks name each file (as their apk or their icon). No lock of its
// own: its owner's guards it.
class TaskFileIndex {
 public:
  // Task `id` names `file` once more (an empty name is no file).
  void Add(const std::u16string& file, uint32_t id);
  // Task `id` names `file` once less.
  void Remove(const std::u16string& file, uint32_t id);
  // Whether a task other than `id` names `file`.
  bool NamedByOther(const std::u16string& file, uint32_t id) const;

 private:
  // file -> the tasks naming it -> how many of their names do
  std::map<std::u16string, std::map<uint32_t, int>> names_;
};

template <typename Record>
class CTaskData {
 public:
  virtual ~CTaskData() = default;

  // Null is ignored. False (and the record freed) when the id is present:
  // the stored entry stays.
  bool Add(std::unique_ptr<Record> record) {
    if (!record) return false;
    base::CSingleLock hold(&lock_);
    auto [at, added] = tasks_.emplace(record->task_id, std::move(record));
    if (added) Index(*at->second);
    return added;
  }
  void Remove(uint32_t id) {
    base::CSingleLock hold(&lock_);
    auto at = tasks_.find(id);
    if (at == tasks_.end()) return;
    Unindex(*at->second);
    tasks_.erase(at);
  }
  bool Contains(uint32_t id) {
    base::CSingleLock hold(&lock_);
    return tasks_.count(id) != 0;
  }
  int GetCount() {
    base::CSingleLock hold(&lock_);
    return static_cast<int>(tasks_.size());
  }
  std::unique_ptr<Record> FindClone(uint32_t id) {
    base::CSingleLock hold(&lock_);
    Record* record = FindRecord(id);
    return record ? Copy(*record) : nullptr;
  }
  void CopyAll(std::map<uint32_t, std::unique_ptr<Record>>& out) {
    base::CSingleLock hold(&lock_);
    ForEachRecord([&](Record& record) {
      out[record.task_id] = Copy(record);
      return true;
    });
  }
  // The first record, in id order, whose file path equals `path` without
  // regard to case; 0 when none.
  uint32_t FindIdByFilePath(const std::u16string& path);
  // Whether a record other than task `id`'s names `file` as its apk or its
  // icon (the same text).
  bool OtherNamesFile(uint32_t id, const std::u16string& file) {
    base::CSingleLock hold(&lock_);
    return files_.NamedByOther(file, id);
  }
  // The records visited by walks of the whole list so far (tests).
  int64_t RecordsWalked() {
    base::CSingleLock hold(&lock_);
    return walked_;
  }

 protected:
  static std::unique_ptr<Record> Copy(const Record& record) {
    return std::unique_ptr<Record>(static_cast<Record*>(record.Clone().release()));
  }
  // No lock of its own: callers hold lock_.
  Record* FindRecord(uint32_t id) {
    auto it = tasks_.find(id);
    return it == tasks_.end() ? nullptr : it->second.get();
  }
  // Calls `visit` with each record in id order until it returns false;
  // counts the records visited. Callers hold lock_.
  template <typename Visit>
  void ForEachRecord(Visit visit) {
    for (auto& entry : tasks_) {
      ++walked_;
      if (!visit(*entry.second)) return;
    }
  }
  // Gives `record` (stored here) the file name `value` in `field` (its apk
  // or its icon path), keeping the index of files. Callers hold lock_.
  void SetFile(Record& record, std::u16string STaskData::*field, const std::u16string& value) {
    files_.Remove(record.*field, record.task_id);
    record.*field = value;
    files_.Add(record.*field, record.task_id);
  }
  // What a kind of list indexes besides the files, as a record comes in and
  // goes. Callers hold lock_.
  virtual void Indexed(const Record&) {}
  virtual void Unindexed(const Record&) {}

  base::CCriticalSection lock_;  // guards everything below

 private:
  void Index(const Record& record) {
    files_.Add(record.file_path, record.task_id);
    files_.Add(record.icon_path, record.task_id);
    Indexed(record);
  }
  void Unindex(const Record& record) {
    files_.Remove(record.file_path, record.task_id);
    files_.Remove(record.icon_path, record.task_id);
    Unindexed(record);
  }

  std::map<uint32_t, std::unique_ptr<Record>> tasks_;
  TaskFileIndex files_;
  int64_t walked_ = 0;
};

bool SameTextIgnoringCase(const std::u16string& a, const std::u16string& b);

template <typename Record>
uint32_t CTaskData<Record>::FindIdByFilePath(const std::u16string& path) {
  base::CSingleLock hold(&lock_);
  uint32_t found = 0;
  ForEachRecord([&](Record& record) {
    if (SameTextIgnoringCase(record.file_path, path)) found = record.task_id;
    return found == 0;
  });
  return found;
}

class COnlineTaskData : public CTaskData<SOnlineTask> {
 public:
  // The smallest id of a task with that package key; 0 when none.
  uint32_t FindIdByKey(uint32_t key);
  bool HasKey(uint32_t key) { return FindIdByKey(key) != 0; }
  // 1 doing, 0 not, -1 no task with the key (the smallest id answers).
  int GetKeyActivity(uint32_t key);
  // The tasks doing (IsTaskDoing), counted as states change.
  int GetDoingCount();
  void SetStateAndPath(uint32_t id, int32_t state, const std::u16string& path);
  void SetProgress(uint32_t id, int32_t state, const TaskProgress& progress);
  void SetState(uint32_t id, int32_t state, int32_t detail);
  void SetIconPath(uint32_t id, const std::u16string& icon);

 private:
  void Indexed(const SOnlineTask& task) override;
  void Unindexed(const SOnlineTask& task) override;
  // Changes task `id` through `change`, keeping the count of doing tasks.
  // lock_ held.
  template <typename Change>
  void ChangeTask(uint32_t id, Change change);

  std::map<uint32_t, std::set<uint32_t>> keys_;  // package key -> the tasks with it
  int doing_ = 0;
};

class COfflineTaskData : public CTaskData<SOfflineTask> {};
