// The picture caches' costs, each as a ratio line (see
// testing/bench/ratio_report.h).
//
// How a pass over a cache folder grows with the files in it: 10,000
// against 1,000 icon files, half of packages the phone no longer lists
// (removed), and of the listed half the oldest quarter taken by the cap
// (the pass sorts the kept files by their last use). The listed names are
// gathered into a set first, as the app manager does from its records.
// Writing the files is outside the timing. One read of the folder, a look
// at each entry and a sort of the kept ones: about ten times the time for
// ten times the files (the sort adds its logarithm; the filesystem's
// folder index, its own): 12.3 times here (146 ms for 10,000, 11.9 ms for
// 1,000, most of it the removals).
//
// What a thumbnail shown from the cache costs the UI thread when the cache
// lies in a folder that answers slowly (a network home folder), against
// one that answers at once: the picture manager's LoadThumbnail of photos
// whose thumbnails its worker found in the cache, one after another as a
// scrolled page asks for them. The slow folder is made here: this program
// takes over the C library's stat, lstat, open and futimens and passes each
// on, a call on a path under the slow folder (and every change of an open
// file's times) first spinning 200 microseconds, a round trip's time. With
// the file looked at and its time written for each picture shown, a
// thumbnail cost the UI thread 675 against 14 microseconds here (47 times);
// now it reads only what the worker noted, 0.16 microseconds either way.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/data/bench/hand_reply.h"
#include "app/data/bench/recorded_posts.h"
#include "app/data/picture_mgr.h"
#include "foundation/base/cache_folder.h"
#include "foundation/base/code_page.h"
#include "testing/bench/ratio_report.h"

// --- a folder that answers slowly --------------------------------------------

namespace slow_folder {

// The folder's path with its trailing '/', set before `armed`.
char g_prefix[512];
size_t g_prefix_length = 0;
std::atomic<bool> g_armed{false};

bool Under(const char* path) {
  return g_armed.load(std::memory_order_acquire) && path != nullptr &&
         std::strncmp(path, g_prefix, g_prefix_length) == 0;
}

// A round trip: spun, so that the thread's own time shows it as well
// (BENCH_RATIO_TIME=cpu).
void RoundTrip() {
  if (!g_armed.load(std::memory_order_acquire)) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  while (std::chrono::steady_clock::now() < end) {
  }
}

template <typename Fn>
Fn* Next(const char* name) {
  return reinterpret_cast<Fn*>(dlsym(RTLD_NEXT, name));
}

}  // namespace slow_folder

extern "C" int stat(const char* path, struct stat* info) noexcept {
  static auto* next = slow_folder::Next<int(const char*, struct stat*)>("stat");
  if (slow_folder::Under(path)) slow_folder::RoundTrip();
  return next(path, info);
}

extern "C" int lstat(const char* path, struct stat* info) noexcept {
  static auto* next = slow_folder::Next<int(const char*, struct stat*)>("lstat");
  if (slow_folder::Under(path)) slow_folder::RoundTrip();
  return next(path, info);
}

