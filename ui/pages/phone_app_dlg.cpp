/*
 * Connects the phone's apps page to its list (CMyAppList) and the phone side. HandleMessage passes
 * the phone side's messages to the list: the app key is in wParam and a result or code is in
 * lParam. OnClick acts on the toolbar buttons and on each row's buttons, and it finds a row's
 * record through the row held in the button's tag. After each change, the select-all box, the
 * uninstall button, the few-apps hint and the update badge are set again from the list's rows and
 * ticks. Init must run first, because it finds the controls, and any control missing from the
 * layout stays null.
 */
#include "ui/pages/phone_app_dlg.h"

#include <memory>
#include <string>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "foundation/base/log.h"
#include "ui/frame/frame_backend.h"
#include "ui/message_box/message_wnd.h"
#include "ui/pages/chooser_folders.h"
#include "ui/pages/phone_page_texts.h"
#include "ui/pages/phone_pages_side.h"
#include "ui/task_windows/ignore_update_dlg.h"

using namespace DuiLib;

namespace {

// For example, with 5 rows the hint shows, and with 6 it hides, because UpdateListState compares
// rows < kFewApps.
constexpr int kFewApps = 6;           // below this many rows the hint shows
constexpr int kQuestionOkCancel = 33;  // OK and cancel, question icon
// Only this many app names are looked up for the uninstall question; the full ticked count is
// passed alongside.
constexpr int kMaxNamesAsked = 3;

// Control names match regardless of case, and CompareNoCase returns 0 on a match.
bool Is(const CDuiString& a, const char16_t* b) { return a.CompareNoCase(b) == 0; }

void CountAction(int id) { FrameBackend()->ReportUserAction(id); }

template <typename T>
T* Find(CPaintManagerUI* pm, const char16_t* name, const char16_t* iface) {
  CControlUI* c = pm ? pm->FindControl(name) : nullptr;
  if (!c) {
    PD_LOG_WARNING("apps page: control %s missing", CDuiString(name).ToUtf8().c_str());
    return nullptr;
  }
  return static_cast<T*>(c->GetInterface(iface));
}

void Enable(CControlUI* c, bool on) {
  if (c) c->SetEnabled(on);
}

// A null control, or user data that ParseAppKey cannot read, gives no key.
std::optional<uint32_t> KeyOf(CControlUI* c) {
  return c ? phone_pages::ParseAppKey(c->GetUserData().str()) : std::nullopt;
}

}  // namespace

// A row's buttons hold their row in their tag. RowApp gives nothing once that row has left the
// list, so a click on a stale row acts on nothing.
std::optional<AppKey> CPhoneAppDlg::AppOf(CControlUI* button) const {
  if (!list_ || !button) return std::nullopt;
  return list_->RowApp(reinterpret_cast<CControlUI*>(button->GetTag()));
}

void CPhoneAppDlg::Init() {
  CPageController::Init();
  // With dynamic_cast, a control of another type under this name also leaves list_ null.
  list_ = dynamic_cast<CMyAppList*>(pm_->FindControl(u"myapplist"));
  if (!list_) PD_LOG_WARNING("apps page: control myapplist missing");
  ignored_update_btn_ = Find<CControlUI>(pm_, u"ignored_update_btn", u"Button");
  unistallapp_btn_ = Find<CControlUI>(pm_, u"unistallapp_btn", u"Button");
  app_toless_tips_ = Find<CControlUI>(pm_, u"app_toless_tips", u"VerticalLayout");
  refreshapp_btn_ = Find<CControlUI>(pm_, u"refreshapp_btn", u"Button");
  addapp_btn_ = Find<CControlUI>(pm_, u"addapp_btn", u"Button");
  app_chk_ = Find<CCheckBoxUI>(pm_, u"app_chk", u"CheckBox");
  tab_app_load_ = Find<CTabLayoutUI>(pm_, u"tab_app_load", u"TabLayout");
  app_loading_ = Find<CSequenceUI>(pm_, u"app_loading", u"Sequence");
  app_onekeyupdate_ = Find<CControlUI>(pm_, u"app_onekeyupdate", u"Button");
  app_update_num_ = Find<CLabelUI>(pm_, u"app_update_num", u"Label");
  if (list_) {
    list_->SetCheckBoxName(u"app_checkbox");
    list_->SetCheckedCountKept(true);  // every row's box tells the list
  }
  // The ignored count comes from the config, so it shows before any list arrives.
  UpdateIgnoredCount();
}

