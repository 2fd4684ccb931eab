// 全选 then 删除 of every song of a long music list, through the music
// manager and the music page, headless with the GTK back end's text
// metrics and the program's skin: 20,000 songs against 2,000.
//
// The manager holds the list (its "music_list" reply handed in as the
// transport hands it); the page fills from it, 全选 ticks every row and
// the ids 删除 takes are the ticked ones. A worker then deletes them one by
// one as the batch box's worker does: each "music_del" reply is handed to
// the manager, which takes the record out under its data lock and posts the
// deletion to the page's window, where the UI thread takes it.
//   BM_DeleteAll/<songs>/1: one at a time, the worker waiting until the UI
//     thread took each deletion (a phone slower than the window: every
//     deletion its own burst, the page's worst case);
//   BM_DeleteAll/<songs>/0: as fast as the worker goes (bursts as they come).
// Counters: ui_ms, the UI thread's time from the first deletion until the
// last row is gone (the turns that took a message, summed); ui_longest_ms,
// its longest turn; manager_ms, the worker's time in the manager's
// deletions; layout_ms, one layout of the page's list as a paint makes it,
// before the deletions (for information: the library lays out every row
// at each paint); fill_longest_ms, the longest turn of the list's fill
// once the list is loaded (the keys read, then a slice of rows a turn, each
// row reading its song from the manager). With BENCH_RATIO_TIME=cpu every time is the thread's CPU
// time (a loaded machine's other work left out).
//
// Prints the growth of ui_ms and manager_ms at ten times the songs, target
// at most 15 each way, and the longest turn at 20,000 songs, of the
// deletions and of the fill, target at most 50 ms. Before the mends the page found each row by walking the rows,
// numbered every row after it and counted the ticked rows by walking them
// all, and the manager indexed the whole list again for each deletion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/data/music_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/xml/xml_reader.h"
#include "qenui/UIlib.h"
#include "qenui/gtk/CairoRender.h"
#include "qenui/headless/HeadlessHost.h"
#include "testing/bench/ratio_report.h"
#include "ui/bench/quiet_media_phone.h"
#include "ui/bench/pango_metrics_host.h"
#include "testing/bench/steady_heap.h"
#include "ui/pages/media_lists.h"
#include "ui/pages/media_phone.h"
#include "ui/pages/music_dlg.h"

