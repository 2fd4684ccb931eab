// The bounded worker: whoever queues never waits for a job, a full queue
// refuses, and a stop runs what is queued, telling late jobs they are late.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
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
  // The stop waits for the running job (nothing is ended by force).
  std::this_thread::sleep_for(50ms);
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

}  // namespace