void CPhoneAppDlg::Show() {
  CPageController::Show();
  LoadList();
}

void CPhoneAppDlg::LoadList() { PhonePagesSide()->LoadAppList(); }

void CPhoneAppDlg::Clear() {
  CPageController::Clear();
  if (list_) list_->RemoveAll();
  if (app_update_num_) app_update_num_->SetVisible(false);
}

LRESULT CPhoneAppDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  // Only messages the base controller marks handled go further; any other message returns at once,
  // unchanged.
  CPageController::HandleMessage(uMsg, wParam, lParam, bHandled);
  if (!bHandled) return 0;
  // For most messages wParam is the app key; kAppBusy reads it as a flag and kAppUpdatableCount as
  // a count.
  const auto key = static_cast<uint32_t>(wParam);
  switch (uMsg) {
    case msg::kAppPage217:
      UpdateAllRows();
      break;
    case msg::kAppPage218:
      RebuildList();
      break;
    case msg::kAppIconReady:
    case msg::kAppRefreshed:
    case msg::kAppTaskDeleted:
      UpdateRow(key);
      break;
    case msg::kAppRemoved:
      RemoveRow(key, lParam);
      break;
    case msg::kAppInstalled:
    case msg::kAppPage225:
      if (list_) list_->ShowInstallFailure(key, static_cast<int>(lParam));
      break;
    case msg::kAppUpgradeQueued:
      if (list_) list_->MarkUpdating(key);
      break;
    case msg::kAppAdded:
      AddRow(key);
      break;
    case msg::kAppBusy:
      ShowBusy(wParam != 0);
      break;
    case msg::kAppUpdatableCount:
      ShowBadge(static_cast<int>(wParam));
      break;
    default:
      break;
  }
  return 0;
}

// ---------------- the rows ----------------

void CPhoneAppDlg::UpdateAllRows() {
  if (list_) list_->UpdateAllApps();
}

void CPhoneAppDlg::RebuildList() {
  IPhonePagesSide* side = PhonePagesSide();
  if (!side->IsConnected() || !list_) return;
  // Clearing first drops the old rows, the rows still to come and their ticks, so nothing carries
  // into the new list.
  list_->RemoveAll();
  // Tab 0 shows the list over the loading view, and select-all is unticked without sending a
  // notification.
  if (tab_app_load_) tab_app_load_->SelectItem(0);
  if (app_chk_) app_chk_->SetCheck(false, false);
  // A slice of rows now, the rest a slice per turn of the loop.
  list_->FillWithApps(side->GetAppKeys());
  // No row is ticked after a refill, so uninstall turns off, and UpdateListState then sets
  // select-all and the hint from the new count.
  Enable(unistallapp_btn_, false);
  UpdateListState();
  UpdateIgnoredCount();
  PD_LOG_INFO("apps page: %d rows", list_->TotalCount());
}

void CPhoneAppDlg::UpdateRow(uint32_t key) {
  // The record the manager finds first for the key, on its own row.
  std::optional<AppRecord> record = PhonePagesSide()->FindAppByKey(key);
  // If no row shows this record, UpdateApp returns false and nothing changes.
  if (record && list_) list_->UpdateApp(*record);
}

void CPhoneAppDlg::AddRow(uint32_t key) {
  // The app the manager took in last with the key: the new one, even where
  // an app listed before shares its key.
  std::optional<AppRecord> record = PhonePagesSide()->FindLastAppByKey(key);
  // Shows stops a second row for a record that is already there or still to come in the fill.
  if (!record || !list_ || list_->Shows(AppKey{record->key, record->serial})) return;
  list_->AddApp(&*record);
  // The new row comes unticked, so a fully ticked list no longer ticks select-all.
  UpdateListState();
  PD_LOG_INFO("apps page: row added for %s", CDuiString(record->package_name.c_str()).ToUtf8().c_str());
}

