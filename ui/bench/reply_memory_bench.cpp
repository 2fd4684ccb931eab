// What a list reply of empty entries makes the program hold, and what it
// asks of the UI thread while the pages show it: the program's main window
// in real windows on a private Xvfb (GTK back end), the real phone facade
// and managers, fed by a stand-in agent on loopback that runs in a process
// of its own (so its copies of the replies are not the program's memory).
//
// Two replies of 32 MiB (PHONEDECK_BENCH_REPLY_MIB) each, as a lying phone
// could send them:
//   - "contact_list": contacts each with 1,000 empty numbers ("<p/>");
//   - "sms_list": empty messages ("<sms/>").
// One run: the page's refresh is clicked (the first run opens the page),
// and the run ends once the list is loaded and every row of it is in, the
// conversations named after the contacts included. Before the click the
// heap gives back what earlier runs freed (malloc_trim) and the process's
// peak of resident memory is reset (/proc/self/clear_refs);
// after the run, the peak above the memory resident before the click,
// divided by the reply's size, is the run's memory figure (counter
// "memory_per_reply_byte"); meanwhile a heartbeat on the UI thread (a GLib
// timeout every 5 ms) measures the longest time the UI thread did not come
// back to its loop (counter "stall_ms").
//
// Prints, as the medians over the repetitions: the memory figure of each
// reply (target at most 8) and the longest stall while each page shows its
// reply (target at most 50 ms; with BENCH_RATIO_TIME=cpu the UI thread's
// CPU time between two beats, the real time for information). Run with
// --benchmark_repetitions and random interleaving (scripts/bench.sh).
//
// Settings: PHONEDECK_BENCH_REPLY_MIB=<n> the replies' size;
// PHONEDECK_BENCH_SHOTS=<folder> saves the window once each page shows its
// reply (reply_contacts.png, reply_sms.png).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "app/agent/socket_thread.h"
#include "app/agent/tests/fake_agent.h"
#include "app/config/config_mgr.h"
#include "app/data/phone.h"
#include "qenui/UIlib.h"
#include "qenui/gtk/GtkScreenshot.h"
#include "qenui/headless/UITestDriver.h"
#include "testing/bench/ratio_report.h"
#include "ui/bench/bench_backend.h"
#include "ui/bench/bench_desktop.h"
#include "ui/bench/loop_meter.h"
#include "ui/frame/frame_backend.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/window_poster.h"
#include "ui/pages/contact_list.h"
#include "ui/pages/page_phone.h"
#include "ui/pages/sms_lists.h"
#include "ui/tests/show_main_frame.h"