extern "C" int open(const char* path, int flags, ...) {
  static auto* next = slow_folder::Next<int(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (slow_folder::Under(path)) slow_folder::RoundTrip();
  return next(path, flags, mode);
}

extern "C" int futimens(int fd, const struct timespec times[2]) noexcept {
  static auto* next = slow_folder::Next<int(int, const struct timespec*)>("futimens");
  slow_folder::RoundTrip();
  return next(fd, times);
}

namespace {

std::string IconName(int n) { return "com.zelvik.bench.app" + std::to_string(n) + "7.png"; }

// Fills `folder` with `count` icons of 1 KiB, icon n last used at time n.
void WriteIcons(const std::string& folder, int count) {
  const std::string bytes(1024, 'i');
  for (int n = 0; n < count; ++n) {
    const std::string path = folder + "/" + IconName(n);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    (void)!write(fd, bytes.data(), bytes.size());
    const timespec times[2] = {{1000 + n, 0}, {1000 + n, 0}};
    futimens(fd, times);
    close(fd);
  }
}

void BM_IconCachePass(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  char pattern[] = "/tmp/pd-cache-pass-XXXXXX";
  const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "";
  if (folder.empty()) {
    state.SkipWithError("no folder");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    WriteIcons(folder, count);
    state.ResumeTiming();
    // Even icons are listed; the cap keeps three quarters of them.
    std::unordered_set<std::string> listed;
    for (int n = 0; n < count; n += 2) listed.insert(IconName(n));
    base::CachePrunePlan plan;
    plan.classify = [&listed](const std::string& name) {
      return listed.count(name) != 0 ? base::CacheEntry::kListed : base::CacheEntry::kUnlisted;
    };
    plan.cap_bytes = uint64_t{1024} * static_cast<uint64_t>(count) * 3 / 8;
    const base::CachePruneResult pass = base::PruneCacheFolder(folder, plan);
    if (pass.kept != static_cast<size_t>(count) * 3 / 8) state.SkipWithError("unexpected pass");
    benchmark::DoNotOptimize(pass.removed.data());
    state.PauseTiming();
    for (int n = 0; n < count; ++n) unlink((folder + "/" + IconName(n)).c_str());
    state.ResumeTiming();
  }
  rmdir(folder.c_str());
}

BENCHMARK(BM_IconCachePass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

class Pictures : public CPictureMgr {
 public:
  using CPictureMgr::OnReply;
};

constexpr int kShownPhotos = 1000;

// A program folder of this program's own: the caches' folders under it.
const std::string& ProgramFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/pd-thumbnails-shown-XXXXXX";
    const std::string root = mkdtemp(pattern) != nullptr ? pattern : "";
    for (const char* name : {"PHONEDECK_PROGRAM_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      setenv(name, root.c_str(), 1);
    CConfigMgr::Instance()->Init();
    bench_data::RecordPosts();
    return root;
  }();
  return folder;
}

// The UI thread's time per thumbnail shown from the cache: photos whose
// thumbnails the worker found in the cache (in a folder that answers
// slowly for range 1), asked for one after another.
void BM_ThumbnailShownFromTheCache(benchmark::State& state) {
  const bool slow = state.range(0) != 0;
  if (ProgramFolder().empty()) {
    state.SkipWithError("no folder");
    return;
  }
  CConfigMgr::Instance()->SetPhonePaths(slow ? u"SLOW" : u"FAST");
  const std::string folder = WStringToAnsi(CConfigMgr::Instance()->GetThumbnailCachePath());
  std::string list = "<response result=\"1\">", details = list;
  for (int id = 1; id <= kShownPhotos; ++id) {
    const std::string n = std::to_string(id);
    list += "<p id=\"" + n + "\" addtm=\"1\" modtm=\"" + n + "\"/>";
    details += "<p id=\"" + n + "\" addtm=\"1\" modtm=\"" + n + "\" size=\"2048\" file=\"/sdcard/DCIM/IMG_" + n +
               ".jpg\" thumb=\"/sdcard/DCIM/.thumbnails/" + n + ".jpg\" width=\"64\" height=\"48\"/>";
    const int fd = ::open((folder + n + ".jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!write(fd, "jpeg", 4);
      close(fd);
    }
  }
  std::strncpy(slow_folder::g_prefix, folder.c_str(), sizeof slow_folder::g_prefix - 1);
  slow_folder::g_prefix_length = std::strlen(slow_folder::g_prefix);
  slow_folder::g_armed.store(slow, std::memory_order_release);
  {
    auto pictures = std::make_unique<Pictures>();
    bench_data::HandReply(*pictures, u"image_list", AnsiToWString(list + "</response>"));
    bench_data::HandReply(*pictures, u"image_info", AnsiToWString(details + "</response>"));
    // The worker finds each thumbnail in the cache once.
    for (int id = 1; id <= kShownPhotos; ++id) pictures->LoadThumbnail(id);
    pictures->WaitForQueuedJobs();
    bench_data::Posted().clear();
    int id = 0;
    for (auto _ : state) {
      pictures->LoadThumbnail(id % kShownPhotos + 1);
      ++id;
      if (bench_data::Posted().size() >= 65536) bench_data::Posted().clear();
    }
    if (bench_data::Posted().empty() && id % 65536 != 0) state.SkipWithError("no thumbnail was announced");
    pictures.reset();
  }
  slow_folder::g_armed.store(false, std::memory_order_release);
  bench_data::Posted().clear();
}

BENCHMARK(BM_ThumbnailShownFromTheCache)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_ratio::PrintGrowthRatio(reporter, "icon_cache_pass_growth_10x", "BM_IconCachePass/1000",
                                "BM_IconCachePass/10000", 15.0);
  bench_ratio::PrintGrowthRatio(reporter, "thumbnail_shown_slow_folder", "BM_ThumbnailShownFromTheCache/0",
                                "BM_ThumbnailShownFromTheCache/1", 1.5);
  benchmark::Shutdown();
  return 0;
}
