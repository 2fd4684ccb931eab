// How the music and video managers' work on one "<kind>_info" reply grows
// with the files it brings: 2,000 new files into a list of 2,000 against
// 20,000 into 20,000, from the parsed reply to the records taken in, then
// the page's calls for what the reply announced (a lookup for a file
// announced by its id, the whole list when the page is told to build its
// rows again). Making the manager, loading its list and the texts are
// outside the timing. Taken in with a lookup by id per file, the new files
// sorted and merged into the list, ten times the files cost 13 to 17 times
// the time here: the sort's log factor, and the list outgrowing the core's
// cache (a plain copy of 40,000 records costs some 20 times one of 4,000);
// with a walk over the list per file and a page's walk per announced file
// it was a hundred. Prints the growth as ratio lines (see
// testing/bench/ratio_report.h).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/data/bench/hand_reply.h"
#include "app/data/music_mgr.h"
#include "app/data/video_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/xml/xml_document.h"
#include "testing/bench/ratio_report.h"

namespace {

constexpr uintptr_t kMainWnd = 0x6160;

// What the managers posted, read by the page's stand-in below.
std::vector<PostedMessage>& Posted() {
  static std::vector<PostedMessage> posted;
  return posted;
}

void RecordPosts() {
  WindowPoster poster;
  poster.is_window = [](uintptr_t wnd) { return wnd == kMainWnd; };
  poster.post = [](uintptr_t wnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Posted().push_back(PostedMessage{wnd, message, wParam, lParam});
    return true;
  };
  SetWindowPoster(poster);
  CConfigMgr::Instance()->SetMainWnd(kMainWnd);
}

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
  for (auto _ : state) {
    state.PauseTiming();
    auto mgr = std::make_unique<Mgr>();
    bench_data::HandReply(*mgr, list_command, list_text);
    CXmlDocument document(reply_text);
    document.FindElement(u"response");
    document.IntoElement();
    const CBufferT<unsigned char> raw(1);
    Posted().clear();
    state.ResumeTiming();
    mgr->OnReply(info_command, std::u16string(), document, raw);
    // The page: its calls for each message.
    for (const PostedMessage& m : Posted()) {
      if (m.message == added) benchmark::DoNotOptimize(mgr->FindRecordById(static_cast<int32_t>(m.wParam)));
      if (m.message == loaded) benchmark::DoNotOptimize(mgr->GetList());
    }
    state.PauseTiming();
    mgr.reset();
    state.ResumeTiming();
  }
}

void BM_MusicInfo(benchmark::State& state) {
  BM_InfoNewFiles<Music>(state, u"music_list", u"music_info", msg::kMusicAdded, msg::kMusicListLoaded);
}
void BM_VideoInfo(benchmark::State& state) {
  BM_InfoNewFiles<Videos>(state, u"video_list", u"video_info", msg::kVideoAdded, msg::kVideoListLoaded);
}

BENCHMARK(BM_MusicInfo)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoInfo)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordPosts();
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_ratio::PrintGrowthRatio(reporter, "music_details_growth_10x", "BM_MusicInfo/2000", "BM_MusicInfo/20000", 20.0);
  bench_ratio::PrintGrowthRatio(reporter, "video_details_growth_10x", "BM_VideoInfo/2000", "BM_VideoInfo/20000", 20.0);
  benchmark::Shutdown();
  return 0;
}
