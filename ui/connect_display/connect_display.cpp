/*
 * Drives the main window's connection area from connection-state numbers. OnConnectState maps each
 * state to a few building blocks that switch tabs, set the status label and phone button, start or
 * stop the connect timer, and show at most one side window. On success it also asks the owner to
 * create the phone and reopen a page. Init must run before any state arrives, because every block
 * works through the control pointers it caches, and each block skips a control that was not found.
 * The progress bar is shared between SetProgressStep, which raises it to a floor for each step,
 * and OnConnectTimer, which the owner calls on each kConnectTimer tick to creep it forward.
 */
#include "ui/connect_display/connect_display.h"

#include <algorithm>

#include "app/connect/connect_state.h"
#include "app/core/message_ids.h"
#include "foundation/base/log.h"
#include "ui/small_windows/adb_tips_wnd.h"
#include "ui/small_windows/drv_progress_wnd.h"
#include "ui/small_windows/offline_tips_wnd.h"

using namespace DuiLib;

namespace {

// The bar's floor at progress steps 1-5.
constexpr int kFloorAtStep[] = {0, 10, 25, 50, 60, 90};
// Points added to the bar per timer tick. With the per-step ceilings in OnConnectTimer a step gets
// two or three ticks; from 0 under step 0 the bar goes 8, 16, 24 and then holds.
constexpr int kCreep = 8;

// Page options in the order a page is reopened after a connection, with
// their "tab_phone" items.
constexpr const char16_t* kPageOptions[6] = {u"myapp_optn", u"contact_optn", u"sms_optn",
                                             u"pic_optn",   u"music_optn",   u"video_optn"};

}  // namespace

// Stores pointers only and looks up no control, so Init must follow once the layout is attached to
// pm.
CConnectDisplay::CConnectDisplay(CPaintManagerUI* pm, HWND hwnd, IConnectDisplayOwner* owner,
                                 ConnectSideWindows windows)
    : pm_(pm), hwnd_(hwnd), owner_(owner), windows_(windows) {}

template <typename T>
T* CConnectDisplay::Find(const char16_t* name, const char16_t* iface) const {
  // Returns null when there is no paint manager or no control of that name.
  CControlUI* c = pm_ ? pm_->FindControl(name) : nullptr;
  return c ? static_cast<T*>(c->GetInterface(iface)) : nullptr;
}

void CConnectDisplay::Init() {
  tab_phone_ = Find<CTabLayoutUI>(u"tab_phone", u"TabLayout");
  tab_connect_pages_ = Find<CTabLayoutUI>(u"tab_connect_pages", u"TabLayout");
  tab_connect_status_ = Find<CTabLayoutUI>(u"tab_connect_status", u"TabLayout");
  tab_connecting_status_ = Find<CTabLayoutUI>(u"tab_connecting_status", u"TabLayout");
  lbl_connect_ = Find<CLabelUI>(u"lbl_connect", u"Label");
  lbl_conn_failed_reason_ = Find<CLabelUI>(u"lbl_conn_failed_reason", u"Label");
  phones_btn_ = pm_ ? pm_->FindControl(u"phones_btn") : nullptr;
  nodevices_animation_ = Find<CAnimationUI>(u"nodevices_animation", u"Animation");
  connecting_animation_ = Find<CAnimationUI>(u"connecting_animation", u"Animation");
  connect_progress_ = Find<CProgressUI>(u"connect_progress", u"Progress");
  market_index_optn_ = Find<COptionUI>(u"market_index_optn", u"Option");
  myphone_optn_ = Find<COptionUI>(u"myphone_optn", u"Option");
  // Slot i holds kPageOptions[i]; ReopenSelectedPage relies on this to map slot i to tab_phone
  // item i + 1.
  for (int i = 0; i < 6; ++i) page_options_[i] = Find<COptionUI>(kPageOptions[i], u"Option");
}

// ---------------- building blocks ----------------

void CConnectDisplay::StartConnectTimer() {
  // timer_running_ is true only for a timer the system accepted; a SetTimer that returns 0 leaves
  // it false.
  timer_running_ = SetTimer(hwnd_, kConnectTimer, kConnectElapse) != 0;
}

void CConnectDisplay::StopConnectTimer() {
  KillTimer(hwnd_, kConnectTimer);
  timer_running_ = false;
}

void CConnectDisplay::SetConnecting(bool on) {
  if (on) {
    if (tab_connecting_status_) tab_connecting_status_->SelectItem(0);
    if (tab_connect_status_) tab_connect_status_->SelectItem(1);
    if (lbl_connect_) lbl_connect_->SetText(u"连接手机中...");
    StartConnectTimer();
  } else {
    // Turning off changes neither the label nor the connecting box, so after a failure that
    // reaches only ShowFailure the label still reads 连接手机中....
    if (tab_connect_status_) tab_connect_status_->SelectItem(0);
    StopConnectTimer();
  }
}

