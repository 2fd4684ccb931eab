/*
 * Drives the task popup from two directions: Consume turns the task manager's messages into list
 * rows, tab captions and the task button's text, and ClickNotify turns row and tab clicks into
 * task manager commands, action reports and tab switches. InitAfterCreate looks up the control
 * pointers once, and the methods that use them check for null first. OnNcActivate hides the window
 * on deactivation and stamps hidden_at_. PressWatch sits on the task button's paint manager, reads
 * and clears that stamp on each press, and Toggle uses the result so that the click that took the
 * focus closes the window instead of reopening it. confirming_ suspends the hiding around the
 * window's own message boxes.
 */
#include "ui/task_windows/auto_task_dlg.h"

#include <algorithm>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "ui/frame/frame_backend.h"
#include "ui/message_box/message_wnd.h"
#include "ui/pages/folder_opener.h"

using namespace DuiLib;

namespace {

constexpr DWORD kWsPopup = 0x80000000;
constexpr DWORD kWsExWindowEdge = 0x100;
const char16_t kDeleteQuestion[] = u"删除任务的同时，会删除文件，您确定要删除该任务吗？";

bool Is(LPCTSTR a, LPCTSTR b) { return CompareNoCase(a, b) == 0; }

CAnimationUI* AsAnimation(CControlUI* c) {
  return c ? static_cast<CAnimationUI*>(c->GetInterface(u"Animation")) : nullptr;
}

}  // namespace

// The layout comes from this XML. press_watch_ only gets its owner here; SetStatusControls
// installs it.
CAutoTaskDlg::CAutoTaskDlg() : CPageController(nullptr, {{msg::kOnlineTaskAdded, msg::kTaskIconReady}}) {
  InitWinParam(u"wnd_xml\\autotask_wnd.xml");
  press_watch_.owner = this;
}

CAutoTaskDlg::~CAutoTaskDlg() {
  // Takes the filter off the paint manager it sits on, so that manager never calls into a deleted
  // window.
  if (press_watch_.manager) press_watch_.manager->RemoveMessageFilter(&press_watch_);
}

void CAutoTaskDlg::Create(HWND parent) {
  WindowImplBaseNew::Create(parent, u"AutoTaskDlg", kWsPopup, kWsExWindowEdge);
}

void CAutoTaskDlg::SetTaskManager(IAutoTaskMgr* manager) {
  tasks_ = manager;
  // A list already found gets the new manager now. A list found later in InitAfterCreate takes it
  // there.
  if (online_) online_->SetTaskManager(manager);
}

void CAutoTaskDlg::SetStatusControls(CControlUI* button, CControlUI* animation) {
  task_button_ = button;
  task_animation_ = animation;
  // Moves the filter from the old button's manager to the new one. A null button leaves it
  // installed nowhere.
  if (press_watch_.manager) press_watch_.manager->RemoveMessageFilter(&press_watch_);
  press_watch_.manager = button ? button->GetManager() : nullptr;
  if (press_watch_.manager) press_watch_.manager->AddMessageFilter(&press_watch_);
}

LRESULT CAutoTaskDlg::PressWatch::MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) {
  // The filter only watches: bHandled stays false, so every press and key still reaches the
  // button's controls.
  bHandled = false;
  if (uMsg == WM_LBUTTONDOWN) {
    // The clock wraps after 49 days: compared by difference.
    const auto& hidden_at = owner->hidden_at_;
    // Example: hidden at 0xFFFFFFF0 and pressed at 0x10 gives a difference of 32, which is a later
    // press, so press_hid_ is false. Equal times give 0, which is the press that took the focus.
    owner->press_hid_ = hidden_at && static_cast<int32_t>(GetMessageTime() - *hidden_at) <= 0;
    // Each press uses up the stamp, so only the first press after a hiding is compared with it.
    owner->hidden_at_.reset();
    owner->pressed_ = true;
  } else if (uMsg == WM_KEYDOWN) {
    owner->pressed_ = false;
  }
  return 0;
}

void CAutoTaskDlg::Toggle(POINT pt, int below) {
  // The window hid as the press came, or between the press and its click
  // (a window manager that moves the focus on a press may tell it late):
  // the click closes it, it does not open it again.
  const bool hid = press_hid_ || (pressed_ && hidden_at_.has_value());
  // Both flags are cleared so the next click is judged afresh. hidden_at_ stays set until the next
  // press clears it.
  press_hid_ = false;
  pressed_ = false;
  if (IsVisible()) Hide();
  else if (!hid) ShowAt(static_cast<int>(pt.x), static_cast<int>(pt.y), below);
}

CControlUI* CAutoTaskDlg::CreateControl(LPCTSTR pstrClass) {
  if (Is(pstrClass, u"TaskOnlineList")) return new CTaskOnlineList;
  if (Is(pstrClass, u"TaskOfflineList")) return new CTaskOfflineList;
  return nullptr;
}

