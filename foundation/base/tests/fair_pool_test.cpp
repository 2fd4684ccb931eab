// The fair pool: each requester's line is served in turn, a line that runs
// jobs already leaves the reserved threads to the lines that run nothing (so
// hung jobs of a few requesters never hold another's), each line has its own
// bound, and a drop ends one requester's work without touching the others'.
// (The one-line behaviour, stops and threads that cannot start, is the
// bounded worker's: bounded_worker_test.cpp.)
#include "foundation/base/fair_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Jobs that note when they start and end, and may be held at a door until
// the test opens it. What is noted: "<name>" in time, "<name> dropped"
// when called with false.
class Jobs {
 public:
  ~Jobs() { Open(); }

  CFairPool::Job Make(std::string name, bool held = false) {
    return [this, name, held](bool in_time) {
      std::unique_lock<std::mutex> hold(lock_);
      started_.push_back(in_time ? name : name + " dropped");
      changed_.notify_all();
      if (in_time && held) changed_.wait(hold, [&] { return open_; });
      ended_.push_back(in_time ? name : name + " dropped");
      changed_.notify_all();
    };
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `count` jobs have started (called, held or not).
  bool WaitStarted(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, 60s, [&] { return started_.size() >= count; });
  }
  bool WaitEnded(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, 60s, [&] { return ended_.size() >= count; });
  }
  std::vector<std::string> Started() {
    std::lock_guard<std::mutex> hold(lock_);
    return started_;
  }
  std::vector<std::string> Ended() {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::string> started_;
  std::vector<std::string> ended_;
};

constexpr CFairPool::Line kA = 1, kB = 2, kC = 3, kD = 4;

// One thread: while the first job runs, two lines queue; the thread then
// takes them in turn, not in the order they were queued.
TEST(FairPool, TheThreadsTakeTheLinesInTurn) {
  Jobs jobs;
  CFairPool pool({1, 0, 16, 8});
  ASSERT_TRUE(pool.Push(kA, jobs.Make("a1", true)));
  ASSERT_TRUE(jobs.WaitStarted(1));
  for (const char* name : {"a2", "a3", "a4"}) ASSERT_TRUE(pool.Push(kA, jobs.Make(name)));
  for (const char* name : {"b1", "b2"}) ASSERT_TRUE(pool.Push(kB, jobs.Make(name)));
  ASSERT_TRUE(pool.Push(kC, jobs.Make("c1")));
  jobs.Open();
  pool.WaitIdle();
  EXPECT_EQ(jobs.Ended(), (std::vector<std::string>{"a1", "a2", "b1", "c1", "a3", "b2", "a4"}));
}

// Four threads, two reserved: however many jobs of a line hang, it holds
// two threads; a second and a third requester whose jobs hang too still
// each find one at once. A fourth waits for a thread to be free.
TEST(FairPool, HungJobsOfOneLineLeaveTheReservedThreadsToTheOthers) {
  Jobs jobs;
  CFairPool pool({4, 2, 64, 8});
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(pool.Push(kA, jobs.Make("a" + std::to_string(i), true)));
  ASSERT_TRUE(jobs.WaitStarted(2));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.Push(kB, jobs.Make("b" + std::to_string(i), true)));
  ASSERT_TRUE(pool.Push(kC, jobs.Make("c", true)));
  ASSERT_TRUE(pool.Push(kD, jobs.Make("d", true)));
  ASSERT_TRUE(jobs.WaitStarted(4));
  EXPECT_EQ(pool.Running(kA), 2u);
  EXPECT_EQ(pool.Running(kB), 1u);
  EXPECT_EQ(pool.Running(kC), 1u);
  EXPECT_EQ(pool.Running(kD), 0u);
  EXPECT_EQ(pool.ThreadCount(), 4u) << "no job starts a thread of its own";
  jobs.Open();
  pool.WaitIdle();
  EXPECT_EQ(jobs.Ended().size(), 27u);
  EXPECT_EQ(pool.ThreadCount(), 4u);
}

// A line alone may use every thread but the reserved ones.
TEST(FairPool, ALineAloneRunsOnEveryThreadButTheReservedOnes) {
  Jobs jobs;
  CFairPool pool({5, 2, 64, 8});
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool.Push(kA, jobs.Make("a" + std::to_string(i), true)));
  ASSERT_TRUE(jobs.WaitStarted(3));
  EXPECT_EQ(pool.Running(kA), 3u);
  EXPECT_EQ(pool.Waiting(kA), 7u);
  jobs.Open();
  pool.WaitIdle();
  EXPECT_EQ(jobs.Ended().size(), 10u);
}

