// The connection area and its side windows in real windows on a private X
// server: the main window while connecting and after a failure, and the
// USB-debugging help, driver progress and connection-lost windows, saved as
// screenshots (a smoke test that they render); the status box when an
// attempt the user started through the X server finds the phone offline or
// its USB debugging off.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/connect/connect_state.h"
#include "app/core/message_ids.h"
#include "qenui/gtk/tests/xtest_input.h"
#include "qenui/headless/UITestDriver.h"
#include "ui/frame/main_frame.h"
#include "ui/tests/frame_fixture.h"
#include "ui/tests/xvfb_windows_fixture.h"

namespace {

using namespace DuiLib;

using ui_xvfb::PumpFor;
using ui_xvfb::PumpUntil;

const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new ui_xvfb::XvfbWindowsEnvironment("connect_display_xvfb"));

TEST(ConnectDisplayXvfb, ConnectingFailureAndSideWindowsRender) {
  if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << "no X server: " << ui_xvfb::SkipReason();
  CMainFrame* frame = ui_xvfb::ShowMainWindow();
  ASSERT_NE(frame, nullptr);
  HWND h = frame->GetHWND();
  auto state = [&](int s) { SendMessage(h, msg::kConnectionState, 0, s); };
  auto text = [&](const char16_t* name) { return frame->PaintManager().FindControl(name)->GetText().str(); };

  // The phone home view while connecting (the store home is selected at start).
  ASSERT_TRUE(ClickControl(frame->PaintManager(), u"myphone_optn"));
  state(1);
  state(2);
  state(4);
  EXPECT_EQ(text(u"lbl_connect"), u"连接手机中...");
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "connect_connecting.png"));

  EXPECT_TRUE(frame->PaintManager().FindControl(u"lbl_cnn_status")->IsVisible());
  state(16);
  EXPECT_EQ(text(u"lbl_conn_failed_reason"), u"连接手机失败");
  // The status box no longer says "正在连接，请稍候" beside the failure.
  EXPECT_FALSE(frame->PaintManager().FindControl(u"lbl_cnn_status")->IsVisible());
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "connect_failed.png"));

  state(3);
  ASSERT_TRUE(PumpUntil([&] { return frame->AdbTips().IsVisible(); }));
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(frame->AdbTips().GetHWND(), "adb_tips.png"));
  for (int i = 0; i < 5; ++i) frame->AdbTips().ShowNext();
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(frame->AdbTips().GetHWND(), "adb_tips_last.png"));

  state(5);
  ASSERT_TRUE(PumpUntil([&] { return frame->OfflineTips().IsVisible(); }));
  // Each picture's caption on one line, as wide as its picture (none leaves
  // a character alone on a second line).
  CPaintManagerUI* tips = CPaintManagerUI::GetManagerOf(frame->OfflineTips().GetHWND());
  for (int i = 0; i < 3; ++i) {
    auto* caption = static_cast<CLabelUI*>(tips->FindSubControlByClass(tips->GetRoot(), u"TextUI", i));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->LayoutInWidth(caption->GetPos().right - caption->GetPos().left).lines, 1)
        << caption->GetText().ToUtf8();
  }
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(frame->OfflineTips().GetHWND(), "offline_tips.png"));

  state(10);
  ASSERT_TRUE(PumpUntil([&] { return frame->DrvProgress().IsVisible(); }));
  auto* progress = new DriverDownloadProgress;
  progress->status = 4;
  progress->first = 1000;
  progress->second = 600;
  frame->DrvProgress().SetProgress(progress);
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(frame->DrvProgress().GetHWND(), "drv_progress.png"));

  DestroyWindow(h);
  PumpFor(100);
  delete frame;
}

// A phone side whose every attempt to connect starts, looks at the phone and
// ends on `outcome`, reported to the main window as the connection manager does.
class AttemptingBackend : public ui_test::FakeBackend {
 public:
  bool ReConnect(bool force) override {
    FakeBackend::ReConnect(force);
    const int states[] = {kConn_Start, kConn_CheckAndroidMode, outcome};
    for (int state : states) PostMessage(main, msg::kConnectionState, 0, state);
    return true;
  }
  HWND main = 0;
  int outcome = kConn_none;
};

