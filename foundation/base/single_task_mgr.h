// CSingleTaskMgr: runs heap-allocated CBaseTask jobs one at a time, in the
// order of their AddTask calls, on its one worker thread.
//
//   CSingleTaskMgr tasks; tasks.Start();
//   tasks.AddTask(new CIconJob(...));   // the manager owns the job now
//
// A job is deleted right after its Run(). Destroying the manager waits for
// the running job, then deletes the jobs still waiting without running them.
// A derived queue that answers questions about its jobs keeps its own index
// of the waiting ones through OnTaskWaiting / OnTaskLeft.
// Threading: AddTask from any thread; the list, the job handed to the worker,
// the dispatch step and the calls of OnTaskWaiting / OnTaskLeft are guarded
// by lock_ (re-entrant: DispatchNext runs inside AddTask's hold). One job at
// a time is handed to the worker: the next leaves the list only after the
// one before was run and deleted.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <utility>

#include "foundation/base/locks.h"
#include "foundation/base/queue_thread.h"

class CBaseTask {
 public:
  virtual ~CBaseTask() = default;
  virtual void Run() = 0;
};

// A job that calls a function: a queue's occasional job beside those of its
// own kind (a pass over the cache its jobs write, run between them).
class CCallTask : public CBaseTask {
 public:
  explicit CCallTask(std::function<void()> call) : call_(std::move(call)) {}
  void Run() override {
    if (call_) call_();
  }

 private:
  std::function<void()> call_;
};

class CSingleTaskMgr : public CBaseOperThread {
 public:
  static constexpr uint32_t kRunTaskMessage = 1;

  CSingleTaskMgr();
  ~CSingleTaskMgr() override;

  bool Start() { return CBaseOperThread::Start(0); }
  // Takes ownership of `task` (null is ignored).
  void AddTask(CBaseTask* task);

 protected:
  uint32_t Run() override;

  // For derived queues that look at their jobs: hold QueueLock() while
  // using WaitingTasks() (jobs not handed to the worker yet, in order) or
  // HandedTask() (the job posted to or running on the worker, or null; it
  // is deleted only after it was cleared under the lock).
  base::CCriticalSection& QueueLock() { return lock_; }
  std::list<CBaseTask*>& WaitingTasks() { return tasks_; }
  CBaseTask* HandedTask() const { return handed_; }

  // Told with QueueLock() held, on the thread that changed the list: `at`
  // has just joined the back of WaitingTasks().
  virtual void OnTaskWaiting(std::list<CBaseTask*>::iterator /*at*/) {}
  // Told with QueueLock() held: `task` has just left WaitingTasks(), handed
  // to the worker or about to be deleted unrun by DropWaitingTasks. A
  // derived queue that erases a waiting job itself keeps its own index.
  virtual void OnTaskLeft(CBaseTask* /*task*/) {}
  // Deletes the jobs still waiting without running them (each told to
  // OnTaskLeft first). The destructor does it too, but a derived queue's
  // OnTaskLeft is no longer called there: a derived destructor that keeps
  // its index to the end calls this after Stop().
  void DropWaitingTasks();

 private:
  void DispatchNext();

  std::list<CBaseTask*> tasks_;
  CBaseTask* handed_ = nullptr;
  base::CCriticalSection lock_;
};