void CPhoneAppDlg::RemoveRow(uint32_t key, LPARAM result) {
  if (!list_) return;
  // Only a result of 1 means the app left the phone; any other value means the removal failed.
  if (result != 1) {
    // The removal failed: the row that asked for it shows its app again (a
    // row still to come, once it is built).
    RefreshStuckRows();
    // When the key has no row there yet and is not uninstalling, UpdateRow queues a refresh for
    // the row still to come.
    if (!list_->FindRow(key) && list_->GetAppStatus(key) != phone_pages::kRowUninstalling) UpdateRow(key);
    return;
  }
  // RemoveGoneApp takes only a row whose record is gone, so another app sharing the key keeps its
  // row.
  if (list_->RemoveGoneApp(key)) PD_LOG_INFO("apps page: row %u removed", key);
  UpdateListState();
  Enable(unistallapp_btn_, list_->CheckedCount() > 0);
  // The ignored count is read again after the phone side prunes its ignore list.
  PhonePagesSide()->PruneIgnoreList();
  UpdateIgnoredCount();
}

void CPhoneAppDlg::RefreshStuckRows() {
  // RefreshRow can change the set that UninstallingRows returns by reference. The rows are
  // therefore gathered before any is refreshed.
  std::vector<CControlUI*> stuck;
  for (CControlUI* row : list_->UninstallingRows())
    if (list_->GetAppStatus(CMyAppList::RowKey(row)) != phone_pages::kRowUninstalling) stuck.push_back(row);
  for (CControlUI* row : stuck) list_->RefreshRow(row);
}

void CPhoneAppDlg::UpdateIgnoredCount() {
  if (!ignored_update_btn_) return;
  const size_t count = CConfigMgr::Instance()->GetIgnoredPackages().size();
  // For example, two ignored packages put "(2)" after the label.
  ignored_update_btn_->SetText((u"已忽略升级(" + phone_pages::AppKeyText(static_cast<uint32_t>(count)) + u")").c_str());
}

void CPhoneAppDlg::UpdateListState() {
  const int rows = list_ ? list_->TotalCount() : 0;
  if (app_chk_) {
    app_chk_->SetEnabled(rows > 0);
    // 全选 follows the ticks there are: an app installed since comes
    // unticked, an app removed takes its tick.
    const int ticked = list_ ? list_->CheckedCount() : 0;
    // For example, 3 ticked of 3 rows ticks the box; 0 of 0 leaves it unticked, because at least
    // one tick is required.
    app_chk_->SetCheck(ticked > 0 && ticked == rows, false);
  }
  if (app_toless_tips_) app_toless_tips_->SetVisible(rows < kFewApps);
}

// ---------------- busy view and badge ----------------

void CPhoneAppDlg::ShowBusy(bool busy) {
  if (busy) {
    if (app_loading_) app_loading_->StartAnimation(100);
    Enable(refreshapp_btn_, false);
    Enable(addapp_btn_, false);
    Enable(unistallapp_btn_, false);
    Enable(app_onekeyupdate_, false);
    if (app_chk_) {
      app_chk_->SetEnabled(false);
      app_chk_->SetCheck(false, false);
    }
    if (tab_app_load_) tab_app_load_->SelectItem(1);
  } else {
    Enable(app_chk_, true);
    Enable(addapp_btn_, true);
    Enable(refreshapp_btn_, true);
    if (app_loading_) app_loading_->StopAnimation();
    if (tab_app_load_) tab_app_load_->SelectItem(0);
  }
}