void CConnectDisplay::SetConnected(bool yes) {
  if (yes) {
    // Ends connecting first, which puts the status box on item 0 and stops the timer before the
    // connected view is set.
    SetConnecting(false);
    if (lbl_connect_) lbl_connect_->SetText(u"已连接手机");
    if (phones_btn_) phones_btn_->SetEnabled(true);
    if (tab_connect_pages_) tab_connect_pages_->SelectItem(1);
    if (nodevices_animation_) nodevices_animation_->StopAnimation();
    if (connecting_animation_) connecting_animation_->StopAnimation();
  } else {
    if (lbl_connect_) lbl_connect_->SetText(u"请连接手机");
    if (phones_btn_) phones_btn_->SetEnabled(false);
    if (tab_connect_pages_) tab_connect_pages_->SelectItem(0);
    if (nodevices_animation_) nodevices_animation_->StartAnimation(100);
  }
}

void CConnectDisplay::SetProgressStep(int step) {
  step_ = step;
  if (!connect_progress_) return;
  // Step 0 is the only way the bar goes down, so a new attempt restarts from zero.
  if (step == 0) {
    connect_progress_->SetValue(0);
  } else if (step >= 1 && step <= 5) {
    // Steps 1-5 only raise the bar to the step's floor and never lower it: at 24, step 1's floor
    // of 10 leaves it at 24, while step 5 lifts 88 to 90. Any other step number, kLastStep
    // included, changes only step_.
    connect_progress_->SetValue(std::max(connect_progress_->GetValue(), kFloorAtStep[step]));
  }
}

void CConnectDisplay::OnConnectTimer() {
  if (!connect_progress_) return;
  const int v = connect_progress_->GetValue();
  // Each step creeps up to a little past its share of the bar, and waits there
  // for the next step; the last step runs on to the end.
  if (step_ != kLastStep && v > (step_ + 1) * 100 / 6) return;
  connect_progress_->SetValue(v + kCreep);
  // The check uses the value from before this tick, so the bar shows full first and the connected
  // view comes one tick later: 90, 98, 100, and then the tick that reads 100 finishes.
  if (v >= 100) {
    ShowPopup(kPopupNone);
    SetConnected(true);
    StopConnectTimer();
  }
}

bool CConnectDisplay::IsStoreHomeSelected() const { return market_index_optn_ && market_index_optn_->IsSelected(); }

void CConnectDisplay::PhoneTabHome() {
  // Only when the store home is not selected, so states that send the phone tab home leave the
  // store page in place.
  if (tab_phone_ && !IsStoreHomeSelected()) tab_phone_->SelectItem(0);
}

void CConnectDisplay::ShowFailure(int state) {
  // Item 1 of the connecting box shows the failure reason in place of the animation and bar.
  if (tab_connecting_status_) tab_connecting_status_->SelectItem(1);
  // Connecting ends: the status box no longer says it is under way.
  SetConnecting(false);
  PhoneTabHome();
  const char16_t* reason = nullptr;
  switch (state) {
    case kConn_InstallFailed: reason = u"安装Andriod助手失败"; break;
    case kConn_DownloadDrv_failed: reason = u"下载驱动失败"; break;
    case kConn_SetupDrv_failed: reason = u"安装驱动失败"; break;
    case kConn_Socket_failed: reason = u"与手机通讯失败"; break;
    case kConn_Failed: reason = u"连接手机失败"; break;
    case kConn_Cancel: reason = u"请尝试重新连接手机"; break;
    default: break;
  }
  // A state with no reason here keeps whatever text the label already had.
  if (reason && lbl_conn_failed_reason_) lbl_conn_failed_reason_->SetText(reason);
}

void CConnectDisplay::ShowPopup(Popup which) {
  // Slots are compared by index with which, so a Popup value equal to a slot's index shows that
  // slot and hides the other two. A value matching no slot, such as kPopupNone, hides all three.
  CSideWindow* popups[3] = {windows_.adb_tips, windows_.drv_progress, windows_.offline_tips};
  for (int i = 0; i < 3; ++i) {
    CSideWindow* w = popups[i];
    if (!w) continue;
    if (i == which) {
      // A side window is created on first show as a child of the main window. If creation fails it
      // is logged and skipped, and the loop still hides the rest.
      if (!w->IsCreated() && !w->Create(hwnd_)) {
        PD_LOG_ERROR("cannot create the side window %d", i);
        continue;
      }
      w->Show();
    } else {
      w->Hide();
    }
  }
}

