// How the cost of one "image_info" reply grows with the photos it brings:
// 10,000 new photos against 1,000, from the parsed reply to the sorted
// list, its index and the albums (parsing the reply and making the manager
// are outside the timing). Taken in with one sort, ten times the photos
// cost about ten times the time; with a sort per photo it was a hundred.
// Prints the growth as a ratio line (see testing/bench/ratio_report.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/data/picture_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/xml/xml_document.h"
#include "testing/bench/ratio_report.h"

namespace {

class Pictures : public CPictureMgr {
 public:
  using CPictureMgr::OnReply;
};

// `count` photos over some hundred months, in no order of time.
std::u16string Reply(int count) {
  std::string s = "<response result=\"1\">";
  for (int i = 0; i < count; ++i) {
    const long long modtm = 946684800LL + (static_cast<long long>(i) * 7919 % count) * 86400LL / 3;
    s += "<p id=\"" + std::to_string(i + 1) + "\" addtm=\"1\" modtm=\"" + std::to_string(modtm) +
         "\" size=\"2048\" file=\"/storage/sdcard0/DCIM/Camera/IMG_" + std::to_string(i) +
         ".jpg\" thumb=\"/storage/sdcard0/DCIM/.thumbnails/" + std::to_string(i) +
         ".jpg\" bucket=\"Camera\" width=\"4000\" height=\"3000\"/>";
  }
  return AnsiToWString(s + "</response>");
}

void BM_ImageInfoNewPhotos(benchmark::State& state) {
  const std::u16string text = Reply(static_cast<int>(state.range(0)));
  const CBufferT<unsigned char> raw(1);
  for (auto _ : state) {
    state.PauseTiming();
    auto pictures = std::make_unique<Pictures>();
    CXmlDocument document(text);
    document.FindElement(u"response");
    document.IntoElement();
    state.ResumeTiming();
    pictures->OnReply(u"image_info", std::u16string(), document, raw);
    state.PauseTiming();
    pictures.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ImageInfoNewPhotos)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double small = reporter.Time("BM_ImageInfoNewPhotos/1000");
  const double large = reporter.Time("BM_ImageInfoNewPhotos/10000");
  if (small > 0 && large > 0) {
    std::printf("RATIO picture_details_growth_10x %.3f (target <= 20.00)\n", large / small);
    std::fflush(stdout);
  }
  benchmark::Shutdown();
  return 0;
}
