// CContactDlg: the contacts page. The phone's contacts in CContactList on
// the left; on the right one contact at a time in one of three views of
// "contact_tab": 0 the new-contact form, 1 the details, 2 the edit form.
// It adds, edits and deletes contacts through the phone facade; the
// contact manager answers with messages 1262-1266.
//
// The contact search ("contact_search_edit") fills the contact search popup
// from the contact list as the user types: contacts whose name holds the
// text, whose pinyin initials start with it, or one of whose numbers holds
// it. Choosing one switches to editing it, carrying over what was typed
// into the new-contact form.
//
// Deleting runs in the batch box: its worker deletes one id after another,
// taking the phone afresh for each, and stops when the box goes or the
// phone is gone. The rows of a burst of deleted contacts leave the list in
// one pass once the queued messages are taken; the list keeps the ticked
// count, so a removal never walks every row.
//
// What reaches a contact whose row is still to come while the list fills
// (tick all, delete, a search pick, a contact added among them) acts on its
// record in the list; nothing builds the rest of the list at once.
//
// The edit form is filled only from a contact's details ("contact_info"):
// the list's record has its numbers without their row ids and types, and a
// save of those would send every number as a new one. The details view of a
// contact whose details are still to come shows its name and that they are
// on their way; 编辑 (and a search pick) then opens the form when they come.
// A save sends what the user changed from what the form showed. Details
// that come later refill the form only for its own contact and only while
// it holds no change of the user's. Details that do not come (1263 marked
// failed: an error, no answer) end the wait: the details view says so in
// place of its loading line, and 编辑, or showing the contact again, asks
// the phone again.
//
// Threading: UI thread only, except the delete worker (the phone facade
// and posts to the box).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/contact_record.h"
#include "qenui/UIlib.h"

class CContactList;
class CConstomEditList;
class CConstomFormList;
class CConstomInfoList;
class CConstomNewList;
class CContactSearchMenu;

// The delete question for the names of the first ticked contacts (at most
// three) and the ticked count; empty when there is nothing to ask about.
std::u16string ContactDeleteQuestion(const std::vector<std::u16string>& names, int ticked);
// The contact search of one text (see above): the name holds the text
// (ASCII case ignored), the contact's initials (ContactRecord::initials,
// computed when the contact was loaded) start with it, or a number holds
// it, spaces and "-" left out of both; an empty text matches nothing. A
// keystroke only compares: nothing is converted or copied per contact.
class ContactSearch {
 public:
  explicit ContactSearch(const std::u16string& text);
  bool Matches(const ContactRecord& contact) const;

 private:
  std::u16string upper_;   // the text, ASCII letters upper case
  std::u16string digits_;  // the text without spaces and "-"
};
bool ContactMatchesSearch(const ContactRecord& contact, const std::u16string& text);

class CContactDlg {
 public:
  enum View { kViewNew = 0, kViewInfo = 1, kViewEdit = 2 };

  explicit CContactDlg(DuiLib::CPaintManagerUI* pm);
  ~CContactDlg();
  CContactDlg(const CContactDlg&) = delete;
  CContactDlg& operator=(const CContactDlg&) = delete;

