// The main window shown on the test's private X server over a fake back
// end, with pointer input through the X server (XTest) as a user gives it.
// The test program installs ui_xvfb::XvfbWindowsEnvironment.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "qenui/gtk/tests/xtest_input.h"
#include "ui/frame/main_frame.h"
#include "ui/tests/frame_fixture.h"
#include "ui/tests/xvfb_windows_fixture.h"

namespace task_windows_test {

// A left click as a user makes it, through the X server, at a point of the screen.
inline void ClickOnScreen(qenui_gtk_test::XTestInput& input, long x, long y) {
  input.MoveTo(static_cast<int>(x), static_cast<int>(y));
  ui_xvfb::PumpFor(50);
  input.Button(1, true);
  ui_xvfb::PumpFor(50);
  input.Button(1, false);
}

class MainWindowXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << "no X server: " << ui_xvfb::SkipReason();
    ASSERT_TRUE(input.Open(std::getenv("DISPLAY"))) << "the X server lacks XTest";
    SetFrameBackend(&backend);
    frame = ui_xvfb::ShowMainWindow();
    ASSERT_NE(frame, nullptr);
    h = frame->GetHWND();
  }
  void TearDown() override {
    if (frame) {
      DuiLib::DestroyWindow(h);
      ui_xvfb::PumpFor(100);
      delete frame;
    }
    SetFrameBackend(nullptr);
  }
  // Where the X server shows a control of the main window, on the screen.
  DuiLib::POINT OnScreen(const char16_t* control, long dx, long dy) {
    const DuiLib::RECT rc = frame->PaintManager().FindControl(control)->GetPos();
    DuiLib::POINT at = DuiLib::MakePoint(rc.left + dx, rc.top + dy);
    DuiLib::ClientToScreen(h, &at);
    return at;
  }

  qenui_gtk_test::XTestInput input;
  ui_test::FakeBackend backend;
  CMainFrame* frame = nullptr;
  DuiLib::HWND h = 0;
};

}  // namespace task_windows_test
