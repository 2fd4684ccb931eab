// The store page under the download indicator's flight, in real windows on a
// private X server, with the browser engine drawing as the program runs it
// (its compositing on, unlike the other market tests): at each point of the
// flight, once the main window has painted, the page shows again where the
// indicator was. Without a compositing manager the X server hands the
// uncovered part back to the main window to draw; the browser view then
// drew nothing there, and the store page kept pale squares along the path.
// A screenshot of the page during the flight goes to <build>/screenshots/.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "market_site.h"
#include "qenui/gtk/GtkHost.h"
#include "ui/pages/market_links.h"
#include "ui/small_windows/down_gif_wnd.h"
#include "ui/tests/frame_fixture.h"
#include "ui/tests/xvfb_windows_fixture.h"

namespace {

using namespace DuiLib;

class IndicatorEnvironment : public ui_xvfb::XvfbWindowsEnvironment {
 public:
  IndicatorEnvironment() : XvfbWindowsEnvironment("market_indicator_xvfb") {}
  void SetUp() override {
    // The engine's sandbox needs what a bare Xvfb lacks; its compositing is left on.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    for (const char* v : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(v);
    XvfbWindowsEnvironment::SetUp();
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new IndicatorEnvironment);

// What the X server shows over a rectangle of the screen.
struct ScreenPixels {
  explicit ScreenPixels(const RECT& rc) : at(rc) {
    gdk_display_sync(gdk_display_get_default());
    pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), static_cast<int>(rc.left),
                                        static_cast<int>(rc.top), static_cast<int>(rc.Width()),
                                        static_cast<int>(rc.Height()));
  }
  ~ScreenPixels() {
    if (pixels) g_object_unref(pixels);
  }
  ScreenPixels(const ScreenPixels&) = delete;
  ScreenPixels& operator=(const ScreenPixels&) = delete;
  // 0xRRGGBB at a point of the screen inside the rectangle.
  long At(POINT pt) const {
    const guchar* p = gdk_pixbuf_get_pixels(pixels) + (pt.y - at.top) * gdk_pixbuf_get_rowstride(pixels) +
                      (pt.x - at.left) * gdk_pixbuf_get_n_channels(pixels);
    return (static_cast<long>(p[0]) << 16) | (p[1] << 8) | p[2];
  }
  RECT at;
  GdkPixbuf* pixels = nullptr;
};

// The points of `part` (inside both pictures' rectangle), outside `skip`,
// that differ; the first such colour shown in `shown_colour`.
int Differing(const ScreenPixels& before, const ScreenPixels& now, const RECT& part, const RECT& skip,
              long* shown_colour) {
  int n = 0;
  for (long y = part.top; y < part.bottom; ++y)
    for (long x = part.left; x < part.right; ++x) {
      const POINT pt = MakePoint(x, y);
      if (skip.Contains(pt) || before.At(pt) == now.At(pt)) continue;
      if (n++ == 0) *shown_colour = now.At(pt);
    }
  return n;
}

struct FrameCloser {
  void operator()(CMainFrame* frame) const {
    if (IsWindow(frame->GetHWND())) DestroyWindow(frame->GetHWND());
    ui_xvfb::PumpFor(100);
    delete frame;
  }
};

TEST(MarketIndicatorXvfb, ThePageShowsAgainWhereTheDownloadIndicatorPassed) {
  if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << ui_xvfb::SkipReason();
  market_site::MarketSite site;
  ASSERT_GT(site.Start(), 0);
  setenv(market::kMarketHostEnv, site.Base().c_str(), 1);
  ui_test::FakeBackend backend;
  SetFrameBackend(&backend);
  std::unique_ptr<CMainFrame, FrameCloser> frame(ui_xvfb::ShowMainWindow());
  ASSERT_NE(frame, nullptr);
  HWND h = frame->GetHWND();
  GtkWidget* window = GetGtkHost()->NativeWindow(h);

  // The store home, drawn: the first row's 下载 (the site's fixed place)
  // shows its blue, and two frames of the window show the same page.
  CControlUI* browser = frame->PaintManager().FindControl(u"game_market");
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return frame->Browser(0).CurrentUrl() == market::HomePageUrl(0); }, 60000));
  const RECT area = browser->GetPos();
  POINT corner = MakePoint(area.left, area.top);
  ClientToScreen(h, &corner);
  const RECT page = MakeRect(corner.x, corner.y, corner.x + area.Width(), corner.y + area.Height());
  const POINT button = MakePoint(area.left + 384, area.top + 56 + 36);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return ui_xvfb::ScreenPixel(h, button) == 0x1F6FD1; }, 30000))
      << "the store page is not drawn";
  std::unique_ptr<ScreenPixels> before;
  ASSERT_TRUE(ui_xvfb::PumpUntil(
      [&] {
        if (!ui_xvfb::PaintOneFrame(window)) return false;
        auto shown = std::make_unique<ScreenPixels>(page);
        long colour = 0;
        const bool settled = before && Differing(*before, *shown, page, RECT(), &colour) == 0;
        before = std::move(shown);
        return settled;
      },
      20000))
      << "the store page does not settle";

  // The flight, from the page's last row (its white, unlike the page below
  // it) up to the task button, held at each point: the test moves it on a
  // step at a time.
  CDownGifWnd& indicator = frame->DownGif();
  POINT target = MakePoint(0, 0);
  ClientToScreen(h, &target);
  const RECT task = frame->PaintManager().FindControl(u"autotask_btn")->GetPos();
  indicator.SetTarget(MakePoint(target.x + task.left + 25, target.y + task.top - 5));
  POINT start = MakePoint(page.left + 600, page.top + 56 + 3 * 72 + 60);
  indicator.FlyTo(start);
  KillTimer(indicator.GetHWND(), CDownGifWnd::kFlightTimer);
  int steps = 0;
  for (; steps < 10 && indicator.IsVisible(); ++steps) {
    SCOPED_TRACE("step " + std::to_string(steps));
    RECT was, now;
    ASSERT_TRUE(GetWindowRect(indicator.GetHWND(), &was));
    SendMessage(indicator.GetHWND(), WM_TIMER, CDownGifWnd::kFlightTimer, 0);
    KillTimer(indicator.GetHWND(), CDownGifWnd::kRestTimer);  // held at the end too
    ASSERT_TRUE(GetWindowRect(indicator.GetHWND(), &now));
    // The X server has moved it and told the main window what it uncovered;
    // the main window has read that and painted a frame since.
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_TRUE(ui_xvfb::PaintOneFrame(window));
    ScreenPixels shown(page);
    if (steps == 3) ui_xvfb::ScreenShotOf(page, "market_indicator_flight.png");
    RECT left_behind;
    if (!IntersectRect(&left_behind, was, page)) break;  // off the page: the rest flies over the caption band
    long colour = 0;
    const int differing = Differing(*before, shown, left_behind, now, &colour);
    EXPECT_EQ(differing, 0) << "where the indicator was (" << was.left << "," << was.top << "), " << differing
                            << " pixels are not the page's, such as #" << std::hex << colour;
  }
  EXPECT_GE(steps, 4) << "the flight left the page early";
  indicator.ShowWindow(false, false);
  frame.reset();
  SetFrameBackend(nullptr);
  unsetenv(market::kMarketHostEnv);
  site.Stop();
}

}  // namespace
