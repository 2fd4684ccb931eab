// What a market page's download requests cost the thread that makes them
// (the UI thread in the program): one page asks for 10,000 downloads, then,
// of a task manager made anew, 20,000, each with its app's name, icon and
// package. Each request finds its duplicates and file names by the lists'
// indexes, and past the task bound it is refused at once, so a request
// costs the same whatever the lists hold. The requests' time only (the
// manager is made and goes outside it; the icon host answers at once that
// it has nothing, and the posts go to the main window's queue).
// Prints RATIO task_page_requests_20000_vs_10000: the time per request of
// 20,000 over that of 10,000, target at most 2.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/config/config_mgr.h"
#include "app/core/phone_message.h"
#include "app/task/auto_task_mgr.h"
#include "app/task/tests/scripted_engine.h"
#include "foundation/base/code_page.h"
#include "testing/bench/ratio_report.h"

namespace {

std::string g_dir;
int g_run = 0;  // each manager's downloads go to a folder of their own

std::unique_ptr<CAutoTaskMgr> MakeManager() {
  const std::string folder = g_dir + "/" + std::to_string(++g_run);
  TaskPaths paths;
  paths.download_folder = [folder] { return AnsiToWString(folder + "/apps/"); };
  paths.icon_folder = AnsiToWString(folder + "/icon/");
  paths.list_file = AnsiToWString(folder + "/downlist.dat");
  TaskPhoneSide side;
  side.is_connected = [] { return false; };
  side.fetch_file = [](const std::u16string&, const std::u16string&, const std::atomic<bool>&) { return false; };
  auto manager = std::make_unique<CAutoTaskMgr>(paths, side, 0);
  manager->Init(false);
  return manager;
}

void BM_PageRequests(benchmark::State& state) {
  const int requests = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<CAutoTaskMgr> manager = MakeManager();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
      const std::u16string n = AnsiToWString(std::to_string(i));
      manager->StartDownload((u"http://127.0.0.1/market/app" + n + u".apk").c_str(), (u"应用" + n).c_str(),
                             (u"http://127.0.0.1/market/icon" + n + u".png").c_str(), nullptr,
                             (u"com.market.app" + n).c_str());
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    message_sink::Take();
  }
  state.counters["requests"] = requests;
}

BENCHMARK(BM_PageRequests)->Arg(10000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/task_page_requests_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_dir = pattern;
  CConfigMgr::Instance()->SetMainWnd(1);  // the posts go to the recording sink, as to a window
  BindScriptedClient();
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double t10 = reporter.Time("BM_PageRequests/10000/iterations:1/manual_time");
  const double t20 = reporter.Time("BM_PageRequests/20000/iterations:1/manual_time");
  if (t10 > 0 && t20 > 0) {
    std::printf("RATIO task_page_requests_20000_vs_10000 %.3f (target <= 2.00)\n", (t20 / 20000) / (t10 / 10000));
  }
  std::fflush(stdout);
  P2SPClient::Release();
  benchmark::Shutdown();
  std::system(("rm -rf '" + g_dir + "'").c_str());
  return 0;
}
