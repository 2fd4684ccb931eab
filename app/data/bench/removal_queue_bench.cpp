// How the install and removal queue's answers grow with what waits in it:
// a batch removal of 10,000 apps against one of 20,000, queued as the apps
// page does for each ticked row (is its removal queued already? if not,
// queue it), and the state of every queued app asked once while the batch
// waits (each row built or refreshed meanwhile). The queue's worker is held
// by a job of its own for the whole time, so no removal runs and no adb is
// started; making the queue and the package names is outside the timing,
// and the heap is kept from round to round (testing/bench/steady_heap.h).
//
// Each lookup used to walk every waiting job: a batch of n removals cost
// n²/2 steps and the cost per call grew with the batch (per call at 20,000
// over 10,000, on a loaded build machine: 1.55 queueing, 1.93 asking the
// state; 337 ms to queue 10,000, 27 us per state asked). The queue now
// keeps an index beside its waiting jobs: 1.05 to 1.37 queueing, 1.02 to
// 1.28 asking (14 ms to queue 10,000, mostly allocation; 50 ns per state).
// Target: at most 1.5 for each.
// Prints the ratios as RATIO lines (see testing/bench/ratio_report.h).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/data/app_task.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"
#include "testing/bench/ratio_report.h"
#include "testing/bench/steady_heap.h"

namespace {

// The owner of the jobs: its icon job holds the worker until Release();
// nothing else of it does anything.
class HeldWorker : public IAppTaskOwner {
 public:
  void FetchIcon(const std::u16string&) override {
    std::unique_lock<std::mutex> hold(lock_);
    running_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
  }
  void OnTaskDone(CAppTask*) override {}
  void NotifyInstallListener(const std::u16string&, int32_t) override {}

  // Queues the holding job and waits until the worker runs it.
  void Hold(CUnInstallTaskMgr& queue) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      running_ = false;
      released_ = false;
    }
    queue.AddAppTask(new CAppTask(this, kAppTaskIcon, u"held", 1));
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return running_; });
  }
  // Ends the queue without running what waits: its worker is told to quit
  // before the holding job ends, so it takes no other job.
  void Finish(std::unique_ptr<CUnInstallTaskMgr>& queue) {
    queue->PostQuit();
    {
      std::lock_guard<std::mutex> hold(lock_);
      released_ = true;
    }
    changed_.notify_all();
    queue.reset();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool running_ = false;
  bool released_ = false;
};

struct Batch {
  std::vector<std::u16string> packages;
  std::vector<uint32_t> keys;
};

Batch BatchOf(int count) {
  Batch batch;
  for (int i = 0; i < count; ++i) {
    batch.packages.push_back(AnsiToWString("com.bench.removal.app" + std::to_string(i)));
    batch.keys.push_back(Utf16LeCrc32(batch.packages.back()));
  }
  return batch;
}

// One removal as the app manager queues it: once per package.
void QueueRemoval(CUnInstallTaskMgr& queue, HeldWorker& owner, const Batch& batch, size_t i) {
  if (!queue.IsRemovalQueued(batch.keys[i], batch.packages[i]))
    queue.AddAppTask(new CAppTask(&owner, kAppTaskRemove, batch.packages[i], batch.keys[i]));
}

std::unique_ptr<CUnInstallTaskMgr> HeldQueue(HeldWorker& owner) {
  auto queue = std::make_unique<CUnInstallTaskMgr>();
  queue->Start();
  owner.Hold(*queue);
  return queue;
}

// Arg: the apps of the batch.
void BM_QueueBatchRemoval(benchmark::State& state) {
  const Batch batch = BatchOf(static_cast<int>(state.range(0)));
  HeldWorker owner;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CUnInstallTaskMgr> queue = HeldQueue(owner);
    state.ResumeTiming();
    for (size_t i = 0; i < batch.keys.size(); ++i) QueueRemoval(*queue, owner, batch, i);
    state.PauseTiming();
    if (queue->GetTaskState(batch.keys.back()) != kAppTaskRemove) state.SkipWithError("the last removal waits not");
    owner.Finish(queue);
    state.ResumeTiming();
  }
}

// Arg: the apps of the batch waiting; each is asked for its state once.
void BM_TaskStateWhileBatchWaits(benchmark::State& state) {
  const Batch batch = BatchOf(static_cast<int>(state.range(0)));
  HeldWorker owner;
  std::unique_ptr<CUnInstallTaskMgr> queue = HeldQueue(owner);
  for (size_t i = 0; i < batch.keys.size(); ++i) QueueRemoval(*queue, owner, batch, i);
  int32_t removals = 0;
  for (auto _ : state) {
    removals = 0;
    for (uint32_t key : batch.keys) removals += queue->GetTaskState(key) == kAppTaskRemove ? 1 : 0;
    benchmark::DoNotOptimize(removals);
  }
  if (removals != static_cast<int32_t>(batch.keys.size())) state.SkipWithError("a removal is not seen waiting");
  owner.Finish(queue);
}

BENCHMARK(BM_QueueBatchRemoval)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskStateWhileBatchWaits)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The cost per call at twice the batch over that at the batch (per-batch
// times halved for the doubled count).
void PrintPerCallRatio(const bench_ratio::RatioReporter& reporter, const char* name, const std::string& small,
                       const std::string& large) {
  const double t_small = reporter.Time(small);
  const double t_large = reporter.Time(large);
  if (t_small <= 0 || t_large <= 0) return;
  bench_ratio::PrintLine(name, t_large / 2 / t_small, "1.5");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bench_heap::KeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintPerCallRatio(reporter, "app_removal_queue_per_call_20k_vs_10k", "BM_QueueBatchRemoval/10000",
                    "BM_QueueBatchRemoval/20000");
  PrintPerCallRatio(reporter, "app_task_state_per_call_20k_vs_10k", "BM_TaskStateWhileBatchWaits/10000",
                    "BM_TaskStateWhileBatchWaits/20000");
  benchmark::Shutdown();
  return 0;
}
