// Opening an SMS conversation of 20,000 messages against one of 2,000: the
// program's main window in real windows on a private Xvfb (GTK back end,
// text measured by pango as the program measures it), the SMS page over
// the real phone facade and SMS manager, fed by a stand-in agent on
// loopback. The messages are ordinary ones of about 40 characters, received
// and sent in turn.
//
// One run: the conversation's box is clicked (as the library reports a
// click at its centre) and the clock stops when every bubble of the
// conversation is in the list; meanwhile a heartbeat on the UI thread (a
// GLib timeout every 5 ms) measures the longest time the UI thread did not
// come back to its loop (counter stall_ms: the longest gap less the beat),
// and the click's own turn is timed (counter click_ms). Between runs the
// box is clicked again, which empties the list.
//
// Prints the cost ratio of the time to the whole conversation, 20,000 /
// 2,000 (target at most 12 for 10 times the messages), the longest stall
// while the large one opens (target at most 50 ms) and, for information,
// the click's turn at either size. Run with --benchmark_repetitions and
// random interleaving (scripts/bench.sh); the figures are medians.
//
// Settings: PHONEDECK_BENCH_SIZES="2000 20000" the two sizes;
// PHONEDECK_BENCH_SHOTS=<folder> saves the window at the click's first
// paint, once every bubble is in, and scrolled up to the oldest
// (sms_<size>_opened.png, _filled.png, _oldest.png).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/data/phone.h"
#include "app/data/tests/scripted_agent.h"
#include "qenui/UIlib.h"
#include "qenui/gtk/GtkHost.h"
#include "qenui/gtk/GtkScreenshot.h"
#include "qenui/headless/UITestDriver.h"
#include "testing/bench/ratio_report.h"
#include "ui/bench/bench_backend.h"
#include "ui/bench/bench_desktop.h"
#include "ui/bench/loop_meter.h"
#include "ui/frame/frame_backend.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/window_poster.h"
#include "ui/pages/contact_fields.h"
#include "ui/pages/page_phone.h"
#include "ui/pages/sms_details.h"
#include "ui/pages/sms_lists.h"
#include "ui/tests/show_main_frame.h"

namespace {

using namespace DuiLib;
using namespace ui_bench;

constexpr int kOpenTimeoutMs = 600000;

// A message of about 40 characters, Chinese and Latin as people write them.
std::string MessageBody(int i) {
  static const char* const kTexts[] = {
      "明天上午十点的会议改到下午三点了，记得带上合同",
      "ok see you at the station at 7, bring the tickets",
      "收到，我晚点给你打电话。Call you after 9pm then",
      "周末一起去爬山吗？天气预报说是晴天，不会下雨的",
  };
  return std::string(kTexts[i % 4]) + " #" + std::to_string(i);
}

// The phone's reply to "sms_list": conversation 1 of `sizes[0]` messages, 2
// of `sizes[1]`, all read, received and sent in turn.
std::string SmsList(const std::vector<int>& sizes) {
  std::string xml;
  int id = 1;
  for (size_t t = 0; t < sizes.size(); ++t) {
    for (int i = 0; i < sizes[t]; ++i, ++id) {
      xml += "<sms thread=\"" + std::to_string(t + 1) + "\" contact=\"0\" type=\"" + std::to_string(1 + i % 2) +
             "\" id=\"" + std::to_string(id) + "\" addr=\"1380013800" + std::to_string(t) + "\" date=\"" +
             std::to_string(1772330400000LL + i * 60000LL) + "\" read=\"1\" body=\"" + MessageBody(i) +
             "\" errcode=\"0\"/>";
    }
  }
  return xml;
}

std::vector<int> Sizes() {
  std::vector<int> sizes{2000, 20000};
  if (const char* v = std::getenv("PHONEDECK_BENCH_SIZES")) {
    std::istringstream in(v);
    int a = 0, b = 0;
    if (in >> a >> b && a > 0 && b > a) sizes = {a, b};
  }
  return sizes;
}

// Everything the runs share: a temporary user, the X server, the main
// window on its SMS page, the phone with the two conversations.
class World : public BenchWorld<World> {
 public:
  CSmsList* List() { return list_; }
  CSmsDetaiList* Details() { return details_; }
  HWND Window() { return frame_->GetHWND(); }

  ~World() {
    if (frame_) {
      if (IsWindow(Window())) DestroyWindow(Window());
      PumpFor(100);
      delete frame_;
    }
    SetPagePhoneSource(nullptr);
    phone_.reset();
    agent_.reset();
    SetFrameBackend(nullptr);
    UninstallWindowPoster();
    CConfigMgr::Release();
  }

