/*
 * Drives the SMS page. Init finds its controls, HandleMessage turns the phone's messages into
 * fills, row updates and removals, and OnClick turns clicks into requests to the phone. The
 * conversation list (list_) and the details view (details_) are filled through callbacks that call
 * PagePhone() again each time, so each read uses the phone present at that moment and yields
 * nothing when there is none. Deletions are only requested here; rows go when the phone's removal
 * messages arrive, and the list batches thread removals into one OnThreadsRemoved call. After each
 * change, the select-all box and the delete button are brought back in line with the list's tick
 * count.
 */
#include "ui/pages/sms_dlg.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/data/phone.h"
#include "ui/frame/frame_backend.h"
#include "ui/message_box/message_wnd.h"
#include "ui/pages/page_phone.h"
#include "ui/pages/sms_details.h"
#include "ui/pages/sms_lists.h"

using namespace DuiLib;

namespace {

// Pages of "tab_sms_page": the empty-state page and the lists page that ShowListPage chooses
// between.
constexpr int kPageEmpty = 0;
constexpr int kPageLists = 1;
constexpr int kAskOkCancel = 0x21;  // OK and cancel, question icon
constexpr int kSmsReminder = 1;

}  // namespace

// Empty for a count of zero or less, and a fixed sentence for one. Any larger count is formatted
// into the question, so 3 asks about 3 conversations.
std::u16string SmsDeleteQuestion(int count) {
  if (count <= 0) return std::u16string();
  if (count == 1) return u"您确定删除该短信会话吗？";
  CDuiString text;
  text.Format(u"您确定删除这%d条短信会话吗？", count);
  return text.str();
}

// Any control may be missing or of another type, which leaves its pointer null; every method
// checks before using it.
void CSmsDlg::Init() {
  list_ = dynamic_cast<CSmsList*>(pm_->FindControl(u"smslist"));
  details_ = dynamic_cast<CSmsDetaiList*>(pm_->FindControl(u"smsdetailist"));
  page_tab_ = FindAs<CTabLayoutUI>(pm_, u"tab_sms_page", u"TabLayout");
  select_all_ = FindAs<CCheckBoxUI>(pm_, u"selallsms_chk", u"CheckBox");
  delete_btn_ = pm_->FindControl(u"delsms_btn");
  load_tab_ = FindAs<CTabLayoutUI>(pm_, u"tab_sms_load", u"TabLayout");
  refresh_btn_ = pm_->FindControl(u"refreshsms_btn");
  loading_ = FindAs<CAnimationUI>(pm_, u"sms_loading", u"Animation");
  if (list_) {
    list_->SetCheckBoxName(u"sms_checkbox");
    // A batch of removals from the list ends in a single OnThreadsRemoved call.
    list_->SetRemovedHandler([this](const std::vector<int32_t>& ids) { OnThreadsRemoved(ids); });
  }
  if (delete_btn_) delete_btn_->SetEnabled(false);
}

void CSmsDlg::CountAction(int id) { FrameBackend()->ReportUserAction(id); }

// Only asks the phone to load; the page is filled by Fill when kSmsListLoaded arrives.
void CSmsDlg::Load() {
  if (std::shared_ptr<CPhone> phone = PagePhone()) phone->LoadSmsList();
}

void CSmsDlg::OnClick(TNotifyUI& msg) {
  // Every click is ignored while there is no phone.
  if (!msg.pSender || !PagePhone()) return;
  const CDuiString name = msg.pSender->GetName();
  if (SameName(name, u"sms_del_msg")) {
    DeleteMessage(msg.pSender);
  } else if (SameName(name, u"delsms_btn")) {
    DeleteThreads();
  } else if (SameName(name, u"refreshsms_btn")) {
    CountAction(223);
    if (std::shared_ptr<CPhone> phone = PagePhone()) phone->RefreshSmsList();
  } else if (SameName(name, u"selallsms_chk")) {
    OnSelectAll();
  } else if (SameName(name, u"sms_checkbox")) {
    OnRowCheckBox(msg.pSender);
  }
}

LRESULT CSmsDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  // bHandled follows Owns for every message, whether or not a case below handles it, and the
  // result is always 0.
  bHandled = Owns(uMsg);
  switch (uMsg) {
    case msg::kSmsListLoaded: Fill(); break;
    case msg::kSmsThreadRemoved: OnThreadRemoved(static_cast<int32_t>(wParam)); break;
    case msg::kSmsMessageRemoved: OnMessageRemoved(static_cast<int32_t>(wParam)); break;
    case msg::kSmsContactListsLoaded:
      // The renamed conversations are applied by OnNamesJoined when kSmsContactsJoined arrives.
      if (std::shared_ptr<CPhone> phone = PagePhone()) phone->SyncSmsContact();
      break;
    case msg::kSmsContactsJoined: OnNamesJoined(); break;
    case msg::kSmsBusy: OnBusy(wParam != 0); break;
    default: break;
  }
  return 0;
}