namespace {

using namespace DuiLib;
using namespace ui_bench;

constexpr int kRunTimeoutMs = 600000;
constexpr int kNumbersPerContact = 1000;

size_t ReplyBytes() {
  size_t mib = 32;
  if (const char* v = std::getenv("PHONEDECK_BENCH_REPLY_MIB")) {
    const long n = std::strtol(v, nullptr, 10);
    if (n > 0 && n <= 128) mib = static_cast<size_t>(n);
  }
  return mib << 20;
}

// The payloads (inside "response") of the two replies, about `bytes` each.
std::string ContactPayload(size_t bytes) {
  std::string numbers;
  for (int i = 0; i < kNumbersPerContact; ++i) numbers += "<p/>";
  std::string xml;
  xml.reserve(bytes + numbers.size() + 64);
  for (int id = 1; xml.size() < bytes; ++id) xml += "<c i=\"" + std::to_string(id) + "\" n=\"\">" + numbers + "</c>";
  return xml;
}

std::string SmsPayload(size_t bytes) {
  std::string xml;
  xml.reserve(bytes + 8);
  while (xml.size() < bytes) xml += "<sms/>";
  return xml;
}

size_t ContactsIn(size_t bytes) {
  const size_t per_contact = 4 * kNumbersPerContact + std::strlen("<c i=\"\" n=\"\"></c>");
  size_t contacts = 0, size = 0;
  for (int id = 1; size < bytes; ++id, ++contacts) size += per_contact + std::to_string(id).size();
  return contacts;
}

// The stand-in agent in a child process; its port comes back through a
// pipe, and it ends when the pipe's other end closes (or on SIGTERM).
class AgentProcess {
 public:
  bool Start(size_t bytes, std::string* error) {
    int to_parent[2], to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0) {
      *error = "no pipe";
      return false;
    }
    pid_ = fork();
    if (pid_ < 0) {
      *error = "no fork";
      return false;
    }
    if (pid_ == 0) {
      close(to_parent[0]);
      close(to_child[1]);
      const std::string contacts = testing_support::SuccessReply(ContactPayload(bytes));
      const std::string sms = testing_support::SuccessReply(SmsPayload(bytes));
      {
        testing_support::FakeAgent agent([&](const std::string& command, const std::string&) {
          testing_support::AgentAnswer answer;
          answer.reply = command == "contact_list" ? contacts
                         : command == "sms_list"   ? sms
                                                   : testing_support::SuccessReply();
          return answer;
        });
        const int port = agent.port();
        if (write(to_parent[1], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
        char byte;
        while (read(to_child[0], &byte, 1) > 0) {
        }
      }
      _exit(0);
    }
    close(to_parent[1]);
    close(to_child[0]);
    keep_alive_ = to_child[1];
    if (read(to_parent[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) {
      *error = "the agent did not start";
      close(to_parent[0]);
      return false;
    }
    close(to_parent[0]);
    return true;
  }
  ~AgentProcess() {
    if (keep_alive_ >= 0) close(keep_alive_);
    if (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        // Closed pipe: it ends by itself; a stuck one is told to.
        for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) g_usleep(10000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
          kill(pid_, SIGTERM);
          waitpid(pid_, &status, 0);
        }
      }
    }
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int keep_alive_ = -1;
  int port_ = 0;
};

// The process's resident memory now and at its peak, in bytes (the peak
// since the last ResetPeak).
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  return -1;
}
double ResidentBytes() { return StatusKb("VmRSS:") * 1024.0; }
double PeakBytes() { return StatusKb("VmHWM:") * 1024.0; }
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

// Everything the runs share: the agent, a temporary user, the X server,
// the main window and the phone.
class World : public BenchWorld<World> {
 public:
  CPaintManagerUI& PM() { return frame_->PaintManager(); }
  HWND Window() { return frame_->GetHWND(); }
  size_t Bytes() const { return bytes_; }

  ~World() {
    if (frame_) {
      if (IsWindow(Window())) DestroyWindow(Window());
      PumpFor(100);
      delete frame_;
    }
    SetPagePhoneSource(nullptr);
    phone_.reset();
    CSocketThreadMgr::Instance()->StopAll();
    SetFrameBackend(nullptr);
    UninstallWindowPoster();
    CConfigMgr::Release();
  }

 private:
  World() {
    bytes_ = ReplyBytes();
    std::string err;
    if (!agent_.Start(bytes_, &err) || !desktop_.Start("pd_reply_bench", &err)) {
      Fail(err);
      return;
    }
    if (!ResetPeak()) {
      Fail("the peak of resident memory cannot be reset here (/proc/self/clear_refs)");
      return;
    }
    CSocketThreadMgr::Instance()->SetHost("127.0.0.1", agent_.Port());
    CConfigMgr::Instance()->Init();
    SetFrameBackend(&backend_);
    InstallWindowPoster();
    phone_ = std::make_shared<CPhone>();
    std::shared_ptr<CPhone> phone = phone_;
    SetPagePhoneSource([phone] { return phone; });
    frame_ = ShowMainFrame<CMainFrame>([](const std::function<bool()>& done) { return PumpUntil(done, 10000); });
    if (!frame_) {
      Fail("the main window was not created or did not show");
      return;
    }
    PumpFor(300);
  }

