// The fair pool: each requester's line is served in turn, a line that runs
// jobs already leaves the reserved threads to the lines that run nothing (so
// hung jobs of a few requesters never hold another's), each line has its own
// bound, and a drop ends one requester's work without touching the others'.
// (The one-line behaviour, stops and threads that cannot start, is the
// bounded worker's: bounded_worker_test.cpp.)
#include "foundation/base/fair_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/wait_until.h"

// Reads the pool's counts in one step, under its lock: whether a job waits
// that the sharing rule lets a free thread take while a thread is idle.
class CFairPoolProbe {
 public:
  struct Counts {
    size_t waiting = 0;
    size_t running = 0;
    size_t threads = 0;
    size_t idle_threads = 0;
    size_t takeable_lines = 0;  // lines whose next job a free thread may take now
    // No job the sharing rule lets run waits beside an idle thread.
    bool Holds() const { return takeable_lines == 0 || idle_threads == 0; }
  };
  static Counts Of(CFairPool& pool) {
    std::lock_guard<std::mutex> hold(pool.lock_);
    Counts counts;
    counts.waiting = pool.waiting_;
    counts.running = pool.running_;
    counts.threads = pool.threads_.size();
    counts.idle_threads = pool.idle_threads_;
    // A line that runs nothing may take any free thread; one that runs a job
    // only while more than `reserved` threads would stay free.
    const bool room_beyond_reserved = pool.running_ + pool.limits_.reserved < pool.limits_.threads;
    for (const auto& entry : pool.lines_) {
      const CFairPool::LineState& state = entry.second;
      if (state.waiting.empty() || state.dropping > 0 || pool.dropping_all_ > 0) continue;
      if (state.running == 0 || room_beyond_reserved) ++counts.takeable_lines;
    }
    return counts;
  }
};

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

// Jobs each held at a door of its own until the test opens it by name;
// the names of those that started and ended are kept.
class HeldJobs {
 public:
  ~HeldJobs() { OpenAll(); }

