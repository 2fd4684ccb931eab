/*
 * Tests three thread helpers and a task manager. WinThread subclasses loop in Run on WaitForStop,
 * and base_thread subclasses drain GetMessage, which carries posted messages and timer ticks. A
 * CBaseOperThread subclass takes messages from several posting threads, and CSingleTaskMgr runs
 * CBaseTask jobs and deletes them. Each test thread shares atomics, or mutex-guarded vectors, with
 * the worker's Run. The test reads the vectors once the worker is stopped, or under the same
 * mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/base/base_thread.h"
#include "foundation/base/queue_thread.h"
#include "foundation/base/single_task_mgr.h"
#include "foundation/base/win_thread.h"
#include "platform/clock.h"

namespace {

using namespace std::chrono_literals;

// ---- base::WinThread ----

class Ticker : public base::WinThread {
 public:
  // Stop runs here, in the derived destructor, so that Run stops touching rounds before this
  // member is destroyed ahead of the base destructor.
  ~Ticker() override { Stop(); }
  std::atomic<int> rounds{0};

 protected:
  // Each 5 ms wait that ends without a stop request counts one round, so three rounds take about
  // 15 ms.
  void Run() override {
    while (!WaitForStop(5)) ++rounds;
  }
};

class OneShot : public base::WinThread {
 public:
  ~OneShot() override { Stop(); }
  std::atomic<int> runs{0};

 protected:
  void Run() override { ++runs; }
};

TEST(WinThreadTest, StopEndsTheRunLoop) {
  Ticker ticker;
  // Stop on a thread that was never started is expected to return at once and leave the state
  // kIdle.
  ticker.Stop();  // never started: nothing
  ASSERT_TRUE(ticker.Start());
  while (ticker.rounds < 3) std::this_thread::sleep_for(1ms);
  EXPECT_NE(ticker.GetState(), base::WinThread::kIdle);
  ticker.Stop();
  EXPECT_EQ(ticker.GetState(), base::WinThread::kIdle);
  int rounds = ticker.rounds;
  std::this_thread::sleep_for(20ms);
  // An unchanged count 20 ms after Stop shows that Run left its loop, not that it was merely
  // between rounds.
  EXPECT_EQ(ticker.rounds.load(), rounds);
}

// Run returns on its own here. Once Join has waited for it, the state is back to kIdle and Start
// succeeds a second time, so runs reaches 2.
TEST(WinThreadTest, RestartAfterRunEnded) {
  OneShot shot;
  ASSERT_TRUE(shot.Start());
  shot.Join();
  EXPECT_EQ(shot.GetState(), base::WinThread::kIdle);
  ASSERT_TRUE(shot.Start());
  shot.Join();
  EXPECT_EQ(shot.runs.load(), 2);
}

TEST(WinThreadTest, WaitForStopTimesOutThenAnswersAtOnce) {
  struct Waiter : base::WinThread {
    ~Waiter() override { Stop(); }
    std::atomic<int> first{-1};
    std::atomic<uint64_t> elapsed{0};
    void Run() override {
      uint64_t start = platform::MonotonicMs();
      // first stays -1 until Run records; 0 means the 100 ms wait ran out with no stop requested.
      first = WaitForStop(100) ? 1 : 0;
      elapsed = platform::MonotonicMs() - start;
      while (!WaitForStop(1000)) {
      }
    }
  } waiter;
  ASSERT_TRUE(waiter.Start());
  while (waiter.first < 0) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(waiter.first.load(), 0);
  // Both readings are whole milliseconds, so a 100 ms wait can measure as 99.
  EXPECT_GE(waiter.elapsed.load(), 99u);  // whole milliseconds on both ends
  uint64_t start = platform::MonotonicMs();
  waiter.Stop();  // the 1000 ms wait answers at once
  // Only a Stop that wakes the 1000 ms wait finishes within 900 ms.
  EXPECT_LT(platform::MonotonicMs() - start, 900u);
}

// ---- base_thread ----

class Recorder : public base_thread {
 public:
  ~Recorder() override { StopThread(); }
  std::mutex lock;
  std::vector<base::ThreadMessage> seen;
  std::atomic<int> timers{0};
  std::atomic<bool> done{false};

 protected:
  // The timer id arrives in wParam, so the third tick kills its own timer. Every message, timer
  // ticks included, is stored under lock.
  uint32_t Run() override {
    base::ThreadMessage msg;
    while (GetMessage(&msg)) {
      if (msg.message == base::kMsgTimer) {
        if (++timers == 3) KillTimer(msg.wParam);
      }
      std::lock_guard<std::mutex> hold(lock);
      seen.push_back(msg);
    }
    done = true;
    return 7;
  }
};

// Runs 50 times so that a race losing messages posted right after StartThread would likely show.
// All five must arrive in post order, with wParam and lParam intact.
TEST(BaseThreadTest, PostRightAfterStartIsNotLostAndOrderHolds) {
  for (int round = 0; round < 50; ++round) {
    Recorder thread;
    ASSERT_TRUE(thread.StartThread(42));
    // The refused start must not replace the parameter 42, which is checked after the stop.
    EXPECT_FALSE(thread.StartThread(1));  // a thread is held
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(thread.PostThreadMsg(1024 + i, i, -static_cast<intptr_t>(i)));
    thread.StopThread();
    EXPECT_TRUE(thread.done.load());
    ASSERT_EQ(thread.seen.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(thread.seen[i].message, 1024 + i);
      EXPECT_EQ(thread.seen[i].wParam, i);
      EXPECT_EQ(thread.seen[i].lParam, -static_cast<intptr_t>(i));
    }
    EXPECT_EQ(thread.GetParameter(), 42u);
    EXPECT_TRUE(thread.IsTheadStop(0));
  }
}

TEST(BaseThreadTest, PostWithoutThreadFails) {
  Recorder thread;
  EXPECT_FALSE(thread.PostThreadMsg(1024, 0, 0));
  // With no thread running, IsTheadStop(10) is expected to report false rather than true.
  EXPECT_FALSE(thread.IsTheadStop(10));
}

TEST(BaseThreadTest, TimerFiresUntilKilled) {
  Recorder thread;
  ASSERT_TRUE(thread.StartThread());
  // Timer 77 fires every 20 ms; the check below asks only 40 ms, two intervals, for three ticks.
  ASSERT_TRUE(thread.SetTimer(77, 20));
  uint64_t start = platform::MonotonicMs();
  while (thread.timers < 3 && platform::MonotonicMs() - start < 5000) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(thread.timers.load(), 3);
  EXPECT_GE(platform::MonotonicMs() - start, 40u);
  // Four more intervals with no further tick show that KillTimer inside Run took effect.
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(thread.timers.load(), 3);  // killed after the third tick
  thread.StopThread();
  for (const auto& msg : thread.seen) {
    EXPECT_EQ(msg.message, base::kMsgTimer);
    EXPECT_EQ(msg.wParam, 77u);
  }
}

TEST(BaseThreadTest, DeletingThroughTheBaseStopsTheThread) {
  // A derived thread deleted through a base_thread pointer: the virtual
  // destructor runs the derived one, which stops its Run cooperatively.
  auto* thread = new Recorder();
  ASSERT_TRUE(thread->StartThread());
  thread->PostThreadMsg(1024, 0, 0);
  base_thread* base = thread;
  delete base;
  SUCCEED();
}

// ---- CBaseOperThread ----

class Collector : public CBaseOperThread {
 public:
  ~Collector() override { Stop(); }
  std::mutex lock;
  std::vector<std::pair<uintptr_t, intptr_t>> got;

 protected:
  // The second IsQuit check keeps the message taken while stopping out of got.
  uint32_t Run() override {
    while (!IsQuit()) {
      QueueMessage msg;
      GetMessage(msg);
      if (IsQuit()) break;
      std::lock_guard<std::mutex> hold(lock);
      got.emplace_back(msg.wParam, msg.lParam);
    }
    return 0;
  }
};

// Four posters send 500 messages each, with wParam holding the poster and lParam its sequence
// number.
TEST(QueueThreadTest, PerThreadOrderAcrossPosters) {
  Collector worker;
  ASSERT_TRUE(worker.Start(5));
  EXPECT_FALSE(worker.Start(6));
  EXPECT_EQ(worker.GetParameter(), 5u);
  std::vector<std::thread> posters;
  for (uintptr_t t = 0; t < 4; ++t) {
    posters.emplace_back([&worker, t] {
      for (intptr_t i = 0; i < 500; ++i) worker.PostMessage(1, t, i);
    });
  }
  for (auto& p : posters) p.join();
  // Waits for all 2000 messages before Stop, so none still queued is lost to the quit.
  while (true) {
    {
      std::lock_guard<std::mutex> hold(worker.lock);
      if (worker.got.size() == 2000) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  worker.Stop();
  std::vector<intptr_t> next(4, 0);
  // next holds the number each poster must show next; poster 2's second message must carry lParam
  // 1.
  for (const auto& item : worker.got) EXPECT_EQ(item.second, next[item.first]++);
  EXPECT_TRUE(worker.IsQuit());  // never cleared: a restarted Run() would end at once
}

// A queue with no thread: the oldest message comes first, and ClearMessages also drops message 6.
TEST(QueueThreadTest, PeekAndClear) {
  CBaseQueuethread queue;
  QueueMessage msg;
  EXPECT_FALSE(queue.PeekMessage(msg));
  queue.PostMessage(3, 4, 5);
  queue.PostMessage(6, 7, 8);
  ASSERT_TRUE(queue.PeekMessage(msg));
  EXPECT_EQ(msg.message, 3u);
  queue.ClearMessages();
  EXPECT_FALSE(queue.PeekMessage(msg));
}

// ---- CSingleTaskMgr ----

struct Journal {
  std::mutex lock;
  std::vector<int> ran;
  std::atomic<int> alive{0};
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  std::atomic<int> started{0};
};

class Job : public CBaseTask {
 public:
  // alive counts jobs not yet deleted, so a test can tell that the manager freed every job.
  Job(Journal* journal, int id, int sleepMs = 0) : journal_(journal), id_(id), sleep_ms_(sleepMs) { ++journal_->alive; }
  ~Job() override { --journal_->alive; }
  void Run() override {
    ++journal_->started;
    // running above one means two jobs were in Run at the same time.
    if (++journal_->running > 1) ++journal_->overlap;
    if (sleep_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms_));
    {
      std::lock_guard<std::mutex> hold(journal_->lock);
      journal_->ran.push_back(id_);
    }
    --journal_->running;
  }

 private:
  Journal* journal_;
  int id_;
  int sleep_ms_;
};

TEST(SingleTaskMgrTest, JobsFromSeveralThreadsRunOneAtATimeInOrder) {
  Journal journal;
  {
    CSingleTaskMgr tasks;
    ASSERT_TRUE(tasks.Start());
    // Added in a known order from three threads, one after the other.
    for (int id = 0; id < 3; ++id) {
      // Each adder is joined before the next starts, so the jobs are added in the order 0, 1, 2.
      std::thread adder([&tasks, &journal, id] { tasks.AddTask(new Job(&journal, id, 20)); });
      adder.join();
    }
    // Waits at most 6000 × 5 ms, that is 30 s.
    for (int i = 0; i < 6000 && journal.alive > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(journal.alive.load(), 0);  // each job deleted after it ran
  }
  EXPECT_EQ(journal.ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(journal.overlap.load(), 0);
}

// Job 1 sleeps 100 ms and the manager is destroyed as soon as it starts. Destruction must let it
// finish, so it comes first in ran, and must delete jobs 2 to 5.
TEST(SingleTaskMgrTest, DestructionWaitsForRunningJobAndFreesWaitingOnes) {
  Journal journal;
  {
    CSingleTaskMgr tasks;
    ASSERT_TRUE(tasks.Start());
    tasks.AddTask(new Job(&journal, 1, 100));
    for (int id = 2; id <= 5; ++id) tasks.AddTask(new Job(&journal, id));
    while (journal.started == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(journal.ran.front(), 1);  // the running job finished
  EXPECT_EQ(journal.alive.load(), 0);  // the waiting ones were freed
}

TEST(SingleTaskMgrTest, NeverStartedManagerFreesItsJobs) {
  Journal journal;
  {
    CSingleTaskMgr tasks;
    // These jobs go to a manager that was never started; they must not run, yet they must be
    // deleted.
    tasks.AddTask(new Job(&journal, 1));
    tasks.AddTask(new Job(&journal, 2));
  }
  EXPECT_TRUE(journal.ran.empty());
  EXPECT_EQ(journal.alive.load(), 0);
}

}  // namespace
