// What the contacts page asks of the UI thread while a long list fills and
// when a contact has far more entries than any real one, step by step (one
// step: one turn of the window, or what one click does), headless with the
// GTK back end's text metrics and the program's own skin:
//
// The list fills as the page fills it: the contacts kept as the contact
// manager keeps them (SortedContacts), the keys read in order, each record
// read by its key (a copy) as its row is built.
//
//  - 全选 during a fill: the contacts list starts filling N contacts, 全选
//    (tick all) comes after the first slice, then the ids a 删除 takes, then
//    every turn until the list is full. The longest step at 50,000 contacts
//    and at 5,000 ("RATIO contact_select_all_fill_longest_ms_50000",
//    target at most 50 ms; the 5,000 figure and the growth are shown too),
//    beside the same at 50,000 with a fill that does not name its rows to
//    come, as before (the ids build every row still to come at once).
//  - a burst of deletions during a fill: the list starts filling 100,000
//    contacts, then 256 contacts still to come are deleted in one step (as
//    the page takes the deletions the phone reported since its last turn:
//    the rows and records removed, the ticked count read), then every turn
//    until the list is full. Two contacts to come share an id (read without
//    one, both read as 0) against every id once: the longest step with
//    the shared id ("RATIO contact_removal_burst_longest_ms_100000", target
//    at most 50 ms) and the burst's step shared against unique
//    ("RATIO contact_removal_burst_shared_vs_unique", target at most 2).
//  - a contact with 100,000 numbers: its details as the page shows them
//    (the manager keeps the first CContactMgr::kMaxEntries, the rows come a
//    slice per turn) against every row built at once, as the page did
//    before ("RATIO contact_details_100000_longest_ms" and its peer), and
//    the edit form's longest step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/contact_mgr.h"
#include "app/data/contact_record.h"
#include "app/data/sorted_contacts.h"
#include "qenui/UIlib.h"
#include "qenui/gtk/CairoRender.h"
#include "qenui/headless/HeadlessHost.h"
#include "testing/bench/ratio_report.h"
#include "ui/bench/pango_metrics_host.h"
#include "ui/pages/contact_fields.h"
#include "ui/pages/contact_list.h"