void CSmsDlg::ShowListPage() {
  if (page_tab_ && list_) page_tab_->SelectItem(list_->TotalCount() > 0 ? kPageLists : kPageEmpty);
}

void CSmsDlg::Fill() {
  std::shared_ptr<CPhone> phone = PagePhone();
  // If any of these is missing, the page is left as it was.
  if (!phone || !list_ || !details_ || !page_tab_ || !select_all_) return;
  EmptyLists();
  // A slice of rows at a time; each row takes its conversation as the
  // manager has it when the row is added (names joined meanwhile included).
  list_->FillWithThreads(phone->GetSmsThreadIds(), [](int32_t id) -> std::optional<SmsThreadRecord> {
    std::shared_ptr<CPhone> phone = PagePhone();
    return phone ? phone->FindSmsThreadSummary(id) : std::nullopt;
  });
  // A fresh fill has nothing ticked, so deleting starts disabled.
  if (delete_btn_) delete_btn_->SetEnabled(false);
  select_all_->SetEnabled(list_->TotalCount() > 0);
  ShowListPage();
}

void CSmsDlg::ShowThread(int32_t thread_id) {
  std::shared_ptr<CPhone> phone = PagePhone();
  if (!phone || !details_) return;
  std::optional<SmsThreadRecord> thread = phone->FindSmsThreadSummary(thread_id);
  if (!thread) return;
  // Any last_read other than 1 counts as unread. The summary is read again after marking so the
  // list row shows the new state; if it is gone, the old summary is used.
  if (thread->last_read != 1) {
    phone->MarkSmsRead(thread->thread_id, thread->last_message_id);
    if (std::optional<SmsThreadRecord> marked = phone->FindSmsThreadSummary(thread_id)) thread = marked;
    if (list_) list_->UpdateThread(*thread);
  }
  // The newest bubbles now, the older ones a slice per turn, each read from
  // the phone's records when its turn comes.
  details_->ShowConversation(*thread, [](int32_t id, int32_t before, size_t count, size_t hint) {
    std::shared_ptr<CPhone> phone = PagePhone();
    return phone ? phone->GetSmsMessagesBefore(id, before, count, hint) : std::nullopt;
  });
}

void CSmsDlg::RefillThreadRow(int32_t thread_id) {
  std::shared_ptr<CPhone> phone = PagePhone();
  if (!phone || !list_) return;
  if (std::optional<SmsThreadRecord> thread = phone->FindSmsThreadSummary(thread_id)) list_->UpdateThread(*thread);
}

void CSmsDlg::OnRowCheckBox(CControlUI* sender) {
  if (!list_ || !details_) return;
  auto* box = static_cast<CCheckBoxUI*>(sender->GetInterface(u"CheckBox"));
  if (!box) return;
  // The list updates its ticks first, so the counts below already include this click.
  list_->OnCheckBoxClicked(box);
  // Ticking a row shows its conversation; unticking one shows the first selected row, if there is
  // any.
  if (box->GetCheck()) {
    ShowThread(IdOf(box));
  } else if (CControlUI* row = list_->FirstSelectedRow()) {
    ShowThread(IdOf(row));
  }
  const int checked = list_->TickedCount();
  // With 3 conversations, 3 ticks check select-all and 2 uncheck it; 0 of 0 never checks it.
  if (select_all_) select_all_->SetCheck(checked == list_->TotalCount() && checked > 0, false);
  if (delete_btn_) delete_btn_->SetEnabled(checked > 0);
  // With nothing ticked, no conversation stays shown.
  if (checked == 0) EmptyDetails();
}

void CSmsDlg::OnSelectAll() {
  CountAction(221);
  if (!list_ || !select_all_) return;
  const bool checked = select_all_->GetCheck();
  list_->CheckAll(checked);  // the rows still to come too, as records
  // Delete stays disabled when select-all is checked on an empty list.
  if (delete_btn_) delete_btn_->SetEnabled(checked && list_->TotalCount() > 0);
}

