// The user's own jobs while a page's burst waits: a market page asks for
// 1,000 downloads whose icons come from a slow host, and the user chooses
// apks to install. The time from the choice until the install is asked of
// the phone, against an apk chosen alone.
//   alone:   a task manager (scripted engine, a phone side whose apk reading
//            takes 20 ms, as aapt's does) takes InstallApkFile; the time
//            until the phone side's install is called.
//   behind:  the same, with 1,000 icon fetches queued first on a host that
//            answers after 3 s (long enough to hold every worker it gets
//            for the whole measure, as a host taking 30 s would; the fetches
//            end when the manager goes).
//   second:  the user's line runs its second job after its first ends
//            beside the page's hung line: the first apk is chosen (its
//            reading held), the page's 1,000 fetches take the workers they
//            may beside it, a second apk is chosen (it waits for the first),
//            and the first's reading is let go; the time from then until
//            the second's install is asked (one reading: 20 ms), whichever
//            worker the first's end leaves idle.
// Prints RATIO task_apk_behind_1000_fetches: behind / alone, with the target
// 1.5 plus one exchange (the 20 ms apk reading) in units of the time alone,
// and RATIO task_second_apk_behind_hung_fetches: second / alone, target 1.5.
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
#include <set>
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

std::u16string Apk(const char* name) { return AnsiToWString(g_dir + "/" + name); }

// The phone side: the installs asked for (the benchmark waits for them),
// and the reading of the apk named "held.apk", whose end waits until let go.
// Threading: `lock` guards everything.
struct PhoneSide {
  std::mutex lock;
  std::condition_variable changed;
  std::set<std::u16string> installed;
  bool reading_held = true;

  void Installed(const std::u16string& apk) {
    std::lock_guard<std::mutex> hold(lock);
    installed.insert(apk);
    changed.notify_all();
  }
  bool WaitInstalled(const std::u16string& apk) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::minutes(1), [&] { return installed.count(apk) != 0; });
  }
  void Read(const std::u16string& apk) {
    if (apk != Apk("held.apk")) return;
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::minutes(1), [&] { return !reading_held; });
  }
  void LetReadingGo() {
    std::lock_guard<std::mutex> hold(lock);
    reading_held = false;
    changed.notify_all();
  }
};

std::unique_ptr<CAutoTaskMgr> MakeManager(PhoneSide& phone) {
  TaskPaths paths;
  paths.download_folder = [] { return AnsiToWString(g_dir + "/apps/"); };
  paths.icon_folder = AnsiToWString(g_dir + "/icon/");
  paths.list_file = AnsiToWString(g_dir + "/downlist.dat");
  TaskPhoneSide side;
  side.is_connected = [] { return true; };
  side.install = [&phone](const std::u16string& apk, int32_t, uint32_t, const std::u16string&, InstallListener*) {
    phone.Installed(apk);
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
  side.read_apk = [&phone](const std::u16string& apk, ApkBadgingInfo* info) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kApkReadingMs));
    phone.Read(apk);  // held at its end: once let go, the job ends at once
    info->package_name = u"com.chosen." + apk.substr(apk.find_last_of(u'/') + 1);
    info->label = u"chosen";
    return true;
  };
  side.unzip = [](const std::u16string&, const std::u16string&, const std::u16string&) { return false; };
  auto manager = std::make_unique<CAutoTaskMgr>(paths, side, 0);
  manager->Init(false);
  return manager;
}

void QueueFetches(CAutoTaskMgr& manager) {
  for (int i = 0; i < kFetches; ++i) {
    const std::u16string n = AnsiToWString(std::to_string(i));
    manager.StartDownload((u"http://127.0.0.1/app" + n).c_str(), (u"app" + n).c_str(),
                          (u"http://127.0.0.1/icon" + n + u".png").c_str(), nullptr, nullptr);
  }
}

// Until `count` fetches run.
void WaitForFetches(CAutoTaskMgr& manager, size_t count) {
  while (manager.IconFetchesRunning() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time from the user's choice until the install is asked of the phone.
double TimeOneApk(CAutoTaskMgr& manager, PhoneSide& phone, benchmark::State& state) {
  const std::u16string apk = Apk("chosen.apk");
  const auto start = std::chrono::steady_clock::now();
  manager.InstallApkFile(apk);
  if (!phone.WaitInstalled(apk)) state.SkipWithError("the install was never asked for");
  return SecondsSince(start);
}

void BM_ApkAlone(benchmark::State& state) {
  for (auto _ : state) {
    PhoneSide phone;
    std::unique_ptr<CAutoTaskMgr> manager = MakeManager(phone);
    state.SetIterationTime(TimeOneApk(*manager, phone, state));
  }
}

void BM_ApkBehindFetches(benchmark::State& state) {
  for (auto _ : state) {
    PhoneSide phone;
    std::unique_ptr<CAutoTaskMgr> manager = MakeManager(phone);
    QueueFetches(*manager);
    // The fetches hold the workers they may before the user chooses.
    WaitForFetches(*manager, CAutoTaskMgr::IconFetchesAtOnce());
    state.SetIterationTime(TimeOneApk(*manager, phone, state));
  }
}

void BM_SecondApkBehindFetches(benchmark::State& state) {
  for (auto _ : state) {
    PhoneSide phone;
    std::unique_ptr<CAutoTaskMgr> manager = MakeManager(phone);
    const std::u16string first = Apk("held.apk");
    const std::u16string second = Apk("chosen.apk");
    manager->InstallApkFile(first);
    QueueFetches(*manager);
    // The page runs as many fetches as it may beside the user's job.
    WaitForFetches(*manager, CAutoTaskMgr::IconFetchesAtOnce() - 1);
    manager->InstallApkFile(second);
    const auto start = std::chrono::steady_clock::now();
    phone.LetReadingGo();
    if (!phone.WaitInstalled(second)) state.SkipWithError("the second install was never asked for");
    state.SetIterationTime(SecondsSince(start));
  }
}

BENCHMARK(BM_ApkAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ApkBehindFetches)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SecondApkBehindFetches)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/task_user_line_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_dir = pattern;
  for (const char* name : {"chosen.apk", "held.apk"}) std::ofstream(g_dir + "/" + name) << "apk";
  BindScriptedClient();
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_ratio::PrintBehindRatio(reporter, "task_apk_behind_1000_fetches", "BM_ApkAlone/iterations:5/manual_time",
                               "BM_ApkBehindFetches/iterations:5/manual_time", kApkReadingMs);
  bench_ratio::PrintBehindRatio(reporter, "task_second_apk_behind_hung_fetches",
                               "BM_ApkAlone/iterations:5/manual_time",
                               "BM_SecondApkBehindFetches/iterations:5/manual_time", 0);
  P2SPClient::Release();
  benchmark::Shutdown();
  std::system(("rm -rf '" + g_dir + "'").c_str());
  return 0;
}