  CFairPool::Job Make(const std::string& name) {
    return [this, name](bool in_time) {
      std::unique_lock<std::mutex> hold(lock_);
      started_.insert(name);
      ++steps_;
      if (in_time) changed_.wait(hold, [&] { return all_open_ || open_.count(name) > 0; });
      ended_.insert(name);
      ++steps_;
    };
  }
  void Open(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    open_.insert(name);
    changed_.notify_all();
  }
  void OpenAll() {
    std::lock_guard<std::mutex> hold(lock_);
    all_open_ = true;
    changed_.notify_all();
  }
  // Started and not ended, by name.
  std::set<std::string> Running() {
    std::lock_guard<std::mutex> hold(lock_);
    std::set<std::string> running;
    for (const std::string& name : started_)
      if (ended_.count(name) == 0) running.insert(name);
    return running;
  }
  size_t Started() {
    std::lock_guard<std::mutex> hold(lock_);
    return started_.size();
  }
  // What the jobs did so far, in one step.
  struct Tally {
    uint64_t steps = 0;  // starts and ends so far: two tallies alike saw nothing happen between them
    size_t started = 0;
    size_t running = 0;
    bool opened_running = false;  // a job opened has started and not yet ended
  };
  Tally Count() {
    std::lock_guard<std::mutex> hold(lock_);
    Tally tally;
    tally.steps = steps_;
    tally.started = started_.size();
    for (const std::string& name : started_) {
      if (ended_.count(name) > 0) continue;
      ++tally.running;
      if (all_open_ || open_.count(name) > 0) tally.opened_running = true;
    }
    return tally;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool all_open_ = false;
  std::set<std::string> open_;
  std::set<std::string> started_;
  std::set<std::string> ended_;
  uint64_t steps_ = 0;
};

// Opens every door as it goes, before the pool declared ahead of it stops
// (which waits for the jobs running): a test that ends early never hangs.
struct OpenAllAtEnd {
  HeldJobs& jobs;
  ~OpenAllAtEnd() { jobs.OpenAll(); }
};

std::string Names(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return "{" + text + "}";
}

// Waits until the pool has taken in what the test did (every thread waits
// for a job or runs one, every job pushed has started or waits, every job
// opened has ended and left the counts) and no job the sharing rule lets run
// waits beside an idle thread; a thread just woken counts as idle until it
// takes its job, hence the wait. False when that never comes (a job
// stranded); `why` tells the counts then.
bool Settles(CFairPool& pool, HeldJobs& jobs, size_t pushed, std::string* why) {
  CFairPoolProbe::Counts counts;
  size_t running = 0;
  size_t started = 0;
  const bool settled = testing_support::WaitUntil([&] {
    // The pool's counts between two alike tallies of the jobs: no job
    // started or ended meanwhile.
    const HeldJobs::Tally before = jobs.Count();
    counts = CFairPoolProbe::Of(pool);
    const HeldJobs::Tally after = jobs.Count();
    running = after.running;
    started = after.started;
    return before.steps == after.steps && !after.opened_running && counts.Holds() &&
           counts.threads == counts.idle_threads + counts.running && counts.running == running &&
           counts.waiting + started == pushed;
  });
  if (!settled) {
    std::ostringstream text;
    text << counts.takeable_lines << " line(s) with a job the sharing rule lets run wait beside "
         << counts.idle_threads << " idle thread(s) of " << counts.threads << "; the pool counts " << counts.running
         << " running and " << counts.waiting << " waiting, the jobs " << running << " running of " << started
         << " started of " << pushed << " pushed";
    *why = text.str();
  }
  return settled;
}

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
// each find one at once, and a requester's next job runs as soon as its
// first has ended, beside the hung ones. A fourth waits for a thread.
TEST(FairPool, HungJobsOfOneLineLeaveTheReservedThreadsToTheOthers) {
  HeldJobs jobs;
  CFairPool pool({4, 2, 64, 8});
  OpenAllAtEnd open_at_end{jobs};
  ASSERT_TRUE(pool.Push(kC, jobs.Make("c1")));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(pool.Push(kA, jobs.Make("a" + std::to_string(i))));
  ASSERT_TRUE(testing_support::WaitUntil([&] { return jobs.Running().size() == 2; }));
  ASSERT_TRUE(pool.Push(kC, jobs.Make("c2")));
  jobs.Open("c1");
  // c1's end lets a1 run (one job fewer runs) and c2 (its line runs none).
  ASSERT_TRUE(testing_support::WaitUntil([&] { return jobs.Running() == std::set<std::string>{"a0", "a1", "c2"}; }))
      << "running " << Names(jobs.Running()) << " beside " << CFairPoolProbe::Of(pool).idle_threads
      << " idle thread(s)";
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.Push(kB, jobs.Make("b" + std::to_string(i))));
  ASSERT_TRUE(pool.Push(kD, jobs.Make("d")));
  ASSERT_TRUE(testing_support::WaitUntil([&] { return jobs.Running().size() == 4; }));
  EXPECT_EQ(pool.Running(kA), 2u);
  EXPECT_EQ(pool.Running(kB), 1u);
  EXPECT_EQ(pool.Running(kC), 1u);
  EXPECT_EQ(pool.Running(kD), 0u);
  EXPECT_EQ(pool.ThreadCount(), 4u) << "no job starts a thread of its own";
  jobs.OpenAll();
  pool.WaitIdle();
  EXPECT_EQ(jobs.Started(), 28u);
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

// Sequences of pushes and ends, each step followed by a look at the pool:
// once it has taken the step in, exactly the jobs named run, and no job the
// sharing rule lets run waits while a thread is idle. A job's line is the
// first letter of its name.
struct Step {
  std::vector<std::string> open;               // these jobs end, all at once
  std::vector<std::string> push;               // these are queued in order, beside the ends, on a thread of their own
  std::vector<std::set<std::string>> running;  // what runs then: one of these (a race may go either way)
};

struct Sequence {
  const char* name;
  CFairPool::Limits limits;
  std::vector<Step> steps;
  int runs = 1;  // a step that races gets several runs
};

void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

CFairPool::Line LineOf(const std::string& name) { return static_cast<CFairPool::Line>(name.at(0)); }

class FairPoolSteps : public ::testing::TestWithParam<Sequence> {};

TEST_P(FairPoolSteps, EveryJobTheSharingRuleLetsRunStartsAfterEachStep) {
  const Sequence& sequence = GetParam();
  for (int run = 0; run < sequence.runs; ++run) {
    HeldJobs jobs;
    CFairPool pool(sequence.limits);
    OpenAllAtEnd open_at_end{jobs};
    size_t pushed = 0;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& step = sequence.steps[i];
      std::atomic<bool> go{false};
      std::thread pusher([&] {
        while (!go.load()) std::this_thread::yield();
        for (const std::string& name : step.push) EXPECT_TRUE(pool.Push(LineOf(name), jobs.Make(name))) << name;
      });
      go = true;
      for (const std::string& name : step.open) jobs.Open(name);
      pusher.join();
      pushed += step.push.size();
      std::string why;
      ASSERT_TRUE(Settles(pool, jobs, pushed, &why)) << "run " << run << ", step " << i << ": " << why;
      const std::set<std::string> running = jobs.Running();
      std::string expected;
      for (const std::set<std::string>& names : step.running)
        expected += (expected.empty() ? "" : " or ") + Names(names);
      EXPECT_NE(std::find(step.running.begin(), step.running.end(), running), step.running.end())
          << "run " << run << ", step " << i << ": " << Names(running) << " runs, not " << expected;
    }
    jobs.OpenAll();
    pool.WaitIdle();
  }
}