void CSmsDlg::DeleteThreads() {
  CountAction(222);
  if (!list_) return;
  std::vector<long long> ids;
  list_->GetCheckedIds(ids);
  // Nothing ticked means no prompt and no request.
  if (ids.empty()) return;
  const std::u16string question = SmsDeleteQuestion(static_cast<int>(ids.size()));
  // The question is asked only when SMS tips are on in the config; any answer but 1 cancels the
  // whole batch.
  if (CConfigMgr::Instance()->GetSmsTips() &&
      ShowMessageBox(pm_->GetPaintWindow(), question.c_str(), nullptr, kAskOkCancel, 0, kSmsReminder) != 1)
    return;
  // The phone is fetched again for each id; if it goes mid-loop, the remaining ids are not
  // requested.
  for (long long id : ids) {
    std::shared_ptr<CPhone> phone = PagePhone();
    if (!phone) return;
    phone->DeleteSmsThread(static_cast<int32_t>(id));
  }
}

void CSmsDlg::DeleteMessage(CControlUI* button) {
  CountAction(224);
  std::shared_ptr<CPhone> phone = PagePhone();
  if (!phone || !details_) return;
  // The button's user data holds the message id. The bubble is removed later, on
  // kSmsMessageRemoved.
  phone->DeleteSms(details_->ShownThread(), IdOf(button));
}

// A burst of removals (the phone answers each deletion of a batch) is taken
// in one pass, in a call the list posts behind them (OnThreadsRemoved).
void CSmsDlg::OnThreadRemoved(int32_t thread_id) {
  if (list_) list_->QueueRemoval(thread_id);
}

void CSmsDlg::OnThreadsRemoved(const std::vector<int32_t>& thread_ids) {
  if (!list_ || !details_) return;
  // Ticks are counted after the removed rows took theirs with them.
  const int checked = list_->TickedCount();
  if (select_all_) {
    // 全选 follows the ticks left: the removed conversations took theirs.
    select_all_->SetCheck(checked > 0 && checked == list_->TotalCount(), false);
    if (list_->TotalCount() == 0) select_all_->SetEnabled(false);
  }
  if (delete_btn_) delete_btn_->SetEnabled(checked > 0);
  const int32_t shown = details_->ShownThread();
  // Details are emptied when no ticks remain or the shown conversation is among those removed.
  if (checked == 0 || std::find(thread_ids.begin(), thread_ids.end(), shown) != thread_ids.end()) EmptyDetails();
  ShowListPage();
}

void CSmsDlg::OnMessageRemoved(int32_t message_id) {
  if (!details_) return;
  details_->RemoveMessage(message_id);
  // The conversation's list row is refilled from the phone's summary after the removal.
  RefillThreadRow(details_->ShownThread());
}

void CSmsDlg::OnNamesJoined() {
  std::shared_ptr<CPhone> phone = PagePhone();
  if (!phone || !list_ || !details_) return;
  // The rows whose names changed; those still to come take their
  // conversations as renamed. The bubbles keep their sizes: only the
  // senders' names change.
  list_->UpdateNames(phone->GetRenamedSmsThreads(), [](int32_t id) -> std::optional<SmsThreadRecord> {
    std::shared_ptr<CPhone> phone = PagePhone();
    return phone ? phone->FindSmsThreadSummary(id) : std::nullopt;
  });
  // A ShownThread of 0 means no conversation is shown, so there are no senders to rename.
  if (const int32_t shown = details_->ShownThread())
    if (std::optional<SmsThreadRecord> thread = phone->FindSmsThreadSummary(shown)) details_->RenameSenders(*thread);
}

void CSmsDlg::OnBusy(bool busy) {
  // While busy, the lists are emptied and the loading animation plays on the lists page; when busy
  // ends, the load tab returns to its first page and the page is chosen from the count.
  if (busy) {
    EmptyLists();
    if (refresh_btn_) refresh_btn_->SetEnabled(false);
    // The loading look lives on the lists' page.
    if (page_tab_) page_tab_->SelectItem(kPageLists);
    if (load_tab_) load_tab_->SelectItem(1);
    if (loading_) loading_->StartAnimation(100);
  } else {
    if (select_all_) select_all_->SetEnabled(true);
    if (refresh_btn_) refresh_btn_->SetEnabled(true);
    if (load_tab_) load_tab_->SelectItem(0);
    if (loading_) loading_->StopAnimation();
    ShowListPage();
  }
}

void CSmsDlg::EmptyLists() {
  if (list_) list_->RemoveAll();
  EmptyDetails();
  if (select_all_) {
    select_all_->SetCheck(false, false);
    select_all_->SetEnabled(false);
  }
}

void CSmsDlg::EmptyDetails() {
  if (details_) details_->Clear();
}

// Unlike EmptyLists, this also disables delete and switches to the empty-state page.
void CSmsDlg::Clear() {
  EmptyLists();
  if (delete_btn_) delete_btn_->SetEnabled(false);
  if (page_tab_) page_tab_->SelectItem(kPageEmpty);
}
