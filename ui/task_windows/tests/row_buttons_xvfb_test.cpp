// The buttons in the task rows' hover layers, used as a hand uses them: the
// pointer moved through the X server (XTest) over a row and on to the button
// the row shows, then clicked. The task list window runs over the real task
// manager, swarmload and download engine against the loopback download
// server (no phone). Screenshots: task_rows_cancel_hovered.png,
// task_rows_delete_hovered.png, task_rows_delete_question.png,
// task_rows_failed_busy.png, task_rows_failed_cut.png.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/config/config_mgr.h"
#include "app/task/auto_task_mgr.h"
#include "app/task/driver_package.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"
#include "qenui/gtk/tests/xtest_input.h"
#include "testing/download_server/download_server.h"
#include "ui/task_windows/auto_task_dlg.h"
#include "ui/task_windows/task_lists.h"
#include "ui/task_windows/tests/task_engine.h"
#include "ui/tests/xvfb_windows_fixture.h"

namespace {

using namespace DuiLib;
using task_engine_test::Relay;
using ui_xvfb::PumpFor;
using ui_xvfb::PumpUntil;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ui_xvfb::XvfbWindowsEnvironment("task_rows_xvfb"));

CControlUI* Sub(CControlUI* row, const char16_t* name) {
  auto* c = row ? static_cast<CContainerUI*>(row->GetInterface(u"Container")) : nullptr;
  return c ? c->FindSubControl(name) : nullptr;
}

class TaskRowButtonsXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << "no X server: " << ui_xvfb::SkipReason();
    ASSERT_TRUE(input_.Open(std::getenv("DISPLAY"))) << "the X server lacks XTest";
    // The pointer away from where the list opens: a test before may have
    // left it there, and on a server without a window manager the focus
    // follows the pointer; the new list lost the focus as it opened, and
    // hid (as it does when it loses the focus).
    input_.MoveTo(0, 0);
    input_.Sync();
    task_engine_test::PrepareProgramFolder();
    CConfigMgr::Instance()->SetMainWnd(1);
    message_sink::Take();
    TaskPhoneSide side = ProgramPhoneSide();
    side.is_connected = [] { return false; };
    manager_ = std::make_unique<CAutoTaskMgr>(ProgramTaskPaths(), side, 200);
    manager_->Init();
    dlg_.SetTaskManager(manager_.get());
    dlg_.Create(0);
    ASSERT_NE(dlg_.GetHWND(), 0u);
    dlg_.ShowAt(200, 500);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.IsVisible(); }));
  }
  void TearDown() override {
    if (dlg_.GetHWND()) {
      dlg_.SetTaskManager(nullptr);
      DestroyWindow(dlg_.GetHWND());
      PumpFor(100);
    }
    manager_.reset();
  }

  // Starts a download of `path` from the server; its task id.
  uint32_t Download(const std::string& path, const char16_t* name, const char16_t* package = u"com.zelvik.rows") {
    const std::u16string url = AnsiToWString(server_.Url(path));
    EXPECT_TRUE(manager_->StartDownload(url.c_str(), name, nullptr, nullptr, package));
    return Utf16LeCrc32(url);
  }
  bool PumpAndRelayUntil(const std::function<bool()>& done, int timeoutMs) {
    return PumpUntil(
        [&] {
          Relay(dlg_);
          return done();
        },
        timeoutMs);
  }
  // Where a point of the window's client area is on the screen.
  POINT OnScreen(POINT pt) {
    ClientToScreen(dlg_.GetHWND(), &pt);
    return pt;
  }
  POINT CentreOf(CControlUI* c) {
    const RECT rc = c->GetPos();
    return OnScreen(MakePoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
  }
  // The pointer moved over `row` (on its name) until the row shows its
  // hover layer, then across the row in steps onto `button`, which must
  // stay shown all the way; left resting on its centre.
  void PointAtLayerButton(CControlUI* row, const char16_t* name_label, const char16_t* button_name) {
    CControlUI* layer = Sub(row, u"titlelabel");
    CControlUI* button = Sub(row, button_name);
    ASSERT_TRUE(layer && button);
    // Over the row once the window has seen the pointer there (a row just
    // shown may not be laid out yet where the pointer first went).
    ASSERT_TRUE(ui_xvfb::PointAt(input_, dlg_.GetHWND(), row)) << "the window never saw the pointer over the row";
    // Shown, and laid out where the hand will see it.
    ASSERT_TRUE(PumpAndRelayUntil([&] { return layer->IsVisible() && !button->GetPos().IsEmpty(); }, 20000))
        << "the row shows no hover layer";
    const POINT from = CentreOf(Sub(row, name_label));
    ui_xvfb::MovePointer(input_, from, CentreOf(button));
    Relay(dlg_);
    EXPECT_TRUE(layer->IsVisible() && button->IsVisible()) << "the button went as the pointer came onto it";
  }
  void Click() {
    input_.Button(1, true);
    PumpFor(50);
    input_.Button(1, false);
    input_.Sync();
  }
  // The window, with the tooltip of the control under the pointer once it
  // shows (GTK shows it after the pointer rested a moment).
  void ShotWithToolTip(const std::string& name, const std::string& tip) {
    RECT shown;
    EXPECT_TRUE(PumpAndRelayUntil([&] { return ui_xvfb::ShownToolTip() == tip; }, 5000))
        << "tooltip shown: \"" << ui_xvfb::ShownToolTip() << "\", given to GTK for the pointer's place: \""
        << GetGtkHost()->ToolTipOf(dlg_.GetHWND()) << "\"";
    ui_xvfb::ShownToolTip(&shown);
    RECT window;
    GetWindowRect(dlg_.GetHWND(), &window);
    ui_xvfb::ScreenShotOf(MakeRect(std::min(window.left, shown.left), std::min(window.top, shown.top),
                                   std::max(window.right, shown.right), std::max(window.bottom, shown.bottom)),
                          name);
  }

  // Whether GTK holds a tooltip (shown or not) for the display: its window.
  static bool GtkHasToolTip() {
    bool found = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next)
      found = gtk_window_get_type_hint(GTK_WINDOW(l->data)) == GDK_WINDOW_TYPE_HINT_TOOLTIP;
    g_list_free(all);
    return found;
  }

  testing_server::DownloadServer server_;
  qenui_gtk_test::XTestInput input_;
  std::unique_ptr<CAutoTaskMgr> manager_;
  CAutoTaskDlg dlg_;
};

