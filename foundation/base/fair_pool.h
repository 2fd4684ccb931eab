// CFairPool: a fixed set of worker threads shared by several requesters,
// each with a line of its own. It is made for work that arrives per
// request and may wait on a peer (an agent command, an icon fetch): whoever
// queues never waits for a job, a full line refuses the job at once, no
// request starts a thread of its own, and one requester's burst or hung
// jobs never hold another requester's work.
//
//   CFairPool pool({/*threads*/ 4, /*reserved*/ 1, /*line_capacity*/ 1024});
//   if (!pool.Push(kUserLine, [=](bool in_time) { if (in_time) Install(apk); else Fail(apk); })) Fail(apk);
//
// Lines: a line is a number the requester chooses (a manager's address, a
// constant of its own). Each holds at most `line_capacity` waiting jobs, and
// at most `max_lines` lines hold jobs at once (a line with nothing waiting or
// running takes no room). The threads take the lines in turn: a thread that
// is free takes the oldest job of the next line, then that line goes to the
// back of the turn.
//
// Sharing: a line that runs nothing may take any free thread; a line that
// runs a job already may take another only while more than `reserved`
// threads would stay free (fewer than `threads - reserved` jobs run). So
// however many jobs of one line hang, `reserved` threads stay for the lines
// that run nothing: up to `reserved + 1` requesters each find a thread at
// once, whatever the others do.
//
// No job waits while the sharing rule lets it run and a thread is idle: a
// thread whose job ends takes the first job it may, and a thread that takes
// a job wakes one idle thread more while another may be taken (so one end
// that lets two lines run - the ended line's next job and another line's
// under the sharing rule - starts both), and so on down the idle threads.
//
// Threads start as jobs come, up to `threads`: one more whenever a job is
// queued while fewer threads are idle than jobs wait. A thread that cannot
// start (std::system_error) ends nothing: the job waits for the threads
// already running, or, when there is none, is refused like a job that finds
// its line full.
//
// Every job accepted by Push is called exactly once: with in_time true when
// it runs as asked; false when its line was dropped before it ran, or when
// it was taken up after a stop's grace (see Stop). A job told it is late
// only does quick local work (reports its failure, drops what it held).
//
// DropLine ends a requester's work, e.g. before the requester goes away:
// its waiting jobs are called with false, here, and it returns once none of
// its jobs runs. Meanwhile no thread takes a job of that line; jobs pushed to
// it meanwhile (a running job of the line may push more) are dropped the same
// way. The pool cannot cut a running job short: whoever drops does that
// first, so that the wait is short. DropAll does the same for every line.
// The pool takes jobs as before afterwards.
//
// Stop wakes every thread and waits until they have run what is queued (in
// turn, the sharing rule aside): jobs taken up before `grace` has passed
// are told they are in time; later ones that they are late, so the stop
// waits for at most `grace` plus the jobs running then, whose own deadlines
// bound them. Nothing is ended by force. After Stop the pool takes no job.
//
// Threading: Push, the counts and WaitIdle from any thread, Push also from a
// job; DropLine and DropAll from any thread but a job of the line they wait
// for (DropAll: any job of the pool); Stop from one thread (the owner), never
// from a job; the destructor stops with no grace. lock_ guards the lines,
// the turn, the threads and the flags, and is never held while a job runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class CFairPool {
 public:
  using Job = std::function<void(bool in_time)>;
  using Line = uintptr_t;
  // Starts a thread running `body` (std::thread's constructor by default);
  // throws std::system_error when the system refuses. Tests give their own.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  struct Limits {
    size_t threads = 1;          // at most this many threads (at least one)
    size_t reserved = 0;         // threads kept for lines that run nothing (fewer than `threads`)
    size_t line_capacity = 1024; // jobs waiting in one line
    size_t max_lines = 64;       // lines holding jobs at once
  };

  explicit CFairPool(Limits limits, ThreadStarter start_thread = nullptr);
  ~CFairPool();
  CFairPool(const CFairPool&) = delete;
  CFairPool& operator=(const CFairPool&) = delete;

  // Queues `job` in `line`; false (the job is dropped uncalled) when the
  // line is full, when `max_lines` other lines hold jobs, when the pool was
  // stopped, or when no thread runs and none can start.
  bool Push(Line line, Job job);
  // Jobs waiting, and running, in `line` / in every line.
  size_t Waiting(Line line);
  size_t Running(Line line);
  size_t Waiting();
  size_t Running();
  // Jobs waiting or running in every line, counted in one step.
  size_t Pending();
  // Until every job queued so far has run (none waits, none runs).
  void WaitIdle();
  // Threads started so far (at most `threads`).
  size_t ThreadCount();
  // Stop has begun: the pool takes no job any more.
  bool Stopping();
  // See above.
  void DropLine(Line line);
  void DropAll();
  // See above. Returns at once when no job was ever queued.
  void Stop(std::chrono::milliseconds grace);

 private:
  struct LineState {
    std::deque<Job> waiting;
    size_t running = 0;
    size_t dropping = 0;  // DropLine calls under way: no thread takes its jobs
  };

  void Run();
  // Where in the turn the first line is whose next job a free thread may
  // take now, or -1 (lock_ held).
  size_t FindTakeable();
  bool MayTake(const LineState& state) const;
  void RemoveFromTurn(Line line);
  // Wakes one idle thread when a waiting job may be taken now; that
  // thread, having taken a job, does the same. lock_ held.
  void WakeIfTakeable();
  // One more thread when fewer are idle than jobs wait; false when none
  // runs and none can start. lock_ held.
  bool EnsureThreadFor();
  // Forgets `line` when it holds nothing and nobody drops it. lock_ held.
  void ForgetIfEmpty(Line line);
  // Calls the jobs with false and frees them; lock_ is let go meanwhile.
  void CallDropped(std::unique_lock<std::mutex>& hold, std::deque<Job>& dropped);

  friend class CFairPoolProbe;  // tests: reads the counts under lock_

  const Limits limits_;
  const ThreadStarter start_thread_;
  std::mutex lock_;
  std::condition_variable wake_;     // a job may be taken, or the pool stops
  std::condition_variable changed_;  // a job ended, or one was queued where a drop waits
  std::unordered_map<Line, LineState> lines_;
  std::deque<Line> turn_;            // the lines with jobs waiting, in the order they are served
  size_t waiting_ = 0;               // jobs waiting in every line
  size_t running_ = 0;               // jobs running in every line
  size_t idle_threads_ = 0;          // threads waiting for a job
  size_t dropping_all_ = 0;          // DropAll calls under way: no thread takes a job
  bool stopping_ = false;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point late_after_;  // set by Stop
  std::vector<std::thread> threads_;
};
