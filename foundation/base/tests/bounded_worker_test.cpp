// The bounded worker: whoever queues never waits for a job, a full queue
// refuses, a stop runs what is queued, telling late jobs they are late, and
// a burst of jobs never makes more threads than the worker was given, nor a
// thread that cannot start end anything but the job that needed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/base/bounded_worker.h"
#include "foundation/base/event.h"

namespace {

using namespace std::chrono_literals;

// What the jobs did, in order: "<name>" in time, "<name> late" after the grace.
struct Runs {
  std::mutex lock;
  std::vector<std::string> seen;
  // The job sets `started` as it begins, then waits for `wait_at`.
  CBoundedWorker::Job Job(std::string name, base::ManualEvent* wait_at = nullptr,
                          base::ManualEvent* started = nullptr) {
    return [this, name, wait_at, started](bool in_time) {
      if (started) started->Set();
      if (wait_at) wait_at->Wait(0xFFFFFFFFu);
      std::lock_guard<std::mutex> hold(lock);
      seen.push_back(in_time ? name : name + " late");
    };
  }
};

TEST(BoundedWorker, QueuingNeverWaitsForAJobAndAFullQueueRefuses) {
  Runs runs;
  base::ManualEvent door, started;
  CBoundedWorker worker(2);
  ASSERT_TRUE(worker.Push(runs.Job("stuck", &door, &started)));
  // The stuck job is taken up (running), two more wait: the queue is full.
  started.Wait(0xFFFFFFFFu);
  EXPECT_TRUE(worker.Push(runs.Job("a")));
  EXPECT_TRUE(worker.Push(runs.Job("b")));
  EXPECT_FALSE(worker.Push(runs.Job("refused")));
  EXPECT_EQ(worker.Pending(), 3u);
  door.Set();
  worker.Stop(10s);
  EXPECT_EQ(runs.seen, (std::vector<std::string>{"stuck", "a", "b"}));
  EXPECT_FALSE(worker.Push(runs.Job("after the stop"))) << "a stopped worker takes no job";
  EXPECT_EQ(worker.Pending(), 0u);
}

TEST(BoundedWorker, StopRunsWhatIsQueuedAndTellsJobsTakenAfterTheGraceTheyAreLate) {
  Runs runs;
  base::ManualEvent door, started;
  CBoundedWorker worker(8);
  ASSERT_TRUE(worker.Push(runs.Job("running", &door, &started)));
  ASSERT_TRUE(worker.Push(runs.Job("queued")));
  started.Wait(0xFFFFFFFFu);
  std::thread stopper([&] { worker.Stop(0ms); });
  // The stop has begun, and waits for the running job (nothing is ended by force).
  while (!worker.Stopping()) std::this_thread::yield();
  {
    std::lock_guard<std::mutex> hold(runs.lock);
    EXPECT_TRUE(runs.seen.empty());
  }
  door.Set();
  stopper.join();
  EXPECT_EQ(runs.seen, (std::vector<std::string>{"running", "queued late"}));
}

TEST(BoundedWorker, AWorkerThatNeverRanStopsAtOnce) {
  CBoundedWorker worker(1);
  worker.Stop(1h);
  EXPECT_FALSE(worker.Push([](bool) {}));
}

// Starts threads as the system would, until `allowed` have started; then
// refuses as a system out of threads (or of room for their stacks) does.
struct RationedStarter {
  explicit RationedStarter(int allowed) : left(std::make_shared<std::atomic<int>>(allowed)) {}
  std::shared_ptr<std::atomic<int>> left;
  std::shared_ptr<std::atomic<int>> refused = std::make_shared<std::atomic<int>>(0);
  CBoundedWorker::ThreadStarter Starter() const {
    return [left = left, refused = refused](std::function<void()> body) {
      if (left->fetch_sub(1) <= 0) {
        refused->fetch_add(1);
        throw std::system_error(EAGAIN, std::generic_category(), "thread refused");
      }
      return std::thread(std::move(body));
    };
  }
};

TEST(BoundedWorker, ABurstOfJobsRunsOnAtMostTheGivenThreadsSideBySide) {
  constexpr int kJobs = 200;
  constexpr size_t kThreads = 3;
  base::ManualEvent door;
  std::mutex lock;
  std::condition_variable changed;
  int running = 0, most = 0, done = 0;
  CBoundedWorker worker(kJobs, kThreads);
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(worker.Push([&](bool in_time) {
      EXPECT_TRUE(in_time);
      {
        std::lock_guard<std::mutex> hold(lock);
        most = std::max(most, ++running);
        changed.notify_all();
      }
      door.Wait(0xFFFFFFFFu);
      std::lock_guard<std::mutex> hold(lock);
      --running;
      ++done;
    }));
  }
  {
    // Every thread takes a job while the door is shut: they run side by side.
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return running == static_cast<int>(kThreads); });
  }
  EXPECT_EQ(worker.ThreadCount(), kThreads);
  EXPECT_EQ(worker.Pending(), static_cast<size_t>(kJobs));
  door.Set();
  worker.WaitIdle();
  EXPECT_EQ(worker.Pending(), 0u);
  EXPECT_EQ(worker.ThreadCount(), kThreads) << "no job starts a thread of its own";
  worker.Stop(0ms);
  EXPECT_EQ(done, kJobs);
  EXPECT_EQ(most, static_cast<int>(kThreads));
}

// A thread that cannot start fails the job that needed it, or nothing when
// a running thread takes the job; never the program.
TEST(BoundedWorker, AThreadThatCannotStartRefusesTheJobOnlyWhenNoThreadRuns) {
  {
    RationedStarter none(0);
    CBoundedWorker worker(8, 2, none.Starter());
    Runs runs;
    EXPECT_FALSE(worker.Push(runs.Job("no thread")));
    EXPECT_FALSE(worker.Push(runs.Job("still none")));
    EXPECT_EQ(worker.ThreadCount(), 0u);
    EXPECT_EQ(worker.Pending(), 0u);
    EXPECT_EQ(none.refused->load(), 2);
    worker.Stop(0ms);
    EXPECT_TRUE(runs.seen.empty());
  }
  {
    RationedStarter one(1);
    CBoundedWorker worker(8, 4, one.Starter());
    Runs runs;
    base::ManualEvent door, started;
    ASSERT_TRUE(worker.Push(runs.Job("first", &door, &started)));
    started.Wait(0xFFFFFFFFu);
    // The one thread is busy: a second is asked for, refused, and the job
    // waits for the first thread instead.
    EXPECT_TRUE(worker.Push(runs.Job("second")));
    EXPECT_TRUE(worker.Push(runs.Job("third")));
    EXPECT_GE(one.refused->load(), 1);
    EXPECT_EQ(worker.ThreadCount(), 1u);
    door.Set();
    worker.WaitIdle();
    worker.Stop(0ms);
    EXPECT_EQ(runs.seen, (std::vector<std::string>{"first", "second", "third"}));
  }
}

}  // namespace
