// What a burst of download requests costs the program in threads and memory
// maps: a market page may ask for thousands of downloads after one click,
// each with an icon to fetch. The task manager (over a scripted engine)
// takes 20 requests, then, made anew, 2,000; an icon server holds every
// fetch until all requests are made. Counted from /proc/self/task while
// the fetches are held, and from /proc/self/maps once every fetch has
// ended (a thread that ended without being joined keeps its stack's maps).
// Prints the counts and the ratios 2,000 against 20 (target at most 1.2):
// the process keeps a fixed set of threads, whatever a page asks for. The
// threads are counted once as many fetches run as the manager lets a page
// run at once (CAutoTaskMgr::IconFetchesAtOnce); a wait that outlasts its
// deadline ends the program with an error instead of a figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/task/auto_task_mgr.h"
#include "app/task/tests/scripted_engine.h"
#include "foundation/base/code_page.h"

namespace {

size_t ThreadsNow() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory() ? 1 : 0;
  return n;
}

size_t MapsNow() {
  std::ifstream maps("/proc/self/maps");
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(maps), {}, '\n'));
}

// The icon server: holds every fetch until let go, then answers at once.
// Threading: `lock` guards the counts and the door.
struct IconServer {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  int started = 0;
  int finished = 0;

  bool Fetch(const std::u16string& file, const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> hold(lock);
    ++started;
    changed.notify_all();
    changed.wait(hold, [&] { return open || cancel.load(); });
    hold.unlock();
    std::ofstream(WStringToAnsi(file)) << "PNG";
    hold.lock();
    ++finished;
    changed.notify_all();
    return true;
  }
  // Until `done`, or false after a deadline that starts again whenever a
  // fetch starts or ends.
  template <typename Done>
  bool WaitFor(Done done) {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      const int seen = started + finished;
      if (changed.wait_for(hold, std::chrono::seconds(10), done)) return true;
      if (started + finished == seen) return false;
    }
  }
};

struct Counts {
  bool measured = false;
  size_t threads_held = 0;  // while the server holds the fetches
  size_t maps_after = 0;    // once every fetch has ended
};

Counts Burst(const std::string& dir, int requests) {
  IconServer server;
  TaskPaths paths;
  paths.download_folder = [dir] { return AnsiToWString(dir + "/apps/"); };
  paths.icon_folder = AnsiToWString(dir + "/icon/");
  paths.list_file = AnsiToWString(dir + "/downlist.dat");
  TaskPhoneSide side;
  side.is_connected = [] { return false; };
  side.fetch_file = [&server](const std::u16string&, const std::u16string& file, const std::atomic<bool>& cancel) {
    return server.Fetch(file, cancel);
  };
  Counts counts;
  {
    CAutoTaskMgr manager(paths, side, 0);
    manager.Init(false);
    const std::string tag = std::to_string(requests) + "-";
    for (int i = 0; i < requests; ++i) {
      const std::u16string n = AnsiToWString(tag + std::to_string(i));
      manager.StartDownload((u"http://127.0.0.1/app" + n).c_str(), (u"应用" + n).c_str(),
                            (u"http://127.0.0.1/icon" + n + u".png").c_str(), nullptr, nullptr);
    }
    // Every fetch that can run at once is running.
    const int at_once =
        static_cast<int>(std::min<size_t>(static_cast<size_t>(requests), CAutoTaskMgr::IconFetchesAtOnce()));
    const bool started = server.WaitFor([&] { return server.started >= at_once; });
    if (!started) std::fprintf(stderr, "%d requests: fewer than %d fetches ever ran at once\n", requests, at_once);
    counts.threads_held = ThreadsNow();
    {
      std::lock_guard<std::mutex> hold(server.lock);
      server.open = true;
    }
    server.changed.notify_all();
    manager.WaitForWorkers();
    const bool finished = server.WaitFor([&] { return server.finished == server.started; });
    if (!finished) std::fprintf(stderr, "%d requests: the fetches never ended\n", requests);
    counts.maps_after = MapsNow();
    counts.measured = started && finished;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // takes the runner's flags; nothing here is timed
  char pattern[] = "/tmp/task_threads_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  BindScriptedClient();
  const Counts few = Burst(dir, 20);
  const Counts many = Burst(dir, 2000);
  if (!few.measured || !many.measured) {
    P2SPClient::Release();
    std::system(("rm -rf '" + dir + "'").c_str());
    return 1;
  }
  std::printf("threads while 20 icon fetches are held: %zu; while 2000 are: %zu\n", few.threads_held,
              many.threads_held);
  std::printf("memory maps after 20 requests: %zu; after 2000: %zu\n", few.maps_after, many.maps_after);
  std::printf("RATIO task_threads_2000_vs_20 %.3f (target <= 1.20)\n",
              static_cast<double>(many.threads_held) / static_cast<double>(few.threads_held));
  std::printf("RATIO task_maps_2000_vs_20 %.3f (target <= 1.20)\n",
              static_cast<double>(many.maps_after) / static_cast<double>(few.maps_after));
  std::fflush(stdout);
  P2SPClient::Release();
  benchmark::Shutdown();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