namespace {

using namespace DuiLib;
using ui_bench::PangoMetricsHost;

// A step's time: real time, or the UI thread's CPU time when
// BENCH_RATIO_TIME=cpu (on a loaded machine a step mostly waits for a core).
class StepClock {
 public:
  StepClock() {
    const char* which = std::getenv("BENCH_RATIO_TIME");
    cpu_ = which != nullptr && std::string(which) == "cpu";
  }
  double NowMs() const {
    timespec ts{};
    clock_gettime(cpu_ ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }

 private:
  bool cpu_ = false;
};

const StepClock& Steps() {
  static const StepClock clock;
  return clock;
}

// Times one step into `longest` (the longest so far) and `step`.
template <typename Step>
void Timed(double& longest, double& step, Step run) {
  const double start = Steps().NowMs();
  run();
  step = std::max(step, Steps().NowMs() - start);
  longest = std::max(longest, step);
}

// A window holding one list, as the page holds it; each of its timer
// messages (a turn of the list's fill or deletions) is timed.
template <typename List>
class ListWindow : public CWindowWnd {
 public:
  ListWindow() { Create(0, u"ContactFillBench", WS_POPUP, 0, 0, 0, 400, 600); }
  ~ListWindow() override {
    if (IsWindow(GetHWND())) DestroyWindow(GetHWND());
  }
  // Runs the window's turns until `busy` is false; the longest turn in ms.
  template <typename Busy>
  double LongestTurn(Busy busy) {
    longest_turn_ = 0;
    while (busy()) {
      PumpPendingMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return longest_turn_;
  }
  // Runs the window until no timer of its is pending (removed rows deleted).
  void Settle() {
    while (GetNextTimerDue() != 0) {
      PumpPendingMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  List* list = nullptr;

 protected:
  LPCTSTR GetWindowClassName() const override { return u"ContactFillBench"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      pm_.Init(GetHWND());
      list = new List;
      list->SetCheckBoxName(u"contact_checkbox");
      pm_.AttachDialog(list);
      return 0;
    }
    LRESULT result = 0;
    const double start = uMsg == WM_TIMER ? Steps().NowMs() : 0;
    const bool handled = pm_.MessageHandler(uMsg, wParam, lParam, result);
    if (uMsg == WM_TIMER) longest_turn_ = std::max(longest_turn_, Steps().NowMs() - start);
    if (handled) return result;
    return DefWindowProc(uMsg, wParam, lParam);
  }

 private:
  CPaintManagerUI pm_;
  double longest_turn_ = 0;
};

// Named so that the list's order is the order made ("联系人 000001"..).
std::vector<ContactRecord> Contacts(int count) {
  std::vector<ContactRecord> contacts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    ContactRecord& c = contacts[static_cast<size_t>(i)];
    c.id = i + 1;
    char number[16];
    std::snprintf(number, sizeof number, "%06d", i + 1);
    c.name = u"联系人 " + std::u16string(number, number + std::strlen(number));
    c.initial = u"L";
    ContactFieldEntry phone;
    phone.value = u"138" + DecimalText(10000000 + i);
    c.phones.push_back(phone);
  }
  return contacts;
}

// The contacts as the contact manager keeps them (its list is built and
// sorted off the UI thread).
std::shared_ptr<SortedContacts> Kept(std::vector<ContactRecord> contacts) {
  std::vector<std::unique_ptr<ContactRecord>> records;
  records.reserve(contacts.size());
  for (ContactRecord& c : contacts) records.push_back(std::make_unique<ContactRecord>(std::move(c)));
  auto kept = std::make_shared<SortedContacts>();
  kept->Assign(std::move(records));
  return kept;
}

// What the page does with the list-loaded message: the keys, then each
// record by its key as its row is built.
void FillAsThePage(CContactList* list, const std::shared_ptr<SortedContacts>& kept) {
  list->FillContacts(kept->Keys(), [kept](const ContactKey& key) -> std::optional<ContactRecord> {
    const ContactRecord* record = kept->Find(key);
    return record != nullptr ? std::optional<ContactRecord>(*record) : std::nullopt;
  });
}

// Arg 0: the contacts; arg 1: 0 for a fill that does not name its rows to
// come, as the page filled before (the ids 删除 takes build them all first).
void BM_SelectAllDuringFill(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool keyed = state.range(1) != 0;
  ListWindow<CContactList> window;
  CContactList* list = window.list;
  list->SetCheckedCountKept(true);
  double longest = 0, load = 0, select_all = 0, ids_taken = 0, turns = 0;
  for (auto _ : state) {
    std::vector<ContactRecord> contacts = Contacts(count);
    std::shared_ptr<SortedContacts> kept = keyed ? Kept(std::move(contacts)) : nullptr;
    Timed(longest, load, [&] {  // the list-loaded message
      if (keyed) FillAsThePage(list, kept);
      else FillWithRecords(list, std::move(contacts), [list](const ContactRecord& c) { list->AddContact(c, -1); });
    });
    Timed(longest, select_all, [&] {  // 全选
      list->CheckAll(true);
      benchmark::DoNotOptimize(list->CheckedCount() == list->TotalCount());
    });
    std::vector<long long> ids;
    Timed(longest, ids_taken, [&] { list->GetCheckedIds(ids); });  // what 删除 takes
    if (ids.size() != static_cast<size_t>(count)) state.SkipWithError("not every contact ticked");
    turns = std::max(turns, window.LongestTurn([list] { return list->IsFilling(); }));
    longest = std::max(longest, turns);
    state.PauseTiming();
    list->RemoveAll();
    window.Settle();  // the rows removed are deleted a slice per turn
    state.ResumeTiming();
  }
  state.counters["longest_ms"] = longest;
  state.counters["load_ms"] = load;
  state.counters["select_all_ms"] = select_all;
  state.counters["ids_ms"] = ids_taken;
  state.counters["turn_ms"] = turns;
}

BENCHMARK(BM_SelectAllDuringFill)
    ->Args({5000, 1})
    ->Args({50000, 1})
    ->Args({50000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Arg 0: the contacts; arg 1: 1 when two contacts still to come share an id.
void BM_RemovalBurstDuringFill(benchmark::State& state) {
  constexpr int kBurst = 256;
  const int count = static_cast<int>(state.range(0));
  const bool shared = state.range(1) != 0;
  ListWindow<CContactList> window;
  CContactList* list = window.list;
  list->SetCheckedCountKept(true);
  double longest = 0, burst = 0, turns = 0;
  for (auto _ : state) {
    std::vector<ContactRecord> contacts = Contacts(count);
    if (shared) contacts[static_cast<size_t>(count / 2)].id = contacts[static_cast<size_t>(count - 10)].id = 0;
    // The deleted: contacts still to come, from the 1,000th on.
    std::vector<std::u16string> deleted;
    for (int i = 0; i < kBurst; ++i) deleted.push_back(DecimalText(contacts[static_cast<size_t>(1000 + i)].id));
    const std::shared_ptr<SortedContacts> kept = Kept(std::move(contacts));
    double load = 0;
    Timed(longest, load, [&] { FillAsThePage(list, kept); });
    Timed(longest, burst, [&] {  // the deletions reported since the page's last turn
      list->RemoveRowsByUserData(deleted);
      benchmark::DoNotOptimize(list->CheckedCount());
      benchmark::DoNotOptimize(list->TotalCount());
    });
    if (list->TotalCount() != count - kBurst) state.SkipWithError("the deletions did not all leave");
    turns = std::max(turns, window.LongestTurn([list] { return list->IsFilling(); }));
    longest = std::max(longest, turns);
    state.PauseTiming();
    list->RemoveAll();
    window.Settle();
    state.ResumeTiming();
  }
  state.counters["longest_ms"] = longest;
  state.counters["burst_ms"] = burst;
  state.counters["turn_ms"] = turns;
}

BENCHMARK(BM_RemovalBurstDuringFill)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The record the page gets of a contact with 100,000 numbers: what the
// manager keeps of it, or (`all`) every number as before.
ContactRecord Huge(bool all) {
  ContactRecord c;
  c.id = 7;
  c.name = u"巨人";
  const size_t numbers = all ? 100000 : CContactMgr::kMaxEntries;
  for (size_t i = 0; i < numbers; ++i) {
    ContactFieldEntry phone;
    phone.row_id = static_cast<int32_t>(i + 1);
    phone.type = 2;
    phone.value = DecimalText(static_cast<long long>(100000 + i));
    c.phones.push_back(phone);
  }
  return c;
}

// The details view of the huge contact; arg 1: every row at once as before.
void BM_HugeContactDetails(benchmark::State& state) {
  const bool at_once = state.range(0) != 0;
  const ContactRecord contact = Huge(at_once);
  ListWindow<CConstomInfoList> window;
  CConstomInfoList* list = window.list;
  if (at_once) list->SetFillSlice(1 << 30, 0);
  double longest = 0;
  for (auto _ : state) {
    double shown = 0;
    Timed(longest, shown, [&] { list->ShowFields(ContactFieldsOf(contact)); });
    longest = std::max(longest, window.LongestTurn([list] { return list->IsFilling(); }));
    state.PauseTiming();
    list->RemoveAll();
    window.Settle();
    state.ResumeTiming();
  }
  state.counters["longest_ms"] = longest;
}

BENCHMARK(BM_HugeContactDetails)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The edit form of the huge contact as the page fills it.
void BM_HugeContactEditForm(benchmark::State& state) {
  const ContactRecord contact = Huge(false);
  ListWindow<CConstomEditList> window;
  CConstomEditList* list = window.list;
  double longest = 0;
  for (auto _ : state) {
    double shown = 0;
    Timed(longest, shown, [&] { list->ShowFields(ContactFieldsOf(contact)); });
    longest = std::max(longest, window.LongestTurn([list] { return list->IsFilling(); }));
    state.PauseTiming();
    list->RemoveAll();
    window.Settle();
    state.ResumeTiming();
  }
  state.counters["longest_ms"] = longest;
}

BENCHMARK(BM_HugeContactEditForm)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  PangoMetricsHost host;
  CPaintManagerUI::SetHost(&host);
  CPaintManagerUI::SetResourceZipEmbedded();
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double small = reporter.Counter("BM_SelectAllDuringFill/5000/1/iterations:1", "longest_ms");
  const double large = reporter.Counter("BM_SelectAllDuringFill/50000/1/iterations:1", "longest_ms");
  const double unkeyed = reporter.Counter("BM_SelectAllDuringFill/50000/0/iterations:1", "longest_ms");
  if (small > 0 && large > 0) {
    std::printf("RATIO contact_select_all_fill_longest_ms_50000 %.2f (target <= 50)\n", large);
    std::printf("RATIO contact_select_all_fill_longest_ms_5000 %.2f (target <= 50)\n", small);
    std::printf("RATIO contact_select_all_fill_growth %.2f\n", large / small);
  }
  if (unkeyed > 0) std::printf("RATIO contact_select_all_fill_unnamed_ms_50000 %.2f\n", unkeyed);
  const double burst_unique = reporter.Counter("BM_RemovalBurstDuringFill/100000/0/iterations:1", "burst_ms");
  const double burst_shared = reporter.Counter("BM_RemovalBurstDuringFill/100000/1/iterations:1", "burst_ms");
  const double burst_longest = reporter.Counter("BM_RemovalBurstDuringFill/100000/1/iterations:1", "longest_ms");
  if (burst_unique > 0 && burst_shared > 0) {
    std::printf("RATIO contact_removal_burst_longest_ms_100000 %.2f (target <= 50)\n", burst_longest);
    std::printf("RATIO contact_removal_burst_shared_vs_unique %.2f (target <= 2)\n", burst_shared / burst_unique);
    std::printf("RATIO contact_removal_burst_unique_ms_100000 %.2f\n", burst_unique);
  }
  const double details = reporter.Counter("BM_HugeContactDetails/0/iterations:1", "longest_ms");
  const double before = reporter.Counter("BM_HugeContactDetails/1/iterations:1", "longest_ms");
  const double edit = reporter.Counter("BM_HugeContactEditForm/iterations:1", "longest_ms");
  if (details > 0 && before > 0) {
    std::printf("RATIO contact_details_100000_longest_ms %.2f (target <= 50)\n", details);
    std::printf("RATIO contact_details_100000_at_once_ms %.2f\n", before);
  }
  if (edit > 0) std::printf("RATIO contact_edit_form_100000_longest_ms %.2f (target <= 50)\n", edit);
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
