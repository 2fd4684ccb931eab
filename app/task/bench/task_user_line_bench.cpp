// The user's own job while a page's burst waits: a market page asks for
// 1,000 downloads whose icons come from a slow host, then the user chooses
// an apk to install. The time from the choice until the install is asked
// of the phone, against an apk chosen alone.
//   alone:   a task manager (scripted engine, a phone side whose apk reading
//            takes 20 ms, as aapt's does) takes InstallApkFile; the time
//            until the phone side's install is called.
//   behind:  the same, with 1,000 icon fetches queued first on a host that
//            answers after 3 s (long enough to hold every worker it gets
//            for the whole measure, as a host taking 30 s would; the fetches
//            end when the manager goes).
// Prints RATIO task_apk_behind_1000_fetches: behind / alone, with the target
// 1.5 plus one exchange (the 20 ms apk reading) in units of the time alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/task/auto_task_mgr.h"
#include "app/task/tests/scripted_engine.h"
#include "foundation/base/code_page.h"
#include "testing/bench/ratio_report.h"

namespace {

constexpr int kApkReadingMs = 20;
constexpr int kIconHostMs = 3000;
constexpr int kFetches = 1000;

std::string g_dir;

// The phone side's install: the benchmark waits for it.
struct InstallSeen {
  std::mutex lock;
  std::condition_variable called;
  bool seen = false;
  void Set() {
    std::lock_guard<std::mutex> hold(lock);
    seen = true;
    called.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock);
    return called.wait_for(hold, std::chrono::minutes(5), [&] { return seen; });
  }
};

std::unique_ptr<CAutoTaskMgr> MakeManager(InstallSeen& install) {
  TaskPaths paths;
  paths.download_folder = [] { return AnsiToWString(g_dir + "/apps/"); };
  paths.icon_folder = AnsiToWString(g_dir + "/icon/");
  paths.list_file = AnsiToWString(g_dir + "/downlist.dat");
  TaskPhoneSide side;
  side.is_connected = [] { return true; };
  side.install = [&install](const std::u16string&, int32_t, uint32_t, const std::u16string&, InstallListener*) {
    install.Set();
    return true;
  };
  side.cancel_install = [](const std::u16string&) {};
  // The slow icon host: answers after kIconHostMs, or at once when the
  // manager goes.
  side.fetch_file = [](const std::u16string&, const std::u16string&, const std::atomic<bool>& cancel) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIconHostMs);
    while (!cancel.load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  side.read_apk = [](const std::u16string&, ApkBadgingInfo* info) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kApkReadingMs));
    info->package_name = u"com.chosen";
    info->label = u"chosen";
    return true;
  };
  side.unzip = [](const std::u16string&, const std::u16string&, const std::u16string&) { return false; };
  auto manager = std::make_unique<CAutoTaskMgr>(paths, side, 0);
  manager->Init(false);
  return manager;
}

// The time from the user's choice until the install is asked of the phone.
double TimeOneApk(CAutoTaskMgr& manager, InstallSeen& install, benchmark::State& state) {
  const std::u16string apk = AnsiToWString(g_dir + "/chosen.apk");
  const auto start = std::chrono::steady_clock::now();
  manager.InstallApkFile(apk);
  if (!install.Wait()) state.SkipWithError("the install was never asked for");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ApkAlone(benchmark::State& state) {
  for (auto _ : state) {
    InstallSeen install;
    std::unique_ptr<CAutoTaskMgr> manager = MakeManager(install);
    state.SetIterationTime(TimeOneApk(*manager, install, state));
  }
}

void BM_ApkBehindFetches(benchmark::State& state) {
  for (auto _ : state) {
    InstallSeen install;
    std::unique_ptr<CAutoTaskMgr> manager = MakeManager(install);
    for (int i = 0; i < kFetches; ++i) {
      const std::u16string n = AnsiToWString(std::to_string(i));
      manager->StartDownload((u"http://127.0.0.1/app" + n).c_str(), (u"app" + n).c_str(),
                             (u"http://127.0.0.1/icon" + n + u".png").c_str(), nullptr, nullptr);
    }
    // The fetches hold the workers they may before the user chooses.
    while (manager->IconFetchesRunning() < kTaskWorkerThreads - kTaskReservedWorkers) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetIterationTime(TimeOneApk(*manager, install, state));
  }
}

BENCHMARK(BM_ApkAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ApkBehindFetches)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/task_user_line_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_dir = pattern;
  std::ofstream(g_dir + "/chosen.apk") << "apk";
  BindScriptedClient();
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_ratio::PrintBehindRatio(reporter, "task_apk_behind_1000_fetches", "BM_ApkAlone/iterations:5/manual_time",
                               "BM_ApkBehindFetches/iterations:5/manual_time", kApkReadingMs);
  P2SPClient::Release();
  benchmark::Shutdown();
  std::system(("rm -rf '" + g_dir + "'").c_str());
  return 0;
}
