// How the music and video managers' work on one "<kind>_info" reply grows
// with the files it brings: 1,000 new files into a list of 1,000 against
// 10,000 into 10,000, from the parsed reply to the records taken in, then
// the page's calls for what the reply announced (a lookup for a file
// announced by its id, the whole list when the page is told to build its
// rows again). Making the manager, loading its list and the texts are
// outside the timing. Taken in with a lookup by id per file, the new files
// sorted and merged into the list, the timed part's instructions grow 10.2
// times for music and for video (callgrind, one round; the sort of the new
// files a little more, its log factor); with a walk over the list per file
// and a page's walk per announced file the time grew a hundred times.
//
// The heap is kept from round to round (testing/bench/steady_heap.h). With
// glibc's defaults, at 2,000 against 20,000 files, the large size took
// 1,100 to 3,500 fresh pages a round and the small one none, and the time
// grew 37 to 99 times for music and 21 to 59 for video on instructions that
// grew 10.4 and 10.3 times. The rest above the instructions' growth is the
// caches. Music sorts on a number held in the record; video compares two
// texts held apart from the records, so its sort and merge miss the cache
// on most compares once the lists outgrow it. The sizes are chosen so that
// both outgrow the core's own cache (1 MiB; the two lists, their texts and
// the reply come to some 2 and 15 MiB) while the large one stays within the
// cache the cores share: at 2,000 against 20,000 (some 30 MiB) video grew
// 13 to 20 times with the heap kept (medians of ten runs on a loaded
// machine; its merge 35 times, the page's copy of the list 42), at 1,000
// against 10,000 15 to 16 times.
// Prints the growth as ratio lines (see testing/bench/ratio_report.h) and
// the page faults of the timed part per round as the counter "faults".
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/data/bench/hand_reply.h"
#include "app/data/bench/recorded_posts.h"
#include "app/data/music_mgr.h"
#include "app/data/video_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/xml/xml_reader.h"
#include "testing/bench/ratio_report.h"
#include "testing/bench/steady_heap.h"

namespace {

using bench_data::Posted;
using bench_data::RecordPosts;

class Music : public CMusicMgr {
 public:
  using CMusicMgr::OnReply;
  static std::string Element(int id, long long place) {
    return "<music id=\"" + std::to_string(id) + "\" file=\"/storage/sdcard0/Music/m" + std::to_string(id) +
           ".mp3\" name=\"m" + std::to_string(id) + ".mp3\" size=\"4000000\" duration=\"200000\" artist=\"A\" " +
           "albums=\"B\" mt=\"" + std::to_string(place) + "\"/>";
  }
};

class Videos : public CVideoMgr {
 public:
  using CVideoMgr::OnReply;
  static std::string Element(int id, long long place) {
    const std::string name = "v" + std::to_string(1000000 + place) + ".mp4";
    return "<video id=\"" + std::to_string(id) + "\" file=\"/storage/sdcard0/Movies/" + name + "\" name=\"" + name +
           "\" duration=\"60000\" size=\"50000000\" mt=\"7\"/>";
  }
};

// `count` files listed, and a reply of `count` new files that sort
// between them, in no order.
template <typename Mgr>
void BM_InfoNewFiles(benchmark::State& state, const char16_t* list_command, const char16_t* info_command,
                     uint32_t added, uint32_t loaded) {
  const int count = static_cast<int>(state.range(0));
  std::string list = "<response result=\"1\">", reply = "<response result=\"1\">";
  for (int i = 0; i < count; ++i) {
    list += Mgr::Element(i + 1, 2LL * ((i * 7919LL) % count));
    reply += Mgr::Element(count + i + 1, 2LL * ((i * 104729LL) % count) + 1);
  }
  const std::u16string list_text = AnsiToWString(list + "</response>");
  const std::u16string reply_text = AnsiToWString(reply + "</response>");
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mgr = std::make_unique<Mgr>();
    bench_data::HandReply(*mgr, list_command, list_text);
    CXmlReader document(reply_text);
    document.FindElement(u"response");
    document.IntoElement();
    const CBufferT<unsigned char> raw(1);
    Posted().clear();
    const long faults_before = bench_heap::PageFaults();
    state.ResumeTiming();
    mgr->OnReply(info_command, std::u16string(), document, raw);
    // The page: its calls for each message.
    for (const PostedMessage& m : Posted()) {
      if (m.message == added) benchmark::DoNotOptimize(mgr->FindRecordById(static_cast<int32_t>(m.wParam)));
      if (m.message == loaded) benchmark::DoNotOptimize(mgr->GetList());
    }
    state.PauseTiming();
    faults += bench_heap::PageFaults() - faults_before;
    mgr.reset();
    state.ResumeTiming();
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

void BM_MusicInfo(benchmark::State& state) {
  BM_InfoNewFiles<Music>(state, u"music_list", u"music_info", msg::kMusicAdded, msg::kMusicListLoaded);
}
void BM_VideoInfo(benchmark::State& state) {
  BM_InfoNewFiles<Videos>(state, u"video_list", u"video_info", msg::kVideoAdded, msg::kVideoListLoaded);
}

BENCHMARK(BM_MusicInfo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoInfo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_heap::KeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  RecordPosts();
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_ratio::PrintGrowthRatio(reporter, "music_details_growth_10x", "BM_MusicInfo/1000", "BM_MusicInfo/10000", 20.0);
  bench_ratio::PrintGrowthRatio(reporter, "video_details_growth_10x", "BM_VideoInfo/1000", "BM_VideoInfo/10000", 20.0);
  benchmark::Shutdown();
  return 0;
}