 private:
  World() {
    std::string err;
    if (!desktop_.Start("pd_sms_bench", &err)) {
      Fail(err);
      return;
    }
    CConfigMgr::Instance()->Init();
    SetFrameBackend(&backend_);
    InstallWindowPoster();
    agent_ = std::make_unique<data_test::ScriptedAgent>();
    agent_->Reply("sms_list", SmsList(Sizes()));
    phone_ = std::make_shared<CPhone>();
    std::shared_ptr<CPhone> phone = phone_;
    SetPagePhoneSource([phone] { return phone; });
    frame_ = ShowMainFrame<CMainFrame>([](const std::function<bool()>& done) { return PumpUntil(done, 10000); });
    if (!frame_) {
      Fail("the main window was not created or did not show");
      return;
    }
    CPaintManagerUI& pm = frame_->PaintManager();
    list_ = dynamic_cast<CSmsList*>(pm.FindControl(u"smslist"));
    details_ = dynamic_cast<CSmsDetaiList*>(pm.FindControl(u"smsdetailist"));
    auto* option = static_cast<COptionUI*>(pm.FindControl(u"sms_optn")->GetInterface(u"Option"));
    if (!list_ || !details_ || !option) {
      Fail("no SMS page");
      return;
    }
    option->Selected(true);
    if (!PumpUntil([&] { return list_->GetCount() == 2 && !list_->IsFilling(); }, 120000)) Fail("no conversations");
    PumpFor(300);
  }

  friend class BenchWorld<World>;
  BenchDesktop desktop_;
  BenchBackend backend_;
  std::unique_ptr<data_test::ScriptedAgent> agent_;
  std::shared_ptr<CPhone> phone_;
  CMainFrame* frame_ = nullptr;
  CSmsList* list_ = nullptr;
  CSmsDetaiList* details_ = nullptr;
};

// Saves the window as <PHONEDECK_BENCH_SHOTS>/<name>.png when that is set.
void Shot(const std::string& name) { ShotWhenAsked(World::Get().Window(), name); }

CCheckBoxUI* BoxOf(int thread) {
  CControlUI* row = World::Get().List()->RowOf(thread);
  CControlUI* box = row ? RowPart(row, u"sms_checkbox") : nullptr;
  return box ? static_cast<CCheckBoxUI*>(box->GetInterface(u"CheckBox")) : nullptr;
}

void BM_Open(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  World& w = World::Get();
  if (!w.Error().empty()) {
    state.SkipWithError(w.Error().c_str());
    return;
  }
  const std::vector<int> sizes = Sizes();
  const int thread = size == sizes[0] ? 1 : 2;
  CSmsDetaiList* details = w.Details();
  for (auto _ : state) {
    // Nothing shown: both boxes off, the rows of the last run gone.
    for (int t : {1, 2}) {
      CCheckBoxUI* box = BoxOf(t);
      if (box && box->GetCheck()) ClickControl(box);
    }
    if (!PumpUntil([&] { return details->GetCount() == 0 && details->ShownThread() == 0; }, 10000)) {
      state.SkipWithError("the conversation did not close");
      break;
    }
    PumpFor(500);
    CCheckBoxUI* box = BoxOf(thread);
    if (!box) {
      state.SkipWithError("no conversation row");
      break;
    }
    StallMeter stalls;
    stalls.Start();
    const auto t0 = Clock::now();
    ClickControl(box);
    const double click_ms = MsSince(t0);
    const std::string shot_name = "sms_" + std::to_string(size);
    bool shot = false;
    const bool filled = PumpUntil(
        [&] {
          if (!shot) {
            shot = true;
            Shot(shot_name + "_opened");
          }
          return details->ShownThread() == thread && !details->FillingBubbles() && details->GetCount() == size;
        },
        kOpenTimeoutMs);
    const double open_ms = MsSince(t0);
    const double stall_ms = stalls.Stop();
    if (!filled) {
      state.SkipWithError("the conversation did not fill");
      break;
    }
    Shot(shot_name + "_filled");
    if (std::getenv("PHONEDECK_BENCH_SHOTS")) {
      details->SetScrollPos(MakeSize(0, 0));
      PumpFor(200);
      Shot(shot_name + "_oldest");
    }
    state.counters["click_ms"] = click_ms;
    state.counters["stall_ms"] = stall_ms;
    state.SetIterationTime(open_ms / 1000.0);
  }
}

using bench_ratio::PrintLine;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<int> sizes = Sizes();
  benchmark::RegisterBenchmark("BM_SmsOpen", BM_Open)
      ->Arg(sizes[0])
      ->Arg(sizes[1])
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto run = [](int size) { return "BM_SmsOpen/" + std::to_string(size) + "/iterations:1/manual_time"; };
  const double small = reporter.Time(run(sizes[0]));
  const double large = reporter.Time(run(sizes[1]));
  char target[32];
  std::snprintf(target, sizeof target, "%.2f", 1.2 * sizes[1] / sizes[0]);
  if (small > 0 && large > 0) PrintLine("sms_open_growth", large / small, target);
  PrintLine("sms_open_ms_large", large, nullptr);
  PrintLine("sms_open_stall_ms_large", reporter.Counter(run(sizes[1]), "stall_ms"), "50.00");
  PrintLine("sms_open_click_ms_small", reporter.Counter(run(sizes[0]), "click_ms"), nullptr);
  PrintLine("sms_open_click_ms_large", reporter.Counter(run(sizes[1]), "click_ms"), nullptr);
  std::fflush(stdout);
  World::Release();
  benchmark::Shutdown();
  return 0;
}