namespace {

using namespace DuiLib;
using ui_bench::QuietMediaPhone;
using ui_bench::PangoMetricsHost;

// A thread's time: real time, or its CPU time when BENCH_RATIO_TIME=cpu.
double NowMs() {
  static const bool cpu = [] {
    const char* which = std::getenv("BENCH_RATIO_TIME");
    return which != nullptr && std::string(which) == "cpu";
  }();
  timespec ts{};
  clock_gettime(cpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The music manager with its replies handed in.
class BenchMusic : public CMusicMgr {
 public:
  void Hand(const char16_t* command, const std::u16string& param, const std::u16string& text) {
    CXmlReader document(text);
    document.FindElement(u"response");
    document.IntoElement();
    OnReply(command, param, document, CBufferT<unsigned char>(1));
  }
};

std::u16string MusicListReply(int count) {
  std::string s = "<response result=\"1\">";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    s += "<music id=\"" + n + "\" file=\"/storage/sdcard0/Music/歌曲 " + n + ".mp3\" name=\"歌曲 " + n +
         ".mp3\" size=\"4194304\" duration=\"215000\" artist=\"歌手\" albums=\"专辑\" mt=\"" +
         std::to_string(count - i) + "\"/>";
  }
  return AnsiToWString(s + "</response>");
}

// The page's phone: the manager, for music.
class BenchPhone : public QuietMediaPhone {
 public:
  explicit BenchPhone(BenchMusic* music) : music_(music) {}
  std::optional<MusicRecord> FindMusicById(int32_t id) override { return music_->FindRecordById(id); }
  std::vector<RecordKey> GetMusicKeys() override { return music_->GetMusicKeys(); }
  std::optional<MusicRecord> FindMusic(const RecordKey& key) override { return music_->FindMusic(key); }

 private:
  BenchMusic* music_;
};

// A window holding the music page's controls as the main window names
// them, the page over them; the page takes the window's messages.
class PageWindow : public CWindowWnd {
 public:
  PageWindow() { Create(0, u"MediaDeleteBench", WS_POPUP, 0, 0, 0, 720, 560); }
  ~PageWindow() override {
    if (IsWindow(GetHWND())) DestroyWindow(GetHWND());
  }
  CMusicDlg* page() { return page_.get(); }
  CPaintManagerUI& pm() { return pm_; }
  std::atomic<int> deletions_taken{0};

 protected:
  LPCTSTR GetWindowClassName() const override { return u"MediaDeleteBench"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      pm_.Init(GetHWND());
      auto* root = new CVerticalLayoutUI;
      auto* list = new CMusicList;
      list->SetName(u"mymusiclist");
      root->Add(list);
      auto* all = new CCheckBoxUI;
      all->SetName(u"music_chk");
      root->Add(all);
      for (const char16_t* name : {u"addmusic_btn", u"delmusic_btn", u"exportmusic_btn", u"refreshmusic_btn"}) {
        auto* button = new CButtonUI;
        button->SetName(name);
        root->Add(button);
      }
      auto* tab = new CTabLayoutUI;
      tab->SetName(u"tab_music_load");
      for (int i = 0; i < 3; ++i) tab->Add(new CControlUI);
      root->Add(tab);
      auto* loading = new CAnimationUI;
      loading->SetName(u"music_loading");
      root->Add(loading);
      pm_.AttachDialog(root);
      page_ = std::make_unique<CMusicDlg>(&pm_);
      page_->Init();
      return 0;
    }
    if (uMsg >= WM_USER && page_) {
      bool handled = false;
      page_->HandleMessage(uMsg, wParam, lParam, handled);
      if (uMsg == msg::kMusicDeleted) deletions_taken.fetch_add(1);
      if (handled) return 0;
    }
    LRESULT result = 0;
    if (pm_.MessageHandler(uMsg, wParam, lParam, result)) return result;
    return DefWindowProc(uMsg, wParam, lParam);
  }

 private:
  CPaintManagerUI pm_;
  std::unique_ptr<CMusicDlg> page_;
};

// The page's window while a round runs (the poster's functions are plain
// functions).
std::atomic<uintptr_t> g_page_window{0};

// Runs the window's turns until `done`; each turn that took a message is
// timed into `total` and `longest`.
template <typename Done>
void RunTurns(Done done, double& total, double& longest) {
  for (;;) {
    const double start = NowMs();
    const int taken = PumpPendingMessages(1);
    if (taken > 0) {
      const double turn = NowMs() - start;
      total += turn;
      longest = std::max(longest, turn);
      continue;
    }
    if (done()) return;
    std::this_thread::yield();
  }
}

// Arg 0: the songs; arg 1: 1 when the worker waits for the UI thread to
// take each deletion.
void BM_DeleteAll(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool one_at_a_time = state.range(1) != 0;
  const std::u16string list_reply = MusicListReply(count);
  double ui = 0, longest = 0, manager = 0, layout = 0, fill_longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto music = std::make_unique<BenchMusic>();
    BenchPhone phone(music.get());
    SetMediaPhone(&phone);
    auto window = std::make_unique<PageWindow>();
    const HWND hwnd = window->GetHWND();
    CConfigMgr::Instance()->SetMainWnd(reinterpret_cast<uintptr_t>(hwnd));
    WindowPoster poster;
    g_page_window.store(reinterpret_cast<uintptr_t>(hwnd));
    poster.is_window = [](uintptr_t wnd) { return wnd == g_page_window.load(); };
    poster.post = [](uintptr_t wnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
      return PostMessage(reinterpret_cast<HWND>(wnd), message, static_cast<WPARAM>(wParam),
                         static_cast<LPARAM>(lParam));
    };
    SetWindowPoster(poster);
    CMusicDlg* page = window->page();
    CListUIEx* list = page->List();
    // The list loaded and the page filled.
    music->Hand(u"music_list", u"", list_reply);
    double fill_total = 0, fill_round = 0;
    RunTurns([list] { return !list->IsFilling(); }, fill_total, fill_round);
    fill_longest = std::max(fill_longest, fill_round);
    if (list->GetCount() != count) state.SkipWithError("the list did not fill");
    // 全选, and the ids 删除 takes.
    auto* all = static_cast<CCheckBoxUI*>(window->pm().FindControl(u"music_chk"));
    all->SetCheck(true);
    TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = all;
    page->OnClick(click);
    std::vector<long long> ids;
    list->GetCheckedIds(ids);
    if (ids.size() != static_cast<size_t>(count)) state.SkipWithError("not every song ticked");
    {
      const double start = NowMs();
      list->SetPos(MakeRect(0, 0, 700, 500));
      layout = std::max(layout, NowMs() - start);
    }
    state.ResumeTiming();
    double ui_round = 0;
    std::atomic<bool> worker_done{false};
    std::atomic<int64_t> manager_us{0};
    std::thread worker([&] {
      double spent = 0;
      for (size_t i = 0; i < ids.size(); ++i) {
        const double start = NowMs();
        music->Hand(u"music_del", DecimalText(static_cast<int32_t>(ids[i])), u"<response result=\"1\"/>");
        spent += NowMs() - start;
        if (one_at_a_time)
          while (window->deletions_taken.load() <= static_cast<int>(i)) std::this_thread::yield();
      }
      manager_us.store(static_cast<int64_t>(spent * 1000));
      worker_done.store(true);
    });
    RunTurns([&] { return worker_done.load() && list->TotalCount() == 0; }, ui_round, longest);
    worker.join();
    state.PauseTiming();
    ui = std::max(ui, ui_round);
    manager = std::max(manager, static_cast<double>(manager_us.load()) / 1000);
    if (list->TotalCount() != 0 || music->GetCount() != 0) state.SkipWithError("songs left");
    SetWindowPoster(WindowPoster{});
    g_page_window.store(0);
    window.reset();
    SetMediaPhone(nullptr);
    music.reset();
    state.ResumeTiming();
  }
  state.counters["ui_ms"] = ui;
  state.counters["ui_longest_ms"] = longest;
  state.counters["manager_ms"] = manager;
  state.counters["layout_ms"] = layout;
  state.counters["fill_longest_ms"] = fill_longest;
}

