// What acts on the rows of a list that is still filling, on a long list
// against one a tenth as long: the program's main window in a real window on
// a private Xvfb (GTK back end), its pages over phones held in memory.
//
//   BM_SelectAll/<months>: the pictures page's month list fills; after its
//   first rows, "全选" is clicked.
//   BM_AppAdded/<apps>: the apps page's list fills; after its first rows, an
//   app installed meanwhile is told (1250).
//   BM_UninstallTicked/<apps>: the apps page's list fills; after its first
//     rows, "全选" then "卸载" are clicked and the question is answered OK
//     once it shows. The run's time is from the 卸载 click to the question
//     on the screen; every app is then marked as being removed, those whose
//     rows are still to come included.
//   BM_AppRebuild/<apps>: the apps page holds the list whole and is
//   reloaded: its loading view shows (1251 busy 1), then the load ends as
//   the app manager tells it, busy 0 and the list (1242) in one turn (for
//   information: no target).
//
// One run times the handling of that message or click on the UI thread
// (the run's time), then lets the loop go on for a while as the fill goes
// on; throughout, a heartbeat on the UI thread (a GLib timeout every 5 ms)
// measures the longest time the UI thread did not come back to its loop
// (counter stall_ms: the longest gap less the beat).
//
// Prints for each case the ratio of the handling time, long list / short
// list (target at most 12 for 10 times the rows), and the longest stall on
// the long list (target at most 50 ms; the rebuild's for information); with BENCH_RATIO_TIME=cpu both in
// the UI thread's CPU time (a loaded machine's other work left out: the
// heartbeat's CPU time between two beats). Run with --benchmark_repetitions
// and random interleaving (scripts/bench.sh); the figures are medians.
//
// Settings: PHONEDECK_BENCH_FILL_SIZES="5000 50000 2000 20000" the month
// counts and the app counts; PHONEDECK_BENCH_TRACE=1 prints every message
// that held the window over 10 ms and every stall over 30 ms;
// PHONEDECK_BENCH_SHOTS=<folder> saves the window at the steps of each run
// (<case>_<size>_<step>.png; the pictures taken count in the stalls).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/data/record_key.h"
#include "qenui/UIlib.h"
#include "qenui/gtk/GtkHost.h"
#include "qenui/gtk/GtkScreenshot.h"
#include "testing/bench/ratio_report.h"
#include "ui/bench/quiet_media_phone.h"
#include "ui/bench/bench_backend.h"
#include "ui/bench/bench_desktop.h"
#include "ui/bench/loop_meter.h"
#include "ui/frame/frame_backend.h"
#include "ui/frame/main_frame.h"
#include "ui/pages/media_phone.h"
#include "ui/pages/my_app_list.h"
#include "ui/pages/phone_pages_side.h"
#include "ui/pages/picture_lists.h"
#include "ui/tests/show_main_frame.h"

namespace {

using namespace DuiLib;
using ui_bench::QuietMediaPhone;
using namespace ui_bench;

constexpr int kAfterMs = 400;  // the loop runs this long after the handling

// Pictures: `months` months of two pictures each, found by id and by month
// through maps (the picture manager's own lookups are not what is measured).
class BenchPictures : public QuietMediaPhone {
 public:
  void Reset(int months) {
    albums_.clear();
    images_.clear();
    by_key_.clear();
    int32_t id = 0;
    for (int m = 0; m < months; ++m) {
      PictureAlbum album{1780243200 - 2678400LL * m, {}};
      for (int p = 0; p < 2; ++p) {
        ImageRecord record;
        record.stale = 0;
        record.id = ++id;
        images_.emplace(record.id, record);
        album.images.push_back(record.id);
      }
      by_key_.emplace(album.key, albums_.size());
      albums_.push_back(std::move(album));
    }
  }

