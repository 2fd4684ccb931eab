// What the UI thread pays while a page of pictures from outside is drawn
// and its pictures arrive: a window of the main window's size with a row of
// five thumbnail tiles (162 x 142) under a month's title and five rows of an
// app icon (48 x 48) beside its name, painted with cairo into an offscreen
// surface as the GTK back end paints a window (gdk-pixbuf's decoder
// installed for GIF), its posted messages run as they come in and the page
// painted again whenever it was invalidated, until the picture workers are
// idle. The UI thread's longest answer is the longest of those steps (a
// paint, one posted message): its waits in between are not.
//
// The hostile page has pictures at the allowed maximum that cost seconds to
// decode: PNGs of 16384 x 4096 pixels (196 KB), progressive JPEGs of 16384 x
// 4096 with 1,000 scans that carry no data (10 KB) and GIFs of 4096 x 4096
// (62 bytes); the honest page the same kinds at the tile's size. Printed:
// the longest answer on the hostile page over the one on the honest page.
// Both pages' answers are the same work (paint the empty page, take in a
// small result, paint the page with it); on the hostile page the two workers
// stream through hundreds of megabytes per picture meanwhile, which makes
// the UI thread's sub-millisecond paints about twice as slow through the
// caches and memory they share (medians measured 1.3 to 2.1, on two cores as
// on six). The target of 4 leaves room for that and a shared machine's
// noise, and fails any cost on the UI thread that grows with what a picture
// hides: decoding there made the ratio about 10,000 (seconds against a
// fraction of a millisecond).
//
// Besides, what a picture worker pays to decode a thumbnail that declares
// 8192 x 4096 pixels against one of the tile's size (PNG, JPEG): the
// hostile PNG's pixels must all be inflated and averaged, about 1,460 times
// the tile's; its target holds the cost to no more than linear in them. The
// hostile JPEG is scaled down by its decoder: a tenth of the PNG's.
//
// PHONEDECK_BENCH_TRACE=1 prints every step of the UI thread with its time.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qenui/UIlib.h"
#include "qenui/gtk/CairoRender.h"
#include "qenui/gtk/GdkPictures.h"
#include "qenui/headless/UITestDriver.h"
#include "qenui/tests/hostile_pictures.h"
#include "testing/bench/ratio_report.h"
#include "ui/controls/button_state.h"

namespace {

using namespace DuiLib;
using hostile_pictures::kTileHeight;
using hostile_pictures::kTileWidth;
using Clock = std::chrono::steady_clock;

constexpr int kPerRow = 5;
constexpr int kIcon = 48;
constexpr int kPageWidth = 1000, kPageHeight = 680;  // the main window's

std::string& Folder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/picture_take_in_bench_XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  return folder;
}

std::string WriteOnce(const std::string& name, const std::string& bytes) {
  const std::string path = Folder() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The three kinds of each page, written once: PNG, JPEG, GIF.
const std::array<std::string, 3>& Files(bool hostile) {
  static const std::array<std::string, 3> bad = {
      WriteOnce("hostile.png", hostile_pictures::FlatPng(16384, 4096, 0x1F6FD1)),
      WriteOnce("hostile.jpg", hostile_pictures::EmptyScansJpeg(16384, 4096, 1000)),
      WriteOnce("hostile.gif", hostile_pictures::GifDeclaring(4096, 4096))};
  static const std::array<std::string, 3> good = [] {
    auto detail = [](int x, int y) { return hostile_pictures::Detail(x, y, kTileWidth, kTileHeight); };
    return std::array<std::string, 3>{
        WriteOnce("honest.png", hostile_pictures::Png(kTileWidth, kTileHeight, detail)),
        WriteOnce("honest.jpg", hostile_pictures::Jpeg(kTileWidth, kTileHeight, detail)),
        WriteOnce("honest.gif", hostile_pictures::GifDeclaring(kTileWidth, kTileHeight))};
  }();
  return hostile ? bad : good;
}

// The page, as the pictures and apps pages have them: a month's title over
// a row of tiles, and rows of an icon beside an app's name and size; their
// pictures the page's three files in turn.
class PageWindow : public CWindowWnd {
 public:
  explicit PageWindow(bool hostile) : m_hostile(hostile) {}
  CPaintManagerUI& PM() { return m_pm; }
  std::vector<CThumbnailImageUI*> tiles;

 protected:
  LPCTSTR GetWindowClassName() const override { return u"PicturePage"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      m_pm.Init(m_hWnd);
      auto* page = new CVerticalLayoutUI;
      page->SetBkColor(0xFFF5F7FA);
      auto* title = new CLabelUI;
      title->SetFixedHeight(30);
      title->SetText(u"2026年3月");
      page->Add(title);
      auto* tileRow = new CHorizontalLayoutUI;
      tileRow->SetFixedHeight(kTileHeight + 8);
      page->Add(tileRow);
      for (int i = 0; i < 2 * kPerRow; ++i) {
        const CDuiString file = CDuiString::FromUtf8(Files(m_hostile)[static_cast<size_t>(i) % 3]);
        if (i < kPerRow) {
          auto* tile = new CThumbnailImageUI;
          tile->SetFixedWidth(kTileWidth);
          tile->SetPadding(MakeRect(8, 8, 0, 0));
          tile->SetBkColor(0xFFFFFFFF);
          tile->SetBkImage(file);
          tileRow->Add(tile);
          tiles.push_back(tile);
          continue;
        }
        auto* app = new CHorizontalLayoutUI;
        app->SetFixedHeight(kIcon + 14);
        auto* icon = new CControlUI;
        icon->SetFixedWidth(kIcon);
        icon->SetPadding(MakeRect(8, 7, 12, 7));
        icon->SetBkImage(file);
        auto* name = new CLabelUI;
        name->SetText(u"Block Master 24.0 MB 便签本");
        app->Add(icon);
        app->Add(name);
        page->Add(app);
      }
      page->Add(new CControlUI);
      m_pm.AttachDialog(page);
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }

 private:
  bool m_hostile;
  CPaintManagerUI m_pm;
};

// Draws one page until every picture has arrived (or was refused); the
// longest step of the UI thread in milliseconds, and the tiles drawn.
double DrawPage(bool hostile, int* drawn) {
  CHeadlessHost* host = UseHeadlessHost();
  PageWindow page(hostile);
  HWND h = page.Create(0, u"page", WS_POPUP, 0, 0, 0, kPageWidth, kPageHeight);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(surface);
  CImageSurfaceCache images;
  double longest = 0;
  static const bool trace = std::getenv("PHONEDECK_BENCH_TRACE") != nullptr;
  auto took = [&](const char* what, Clock::time_point t0) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (trace) std::fprintf(stderr, "TRACE %s %s %.3f ms\n", hostile ? "hostile" : "honest", what, ms);
    longest = std::max(longest, ms);
  };
  auto paint = [&] {
    CCairoRenderTarget target(cr, &images);
    const auto t0 = Clock::now();
    PaintWindow(h, &target, RECT());
    took("paint", t0);
  };
  paint();
  int seen = host->Native(h)->invalidations;
  std::atomic<bool> idle{false};
  std::thread watcher([&] {
    WaitForPictureWorkers();
    PostCall(h, [&idle] { idle = true; });
  });
  while (!idle) {
    host->WaitForWork(0);
    for (;;) {
      const auto t0 = Clock::now();
      const int ran = PumpPendingMessages(1);
      if (ran == 0) break;
      took("message", t0);
      if (host->Native(h)->invalidations != seen) {
        seen = host->Native(h)->invalidations;
        paint();
      }
    }
  }
  watcher.join();
  *drawn = 0;
  for (CThumbnailImageUI* tile : page.tiles) *drawn += tile->GetImage() ? 1 : 0;
  // The next page decodes its icons anew.
  for (const std::string& file : Files(hostile)) page.PM().RemoveImage(CDuiString::FromUtf8(file));
  DestroyWindow(h);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return longest;
}