// The user asks for a new attempt (重新连接 after a failure, then 再试一次 in
// the connection-lost window); it finds the phone offline, then its USB
// debugging off. Each time the side window shows, and the status box says
// "请连接手机" over the disabled "我的手机" button, no longer "正在连接，请稍候".
TEST(ConnectDisplayXvfb, TheStatusBoxStopsConnectingWhenThePhoneIsOfflineOrItsDebuggingOff) {
  if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << "no X server: " << ui_xvfb::SkipReason();
  qenui_gtk_test::XTestInput input;
  ASSERT_TRUE(input.Open(std::getenv("DISPLAY"))) << "the X server lacks XTest";
  AttemptingBackend backend;
  SetFrameBackend(&backend);
  CMainFrame* frame = ui_xvfb::ShowMainWindow();
  ASSERT_NE(frame, nullptr);
  HWND h = frame->GetHWND();
  backend.main = h;
  CPaintManagerUI& pm = frame->PaintManager();
  PumpFor(300);  // the first placement settled
  auto click = [&](HWND w, const char16_t* name) {
    CControlUI* c = CPaintManagerUI::GetManagerOf(w)->FindControl(name);
    ASSERT_TRUE(c && c->IsVisible()) << CDuiString(name).ToUtf8();
    ASSERT_TRUE(ui_xvfb::PointAt(input, w, c)) << "the window never saw the pointer over " << CDuiString(name).ToUtf8();
    input.Button(1, true);
    PumpFor(50);
    input.Button(1, false);
  };

  // The phone's home page, where the connect view is; the last attempt failed.
  ASSERT_NO_FATAL_FAILURE(click(h, u"myphone_optn"));
  ASSERT_TRUE(PumpUntil([&] { return pm.FindControl(u"connect_view")->IsVisible(); }));
  SendMessage(h, msg::kConnectionState, 0, kConn_Start);
  SendMessage(h, msg::kConnectionState, 0, kConn_Failed);
  ASSERT_TRUE(PumpUntil([&] { return pm.FindControl(u"conn_phone_btn")->IsVisible(); }));
  PumpFor(100);

  struct Attempt {
    HWND from;                 // the window whose button asks for it
    const char16_t* button;
    int outcome;
    CSideWindow* shown;
    const char* shot;
  };
  const Attempt attempts[] = {
      {h, u"conn_phone_btn", kConn_Phone_offline, &frame->OfflineTips(), "connect_status_offline.png"},
      {0, u"retry_btn", kConn_Phone_Open_debug, &frame->AdbTips(), "connect_status_debugging_off.png"},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.shot);
    backend.outcome = a.outcome;
    const size_t asked = backend.calls.size();
    ASSERT_NO_FATAL_FAILURE(click(a.from ? a.from : frame->OfflineTips().GetHWND(), a.button));
    ASSERT_TRUE(PumpUntil([&] { return a.shown->IsVisible(); })) << "the side window did not show";
    ASSERT_EQ(backend.calls.size(), asked + 1);
    EXPECT_EQ(backend.calls.back(), "ReConnect(force)");
    EXPECT_EQ(pm.FindControl(u"lbl_connect")->GetText().str(), u"请连接手机");
    EXPECT_FALSE(pm.FindControl(u"lbl_cnn_status")->IsVisible()) << "the status box still says it is connecting";
    EXPECT_TRUE(pm.FindControl(u"phones_btn")->IsVisible());
    EXPECT_FALSE(pm.FindControl(u"phones_btn")->IsEnabled());
    // The display shows the main window as painted (beside the side window over it).
    EXPECT_TRUE(PumpUntil([&] { return ui_xvfb::PixelsNotAsPainted(h, nullptr, a.shown->GetHWND()) == 0; }, 10000));
    ui_xvfb::ScreenShotOver(h, a.shot);
  }

  DestroyWindow(h);
  PumpFor(100);
  delete frame;
  SetFrameBackend(nullptr);
}

}  // namespace