void CPhoneAppDlg::ShowBadge(int count) {
  if (!app_update_num_) return;
  // The width is measured on the text the badge will show, and a negative count is measured as 0.
  const int text_width = pm_ ? pm_->MeasureText(phone_pages::AppKeyText(count > 0 ? count : 0), 1).cx : 0;
  const phone_pages::Badge badge = phone_pages::UpdateBadge(count, text_width);
  // A hidden badge also turns off one-key update, since no update is counted.
  if (!badge.visible) {
    app_update_num_->SetVisible(false);
    Enable(app_onekeyupdate_, false);
    return;
  }
  app_update_num_->SetText(badge.text.c_str());
  app_update_num_->SetFixedWidth(badge.width);
  Enable(app_onekeyupdate_, true);
  app_update_num_->SetVisible(true);
}

// ---------------- clicks ----------------

void CPhoneAppDlg::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  IPhonePagesSide* side = PhonePagesSide();
  if (Is(name, u"app_update")) {
    CountAction(145);
    // The upgrade goes ahead only when the row still has its record and the phone is connected.
    if (auto app = AppOf(msg.pSender); app && side->IsConnected()) side->UpgradeApp(*app);
  } else if (Is(name, u"app_uinstall")) {
    CountAction(146);
    UninstallOne(msg.pSender);
  } else if (Is(name, u"ignore")) {
    CountAction(147);
    if (auto app = AppOf(msg.pSender); app && side->IsConnected()) {
      side->IgnoreAppUpdate(*app);
      // The row is filled again so it shows its record as the phone side now has it.
      list_->RefreshRow(reinterpret_cast<CControlUI*>(msg.pSender->GetTag()));
      UpdateIgnoredCount();
    }
  } else if (Is(name, u"ignored_update_btn")) {
    CountAction(144);
    ShowIgnoredUpdates();
  } else if (Is(name, u"addapp_btn")) {
    CountAction(141);
    InstallApkFiles();
  } else if (Is(name, u"refreshapp_btn")) {
    CountAction(143);
    side->RefreshAppList();
  } else if (Is(name, u"unistallapp_btn")) {
    CountAction(142);
    UninstallChecked();
  } else if (Is(name, u"btn_failed_knowed")) {
    CountAction(148);
    if (list_) list_->ResetRowOperation(msg.pSender);
  } else if (Is(name, u"btn_failed_retry")) {
    CountAction(149);
    RetryInstall(msg.pSender);
  } else if (Is(name, u"app_chk")) {
    const bool checked = app_chk_ && app_chk_->GetCheck();
    if (list_) list_->CheckAll(checked);
    // Uninstall is on exactly when the select-all box is ticked.
    Enable(unistallapp_btn_, checked);
  } else if (Is(name, u"app_checkbox")) {
    OnRowCheckBox(msg.pSender);
  } else if (Is(name, u"app_onekeyupdate")) {
    UpdateAll();
  }
}

void CPhoneAppDlg::OnRowCheckBox(CControlUI* box) {
  if (!list_) return;
  // The list updates its kept tick count first, and the select-all box and uninstall button follow
  // it. For example, ticking the last of 4 rows gives 4 == 4.
  list_->OnCheckBoxClicked(box);
  const int checked = list_->CheckedCount();
  if (app_chk_) app_chk_->SetCheck(checked > 0 && checked == list_->TotalCount(), false);
  Enable(unistallapp_btn_, checked > 0);
}

void CPhoneAppDlg::UninstallChecked() {
  IPhonePagesSide* side = PhonePagesSide();
  if (!side->IsConnected() || !list_) return;
  // The ticked apps, those whose rows are still to come included: nothing
  // is built for the question.
  const std::vector<AppKey> ticked = list_->CheckedApps();
  std::vector<std::u16string> names;
  for (const AppKey& app : ticked) {
    // Records that cannot be found are skipped, so fewer names than ticked apps may be passed.
    if (names.size() >= kMaxNamesAsked) break;
    if (std::optional<AppRecord> record = side->FindApp(app)) names.push_back(record->app_name);
  }
  const std::u16string question = phone_pages::UninstallQuestion(names, static_cast<int>(ticked.size()));
  // An empty question also ends here, and nothing is asked.
  if (ticked.empty() || question.empty()) return;
  // Only an answer of 1 goes on; any other answer leaves the rows as they were.
  if (ShowMessageBox(pm_->GetPaintWindow(), question.c_str(), nullptr, kQuestionOkCancel, 0, 0) != 1) return;
  // The apps ticked once the question is answered (rows came and went
  // meanwhile): each shows "卸载中...", a row still to come once it is built.
  for (const AppKey& app : list_->MarkCheckedUninstalling()) side->UninstallApp(app);
  // MarkCheckedUninstalling unticks the boxes it marks, so the button reflects whatever ticks
  // remain.
  Enable(unistallapp_btn_, list_->CheckedCount() > 0);
}