void Page(benchmark::State& state, bool hostile) {
  SetPictureDecoder(&DecodePictureGdk);
  CHeadlessHost* host = UseHeadlessHost();
  host->SetAutoAdvance(false);
  host->SetIdleTimeoutMs(600000);
  Files(hostile);
  // The process's first page pays for fonts and cairo's first use: not a page's own work.
  static const bool warm = [] {
    int drawn = 0;
    DrawPage(false, &drawn);
    return true;
  }();
  benchmark::DoNotOptimize(warm);
  double longest = 0;
  int drawn = 0;
  for (auto _ : state) longest = std::max(longest, DrawPage(hostile, &drawn));
  state.counters["longest_ms"] = longest;
  state.counters["tiles_drawn"] = drawn;
}

void BM_HostilePage(benchmark::State& state) { Page(state, true); }
void BM_HonestPage(benchmark::State& state) { Page(state, false); }
BENCHMARK(BM_HostilePage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HonestPage)->Iterations(1)->Unit(benchmark::kMillisecond);

// What a worker pays to decode a thumbnail.
void Decode(benchmark::State& state, const std::string& bytes) {
  SetPictureDecoder(&DecodePictureGdk);
  for (auto _ : state) {
    auto image = DecodePicture(bytes, [](int w, int h) { return StretchedSize(w, h, kTileWidth, kTileHeight); }, 0,
                               nullptr);
    benchmark::DoNotOptimize(image);
  }
}
const std::string& Thumbnail(int which) {
  static const std::array<std::string, 4> bytes = [] {
    auto detail = [](int x, int y) { return hostile_pictures::Detail(x, y, kTileWidth, kTileHeight); };
    return std::array<std::string, 4>{
        hostile_pictures::FlatPng(8192, 4096, 0x1F6FD1), hostile_pictures::Png(kTileWidth, kTileHeight, detail),
        hostile_pictures::FlatJpeg(8192, 4096, 0x1F6FD1), hostile_pictures::Jpeg(kTileWidth, kTileHeight, detail)};
  }();
  return bytes[static_cast<size_t>(which)];
}
void BM_HostilePng(benchmark::State& state) { Decode(state, Thumbnail(0)); }
void BM_HonestPng(benchmark::State& state) { Decode(state, Thumbnail(1)); }
void BM_HostileJpeg(benchmark::State& state) { Decode(state, Thumbnail(2)); }
void BM_HonestJpeg(benchmark::State& state) { Decode(state, Thumbnail(3)); }
BENCHMARK(BM_HostilePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HonestPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HonestJpeg)->Unit(benchmark::kMillisecond);

void PrintRatio(const char* name, double hostile, double honest, double limit) {
  if (hostile < 0 || honest <= 0) return;
  std::printf("RATIO %s %.1f (target <= %.0f)\n", name, hostile / honest, limit);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio("picture_page_hostile_ui_longest", reporter.Counter("BM_HostilePage/iterations:1", "longest_ms"),
             reporter.Counter("BM_HonestPage/iterations:1", "longest_ms"), 4);
  PrintRatio("thumbnail_hostile_png", reporter.Time("BM_HostilePng"), reporter.Time("BM_HonestPng"), 1500);
  PrintRatio("thumbnail_hostile_jpeg", reporter.Time("BM_HostileJpeg"), reporter.Time("BM_HonestJpeg"), 150);
  benchmark::Shutdown();
  StopPictureWorkers();
  std::system(("rm -rf '" + Folder() + "'").c_str());
  return 0;
}