  std::optional<ImageRecord> FindImageById(int32_t id) override {
    auto it = images_.find(id);
    if (it == images_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<PictureAlbum> FindAlbum(int64_t key) override {
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return std::nullopt;
    return albums_[it->second];
  }
  int32_t GetAlbumImageCount(int64_t key) override {
    auto it = by_key_.find(key);
    return it == by_key_.end() ? 0 : static_cast<int32_t>(albums_[it->second].images.size());
  }
  std::vector<AlbumHead> GetAlbumCounts() override {
    std::vector<AlbumHead> out;
    for (const PictureAlbum& album : albums_) out.push_back({album.key, static_cast<int32_t>(album.images.size()), {}});
    return out;
  }
  std::optional<AlbumHead> FindAlbumHead(int64_t key, size_t limit) override {
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return std::nullopt;
    return AlbumHead{key, GetAlbumImageCount(key), GetAlbumIds(key, 0, limit)};
  }
  std::vector<int32_t> GetAlbumIds(int64_t key, size_t from, size_t limit) override {
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return {};
    const std::vector<int32_t>& ids = albums_[it->second].images;
    if (from >= ids.size()) return {};
    return std::vector<int32_t>(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + limit)));
  }
  int32_t GetPictureCount() override { return static_cast<int32_t>(images_.size()); }

 private:
  std::vector<PictureAlbum> albums_;
  std::unordered_map<int32_t, ImageRecord> images_;
  std::unordered_map<int64_t, size_t> by_key_;
};

// Apps: `apps` apps found by key through a map.
class BenchApps : public IPhonePagesSide {
 public:
  void Reset(int apps) {
    apps_.clear();
    by_key_.clear();
    for (int i = 0; i < apps; ++i) Add(static_cast<uint32_t>(1000 + i));
  }
  uint32_t Add(uint32_t key) {
    AppRecord r;
    r.incomplete = false;
    r.key = key;
    r.app_name = u"app" + std::u16string(1, static_cast<char16_t>(u'a' + key % 26));
    r.size_text = u"3.2 MB";
    r.package_name = u"com.example.app";
    r.version_code = u"10";
    r.version_name = u"1.0";
    r.serial = NextRecordSerial();
    by_key_[key] = apps_.size();
    apps_.push_back(r);
    return key;
  }

  bool IsConnected() override { return true; }
  void LoadAppList() override {}
  void RefreshAppList() override {}
  std::optional<AppRecord> FindAppByKey(uint32_t key) override {
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return std::nullopt;
    return apps_[it->second];
  }
  std::vector<AppKey> GetAppKeys() override {
    std::vector<AppKey> keys;
    for (const AppRecord& a : apps_) keys.push_back({a.key, a.serial});
    return keys;
  }
  std::optional<AppRecord> FindApp(const AppKey& key) override {
    std::optional<AppRecord> app = FindAppByKey(key.key);
    if (app && app->serial != key.serial) return std::nullopt;
    return app;
  }
  std::optional<AppRecord> FindLastAppByKey(uint32_t key) override { return FindAppByKey(key); }
  bool UninstallApp(const AppKey&) override { return false; }
  bool UpgradeApp(const AppKey&) override { return false; }
  bool IgnoreAppUpdate(const AppKey&) override { return false; }
  bool UnignoreAppUpdate(const AppKey&) override { return false; }
  bool FindAppByPackage(const std::u16string&, IgnoredApp*) override { return false; }
  void PruneIgnoreList() override {}
  std::optional<int32_t> GetAppTaskState(uint32_t) override { return 5; }
  int GetOnlineTaskState(uint32_t) override { return -1; }
  uint32_t FindOnlineTaskByKey(uint32_t) override { return 0; }
  void RetryTask(uint32_t) override {}
  bool InstallApkFile(const std::u16string&) override { return false; }
  bool GetCurrentDevice(PhoneDeviceInfo*) override { return false; }
  std::optional<EnvironmentRecord> GetEnvironment() override { return std::nullopt; }
  void SetEnvironmentFlag(int32_t) override {}
  int32_t GetCount(PhoneCountCategory) override { return 0; }
  void StartShotcutThread() override {}
  void SaveScreenShot(const std::u16string&) override {}
  void RequestStorageInfo() override {}

 private:
  std::vector<AppRecord> apps_;
  std::unordered_map<uint32_t, size_t> by_key_;
};

// The main window; with PHONEDECK_BENCH_TRACE set, every message that held
// it over 10 ms is printed.
class BenchFrame : public CMainFrame {
 public:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    static const bool trace = std::getenv("PHONEDECK_BENCH_TRACE") != nullptr;
    if (!trace) return CMainFrame::HandleMessage(uMsg, wParam, lParam);
    const auto t0 = Clock::now();
    const LRESULT r = CMainFrame::HandleMessage(uMsg, wParam, lParam);
    if (MsSince(t0) > 10)
      std::fprintf(stderr, "TRACE message %u (%lu) took %.1f ms\n", uMsg, static_cast<unsigned long>(wParam),
                   MsSince(t0));
    return r;
  }
};

