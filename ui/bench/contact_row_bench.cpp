// What a row of the contacts list costs to paint when the contact's name is
// a million characters long, against a name of ten thousand: the row as the
// contacts list makes it from the skin and fills it from the contact, painted
// onto a cairo surface with the GTK back end's text (pango measuring and
// drawing). Both names are far wider than the row, which shows the same
// beginning of either, cut with an ellipsis.
//
// Prints the cost ratio million / ten thousand ("RATIO contact_row_million_name",
// target at most 1.5): a label measures only what its box can show, so the
// row costs the same whatever the length of the name.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/data/contact_record.h"
#include "qenui/UIlib.h"
#include "qenui/gtk/CairoRender.h"
#include "qenui/headless/HeadlessHost.h"
#include "testing/bench/ratio_report.h"
#include "ui/bench/pango_metrics_host.h"
#include "ui/pages/contact_list.h"

namespace {

using namespace DuiLib;
using ui_bench::PangoMetricsHost;

std::u16string Name(size_t length) {
  std::u16string name;
  while (name.size() < length) name += u"很长的名字 Long Name ";
  name.resize(length);
  return name;
}

// A contacts list of one row, painting into a window's surface.
struct Row {
  explicit Row(size_t name_length) {
    ContactRecord contact;
    contact.id = 500;
    contact.name = Name(name_length);
    ContactFieldEntry phone;
    phone.value = u"13512345678";
    contact.phones.push_back(phone);
    list.AddContact(contact, -1);
    row = list.GetItemAt(0);
    row->SetPos(kRect, false);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 60);
    cr = cairo_create(surface);
    target = std::make_unique<CCairoRenderTarget>(cr, &images);
  }
  ~Row() {
    target.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  static constexpr RECT kRect = {0, 0, 300, 52};
  CContactList list;
  CControlUI* row = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  CImageSurfaceCache images;
  std::unique_ptr<CCairoRenderTarget> target;
};

void BM_ContactRow(benchmark::State& state) {
  Row r(static_cast<size_t>(state.range(0)));
  for (auto _ : state) r.row->DoPaint(r.target.get(), Row::kRect);
}

BENCHMARK(BM_ContactRow)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  PangoMetricsHost host(/*real_clock=*/false);
  CPaintManagerUI::SetHost(&host);
  CPaintManagerUI::SetResourceZipEmbedded();
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ten_thousand = reporter.Time("BM_ContactRow/10000"), million = reporter.Time("BM_ContactRow/1000000");
  if (ten_thousand > 0 && million > 0)
    std::printf("RATIO contact_row_million_name %.2f (target <= 1.50)\n", million / ten_thousand);
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