// Each line has its own bound: a full line refuses its own jobs only; a new
// line is refused once `max_lines` lines hold jobs, and takes room again
// once one of them has none.
TEST(FairPool, AFullLineRefusesOnlyItsOwnJobs) {
  Jobs jobs;
  CFairPool pool({1, 0, 2, 2});
  ASSERT_TRUE(pool.Push(kA, jobs.Make("a-running", true)));
  ASSERT_TRUE(jobs.WaitStarted(1));
  EXPECT_TRUE(pool.Push(kA, jobs.Make("a1")));
  EXPECT_TRUE(pool.Push(kA, jobs.Make("a2")));
  EXPECT_FALSE(pool.Push(kA, jobs.Make("a-refused")));
  EXPECT_TRUE(pool.Push(kB, jobs.Make("b1")));
  EXPECT_TRUE(pool.Push(kB, jobs.Make("b2")));
  EXPECT_FALSE(pool.Push(kC, jobs.Make("c-refused"))) << "two lines hold jobs already";
  EXPECT_EQ(pool.Pending(), 5u);
  jobs.Open();
  pool.WaitIdle();
  EXPECT_TRUE(pool.Push(kC, jobs.Make("c")));
  pool.WaitIdle();
  for (const std::string& name : jobs.Ended()) EXPECT_EQ(name.find("refused"), std::string::npos) << name;
  EXPECT_EQ(jobs.Ended().size(), 6u);
}

// Dropping a line: its waiting jobs are told so on the dropper's thread, the
// drop returns once its running job has ended, and a job the running one
// queues meanwhile is dropped too. The other line's jobs run on.
TEST(FairPool, DroppingALineEndsItsJobsAndNoOther) {
  Jobs jobs;
  CFairPool pool({2, 1, 64, 8});
  std::mutex lock;
  std::condition_variable changed;
  bool let_go = false;
  std::thread::id dropped_on;
  ASSERT_TRUE(pool.Push(kA, [&](bool) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return let_go; });
    hold.unlock();
    // The line is being dropped now: what it queues is dropped too.
    EXPECT_TRUE(pool.Push(kA, [&](bool in_time) { EXPECT_FALSE(in_time) << "queued during the drop"; }));
  }));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.Push(kA, [&, i](bool in_time) {
      EXPECT_FALSE(in_time) << "waiting job " << i << " ran";
      dropped_on = std::this_thread::get_id();
    }));
  }
  ASSERT_TRUE(pool.Push(kB, jobs.Make("b1", true)));
  ASSERT_TRUE(jobs.WaitStarted(1));
  std::thread dropper([&] {
    pool.DropLine(kA);
    EXPECT_EQ(dropped_on, std::this_thread::get_id());
    EXPECT_EQ(pool.Running(kA) + pool.Waiting(kA), 0u);
  });
  // The drop waits for the running job; the line takes nothing meanwhile.
  while (pool.Waiting(kA) != 0) std::this_thread::yield();
  EXPECT_EQ(pool.Running(kA), 1u);
  {
    std::lock_guard<std::mutex> hold(lock);
    let_go = true;
    changed.notify_all();
  }
  dropper.join();
  EXPECT_EQ(pool.Running(kB), 1u) << "the other line's job runs on";
  jobs.Open();
  ASSERT_TRUE(jobs.WaitEnded(1));
  // The line takes jobs again afterwards.
  ASSERT_TRUE(pool.Push(kA, jobs.Make("a-after")));
  pool.WaitIdle();
  EXPECT_EQ(jobs.Ended(), (std::vector<std::string>{"b1", "a-after"}));
}

TEST(FairPool, DroppingEveryLineLeavesThePoolWorking) {
  Jobs jobs;
  CFairPool pool({2, 1, 64, 8});
  ASSERT_TRUE(pool.Push(kA, jobs.Make("a-running", true)));
  ASSERT_TRUE(pool.Push(kB, jobs.Make("b-running", true)));
  ASSERT_TRUE(jobs.WaitStarted(2));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.Push(kA, jobs.Make("a-waiting")));
  ASSERT_TRUE(pool.Push(kC, jobs.Make("c-waiting")));
  std::thread dropper([&] { pool.DropAll(); });
  ASSERT_TRUE(jobs.WaitStarted(6));  // the four waiting ones, dropped
  jobs.Open();
  dropper.join();
  EXPECT_EQ(pool.Pending(), 0u);
  const std::vector<std::string> ended = jobs.Ended();
  EXPECT_EQ(std::count(ended.begin(), ended.end(), "a-waiting dropped"), 3);
  EXPECT_EQ(std::count(ended.begin(), ended.end(), "c-waiting dropped"), 1);
  ASSERT_TRUE(pool.Push(kC, jobs.Make("c-after")));
  pool.WaitIdle();
  EXPECT_EQ(jobs.Ended().back(), "c-after");
}

// A stop runs what is queued in every line (late), whatever the sharing
// rule would say: it ends.
TEST(FairPool, StopRunsEveryLineLate) {
  Jobs jobs;
  CFairPool pool({2, 1, 64, 8});
  ASSERT_TRUE(pool.Push(kA, jobs.Make("a1", true)));
  ASSERT_TRUE(jobs.WaitStarted(1));
  ASSERT_TRUE(pool.Push(kA, jobs.Make("a2")));
  ASSERT_TRUE(pool.Push(kB, jobs.Make("b1", true)));
  ASSERT_TRUE(jobs.WaitStarted(2));
  std::thread stopper([&] { pool.Stop(0ms); });
  while (!pool.Stopping()) std::this_thread::yield();
  jobs.Open();
  stopper.join();
  const std::vector<std::string> ended = jobs.Ended();
  EXPECT_EQ(ended.size(), 3u);
  EXPECT_EQ(std::count(ended.begin(), ended.end(), "a2 dropped"), 1) << "taken after the grace: late";
  EXPECT_FALSE(pool.Push(kC, jobs.Make("after the stop")));
}

}  // namespace
