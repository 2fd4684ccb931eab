// CBoundedWorker: one worker thread that runs jobs in the order they were
// queued, with at most `capacity` of them waiting. It is made for work that
// may wait on the network (a statistics post): whoever queues never waits
// for it, and a full queue refuses the job at once.
//
//   CBoundedWorker poster(64);
//   if (!poster.Push([=](bool in_time) { if (in_time) Post(url, body); })) Log("dropped");
//   ...
//   poster.Stop(std::chrono::seconds(2));   // at the end
//
// The thread starts with the first job. Stop wakes it and waits until it has
// run what is queued: jobs it takes up before `grace` has passed are told
// they are in time; later ones are told they are late and should only do
// quick local work (write a line, drop the post), so the stop waits for at
// most `grace` plus the one job running then, whose own deadline bounds it.
// Nothing is ended by force. After Stop the worker takes no more jobs.
//
// Threading: Push and Pending from any thread, also from a job; Stop from
// one thread (the owner), never from a job; the destructor stops with no
// grace. lock_ guards the queue and the flags, and is never held while a
// job runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CBoundedWorker {
 public:
  using Job = std::function<void(bool in_time)>;

  explicit CBoundedWorker(size_t capacity);
  ~CBoundedWorker();
  CBoundedWorker(const CBoundedWorker&) = delete;
  CBoundedWorker& operator=(const CBoundedWorker&) = delete;

  // Queues `job`; false (the job is dropped unrun) when `capacity` jobs are
  // waiting, when the worker was stopped, or when its thread cannot start.
  bool Push(Job job);
  // Jobs queued and not yet finished (the running one included).
  size_t Pending();
  // See above. Returns at once when no job was ever queued.
  void Stop(std::chrono::milliseconds grace);

 private:
  void Run();

  const size_t capacity_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool running_job_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point late_after_;  // set by Stop
  std::thread thread_;
};
