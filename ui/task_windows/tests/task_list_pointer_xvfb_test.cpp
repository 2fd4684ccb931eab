// The task list driven by the pointer through the X server, as a user does:
// a failed row retried loses its failure's reason, after another program's
// window took the focus from the open list one click on the task button
// opens it again, and the button's clicks go through the download indicator
// flying over it. Screenshots in <build>/screenshots.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/core/message_ids.h"
#include "app/task/p2sp_client.h"
#include "qenui/gtk/tests/xtest_input.h"
#include "ui/small_windows/down_gif_wnd.h"
#include "ui/task_windows/auto_task_dlg.h"
#include "ui/task_windows/task_lists.h"
#include "ui/task_windows/tests/main_window_xvfb_fixture.h"
#include "ui/task_windows/tests/task_windows_fixture.h"
#include "ui/tests/xvfb_windows_fixture.h"

namespace task_windows_test {
namespace {

using ui_xvfb::PumpFor;
using ui_xvfb::PumpUntil;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ui_xvfb::XvfbWindowsEnvironment("task_list_pointer_xvfb"));

// The tooltip the window would show where the pointer rests now, as the
// library last gave it to GTK (empty: none).
std::string ToolTipAtPointer(HWND h) { return GetGtkHost()->ToolTipOf(h); }

// A download failed for want of disk space; the pointer on its row says so.
// 重试, clicked, starts it again: the row, downloading and then paused, no
// longer gives that reason, wherever the pointer rests on it.
TEST(TaskListPointerXvfb, ARetriedRowNoLongerSaysWhyItFailed) {
  if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << "no X server: " << ui_xvfb::SkipReason();
  qenui_gtk_test::XTestInput input;
  ASSERT_TRUE(input.Open(std::getenv("DISPLAY"))) << "the X server lacks XTest";
  ui_test::FakeBackend backend;
  SetFrameBackend(&backend);
  FakeTaskMgr tasks;
  tasks.AddOnline(1, kTaskDownloading, u"地图导航").progress = {4, 204800, 40000000, 16000000};
  SOnlineTask& failed = tasks.AddOnline(2, kTaskDownloadFailed, u"相册");
  failed.state_detail = kEngineFailFile;
  CAutoTaskDlg dlg;
  dlg.SetTaskManager(&tasks);
  dlg.Create(0);
  ASSERT_NE(dlg.GetHWND(), 0u);
  bool handled = false;
  for (uint32_t id : {1u, 2u}) dlg.HandleMessage(msg::kOnlineTaskAdded, id, 0, handled);
  dlg.ShowAt(200, 500);
  ASSERT_TRUE(PumpUntil([&] { return dlg.IsVisible(); }));
  ASSERT_TRUE(PumpUntil([&] { return ui_xvfb::PixelsNotAsPainted(dlg.GetHWND()) == 0; }, 10000));
  CControlUI* row = dlg.OnlineList()->GetItemAt(1);
  auto on_screen = [&](CControlUI* c, long dx, long dy) {
    const RECT rc = c->GetPos();
    POINT at = MakePoint(dx < 0 ? rc.right + dx : rc.left + dx, dy < 0 ? rc.bottom + dy : rc.top + dy);
    ClientToScreen(dlg.GetHWND(), &at);
    return at;
  };
  const POINT body = on_screen(row, 60, row->GetHeight() / 2);  // over the name and the bar
  const std::string disk_full = CDuiString(DownloadFailureText(kEngineFailFile)).ToUtf8();

  input.MoveTo(static_cast<int>(body.x), static_cast<int>(body.y));
  ASSERT_TRUE(PumpUntil([&] { return ui_xvfb::ShownToolTip() == disk_full; }, 5000))
      << "the failed row does not say why (\"" << ui_xvfb::ShownToolTip() << "\")";

  const POINT retry = on_screen(Sub(row, u"failed_retry"), 12, 12);
  ClickOnScreen(input, retry.x, retry.y);
  ASSERT_TRUE(PumpUntil([&] { return !tasks.commands.empty(); })) << "重试 was not clicked";
  EXPECT_EQ(tasks.commands, std::vector<std::string>{"RetryTask:2"});

  // The task manager starts it again, later pauses it; the pointer goes from
  // the state's own button (its tooltip a known text) onto the row itself.
  struct Step { int state; const char16_t* button; const char* button_tip; const char* shot; };
  const Step steps[] = {{kTaskDownloading, u"down_pause", "暂停", "task_list_retried_downloading.png"},
                        {kTaskPaused, u"down_continue", "继续", "task_list_retried_paused.png"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.state);
    tasks.online[2].state = step.state;
    tasks.online[2].progress = {step.state, step.state == kTaskDownloading ? 102400 : 0, 30000000, 3000000};
    dlg.HandleMessage(msg::kOnlineTaskChanged, 2, step.state, handled);
    // Placed once laid out (it was on a page not shown before).
    ASSERT_TRUE(PumpUntil([&] { return Sub(row, step.button)->IsVisible() && !Sub(row, step.button)->GetPos().IsEmpty(); }));
    const POINT button = on_screen(Sub(row, step.button), 12, 12);
    input.MoveTo(static_cast<int>(button.x), static_cast<int>(button.y));
    ASSERT_TRUE(PumpUntil([&] { return ToolTipAtPointer(dlg.GetHWND()) == step.button_tip; }))
        << "over the button: \"" << ToolTipAtPointer(dlg.GetHWND()) << "\"";
    input.MoveTo(static_cast<int>(body.x), static_cast<int>(body.y));
    ASSERT_TRUE(PumpUntil([&] { return ToolTipAtPointer(dlg.GetHWND()) != step.button_tip; }));
    EXPECT_EQ(ToolTipAtPointer(dlg.GetHWND()), "");
    // Resting there long enough for a tooltip, none shows.
    PumpFor(1500);
    EXPECT_EQ(ui_xvfb::ShownToolTip(), "");
    ASSERT_NO_FATAL_FAILURE(ui_xvfb::ScreenShotOver(dlg.GetHWND(), step.shot));
  }
  input.MoveTo(0, 0);
  input.Sync();
  DestroyWindow(dlg.GetHWND());
  PumpFor(100);
  SetFrameBackend(nullptr);
}

// The task list open, the pointer left on the task button, another
// program's window activated: the list hides as it loses the focus, and the
// next click on the task button opens it again. A click on the button while
// the list is open still closes it (under a window manager its press takes
// the focus from the list first, which hides it: that click must not open
// it again).
TEST_F(MainWindowXvfbTest, AfterAnotherWindowTookTheFocusOneClickOpensTheTaskList) {
  CAutoTaskDlg& tasks = frame->AutoTask();
  PumpFor(300);  // the first placement settled
  const POINT button = OnScreen(u"autotask_btn", 16, 16);  // its icon
  int clicks = 0;
  auto click_task_button = [&] {
    ClickOnScreen(input, button.x, button.y);
    ++clicks;
    // Done once the window counted the click (it acts in the same turn).
    return PumpUntil([&] { return std::count(backend.actions.begin(), backend.actions.end(), 30) == clicks; });
  };
  ASSERT_TRUE(click_task_button());
  ASSERT_TRUE(PumpUntil([&] { return tasks.IsVisible(); })) << input.DescribeTopLevels();
  // The list has the focus, as a popup opened by a click has.
  ASSERT_TRUE(PumpUntil([&] { return GetGtkHost()->NativeWindowHasFocus(tasks.GetHWND()); }))
      << input.DescribeTopLevels();

  // Another program's window, away from the main window, takes the focus.
  RECT main;
  GetWindowRect(h, &main);
  const unsigned long other = input.OpenWindow("another program", 10, static_cast<int>(main.bottom) + 10, 200, 60);
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(input.Activate(other)) << input.DescribeTopLevels();
  EXPECT_TRUE(PumpUntil([&] { return !tasks.IsVisible(); })) << "the list stays open without the focus";

  ASSERT_TRUE(click_task_button());
  EXPECT_TRUE(PumpUntil([&] { return tasks.IsVisible(); })) << "one click did not open the list; "
                                                              << input.DescribeTopLevels();
  PumpFor(300);
  RECT list;
  GetWindowRect(tasks.GetHWND(), &list);
  ui_xvfb::ScreenShotOf(MakeRect(main.left, main.top, main.right, std::max(list.bottom, main.top + 200)),
                        "task_list_after_another_window.png");

  ASSERT_TRUE(click_task_button());
  PumpFor(300);
  EXPECT_FALSE(tasks.IsVisible()) << "the click on the button did not close the list";
  input.CloseWindow(other);
}


// The task button pressed while the task manager still starts, and a
// download asked for meanwhile (下载 on the store page): once the start has
// ended the list opens by itself, and the download indicator starts its
// flight from under the pointer, which still rests on the task button. The
// button's clicks go through the indicator wherever it is on its way (a
// click on the indicator itself reached nothing, and under a window manager
// gave it the focus, which hid the list). The flight is held still by the
// test, which stops its timer and moves it on a step at a time, so each
// click lands where the X server shows the indicator over the button.
TEST_F(MainWindowXvfbTest, TheTaskButtonsClicksGoThroughTheDownloadIndicator) {
  CAutoTaskDlg& tasks = frame->AutoTask();
  CDownGifWnd& indicator = frame->DownGif();
  PumpFor(300);  // the first placement settled
  const POINT button = OnScreen(u"autotask_btn", 16, 16);  // its icon
  const RECT button_pos = frame->PaintManager().FindControl(u"autotask_btn")->GetPos();
  const POINT button_at = OnScreen(u"autotask_btn", 0, 0);
  const RECT on_screen = MakeRect(button_at.x, button_at.y, button_at.x + button_pos.Width(),
                                  button_at.y + button_pos.Height());
  long clicks = 0;
  auto counted = [&] {
    return PumpUntil([&] { return std::count(backend.actions.begin(), backend.actions.end(), 30) == clicks; });
  };
  backend.tasks_started = false;
  ClickOnScreen(input, button.x, button.y);
  ++clicks;
  ASSERT_TRUE(counted());
  PumpFor(600);
  EXPECT_FALSE(tasks.IsVisible()) << "opened before the start ended";

  // The start ends: the kept download asks for the indicator, then the
  // manager says it has started (in this order, as it posts them). The
  // flight starts under the pointer and is held there: its timer stopped
  // before the loop runs again.
  backend.tasks_started = true;
  SendMessage(h, msg::kDownloadAnimation, 0, 0);
  ASSERT_TRUE(indicator.IsVisible()) << "no flight started";
  KillTimer(indicator.GetHWND(), CDownGifWnd::kFlightTimer);
  PostMessage(h, msg::kTaskMgrStarted, 1, 0);
  ASSERT_TRUE(PumpUntil([&] { return tasks.IsVisible(); })) << input.DescribeTopLevels();

  // Clicks where the X server shows the held indicator over the task
  // button: the click reaches the button, which hides or opens the list,
  // and the indicator never has the focus.
  auto click_through = [&](const char* where, const char* shot) {
    SCOPED_TRACE(where);
    RECT placed;
    ASSERT_TRUE(GetWindowRect(indicator.GetHWND(), &placed));
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(PumpUntil([&] {
      return input.FrameOf("DownGifWnd", &x, &y, &width, &height) && x == placed.left && y == placed.top &&
             width == placed.Width() && height == placed.Height();
    }, 5000)) << "the X server does not show the indicator where it was placed; " << input.DescribeTopLevels();
    const RECT over = MakeRect(std::max<long>(x, on_screen.left), std::max<long>(y, on_screen.top),
                               std::min<long>(x + width, on_screen.right),
                               std::min<long>(y + height, on_screen.bottom));
    ASSERT_FALSE(over.IsEmpty()) << "the indicator is not over the task button: " << x << "," << y << " " << width
                                 << "x" << height;
    const bool was_open = tasks.IsVisible();
    ui_xvfb::PaintOneFrame(GetGtkHost()->NativeWindow(indicator.GetHWND()));
    if (shot != nullptr) {
      ui_xvfb::ScreenShotOf(MakeRect(button.x - 200, button.y - 40, button.x + 300, button.y + 400), shot);
    }
    ClickOnScreen(input, (over.left + over.right) / 2, (over.top + over.bottom) / 2);
    ++clicks;
    ASSERT_TRUE(counted()) << "the click did not reach the task button; " << input.DescribeTopLevels();
    EXPECT_TRUE(PumpUntil([&] { return tasks.IsVisible() != was_open; }))
        << "the click did not " << (was_open ? "hide" : "open") << " the list; " << input.DescribeTopLevels();
    EXPECT_NE(input.FocusName(), "DownGifWnd");
    ASSERT_TRUE(indicator.IsVisible()) << "the indicator left while held";
  };
  // Moves the held flight on by one step of its timer.
  auto step = [&] { SendMessage(indicator.GetHWND(), WM_TIMER, CDownGifWnd::kFlightTimer, 0); };

  ASSERT_NO_FATAL_FAILURE(click_through("at the start", "task_list_download_indicator.png"));
  for (int i = 0; i < 5; ++i) step();
  ASSERT_NO_FATAL_FAILURE(click_through("halfway", nullptr));
  // On to its rest on the button's edge, held there: the rest's timer
  // stopped as soon as the last step starts it.
  for (int i = 0; i < 10 && !KillTimer(indicator.GetHWND(), CDownGifWnd::kRestTimer); ++i) step();
  RECT rest;
  GetWindowRect(indicator.GetHWND(), &rest);
  const POINT target = indicator.Target();
  ASSERT_EQ(rest.left, target.x + 10) << "the flight did not reach the button";
  ASSERT_EQ(rest.bottom, target.y + 10) << "the flight did not reach the button";
  ASSERT_NO_FATAL_FAILURE(click_through("resting on the button", nullptr));

  // Its rest over, it leaves; the list stays as the last click left it.
  SetTimer(indicator.GetHWND(), CDownGifWnd::kRestTimer, CDownGifWnd::kRestElapse);
  ASSERT_TRUE(PumpUntil([&] { return !indicator.IsVisible(); }, 5000));
  PumpFor(300);
  EXPECT_FALSE(tasks.IsVisible());
}

}  // namespace
}  // namespace task_windows_test