// A temporary user, the X server and the main window over the two phones.
class World : public BenchWorld<World> {
 public:
  CPaintManagerUI& PM() { return frame_->PaintManager(); }
  HWND Window() { return frame_->GetHWND(); }
  BenchPictures& Pictures() { return pictures_; }
  BenchApps& Apps() { return apps_; }
  void Select(const char16_t* option) {
    static_cast<COptionUI*>(PM().FindControl(option)->GetInterface(u"Option"))->Selected(true);
    PumpFor(50);
  }

  ~World() {
    if (frame_) {
      if (IsWindow(Window())) DestroyWindow(Window());
      PumpFor(100);
      delete frame_;
    }
    SetMediaPhone(nullptr);
    SetPhonePagesSide(nullptr);
    SetFrameBackend(nullptr);
    CConfigMgr::Release();
  }

 private:
  World() {
    std::string err;
    if (!desktop_.Start("pd_fill_ops", &err)) {
      Fail(err);
      return;
    }
    CConfigMgr::Instance()->Init();
    SetFrameBackend(&backend_);
    SetMediaPhone(&pictures_);
    SetPhonePagesSide(&apps_);
    frame_ = ShowMainFrame<BenchFrame>([](const std::function<bool()>& done) { return PumpUntil(done, 10000); });
    if (!frame_) {
      Fail("the main window was not created or did not show");
      return;
    }
  }

  friend class BenchWorld<World>;
  BenchDesktop desktop_;
  BenchBackend backend_;
  BenchPictures pictures_;
  BenchApps apps_;
  CMainFrame* frame_ = nullptr;
};

// Saves the window as <PHONEDECK_BENCH_SHOTS>/<name>.png when that is set.
void Shot(const std::string& name) { ShotWhenAsked(World::Get().Window(), name); }

template <typename T>
T* Named(const char16_t* name) {
  return dynamic_cast<T*>(World::Get().PM().FindControl(name));
}

// Times `handle` on the UI thread, then runs the loop kAfterMs with the
// heartbeat on; sets the run's time and its stall_ms.
void Measure(benchmark::State& state, const std::function<void()>& handle) {
  StallMeter stalls;
  stalls.Start();
  const auto t0 = Clock::now();
  const int64_t cpu0 = ThreadCpuUs();
  handle();
  const double handle_ms = MsSince(t0);
  const double handle_cpu_ms = (ThreadCpuUs() - cpu0) / 1000.0;
  PumpFor(kAfterMs);
  stalls.Stop();
  state.counters["stall_ms"] = stalls.WallMs();
  state.counters["stall_cpu_ms"] = stalls.CpuMs();
  state.counters["handle_cpu_ms"] = handle_cpu_ms;
  state.SetIterationTime(handle_ms / 1000.0);
}

void BM_SelectAll(benchmark::State& state) {
  World& w = World::Get();
  const int months = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!w.Error().empty()) {
      state.SkipWithError(w.Error().c_str());
      break;
    }
    w.Select(u"pic_optn");
    // The rows of the run before go first (they are deleted a slice per turn).
    w.Pictures().Reset(0);
    SendMessage(w.Window(), msg::kPictureListLoaded, 0, 0);
    PumpFor(300);
    w.Pictures().Reset(months);
    auto* list = Named<CPictureList>(u"picturehomelist");
    auto* all = Named<CCheckBoxUI>(u"selallpic_chk");
    if (!list || !all) {
      state.SkipWithError("the pictures page has no month list");
      break;
    }
    all->SetCheck(false);
    SendMessage(w.Window(), msg::kPictureListLoaded, 0, 0);
    if (!PumpUntil([&] { return list->GetCount() > 0; }, 10000) || !list->IsFilling()) {
      state.SkipWithError("the month list did not start filling");
      break;
    }
    Shot("pictures_" + std::to_string(months) + "_filling");
    Measure(state, [&] {
      all->SetCheck(true);
      w.PM().SendNotify(all, DUI_MSGTYPE_CLICK);
    });
    Shot("pictures_" + std::to_string(months) + "_all_ticked");
  }
}

