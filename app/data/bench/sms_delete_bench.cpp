// How the SMS manager's work grows with a run of deletions: the phone's
// answers to the deletion of every one of 1,000 conversations against
// 10,000 (two messages each), one "sms_del_thread" reply each as the socket
// threads bring them, handed to the reply handler in an order of their own
// (not the list's), each taking the data lock, the conversation out of the
// list and its index, and the count told again. Target: at most 30 for
// ten times the conversations. Making the manager, its list and the
// replies is outside the timing; the heap is kept from round to round
// (testing/bench/steady_heap.h) and the page faults of the timed part are
// the counter "faults".
//
// Each answer used to search the list for its conversation, move every
// later one up a place, index the list again and count every message
// again: the run grew with the square of the conversations (12 ms for
// 1,000 and 2.5 s for 10,000 on the build machine, 202 times). Now the
// list keeps its conversations in place and the index and the count follow
// each change: a step per answer (the timed part's instructions grow 10.0
// times, callgrind). The times still grow some 20 times: each answer
// reaches a conversation of its own in a heap ten times larger, and the
// cache misses, not the steps, make the difference (about 30 times at
// 2,000 against 20,000).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/phone_message.h"
#include "app/data/bench/hand_reply.h"
#include "app/data/bench/recorded_posts.h"
#include "app/data/sms_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/xml/xml_reader.h"
#include "testing/bench/ratio_report.h"
#include "testing/bench/steady_heap.h"

namespace {

using bench_data::Posted;
using bench_data::RecordPosts;

class Sms : public CSmsMgr {
 public:
  using CSmsMgr::OnReply;
};

// `count` conversations of two messages each, in no order of time.
std::u16string ListOf(int count) {
  std::string s = "<response result=\"1\">";
  for (int t = 1; t <= count; ++t) {
    const long long date = 1000000000LL + (t * 7919LL) % count * 1000;
    for (int m = 0; m < 2; ++m)
      s += "<sms thread=\"" + std::to_string(t) + "\" contact=\"0\" type=\"1\" id=\"" + std::to_string(t * 2 + m) +
           "\" addr=\"1380013" + std::to_string(t) + "\" date=\"" + std::to_string(date + m) +
           "\" read=\"1\" body=\"好的，七点见\"/>";
  }
  return AnsiToWString(s + "</response>");
}

void BM_DeleteEveryConversation(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::u16string list = ListOf(count);
  std::vector<std::u16string> params;
  for (int i = 0; i < count; ++i) params.push_back(DecimalText(static_cast<int32_t>(1 + (i * 104729LL) % count)));
  CXmlReader answer(u"<response result=\"1\"/>");
  answer.FindElement(u"response");
  answer.IntoElement();
  const CBufferT<unsigned char> raw(1);
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sms = std::make_unique<Sms>();
    bench_data::HandReply(*sms, u"sms_list", list);
    Posted().clear();
    Posted().reserve(params.size() * 2);
    const long faults_before = bench_heap::PageFaults();
    state.ResumeTiming();
    for (const std::u16string& param : params) sms->OnReply(u"sms_del_thread", param, answer, raw);
    state.PauseTiming();
    faults += bench_heap::PageFaults() - faults_before;
    if (sms->GetCount() != 0 || Posted().size() != params.size() * 2) state.SkipWithError("not every conversation went");
    sms.reset();
    state.ResumeTiming();
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_DeleteEveryConversation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_heap::KeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  RecordPosts();
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_ratio::PrintGrowthRatio(reporter, "sms_delete_all_growth_10x", "BM_DeleteEveryConversation/1000",
                                "BM_DeleteEveryConversation/10000", 30.0);
  benchmark::Shutdown();
  return 0;
}
