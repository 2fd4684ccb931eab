// CBoundedWorker: a few worker threads (one by default) that run jobs in the
// order they were queued, with at most `capacity` of them waiting. It is
// made for work that arrives per request and may wait on the network (a
// statistics post, a task's icon): whoever queues never waits for it, a full
// queue refuses the job at once, and no request ever starts a thread of its
// own: the process keeps at most `threads` of them for the worker's life.
//
//   CBoundedWorker poster(64);
//   if (!poster.Push([=](bool in_time) { if (in_time) Post(url, body); })) Log("dropped");
//   ...
//   poster.Stop(std::chrono::seconds(2));   // at the end
//
// Threads start as jobs come, up to `threads`: one more whenever a job is
// queued while every thread started so far is busy. A thread that cannot
// start (the system refuses: std::system_error) ends nothing: the job waits
// for the threads already running, or, when there is none, is refused like
// a job that finds the queue full. With one thread, jobs run one after
// another in their order; with more, they are taken up in their order and
// may run side by side.
//
// Stop wakes every thread and waits until they have run what is queued:
// jobs taken up before `grace` has passed are told they are in time; later
// ones are told they are late and should only do quick local work (write a
// line, drop the post), so the stop waits for at most `grace` plus the jobs
// running then, whose own deadlines bound them. Nothing is ended by force.
// After Stop the worker takes no more jobs.
//
// It is a CFairPool (fair_pool.h) with one line.
//
// Threading: Push, Pending, WaitIdle, ThreadCount and Stopping from any
// thread, Push and Pending also from a job; Stop from one thread (the owner),
// never from a job; the destructor stops with no grace. The pool's lock
// guards everything and is never held while a job runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "foundation/base/fair_pool.h"

class CBoundedWorker {
 public:
  using Job = CFairPool::Job;
  // Starts a thread running `body` (std::thread's constructor by default);
  // throws std::system_error when the system refuses. Tests give their own.
  using ThreadStarter = CFairPool::ThreadStarter;

  explicit CBoundedWorker(size_t capacity, size_t threads = 1, ThreadStarter start_thread = nullptr);
  CBoundedWorker(const CBoundedWorker&) = delete;
  CBoundedWorker& operator=(const CBoundedWorker&) = delete;

  // Queues `job`; false (the job is dropped unrun) when `capacity` jobs are
  // waiting, when the worker was stopped, or when no thread runs and none
  // can start.
  bool Push(Job job) { return pool_.Push(kLine, std::move(job)); }
  // Jobs queued and not yet finished (the running ones included).
  size_t Pending() { return pool_.Pending(); }
  // Until every job queued so far has run (none waits, none runs).
  void WaitIdle() { pool_.WaitIdle(); }
  // Threads started so far (at most `threads`).
  size_t ThreadCount() { return pool_.ThreadCount(); }
  // Stop has begun: no job is taken any more.
  bool Stopping() { return pool_.Stopping(); }
  // See above. Returns at once when no job was ever queued.
  void Stop(std::chrono::milliseconds grace) { pool_.Stop(grace); }

 private:
  static constexpr CFairPool::Line kLine = 0;
  CFairPool pool_;
};