void BM_AppAdded(benchmark::State& state) {
  World& w = World::Get();
  const int apps = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!w.Error().empty()) {
      state.SkipWithError(w.Error().c_str());
      break;
    }
    w.Select(u"myapp_optn");
    // The rows of the run before go first (they are deleted a slice per turn).
    w.Apps().Reset(0);
    SendMessage(w.Window(), msg::kAppPage218, 0, 0);
    PumpFor(300);
    w.Apps().Reset(apps);
    auto* list = Named<CMyAppList>(u"myapplist");
    if (!list) {
      state.SkipWithError("the apps page has no list");
      break;
    }
    SendMessage(w.Window(), msg::kAppPage218, 0, 0);
    if (!PumpUntil([&] { return list->GetCount() > 0; }, 10000) || !list->IsFilling()) {
      state.SkipWithError("the app list did not start filling");
      break;
    }
    const uint32_t key = w.Apps().Add(7);
    Measure(state, [&] { SendMessage(w.Window(), msg::kAppAdded, key, 0); });
    Shot("apps_" + std::to_string(apps) + "_added");
  }
}

// Answers the question box once it shows: the time it was first seen, then
// OK a few beats later (it has been drawn meanwhile).
struct QuestionAnswer {
  Clock::time_point shown{};
  bool seen = false;
  int beats = 0;
  bool answered = false;
  static gboolean Poll(gpointer data) {
    auto* answer = static_cast<QuestionAnswer*>(data);
    HWND box = FindWindow(u"QENMsgBox", nullptr);
    if (!box || !IsWindowVisible(box)) return G_SOURCE_CONTINUE;
    if (!answer->seen) {
      answer->seen = true;
      answer->shown = Clock::now();
    }
    if (++answer->beats < 20) return G_SOURCE_CONTINUE;
    CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(box);
    CControlUI* ok = pm ? pm->FindControl(u"okbtn") : nullptr;
    if (ok) pm->SendNotify(ok, DUI_MSGTYPE_CLICK);
    answer->answered = true;
    return G_SOURCE_REMOVE;
  }
};

void BM_UninstallTicked(benchmark::State& state) {
  World& w = World::Get();
  const int apps = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!w.Error().empty()) {
      state.SkipWithError(w.Error().c_str());
      break;
    }
    w.Select(u"myapp_optn");
    // The rows of the run before go first (they are deleted a slice per turn).
    w.Apps().Reset(0);
    SendMessage(w.Window(), msg::kAppPage218, 0, 0);
    PumpFor(300);
    w.Apps().Reset(apps);
    auto* list = Named<CMyAppList>(u"myapplist");
    auto* all = Named<CCheckBoxUI>(u"app_chk");
    CControlUI* uninstall = w.PM().FindControl(u"unistallapp_btn");
    if (!list || !all || !uninstall) {
      state.SkipWithError("the apps page has no list, 全选 or 卸载");
      break;
    }
    SendMessage(w.Window(), msg::kAppPage218, 0, 0);
    if (!PumpUntil([&] { return list->GetCount() > 0; }, 10000) || !list->IsFilling()) {
      state.SkipWithError("the app list did not start filling");
      break;
    }
    QuestionAnswer answer;
    double to_question_ms = -1;
    Measure(state, [&] {
      all->SetCheck(true);
      w.PM().SendNotify(all, DUI_MSGTYPE_CLICK);
      const guint poll = g_timeout_add(1, &QuestionAnswer::Poll, &answer);
      const auto clicked = Clock::now();
      w.PM().SendNotify(uninstall, DUI_MSGTYPE_CLICK);  // returns once the question is answered
      if (!answer.answered) g_source_remove(poll);
      if (answer.seen) to_question_ms = std::chrono::duration<double, std::milli>(answer.shown - clicked).count();
    });
    if (!answer.answered || to_question_ms < 0) {
      state.SkipWithError("no question came");
      break;
    }
    state.SetIterationTime(to_question_ms / 1000.0);
    if (list->CheckedCount() != 0) state.SkipWithError("apps left ticked after the answer");
    Shot("apps_" + std::to_string(apps) + "_uninstalling");
  }
}

