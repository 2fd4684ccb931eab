// How the picture manager's work grows with the photos, on four paths,
// each at ten times the photos against one time:
//  - one "image_info" reply that adds new photos (1,000 against 10,000),
//    from the parsed reply to the sorted list, its index and the albums;
//  - an "image_list" of photos each dated in a month of its own (5,000
//    against 50,000): the list, its index and an album per photo;
//  - the details of every listed photo (3,000 against 30,000, over 36
//    months, asked for newest first as the pages ask): the request for
//    every id, then its reply from the bytes the agent sent to the records
//    taken in, and a lookup of each photo the reply announced (as the
//    page's answer to each makes);
//  - the same request once every photo's details are known, all answered
//    at once.
// Making the manager and the texts is outside the timing. A search per
// photo over what came before grew about a hundred times (the months, the
// known details: 38 and 138 before they were mended). The timed parts'
// instructions now grow 10.3, 10.5, 10.1 and 9.6 times (callgrind, one
// round each).
//
// The heap is kept from round to round (testing/bench/steady_heap.h). With
// glibc's defaults the details of 30,000 photos took 4,444 fresh pages a
// round (the reply's text, its position table, the request and the
// records: some 17 MiB) and those of 3,000 none, so that path's time grew
// 23 to 47 times on the build machine; and in a run where the months of
// 50,000 photos came first, which left the allocator's thresholds above
// those blocks, the 30,000 took 67 a round and half the time: two levels
// from one run to the next. Kept, no round takes a fresh page and the four grow 6 to 16 times:
// the rest above the instructions is the caches (the small lists' records,
// texts and index stay in the core's caches, the large ones' do not).
// Prints the growth as ratio lines (see testing/bench/ratio_report.h) and
// the page faults of the timed parts per round as the counter "faults".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/agent/cmd_package.h"
#include "app/data/bench/hand_reply.h"
#include "app/data/picture_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/xml/xml_reader.h"
#include "testing/bench/ratio_report.h"
#include "testing/bench/steady_heap.h"

namespace {

class Pictures : public CPictureMgr {
 public:
  using CPictureMgr::OnReply;
};

constexpr long long kDay = 86400;
constexpr long long kStart = 946684800LL;  // 2000-01-01

std::string DetailsOf(int id, long long modtm) {
  return "<p id=\"" + std::to_string(id) + "\" addtm=\"1\" modtm=\"" + std::to_string(modtm) +
         "\" size=\"2048\" file=\"/storage/sdcard0/DCIM/Camera/IMG_" + std::to_string(id) +
         ".jpg\" thumb=\"/storage/sdcard0/DCIM/.thumbnails/" + std::to_string(id) +
         ".jpg\" bucket=\"Camera\" width=\"4000\" height=\"3000\"/>";
}

// `count` new photos over some hundred months, in no order of time.
std::u16string NewPhotosReply(int count) {
  std::string s = "<response result=\"1\">";
  for (int i = 0; i < count; ++i) s += DetailsOf(i + 1, kStart + (static_cast<long long>(i) * 7919 % count) * kDay / 3);
  return AnsiToWString(s + "</response>");
}

// The time of photo `i` of `count`: spread over 36 months, in no order.
long long SpreadTime(int i, int count) {
  return kStart + (static_cast<long long>(i) * 7919 % count) * (36 * 30 * kDay) / count;
}

// The ids of the photos spread over 36 months, newest first: the order
// the pages ask for them in (a month's, in the list's order).
std::vector<int32_t> IdsNewestFirst(int count) {
  std::vector<int32_t> ids;
  for (int i = 0; i < count; ++i) ids.push_back(i + 1);
  std::stable_sort(ids.begin(), ids.end(),
                   [count](int32_t a, int32_t b) { return SpreadTime(a - 1, count) > SpreadTime(b - 1, count); });
  return ids;
}

// A list reply: photo i at time(i).
template <typename Time>
std::u16string ListReply(int count, Time time) {
  std::string s = "<response result=\"1\">";
  for (int i = 0; i < count; ++i)
    s += "<p id=\"" + std::to_string(i + 1) + "\" addtm=\"1\" modtm=\"" + std::to_string(time(i)) + "\"/>";
  return AnsiToWString(s + "</response>");
}

// The page faults of the timed parts, per round.
void ReportFaults(benchmark::State& state, long faults) {
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// Times the reply `text` taken in by a new manager.
void TimeOneReply(benchmark::State& state, const char16_t* command, const std::u16string& text) {
  const CBufferT<unsigned char> raw(1);
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto pictures = std::make_unique<Pictures>();
    CXmlReader document(text);
    document.FindElement(u"response");
    document.IntoElement();
    const long faults_before = bench_heap::PageFaults();
    state.ResumeTiming();
    pictures->OnReply(command, std::u16string(), document, raw);
    state.PauseTiming();
    faults += bench_heap::PageFaults() - faults_before;
    pictures.reset();
    state.ResumeTiming();
  }
  ReportFaults(state, faults);
}

void BM_ImageInfoNewPhotos(benchmark::State& state) {
  TimeOneReply(state, u"image_info", NewPhotosReply(static_cast<int>(state.range(0))));
}

void BM_ImageListMonthEach(benchmark::State& state) {
  TimeOneReply(state, u"image_list", ListReply(static_cast<int>(state.range(0)), [](int i) {
                 return kStart + static_cast<long long>(i) * 31 * kDay;  // a month of its own
               }));
}

bool NothingGoesOut(const std::u16string&) { return false; }

// The details of every listed photo: asked for, answered and looked at.
void BM_DetailsOfEveryPhoto(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::u16string list = ListReply(count, [count](int i) { return SpreadTime(i, count); });
  std::string reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?><response result=\"1\">";
  for (int i = 0; i < count; ++i) reply += DetailsOf(i + 1, SpreadTime(i, count));
  reply += "</response>";
  const std::vector<int32_t> all = IdsNewestFirst(count);
  SetCommandSendHook(&NothingGoesOut);  // the request is built, not sent
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto pictures = std::make_unique<Pictures>();
    bench_data::HandReply(*pictures, u"image_list", list);
    std::vector<int32_t> ids = all;
    CmdResponse response;
    response.package = new CCmdPackage(u"image_info");
    response.reply.Append(reinterpret_cast<const unsigned char*>(reply.data()), reply.size());
    const long faults_before = bench_heap::PageFaults();
    state.ResumeTiming();
    pictures->RequestImageInfo(ids);
    pictures->OnResponse(response);
    for (int32_t id : all) benchmark::DoNotOptimize(pictures->NeedsDetails(id));
    state.PauseTiming();
    faults += bench_heap::PageFaults() - faults_before;
    pictures.reset();
    state.ResumeTiming();
  }
  SetCommandSendHook(nullptr);
  ReportFaults(state, faults);
}

