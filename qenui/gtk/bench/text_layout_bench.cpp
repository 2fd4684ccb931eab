// Text layout as the GTK back end measures it (pango, the program's fonts),
// for texts from the phone of any length: a name on one line cut with an
// end ellipsis (a contact row), and a question that shows markup wrapped
// into lines (the message box asking to remove an app with a long label,
// the label escaped). Each at 4,000 and 16,000 characters against the same
// kind of text of 40.
//
// Prints the cost per character of each long text against the short one's
// ("RATIO text_<kind>_<length>_per_char", target at most 2): the layout
// costs about linear time in the text's length, so a long text costs no
// more per character than a short one (its fixed costs spread thinner).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "qenui/core/UIText.h"
#include "qenui/gtk/CairoRender.h"
#include "testing/bench/ratio_report.h"

namespace {

using namespace DuiLib;

constexpr long kShort = 40;

std::u16string Words(size_t length) {
  std::u16string text;
  while (text.size() < length) text += u"超长的名字 Very Long Name <<b>> ";
  text.resize(length);
  return text;
}

TFontInfo Font(int) {
  TFontInfo f;
  f.sFontName = u"微软雅黑";
  f.iSize = 14;
  return f;
}

SIZE Measure(const std::u16string& text, const TFontInfo& font) { return MeasureTextPango(text, font); }

// A contact's name in its row: plain text, one line, 300 pixels.
void BM_NameWithEllipsis(benchmark::State& state) {
  const std::u16string name = Words(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    const TTextLayout l = LayoutText(PlainTextRuns(name), MakeRect(0, 0, 300, 18),
                                     DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, 0, 0, Font, Measure);
    benchmark::DoNotOptimize(l.runs.data());
  }
}

// The question about an app's label: markup with the label escaped,
// wrapped into the message box's 254 pixels.
void BM_QuestionWrapped(benchmark::State& state) {
  const std::u16string question =
      u"您确定卸载应用\"" + EscapeMarkup(Words(static_cast<size_t>(state.range(0)))).str() + u"\"吗？";
  for (auto _ : state) {
    const TTextLayout l =
        LayoutText(ParseTextMarkup(question), MakeRect(0, 0, 254, 56), DT_WORDBREAK, 0, 0, Font, Measure);
    benchmark::DoNotOptimize(l.runs.data());
  }
}

BENCHMARK(BM_NameWithEllipsis)->Arg(kShort)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuestionWrapped)->Arg(kShort)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const struct { const char* kind; const char* benchmark; } kinds[] = {
      {"ellipsis", "BM_NameWithEllipsis"}, {"wrapped", "BM_QuestionWrapped"}};
  for (const auto& k : kinds) {
    const double short_time = reporter.Time(std::string(k.benchmark) + "/" + std::to_string(kShort));
    for (long length : {4000L, 16000L}) {
      const double time = reporter.Time(std::string(k.benchmark) + "/" + std::to_string(length));
      if (short_time <= 0 || time <= 0) continue;
      std::printf("RATIO text_%s_%ld_per_char %.3f (target <= 2.00)\n", k.kind, length,
                  (time / length) / (short_time / kShort));
    }
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