// A download in progress (the server sends slowly): the × its row shows
// under the pointer cancels it.
TEST_F(TaskRowButtonsXvfbTest, TheCancelButtonOfADownloadingRowCancelsTheDownload) {
  testing_server::Resource slow = testing_server::Generated(64 * 1024 * 1024);
  slow.bytes_per_second = 64 * 1024;  // far longer than the test
  server_.Put("/slow.apk", slow);
  const uint32_t id = Download("/slow.apk", u"地图导航");
  ASSERT_TRUE(PumpAndRelayUntil(
      [&] {
        auto task = manager_->FindOnlineTask(id);
        return task && task->state == kTaskDownloading && task->progress.downloaded_size > 0 &&
               dlg_.OnlineList()->GetCount() == 1;
      },
      20000))
      << "the download did not start";

  ASSERT_NO_FATAL_FAILURE(PointAtLayerButton(dlg_.OnlineList()->GetItemAt(0), u"lab_appname", u"task_cancle"));
  ShotWithToolTip("task_rows_cancel_hovered.png", "取消任务");
  Click();
  EXPECT_TRUE(PumpAndRelayUntil([&] { return !manager_->FindOnlineTask(id) && dlg_.OnlineList()->GetCount() == 0; },
                                10000))
      << "the download goes on";
  EXPECT_FALSE(manager_->IsExistOffTask(id));
}

// A downloaded app waiting to be installed: the delete button its row shows
// under the pointer asks first; answered with 确定 (clicked by the pointer
// too), the task and its file go.
TEST_F(TaskRowButtonsXvfbTest, TheDeleteButtonOfADownloadedAppAsksThenDeletes) {
  CConfigMgr::Instance()->SetDelOffTaskTips(true);
  server_.Put("/small.apk", testing_server::Generated(64 * 1024));
  const uint32_t id = Download("/small.apk", u"天气预报");
  ASSERT_TRUE(PumpAndRelayUntil([&] { return manager_->IsExistOffTask(id) && dlg_.OfflineList()->GetCount() == 1; },
                                20000))
      << "the download did not end";
  const std::string file = CDuiString(manager_->FindOfflineTask(id)->file_path).ToUtf8();
  ASSERT_TRUE(std::filesystem::exists(file)) << file;

  // The downloaded tab, by the pointer, pressed once the window has seen it there.
  ASSERT_TRUE(ui_xvfb::PointAt(input_, dlg_.GetHWND(), dlg_.GetPaintManager()->FindControl(u"taskwait_page")))
      << "the window never saw the pointer over the downloaded tab; " << input_.DescribeTopLevels();
  Click();
  CControlUI* row = dlg_.OfflineList()->GetItemAt(0);
  ASSERT_TRUE(PumpAndRelayUntil([&] { return row->IsVisible(); }, 20000))
      << "the downloaded tab did not open (the window " << (dlg_.IsVisible() ? "shown" : "hidden") << ")";

  ASSERT_NO_FATAL_FAILURE(PointAtLayerButton(row, u"app_name", u"app_delfile"));
  ShotWithToolTip("task_rows_delete_hovered.png", "删除");

  // The question, answered by a click on its 确定 once it is drawn.
  struct Answer {
    qenui_gtk_test::XTestInput* input = nullptr;
    std::u16string text;
    int ticks = 0;
    bool clicked = false;
  } answer;
  answer.input = &input_;
  const guint source = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* a = static_cast<Answer*>(data);
        HWND box = FindWindow(u"QENMsgBox", nullptr);
        if (!box || !IsWindowVisible(box) || ++a->ticks < 3) return G_SOURCE_CONTINUE;
        CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(box);
        CControlUI* text = pm ? pm->FindControl(u"msglab") : nullptr;
        CControlUI* ok = pm ? pm->FindControl(u"okbtn") : nullptr;
        if (!text || !ok) return G_SOURCE_CONTINUE;
        a->text = text->GetText().str();
        ui_xvfb::Shot(box, "task_rows_delete_question.png");
        const RECT rc = ok->GetPos();
        POINT at = MakePoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        ClientToScreen(box, &at);
        a->input->MoveTo(static_cast<int>(at.x), static_cast<int>(at.y));
        a->input->Button(1, true);
        a->input->Button(1, false);
        a->clicked = true;
        return G_SOURCE_REMOVE;
      },
      &answer);
  Click();
  const bool deleted = PumpAndRelayUntil([&] { return !manager_->IsExistOffTask(id); }, 10000);
  if (!answer.clicked) g_source_remove(source);
  ASSERT_TRUE(answer.clicked) << "no question";
  EXPECT_EQ(answer.text, u"删除任务的同时，会删除文件，您确定要删除该任务吗？");
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(PumpAndRelayUntil([&] { return dlg_.OfflineList()->GetCount() == 0; }, 5000));
  EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