void CPhoneAppDlg::UninstallOne(CControlUI* sender) {
  IPhonePagesSide* side = PhonePagesSide();
  std::optional<AppKey> app = AppOf(sender);
  if (!app || !side->IsConnected()) return;
  // The row shows the uninstalling status before the request goes out.
  list_->SetRowStatus(reinterpret_cast<CControlUI*>(sender->GetTag()), phone_pages::kRowUninstalling);
  side->UninstallApp(*app);
  Enable(unistallapp_btn_, list_->CheckedCount() > 0);
}

void CPhoneAppDlg::InstallApkFiles() {
  TFileChooser request;
  request.sTitle = u"选择apk文件";
  request.sFilterName = u"Android 安装包(*.apk)";
  request.sPattern = u"*.apk";
  request.bMultiSelect = true;
  request.sFolder = ChooserFolder(ChooserKind::kApps).c_str();
  std::vector<CDuiString> paths;
  // A cancelled chooser, or one that returns no paths, is logged and nothing is installed.
  if (!GetOpenFileNames(pm_->GetPaintWindow(), request, &paths) || paths.empty()) {
    PD_LOG_ERROR("GetOpenFileName Failed!");
    return;
  }
  // The first chosen path is stored under the same kind that sets the chooser's starting folder.
  RememberChosenFile(ChooserKind::kApps, paths.front().str());
  // The chooser answers full paths, one per chosen file.
  for (const CDuiString& path : paths)
    if (!path.IsEmpty()) PhonePagesSide()->InstallApkFile(path.str());
}

void CPhoneAppDlg::UpdateAll() {
  IPhonePagesSide* side = PhonePagesSide();
  if (!side->IsConnected() || !list_) return;
  // RowApps includes the rows still to come, and a key of 0 is skipped.
  for (const AppKey& app : list_->RowApps()) {
    if (app.key == 0) continue;
    std::optional<AppRecord> record = side->FindApp(app);
    // Only apps whose record reports an update are upgraded.
    if (record && record->has_update) side->UpgradeApp(app);
  }
}

void CPhoneAppDlg::ShowIgnoredUpdates() {
  // The dialog gets the phone side only while it is connected, and gets null otherwise, each time
  // it asks.
  auto dlg = std::make_unique<CIgnoreUpdateDlg>([]() -> IIgnoredAppsPhone* {
    IPhonePagesSide* side = PhonePagesSide();
    return side->IsConnected() ? side : nullptr;
  });
  // After an answer of 1, each unignored app's row is filled again.
  if (ShowIgnoreUpdateDlg(dlg.get(), pm_->GetPaintWindow()) == 1) {
    for (const AppKey& app : dlg->GetUnignoredApps()) {
      std::optional<AppRecord> record = PhonePagesSide()->FindApp(app);
      if (!record) break;
      if (list_) list_->UpdateApp(*record);
    }
    UpdateIgnoredCount();
  }
}

void CPhoneAppDlg::RetryInstall(CControlUI* sender) {
  // The app's download task is the one of its key; the row that asked
  // shows the update running.
  std::optional<uint32_t> key = KeyOf(sender);
  // Both the key in the sender's user data and the row's record must be present.
  if (!key || !AppOf(sender)) return;
  IPhonePagesSide* side = PhonePagesSide();
  // An id of 0 means no task was found: no retry is sent, yet the row still shows updating.
  if (uint32_t id = side->FindOnlineTaskByKey(*key)) side->RetryTask(id);
  list_->SetRowStatus(reinterpret_cast<CControlUI*>(sender->GetTag()), phone_pages::kRowUpdating);
}