  friend class BenchWorld<World>;
  size_t bytes_ = 0;
  AgentProcess agent_;
  BenchDesktop desktop_;
  BenchBackend backend_;
  std::shared_ptr<CPhone> phone_;
  CMainFrame* frame_ = nullptr;
};

// Saves the window as <PHONEDECK_BENCH_SHOTS>/<name>.png when that is set.
void Shot(const std::string& name) { ShotWhenAsked(World::Get().Window(), name); }

CTabLayoutUI* Tab(const char16_t* name) {
  return static_cast<CTabLayoutUI*>(World::Get().PM().FindControl(name)->GetInterface(u"TabLayout"));
}

// One page's run: its option the first time (`opened` says when that
// was), its refresh button after; the run ends when `shown` holds.
void RunPage(benchmark::State& state, const char16_t* option, const char16_t* refresh,
             const std::function<bool()>& shown, const std::string& shot, bool& opened) {
  World& w = World::Get();
  if (!w.Error().empty()) {
    state.SkipWithError(w.Error().c_str());
    return;
  }
  // Found once: a search by name walks every control (the rows too).
  CControlUI* const refresh_button = w.PM().FindControl(refresh);
  auto* page = static_cast<COptionUI*>(w.PM().FindControl(option)->GetInterface(u"Option"));
  for (auto _ : state) {
    // On the page (the runs of the two pages come in any order); a page
    // opened before loads nothing when shown again.
    if (opened) page->Selected(true);
    PumpFor(300);
    malloc_trim(0);  // what earlier runs freed goes back, so that a run's own pages count whole
    const double resident = ResidentBytes();
    ResetPeak();
    StallMeter stalls;
    stalls.Start();
    const auto t0 = Clock::now();
    if (!opened) {
      page->Selected(true);
      opened = true;
    } else {
      ClickControl(refresh_button);
    }
    // The load starts (busy), then the page shows every row.
    bool loading = false;
    const bool done = PumpUntil(
        [&] {
          loading = loading || !refresh_button->IsEnabled();
          return loading && refresh_button->IsEnabled() && shown();
        },
        kRunTimeoutMs);
    const double run_ms = MsSince(t0);
    const double stall_ms = stalls.Stop();
    const double peak = PeakBytes();
    if (!done) {
      state.SkipWithError("the page did not show the reply");
      break;
    }
    Shot(shot);
    state.counters["memory_per_reply_byte"] = (peak - resident) / static_cast<double>(w.Bytes());
    state.counters["stall_ms"] = stall_ms;
    state.counters["stall_cpu_ms"] = stalls.CpuMs();
    state.SetIterationTime(run_ms / 1000.0);
  }
}

void BM_ContactList(benchmark::State& state) {
  static bool opened = false;
  if (!World::Get().Error().empty()) {
    state.SkipWithError(World::Get().Error().c_str());
    return;
  }
  const size_t contacts = ContactsIn(World::Get().Bytes());
  auto* list = dynamic_cast<CContactList*>(World::Get().PM().FindControl(u"contactlist"));
  CTabLayoutUI* load = Tab(u"tab_contact_load");
  RunPage(
      state, u"contact_optn", u"refreshcontact_btn",
      [=] {
        return !list->IsFilling() && static_cast<size_t>(list->GetCount()) == contacts && load->GetCurSel() == 0;
      },
      "reply_contacts", opened);
}

void BM_SmsList(benchmark::State& state) {
  static bool opened = false;
  if (!World::Get().Error().empty()) {
    state.SkipWithError(World::Get().Error().c_str());
    return;
  }
  auto* list = dynamic_cast<CSmsList*>(World::Get().PM().FindControl(u"smslist"));
  CTabLayoutUI* load = Tab(u"tab_sms_load");
  RunPage(
      state, u"sms_optn", u"refreshsms_btn",
      [=] { return !list->IsFilling() && list->GetCount() == 1 && load->GetCurSel() == 0; }, "reply_sms", opened);
}

using bench_ratio::PrintLine;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  World::Get();  // the agent's process first, before any thread
  benchmark::RegisterBenchmark("BM_ContactListReply", BM_ContactList)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SmsListReply", BM_SmsList)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string contacts = "BM_ContactListReply/iterations:1/manual_time";
  const std::string sms = "BM_SmsListReply/iterations:1/manual_time";
  PrintLine("reply_memory_contact_list", reporter.Counter(contacts, "memory_per_reply_byte"), "8.00");
  PrintLine("reply_memory_sms_list", reporter.Counter(sms, "memory_per_reply_byte"), "8.00");
  // On a loaded machine the UI thread's CPU time stands for its real time.
  const char* time_kind = std::getenv("BENCH_RATIO_TIME");
  const bool cpu = time_kind && std::string(time_kind) == "cpu";
  for (const auto& [name, run] : {std::pair<std::string, std::string>{"contact_list", contacts}, {"sms_list", sms}}) {
    const double wall = reporter.Counter(run, "stall_ms");
    const double thread = reporter.Counter(run, "stall_cpu_ms");
    PrintLine("reply_stall_ms_" + name, cpu ? thread : wall, "50.00");
    PrintLine((cpu ? "reply_stall_real_ms_" : "reply_stall_cpu_ms_") + name, cpu ? wall : thread, nullptr);
  }
  PrintLine("reply_ms_contact_list", reporter.Time(contacts), nullptr);
  PrintLine("reply_ms_sms_list", reporter.Time(sms), nullptr);
  std::fflush(stdout);
  World::Release();
  benchmark::Shutdown();
  return 0;
}