// Downloads the server fails: one answered 503 each time it is asked, one
// whose connection always ends before the whole file came. Each row says
// "下载失败", and the pointer resting on it shows why: the server's status,
// the cut connection.
TEST_F(TaskRowButtonsXvfbTest, ADownloadTheServerFailedSaysWhyWhereThePointerRests) {
  testing_server::Resource busy;
  busy.status = 503;
  server_.Put("/busy.apk", busy);
  server_.Put("/cut.apk", testing_server::Generated(1024 * 1024, 64 * 1024, 1000));
  struct Case {
    const char* path;
    const char16_t* name;
    const char16_t* package;
    int32_t failure;    // what the task keeps
    const char* named;  // in the tooltip
    const char* shot;
  };
  const Case cases[] = {
      {"/busy.apk", u"地图导航", u"com.zelvik.map", 503, "HTTP 503", "task_rows_failed_busy.png"},
      {"/cut.apk", u"天气预报", u"com.zelvik.weather", kEngineFailCut, "断开", "task_rows_failed_cut.png"}};
  uint32_t ids[2];
  for (size_t i = 0; i < 2; ++i) ids[i] = Download(cases[i].path, cases[i].name, cases[i].package);
  auto failed = [&](uint32_t id) {
    auto task = manager_->FindOnlineTask(id);
    return task && task->state == kTaskDownloadFailed;
  };
  auto row_of = [&](uint32_t id) { return dlg_.OnlineList()->FindRowByUserData(TaskIdText(id).c_str()); };
  // Failed for the manager, and the rows show it (the manager's posts relayed).
  auto shows_failure = [&](uint32_t id) {
    CControlUI* row = failed(id) ? row_of(id) : nullptr;
    CControlUI* state = row ? Sub(row, u"tab_task_state") : nullptr;
    auto* pages = state ? static_cast<CTabLayoutUI*>(state->GetInterface(u"TabLayout")) : nullptr;
    return pages && pages->GetCurSel() == TaskRowStatusOf(kTaskDownloadFailed).state_page;
  };
  ASSERT_TRUE(PumpAndRelayUntil([&] { return shows_failure(ids[0]) && shows_failure(ids[1]); }, 30000))
      << "the downloads go on";
  for (size_t i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(manager_->FindOnlineTask(ids[i])->state_detail, c.failure);
    CControlUI* row = row_of(ids[i]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Sub(row, u"failed_code")->GetText(), u"下载失败");
    const std::string why = CDuiString(DownloadFailureText(c.failure)).ToUtf8();
    EXPECT_NE(why.find(c.named), std::string::npos) << why;
    // From the far corner, once GTK has let go of an earlier row's tooltip:
    // hidden, it stays in GTK's quick "browse" mode for half a second, at
    // whose end GTK drops it together with a tooltip it was about to show
    // (which a stalled loop can leave due at the same time).
    input_.MoveTo(0, 0);
    ASSERT_TRUE(PumpAndRelayUntil([&] { return !GtkHasToolTip(); }, 5000));
    const POINT on_name = CentreOf(Sub(row, u"lab_appname"));
    ui_xvfb::MovePointer(input_, MakePoint(0, 0), on_name);
    ShotWithToolTip(c.shot, why);
  }
  input_.MoveTo(0, 0);
  input_.Sync();
}

}  // namespace