void BM_AppRebuild(benchmark::State& state) {
  World& w = World::Get();
  const int apps = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!w.Error().empty()) {
      state.SkipWithError(w.Error().c_str());
      break;
    }
    w.Select(u"myapp_optn");
    w.Apps().Reset(apps);
    auto* list = Named<CMyAppList>(u"myapplist");
    if (!list) {
      state.SkipWithError("the apps page has no list");
      break;
    }
    SendMessage(w.Window(), msg::kAppPage218, 0, 0);
    if (!PumpUntil([&] { return !list->IsFilling() && list->GetCount() == apps; }, 120000)) {
      state.SkipWithError("the app list was not filled");
      break;
    }
    PumpFor(100);  // the rows of the list before deleted
    const std::string shot = "apps_" + std::to_string(apps) + "_";
    Shot(shot + "filled");
    SendMessage(w.Window(), msg::kAppBusy, 1, 0);
    PumpFor(100);
    Shot(shot + "loading");
    Measure(state, [&] {
      SendMessage(w.Window(), msg::kAppBusy, 0, 0);
      SendMessage(w.Window(), msg::kAppPage218, 0, 0);
      Shot(shot + "reloaded");
    });
  }
}

using bench_ratio::PrintLine;

struct Sizes {
  int months_small = 5000, months_large = 50000, apps_small = 2000, apps_large = 20000;
};

Sizes ReadSizes() {
  Sizes sizes;
  if (const char* v = std::getenv("PHONEDECK_BENCH_FILL_SIZES")) {
    std::istringstream in(v);
    Sizes s;
    if (in >> s.months_small >> s.months_large >> s.apps_small >> s.apps_large && s.months_small > 0 &&
        s.apps_small > 0 && s.months_large > s.months_small && s.apps_large > s.apps_small)
      sizes = s;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Sizes sizes = ReadSizes();
  struct Case {
    const char* name;
    void (*run)(benchmark::State&);
    int small, large;
    bool targets;  // else shown for information
  } cases[] = {
      {"SelectAll", BM_SelectAll, sizes.months_small, sizes.months_large, true},
      {"AppAdded", BM_AppAdded, sizes.apps_small, sizes.apps_large, true},
      {"UninstallTicked", BM_UninstallTicked, sizes.apps_small, sizes.apps_large, true},
      // Emptying a list of 20,000 rows takes most of that turn: each row
      // leaves the window (every control of it) before it is deleted later.
      {"AppRebuild", BM_AppRebuild, sizes.apps_small, sizes.apps_large, false},
  };
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark((std::string("BM_") + c.name).c_str(), c.run)
        ->Arg(c.small)
        ->Arg(c.large)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // On a loaded machine the UI thread's CPU time stands for its real time.
  const char* time_kind = std::getenv("BENCH_RATIO_TIME");
  const bool cpu = time_kind && std::string(time_kind) == "cpu";
  for (const Case& c : cases) {
    auto run = [&](int size) {
      return std::string("BM_") + c.name + "/" + std::to_string(size) + "/iterations:1/manual_time";
    };
    const double small = cpu ? reporter.Counter(run(c.small), "handle_cpu_ms") : reporter.Time(run(c.small));
    const double large = cpu ? reporter.Counter(run(c.large), "handle_cpu_ms") : reporter.Time(run(c.large));
    char target[32];
    std::snprintf(target, sizeof target, "%.2f", 1.2 * c.large / c.small);
    std::string name = c.name;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (small > 0 && large > 0) PrintLine(name + "_growth", large / small, c.targets ? target : nullptr);
    PrintLine(name + "_ms_large", large, nullptr);
    const double wall_stall = reporter.Counter(run(c.large), "stall_ms");
    const double cpu_stall = reporter.Counter(run(c.large), "stall_cpu_ms");
    PrintLine(name + "_stall_ms_large", cpu ? cpu_stall : wall_stall, c.targets ? "50.00" : nullptr);
    PrintLine(name + (cpu ? "_stall_real_ms_large" : "_stall_cpu_ms_large"), cpu ? wall_stall : cpu_stall, nullptr);
  }
  std::fflush(stdout);
  World::Release();
  benchmark::Shutdown();
  return 0;
}
