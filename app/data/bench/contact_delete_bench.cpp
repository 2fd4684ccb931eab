// How the contact manager's work on deleting every contact grows with the
// contacts: all of 10,000 against all of 1,000, one "contact_del" reply
// after another in list order (as the batch worker deletes what 全选 ticked),
// each handled as the transport hands it, with a lookup by id between two
// (the page asking for a contact meanwhile). Making the manager and loading
// its list are outside the timing. A deletion finds its contact through the
// id index and takes it out of a balanced tree: ten times the contacts cost
// 12 to 13 times the time here (n log n: 7.6 ms for 10,000, 0.64 ms for
// 1,000). Walking the list for the contact and moving the rest of it up at
// each deletion, it was 43 to 69 times (63 ms for 10,000).
//
// The target is met by contacts whose names sort as they were listed. With
// names in no such order (the second pair, shown for information) each
// deletion reaches its record, its strings and its tree node at scattered
// places, and the larger list outgrows the core's own cache: 22 to 24 times.
//
// The heap is kept from round to round (testing/bench/steady_heap.h) and the
// page faults of the timed part per round are the counter "faults".
// Prints the growth as ratio lines (see testing/bench/ratio_report.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/phone_message.h"
#include "app/data/bench/hand_reply.h"
#include "app/data/contact_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/base/unicode.h"
#include "foundation/xml/xml_reader.h"
#include "testing/bench/ratio_report.h"
#include "testing/bench/steady_heap.h"

namespace {

constexpr uintptr_t kMainWnd = 0x6160;

// Posts go nowhere (a window that takes every message).
void DropPosts() {
  WindowPoster poster;
  poster.is_window = [](uintptr_t wnd) { return wnd == kMainWnd; };
  poster.post = [](uintptr_t, uint32_t, uintptr_t, intptr_t) { return true; };
  SetWindowPoster(poster);
  CConfigMgr::Instance()->SetMainWnd(kMainWnd);
}

class Contacts : public CContactMgr {
 public:
  using CContactMgr::OnReply;
};

// Arg 0: the contacts; arg 1: 1 for names in no order (the list's order is
// neither the ids' nor the records' in memory).
void BM_DeleteEveryContact(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool scattered = state.range(1) != 0;
  std::string list = "<response result=\"1\">";
  for (int i = 0; i < count; ++i) {
    const int name = scattered ? static_cast<int>((i * 7919LL) % count) : i;
    list += "<c i=\"" + std::to_string(i + 1) + "\" n=\"联系人" + std::to_string(100000 + name) + "\"><p n=\"138" +
            std::to_string(10000000 + i) + "\"/></c>";
  }
  const std::string closed = list + "</response>";
  const std::u16string list_text = unicode::Utf8ToUtf16(closed.data(), closed.size());
  const CBufferT<unsigned char> raw(1);
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto contacts = std::make_unique<Contacts>();
    bench_data::HandReply(*contacts, u"contact_list", list_text);
    std::vector<ContactRecord> order;
    contacts->CopyContactList(order);
    std::vector<std::u16string> params;
    for (const ContactRecord& c : order) params.push_back(DecimalText(c.id));
    CXmlReader empty(u"<response result=\"1\"/>");
    const long faults_before = bench_heap::PageFaults();
    state.ResumeTiming();
    for (size_t i = 0; i < params.size(); ++i) {
      contacts->OnReply(u"contact_del", params[i], empty, raw);
      benchmark::DoNotOptimize(contacts->FindContactById(order[order.size() - 1 - i / 2].id));
    }
    state.PauseTiming();
    faults += bench_heap::PageFaults() - faults_before;
    if (contacts->GetCount() != 0) state.SkipWithError("contacts left");
    contacts.reset();
    state.ResumeTiming();
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_DeleteEveryContact)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_heap::KeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  DropPosts();
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_ratio::PrintGrowthRatio(reporter, "contact_delete_all_growth_10x", "BM_DeleteEveryContact/1000/0",
                                "BM_DeleteEveryContact/10000/0", 20.0);
  const double small = reporter.Time("BM_DeleteEveryContact/1000/1");
  const double large = reporter.Time("BM_DeleteEveryContact/10000/1");
  if (small > 0 && large > 0) std::printf("RATIO contact_delete_all_scattered_growth_10x %.3f\n", large / small);
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