// Four threads, two reserved: a line that runs a job may take another only
// while fewer than two run. Six threads, two reserved: fewer than four.
INSTANTIATE_TEST_SUITE_P(
    FairPool, FairPoolSteps,
    ::testing::Values(
        // c1 runs, then h's jobs hang up to the limit and c2 waits behind c1.
        // c1's end lets both h2 (one job fewer runs) and c2 (its line runs
        // nothing now) run: its thread takes one, an idle one the other.
        Sequence{"ALinesNextJobAfterItsFirstEndsBesideAHungLine",
                 {4, 2, 64, 8},
                 {{{}, {"c1"}, {{"c1"}}},
                  {{}, {"h1", "h2", "h3"}, {{"c1", "h1"}}},
                  {{}, {"c2"}, {{"c1", "h1"}}},
                  {{"c1"}, {}, {{"c2", "h1", "h2"}}},
                  {{"c2"}, {}, {{"h1", "h2"}}},
                  {{"h1"}, {}, {{"h2", "h3"}}}}},
        // Two ends at once let three jobs run: h3 (two jobs fewer run), a2
        // and b2 (their lines run nothing now).
        Sequence{"SeveralLinesEndingAtOnce",
                 {6, 2, 64, 8},
                 {{{}, {"a1", "b1"}, {{"a1", "b1"}}},
                  {{}, {"h1", "h2", "h3"}, {{"a1", "b1", "h1", "h2"}}},
                  {{}, {"a2", "b2"}, {{"a1", "b1", "h1", "h2"}}},
                  {{"a1", "b1"}, {}, {{"a2", "b2", "h1", "h2", "h3"}}},
                  {{"h1", "h2", "h3"}, {}, {{"a2", "b2"}}}}},
        // c1 ends while d1 is queued: c2 and d1 run whichever comes first,
        // and h2 too when the end came first (one job fewer ran then).
        Sequence{"APushRacingAnEnd",
                 {4, 2, 64, 8},
                 {{{}, {"h1", "c1"}, {{"c1", "h1"}}},
                  {{}, {"h2", "c2"}, {{"c1", "h1"}}},
                  {{"c1"}, {"d1"}, {{"c2", "d1", "h1", "h2"}, {"c2", "d1", "h1"}}},
                  {{"h1", "h2"}, {}, {{"c2", "d1"}}}},
                 20}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

// Random pushes and ends (some at once, some racing a push) on pools of
// several sizes: after every step no job the sharing rule lets run waits
// beside an idle thread, and in the end every job has run.
TEST(FairPool, RandomStepsNeverLeaveARunnableJobBesideAnIdleThread) {
  const CFairPool::Limits limits[] = {{2, 0, 64, 8}, {3, 1, 64, 8}, {5, 2, 64, 8}, {6, 4, 64, 8}};
  const char lines[] = {'a', 'b', 'c', 'd'};
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    const CFairPool::Limits& limit = limits[seed % std::size(limits)];
    HeldJobs jobs;
    CFairPool pool(limit);
    OpenAllAtEnd open_at_end{jobs};
    size_t pushed = 0;
    for (int step = 0; step < 60; ++step) {
      std::vector<std::string> push;
      std::vector<std::string> open;
      const std::set<std::string> running = jobs.Running();
      const std::vector<std::string> ends(running.begin(), running.end());
      const uint32_t what = random() % 4;
      if (what != 1 || ends.empty()) {
        for (uint32_t n = 1 + random() % 2; n > 0; --n)
          push.push_back(std::string(1, lines[random() % std::size(lines)]) + std::to_string(pushed + push.size()));
      }
      if (what != 0 && !ends.empty()) {
        for (uint32_t n = 1 + random() % 2; n > 0; --n) open.push_back(ends[random() % ends.size()]);
      }
      std::atomic<bool> go{false};
      std::thread pusher([&] {
        while (!go.load()) std::this_thread::yield();
        for (const std::string& name : push) EXPECT_TRUE(pool.Push(LineOf(name), jobs.Make(name))) << name;
      });
      go = true;
      for (const std::string& name : open) jobs.Open(name);
      pusher.join();
      pushed += push.size();
      std::string why;
      ASSERT_TRUE(Settles(pool, jobs, pushed, &why)) << "seed " << seed << ", step " << step << ": " << why;
    }
    jobs.OpenAll();
    pool.WaitIdle();
    EXPECT_EQ(jobs.Started(), pushed);
  }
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