// The details of every listed photo known: asked for again, all answered
// at once.
void BM_KnownDetailsAskedAgain(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::u16string list = ListReply(count, [count](int i) { return SpreadTime(i, count); });
  std::string reply = "<response result=\"1\">";
  for (int i = 0; i < count; ++i) reply += DetailsOf(i + 1, SpreadTime(i, count));
  const std::u16string details = AnsiToWString(reply + "</response>");
  const std::vector<int32_t> all = IdsNewestFirst(count);
  Pictures pictures;  // answering changes nothing: one manager for every round
  bench_data::HandReply(pictures, u"image_list", list);
  bench_data::HandReply(pictures, u"image_info", details);
  const long faults_before = bench_heap::PageFaults();
  for (auto _ : state) {
    std::vector<int32_t> ids = all;
    pictures.RequestImageInfo(ids);
    benchmark::DoNotOptimize(ids.data());
  }
  ReportFaults(state, bench_heap::PageFaults() - faults_before);
}

BENCHMARK(BM_ImageInfoNewPhotos)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageListMonthEach)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailsOfEveryPhoto)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KnownDetailsAskedAgain)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_heap::KeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_ratio::PrintGrowthRatio(reporter, "picture_details_growth_10x", "BM_ImageInfoNewPhotos/1000",
                                "BM_ImageInfoNewPhotos/10000", 20.0);
  bench_ratio::PrintGrowthRatio(reporter, "picture_months_growth_10x", "BM_ImageListMonthEach/5000",
                                "BM_ImageListMonthEach/50000", 16.0);
  bench_ratio::PrintGrowthRatio(reporter, "picture_every_details_growth_10x", "BM_DetailsOfEveryPhoto/3000",
                                "BM_DetailsOfEveryPhoto/30000", 16.0);
  bench_ratio::PrintGrowthRatio(reporter, "picture_known_details_growth_10x", "BM_KnownDetailsAskedAgain/3000",
                                "BM_KnownDetailsAskedAgain/30000", 30.0);
  benchmark::Shutdown();
  return 0;
}