BENCHMARK(BM_DeleteAll)
    ->Args({2000, 1})
    ->Args({20000, 1})
    ->Args({2000, 0})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  bench_heap::KeepFreedMemory();
  PangoMetricsHost host;
  CPaintManagerUI::SetHost(&host);
  CPaintManagerUI::SetResourceZipEmbedded();
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* mode : {"1", "0"}) {
    const std::string small = std::string("BM_DeleteAll/2000/") + mode + "/iterations:1";
    const std::string large = std::string("BM_DeleteAll/20000/") + mode + "/iterations:1";
    const char* name = std::string(mode) == "1" ? "one_at_a_time" : "as_fast";
    const double ui_small = reporter.Counter(small, "ui_ms"), ui_large = reporter.Counter(large, "ui_ms");
    const double mgr_small = reporter.Counter(small, "manager_ms"), mgr_large = reporter.Counter(large, "manager_ms");
    if (ui_small > 0 && ui_large > 0)
      std::printf("RATIO media_delete_%s_ui_growth %.2f (target <= 15)\n", name, ui_large / ui_small);
    if (mgr_small > 0 && mgr_large > 0)
      std::printf("RATIO media_delete_%s_manager_growth %.2f (target <= 15)\n", name, mgr_large / mgr_small);
    const double longest = reporter.Counter(large, "ui_longest_ms");
    if (longest > 0) std::printf("RATIO media_delete_%s_ui_longest_ms_20000 %.2f (target <= 50)\n", name, longest);
  }
  const double fill = reporter.Counter("BM_DeleteAll/20000/1/iterations:1", "fill_longest_ms");
  if (fill > 0) std::printf("RATIO media_list_fill_longest_ms_20000 %.2f (target <= 50)\n", fill);
  const double layout = reporter.Counter("BM_DeleteAll/20000/1/iterations:1", "layout_ms");
  if (layout > 0) std::printf("RATIO media_delete_layout_ms_20000 %.2f\n", layout);
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