void CConnectDisplay::ReopenSelectedPage() {
  // The first selected page option wins: slot i opens owner page i + 1 and tab_phone item i + 1.
  for (int i = 0; i < 6; ++i) {
    if (page_options_[i] && page_options_[i]->IsSelected()) {
      if (owner_) owner_->ShowPhonePage(i + 1);
      if (tab_phone_) tab_phone_->SelectItem(i + 1);
      return;
    }
  }
  // With no page option selected, the phone home opens only if myphone_optn is selected;
  // otherwise, as with the store home, the tab stays as it is.
  if (myphone_optn_ && myphone_optn_->IsSelected() && tab_phone_) tab_phone_->SelectItem(0);
}

void CConnectDisplay::OnConnected() {
  // Lifts the bar to at least 90 before the owner builds the phone.
  SetProgressStep(5);
  if (owner_) owner_->CreatePhone();
  // Raising is skipped for a hung window. The restore and bring-to-front messages are posted, so
  // they are handled on a later turn of the loop.
  if (!IsHungAppWindow(hwnd_)) {
    PostMessage(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
    PostMessage(hwnd_, msg::kBringToFront, 0, 0);
    BringWindowToTop(hwnd_);
  }
  // kLastStep removes the ceiling in OnConnectTimer, so the timer, still running, carries the bar
  // to the end and then shows the connected view.
  SetProgressStep(kLastStep);
  ReopenSelectedPage();
}

// ---------------- the states ----------------

void CConnectDisplay::OnConnectState(int state) {
  PD_LOG_INFO("ConectStatus:%s Notify", ConnStateName(state));
  switch (state) {
    case kConn_Start:
      PhoneTabHome();
      SetConnecting(true);
      SetProgressStep(0);
      break;
    case kConn_CheckAndroidMode:
      SetProgressStep(1);
      break;
    case kConn_Phone_Open_debug:
    case kConn_Phone_offline:
      // The attempt waits for the user: connecting ends (timer 10 stops, and
      // the status box no longer says "正在连接，请稍候" under "请连接手机").
      SetConnecting(false);
      // Restores the 请连接手机 label, the no-device page and its animation, which SetConnecting(false)
      // leaves alone.
      SetConnected(false);
      ShowPopup(state == kConn_Phone_Open_debug ? kPopupAdbTips : kPopupOffline);
      PhoneTabHome();
      break;
    case kConn_CheckAdbMode:
      SetProgressStep(2);
      break;
    case kConn_InstallPhoneApk:
      SetProgressStep(3);
      break;
    case kConn_InstallFailed:
    case kConn_Socket_failed:
    case kConn_Failed:
      // Sets the 请连接手机 label before the reason; the driver failures and cancel skip this and keep
      // the connecting label.
      SetConnected(false);
      ShowFailure(state);
      break;
    case kConn_Start_PhoneServer:
      SetProgressStep(4);
      break;
    case kConn_DownloadDrv:
      // The timer stops so the bar stays frozen while the driver window follows the states it is
      // handed.
      StopConnectTimer();
      ShowPopup(kPopupDrvProgress);
      if (windows_.drv_progress) windows_.drv_progress->OnConnectState(state);
      break;
    case kConn_DownloadDrv_failed:
      StopConnectTimer();
      ShowPopup(kPopupNone);
      ShowFailure(state);
      break;
    case kConn_SetupDrv:
      if (windows_.drv_progress) windows_.drv_progress->OnConnectState(state);
      StopConnectTimer();
      break;
    case kConn_SetupDrv_end:
      if (windows_.drv_progress) windows_.drv_progress->OnConnectState(state);
      StopConnectTimer();
      ShowPopup(kPopupNone);
      SetConnected(true);
      break;
    case kConn_SetupDrv_failed:
      if (windows_.drv_progress) windows_.drv_progress->OnConnectState(state);
      StopConnectTimer();
      ShowPopup(kPopupNone);
      ShowFailure(state);
      break;
    case kConn_Sucess:
      OnConnected();
      break;
    case kConn_Cancel:
      ShowFailure(state);
      break;
    case kConn_Phone_Remove:
      PhoneTabHome();
      SetConnecting(false);
      SetConnected(false);
      ShowPopup(kPopupNone);
      // Only removal asks the owner to clear the pages.
      if (owner_) owner_->ClearPages();
      break;
    default:  // kConn_ReStart, kConn_CheckPhoneServer, kConn_none and unknown numbers: only the log
      break;
  }
}