  void Init();
  void Show();
  void OnClick(DuiLib::TNotifyUI& msg);
  void OnItemClick(DuiLib::TNotifyUI&) {}
  void OnItemSelect(DuiLib::TNotifyUI& msg);
  void OnScroll(DuiLib::TNotifyUI& msg);
  void OnTextChanged(DuiLib::TNotifyUI& msg);
  void OnReturn(DuiLib::TNotifyUI& msg);
  // A button went down at the screen point: the search popup hides unless it is there.
  void OnMouseDown(long x, long y);
  // A contact chosen in the contact search popup.
  void OnSearchItem(unsigned long contact_id);
  // The contact menu chose a field group.
  void AddFieldGroup(int group);
  void Clear();
  DuiLib::LRESULT HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam, bool& bHandled);
  static bool Owns(DuiLib::UINT message) { return message >= 1262 && message <= 1266; }

  int CurrentView() const;
  CContactSearchMenu& SearchMenu() { return *search_menu_; }

 private:
  void ResetNewForm();
  void ShowContact(int32_t id);
  void FillDetails(const ContactRecord& contact);
  // The details view waits for the contact's details: its name, no fields,
  // the loading line.
  void ShowDetailsToCome(const std::u16string& name);
  // The line under the details view's name: none, the details on their
  // way ("contact_info_loading"), or their failure ("contact_info_failed").
  enum class InfoLine { kNone, kLoading, kFailed };
  void ShowInfoLine(InfoLine line);
  // Opens the edit form of the contact the details view shows, with its
  // details: at once when they are here, else when they come.
  void EditShownContact();
  // Selects the edit form and fills it with the contact's details (and the
  // fields a search pick carried over).
  void OpenEditForm(const ContactRecord& contact);
  void FillEditForm(const ContactRecord& contact, const ContactRecord* carried);
  // What the edit form holds now: its fields and name.
  ContactRecord EditedContact();
  // Whether the edit form holds a change of the user's to the contact it showed.
  bool EditFormChanged();
  void SelectView(int view);
  void Save();
  void Cancel();
  void SaveEditCheck();
  void Delete();
  void OnRowCheckBox(DuiLib::CControlUI* box);
  void OnCheckAll();
  void UpdateTickState();
  void OnListLoaded();
  void OnDetailsReady(int32_t id);
  // The details of the contact did not come: the details view of it says
  // so, and 编辑 no longer waits for them.
  void OnDetailsFailed(int32_t id);
  void OnDeleted(int32_t id);
  // The rows of the contacts deleted since the last call leave the list.
  void RemoveDeletedRows();
  // Ticks the row of the contact and shows it, as a click on its box does.
  void TickAndShow(int32_t id);
  void OnAdded(int32_t id, int position);
  void OnBusy(bool busy);
  void Search(const std::u16string& text);
  void CountAction(int id);
  DuiLib::HWND MainWindow() const;

  DuiLib::CPaintManagerUI* pm_;
  CContactList* list_ = nullptr;
  DuiLib::CTabLayoutUI* tab_ = nullptr;
  DuiLib::CControlUI* new_name_ = nullptr;
  DuiLib::CControlUI* edit_name_ = nullptr;
  DuiLib::CControlUI* name_label_ = nullptr;
  CConstomNewList* new_list_ = nullptr;
  CConstomEditList* edit_list_ = nullptr;
  CConstomInfoList* info_list_ = nullptr;
  DuiLib::CComboUI* new_cbx_ = nullptr;
  DuiLib::CComboUI* edit_cbx_ = nullptr;
  DuiLib::CControlUI* del_btn_ = nullptr;
  DuiLib::CControlUI* ok_btn_ = nullptr;
  DuiLib::CControlUI* refresh_btn_ = nullptr;
  DuiLib::CCheckBoxUI* chk_ = nullptr;
  DuiLib::CTabLayoutUI* load_tab_ = nullptr;
  DuiLib::CAnimationUI* loading_ = nullptr;
  DuiLib::CControlUI* search_edit_ = nullptr;
  DuiLib::CControlUI* info_loading_ = nullptr;
  DuiLib::CControlUI* info_failed_ = nullptr;
  // What the details view's line says now: after kFailed, 编辑 asks again.
  InfoLine info_line_ = InfoLine::kNone;
  // The fields a search pick carried over from the new-contact form, for
  // the edit form of the contact picked (dropped with edit_awaited_).
  std::unique_ptr<ContactRecord> pending_;
  // The record the edit form was filled from: a save and the save-edit
  // check take the user's changes against it. Shared, so a question box
  // that lets a refill run keeps the one it asked about.
  std::shared_ptr<const ContactRecord> edit_shown_;
  // The contact whose edit form opens when its details come (编辑 or a
  // search pick while the details view awaited them); none once it opened
  // or the user showed something else.
  std::optional<int32_t> edit_awaited_;
  std::unique_ptr<CContactSearchMenu> search_menu_;
  std::vector<std::u16string> deleted_;  // ids whose rows go at the next RemoveDeletedRows
  // The id of the row the page selects itself once the save-edit check has
  // run (an added contact, a search pick): its "itemselect" (at once for a
  // row there, when the row comes for one still to come) asks nothing again.
  std::u16string awaited_row_;
  // The save-edit check has run for what the page does now, or its
  // question is up: it asks nothing again meanwhile.
  bool edit_checked_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // a posted call runs only while the page is
};
