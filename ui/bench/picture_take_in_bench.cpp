// What the UI thread pays to take in a thumbnail from the phone: a
// thumbnail tile (162 x 142) is given the picture file and paints it with
// the GTK back end (gdk-pixbuf's decoder installed, a cairo target), as the
// pictures page does when a thumbnail arrives. A hostile thumbnail, 110 KB
// of PNG or 520 KB of JPEG that declare 8192 x 4096 pixels, against an
// honest one of the tile's size in the same format. Prints the cost ratio
// hostile / honest. The hostile PNG's pixels must all be inflated and
// averaged, about 1,460 times the tile's: its target holds the cost to no
// more than linear in them (holding or drawing them whole cost several
// times that). The hostile JPEG is scaled down by its decoder and its
// target is a tenth of the PNG's.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "qenui/gtk/CairoRender.h"
#include "qenui/gtk/GdkPictures.h"
#include "qenui/tests/hostile_pictures.h"
#include "testing/bench/ratio_report.h"
#include "ui/controls/button_state.h"

namespace {

using namespace DuiLib;
using hostile_pictures::kTileHeight;
using hostile_pictures::kTileWidth;

std::string& Folder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/picture_take_in_bench_XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  return folder;
}

// The picture files, written once: hostile and honest, PNG and JPEG.
const std::string& File(int which) {
  static const std::array<std::string, 4> files = [] {
    auto detail = [](int x, int y) { return hostile_pictures::Detail(x, y, kTileWidth, kTileHeight); };
    const std::string bytes[4] = {
        hostile_pictures::FlatPng(8192, 4096, 0x1F6FD1), hostile_pictures::Png(kTileWidth, kTileHeight, detail),
        hostile_pictures::FlatJpeg(8192, 4096, 0x1F6FD1), hostile_pictures::Jpeg(kTileWidth, kTileHeight, detail)};
    const char* names[4] = {"hostile.png", "honest.png", "hostile.jpg", "honest.jpg"};
    std::array<std::string, 4> paths;
    for (int i = 0; i < 4; ++i) {
      paths[i] = Folder() + "/" + names[i];
      std::ofstream(paths[i], std::ios::binary) << bytes[i];
    }
    return paths;
  }();
  return files[static_cast<size_t>(which)];
}

// One tile, as the pictures page has it, painting into a window's surface.
struct Tile {
  Tile() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cr = cairo_create(surface);
    target = std::make_unique<CCairoRenderTarget>(cr, &images);
    tile.SetPos(MakeRect(10, 10, 10 + kTileWidth, 10 + kTileHeight), false);
  }
  ~Tile() {
    target.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
  CImageSurfaceCache images;
  std::unique_ptr<CCairoRenderTarget> target;
  CThumbnailImageUI tile;
};

// The picture arrives (its file becomes the tile's background) and is painted.
void TakeIn(benchmark::State& state, int which) {
  SetPictureDecoder(&DecodePictureGdk);
  const CDuiString path = CDuiString::FromUtf8(File(which));
  Tile t;
  for (auto _ : state) {
    t.tile.SetBkImage(path);
    t.tile.PaintBkImage(t.target.get());
    state.PauseTiming();
    benchmark::DoNotOptimize(t.tile.GetImage());
    t.tile.SetBkImage(u"");  // the next round takes it in anew
    t.tile.LoadImageFile();
    state.ResumeTiming();
  }
}

void BM_HostilePng(benchmark::State& state) { TakeIn(state, 0); }
void BM_HonestPng(benchmark::State& state) { TakeIn(state, 1); }
void BM_HostileJpeg(benchmark::State& state) { TakeIn(state, 2); }
void BM_HonestJpeg(benchmark::State& state) { TakeIn(state, 3); }

BENCHMARK(BM_HostilePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HonestPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HonestJpeg)->Unit(benchmark::kMillisecond);

// The cost ratio hostile / honest, with its target.
void PrintCostRatio(const bench_ratio::RatioReporter& reporter, const char* name, const char* hostile,
                    const char* honest, double limit) {
  const double t_hostile = reporter.Time(hostile), t_honest = reporter.Time(honest);
  if (t_hostile <= 0 || t_honest <= 0) return;
  std::printf("RATIO %s %.1f (target <= %.0f)\n", name, t_hostile / t_honest, limit);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintCostRatio(reporter, "thumbnail_hostile_png", "BM_HostilePng", "BM_HonestPng", 1500);
  PrintCostRatio(reporter, "thumbnail_hostile_jpeg", "BM_HostileJpeg", "BM_HonestJpeg", 150);
  benchmark::Shutdown();
  std::system(("rm -rf '" + Folder() + "'").c_str());
  return 0;
}