void CAutoTaskDlg::InitAfterCreate() {
  // Found in this order; the search stops at the first one missing.
  CPaintManagerUI& pm = m_PaintManager;
  online_ = dynamic_cast<CTaskOnlineList*>(pm.FindControl(u"taskonlinelist"));
  if (!online_) return;
  online_->SetTaskManager(tasks_);
  offline_ = dynamic_cast<CTaskOfflineList*>(pm.FindControl(u"taskofflinelist"));
  if (!offline_) return;
  CControlUI* tab = pm.FindControl(u"tab_task_page");
  tab_ = tab ? static_cast<CTabLayoutUI*>(tab->GetInterface(u"TabLayout")) : nullptr;
  if (!tab_) return;
  doing_page_ = pm.FindControl(u"taskdoing_page");
  if (!doing_page_) return;
  wait_page_ = pm.FindControl(u"taskwait_page");
  // Reached only when all four required controls were found. wait_page_ may still be null, and
  // SetOfflineCaption allows for that.
  ShowEmptyHints();
}

void CAutoTaskDlg::ShowEmptyHints() {
  struct Pair { CListUIEx* list; const char16_t* hint; };
  for (const Pair& p : {Pair{online_, u"online_empty"}, Pair{offline_, u"offline_empty"}}) {
    CControlUI* hint = m_PaintManager.FindControl(p.hint);
    if (!p.list || !hint) continue;
    // Example: an empty online list shows online_empty and hides itself, and one row reverses
    // both. A list or hint missing from the layout is skipped.
    const bool empty = p.list->GetCount() == 0;
    hint->SetVisible(empty);
    p.list->SetVisible(!empty);
  }
}

void CAutoTaskDlg::ShowAt(int x, int y, int below) {
  if (!m_hWnd) return;
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  at_ = MakePoint(x, y);
  // Left edge at x + 10, bottom edge at y + 10. A task button near the top
  // of the screen leaves no room above: the window then hangs below, where
  // it covers neither the button nor its neighbours. Kept inside the work area.
  const RECT work = CPaintManagerUI::GetHost()->GetWorkArea();
  // Example: with x = 100, y = 500, a 300 by 200 window and a 1920 by 1040 work area at 0,0: left
  // = max(0, min(110, 1620)) = 110 and top = 510 - 200 = 310, which stays. With y = 50, top = -140
  // falls above the work area and becomes `below`.
  long left = std::max(work.left, std::min<long>(x + 10, work.right - rc.Width()));
  long top = y + 10 - rc.Height();
  if (top < work.top) top = below;
  top = std::max(work.top, std::min<long>(top, work.bottom - rc.Height()));
  // SWP_NOSIZE keeps the size read above, and SWP_SHOWWINDOW shows the window in the same call.
  SetWindowPos(m_hWnd, 0, static_cast<int>(left), static_cast<int>(top), 0, 0,
               SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOSIZE);
}

void CAutoTaskDlg::Hide() {
  if (m_hWnd) ShowWindow(false, false);
}

bool CAutoTaskDlg::IsVisible() const { return m_hWnd && IsWindowVisible(m_hWnd); }

void CAutoTaskDlg::SetOfflineCaption(int count) {
  if (!wait_page_) return;
  CDuiString text;
  text.Format(u"未安装(%d)", count);
  wait_page_->SetText(text);
}

void CAutoTaskDlg::UpdateCounts() {
  if (doing_page_) {
    CDuiString text;
    // Without a task manager the caption reads 0 tasks.
    text.Format(u"任务列表(%d)", tasks_ ? tasks_->GetOnlineTaskCount() : 0);
    doing_page_->SetText(text);
  }
  UpdateStatusLine();
}

void CAutoTaskDlg::UpdateStatusLine() {
  if (!task_button_) return;
  const int doing = tasks_ ? tasks_->GetDoingTaskCount() : 0;
  CAnimationUI* animation = AsAnimation(task_animation_);
  // The button text and the animation follow the doing count. At 0 the animation stops and the
  // fixed text is shown.
  if (doing > 0) {
    if (animation) animation->StartAnimation(100);
    CDuiString text;
    text.Format(u"%d个任务正在进行", doing);
    task_button_->SetText(text);
  } else {
    if (animation) animation->StopAnimation();
    task_button_->SetText(u"没有任务正在进行");
  }
}

void CAutoTaskDlg::Consume(uint32_t message, WPARAM wParam, LPARAM lParam) {
  const uint32_t id = static_cast<uint32_t>(wParam);
  switch (message) {
    case msg::kOnlineTaskAdded:
      // The row is added from the manager's copy of the task. An unknown id adds nothing, but the
      // counts are still refreshed.
      if (tasks_ && online_)
        if (auto task = tasks_->FindOnlineTask(id)) online_->AddTask(*task);
      UpdateCounts();
      break;
    case msg::kOnlineTaskRemoved:
      if (online_) online_->RemoveTask(id);
      UpdateCounts();
      break;
    case msg::kOfflineTaskAdded:
      if (tasks_ && offline_)
        if (auto task = tasks_->FindOfflineTask(id)) offline_->AddTask(*task);
      SetOfflineCaption(tasks_ ? tasks_->GetOfflineTaskCount() : 0);
      break;
    case msg::kOfflineTaskRemoved:
      if (offline_) offline_->RemoveTask(id);
      SetOfflineCaption(tasks_ ? tasks_->GetOfflineTaskCount() : 0);
      break;
    case msg::kOnlineTaskChanged:
      if (online_) online_->UpdateTask(id);
      // Only the states listed refresh the status line. Any other change updates just the row.
      switch (lParam) {
        case kTaskWaitingDownload: case kTaskPaused: case kTaskDownloadFailed:
        case kTaskInstalled: case kTaskInstallFailed:
          UpdateStatusLine();
          break;
        default:
          break;
      }
      break;
    case msg::kTaskListLoaded: {
      // Every offline task is copied and added. The caption counts these copies, not
      // GetOfflineTaskCount.
      std::map<uint32_t, std::unique_ptr<SOfflineTask>> copies;
      if (tasks_) tasks_->GetOfflineTasks(copies);
      if (offline_)
        for (const auto& [key, task] : copies)
          if (task) offline_->AddTask(*task);
      SetOfflineCaption(static_cast<int>(copies.size()));
      break;
    }
    case msg::kTaskIconReady:
      if (online_) online_->UpdateIcon(id);
      break;
    default:
      break;
  }
  // Every message, handled or not, ends by refreshing the empty hints.
  ShowEmptyHints();
}

void CAutoTaskDlg::ClickNotify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  uint32_t id = 0;
  // The id is read from the sender's user data. Tab and folder clicks ignore it.
  ParseTaskId(msg.pSender->GetUserData().str(), &id);
  auto report = [](int action) { FrameBackend()->ReportUserAction(action); };
  if (name == u"taskdoing_page") {
    report(502);
    if (tab_) tab_->SelectItem(0);
  } else if (name == u"taskwait_page") {
    report(503);
    if (tab_) tab_->SelectItem(1);
  } else if (name == u"down_pause") {
    report(506);
    if (tasks_) tasks_->PauseTask(id);
    // Commands that change the doing count refresh the status line. Installing and deleting do
    // not.
    UpdateStatusLine();
  } else if (name == u"task_cancle") {
    report(507);
    if (tasks_) tasks_->DeleteOnlineTask(id);
    UpdateStatusLine();
  } else if (Is(name, u"failed_retry")) {
    report(504);
    if (tasks_) tasks_->RetryTask(id);
    UpdateStatusLine();
  } else if (name == u"down_continue") {
    report(505);
    if (tasks_) tasks_->ContinueTask(id);
    UpdateStatusLine();
  } else if (name == u"app_setup") {
    report(508);
    if (tasks_) tasks_->InstallOfflineTask(id);
  } else if (Is(name, u"app_delfile")) {
    report(509);
    DeleteDownloadedApp(id);
  } else if (name == u"open_download_dir") {
    report(501);
    // Its message box must not hide this window as it takes the focus.
    confirming_ = true;
    OpenFolderOrTell(m_hWnd, CConfigMgr::Instance()->GetDownloadPath().c_str());
    confirming_ = false;
  }
}

void CAutoTaskDlg::DeleteDownloadedApp(uint32_t id) {
  // Without the tips setting the file is deleted without asking. With it, any answer other than 1
  // keeps the task.
  if (CConfigMgr::Instance()->GetDelOffTaskTips()) {
    confirming_ = true;
    int answer = ShowMessageBox(m_hWnd, kDeleteQuestion, nullptr, 0x21, 0, 7);
    confirming_ = false;
    if (answer != 1) return;
  }
  if (tasks_) tasks_->DeleteOfflineTask(id);
}

LRESULT CAutoTaskDlg::OnNcActivate(UINT, WPARAM wParam, LPARAM, bool& bHandled) {
  // wParam 0 is the loss of activation. The time stamp lets PressWatch tell whether the next press
  // caused it.
  if (wParam == 0 && !confirming_ && IsVisible()) {
    hidden_at_ = GetMessageTime();
    Hide();
  }
  bHandled = false;
  return 0;
}

// Only Escape gets 1 from this override. Enter and every other key get 0.
LRESULT CAutoTaskDlg::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? 1 : 0; }
