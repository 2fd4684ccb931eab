/*
 * Builds and refreshes the rows of the contacts list and drives its floating index letter.
 * FillContacts hands the keys and the source to FillFromSource and keeps only a weak handle on the
 * records still to come. Through that handle, AddContact and UpdateContact can put a record into a
 * pending row instead of building the row early. Fill writes a contact's id, letter, name and
 * joined numbers into a row. DoScroll shows the top row's letter, and DoEvent hides it when the
 * timer fires.
 */
#include "ui/pages/contact_list.h"

#include "foundation/base/log.h"
#include "ui/pages/contact_fields.h"
#include "ui/pages/page_phone.h"

using namespace DuiLib;

namespace {

constexpr const char16_t* kRowLayout = u"wnd_xml\\contactlist_item.xml";

}  // namespace

// Two phones "123" and "456" give "123, 456"; a contact with no phones gives an empty text.
std::u16string JoinPhoneNumbers(const ContactRecord& contact) {
  std::u16string joined;
  for (const ContactFieldEntry& phone : contact.phones) {
    if (!joined.empty()) joined += u", ";
    joined += phone.value;
  }
  return joined;
}

int FirstRowAtTop(const std::vector<RECT>& rows, long top) {
  // With top 100, a row from 80 to 130 passes (80 < 101 and 129 > 100); a row whose bottom is 101
  // does not, since 100 is not above 100.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].top < top + 1 && rows[i].bottom - 1 > top) return static_cast<int>(i);
  return -1;
}

void CContactList::FillContacts(std::vector<ContactKey> keys, ContactSource source) {
  to_come_ = FillFromSource<ContactRecord>(*this, std::move(keys), std::move(source),
                                           [this](const ContactRecord& contact) { AddContact(contact, -1); });
}

bool CContactList::AddContact(const ContactRecord& contact, int position) {
  // Only a position past the built rows can fall among the rows to come; a negative position never
  // does and is appended at once.
  if (position > GetCount()) {
    if (std::shared_ptr<RecordsToCome<ContactRecord>> to_come = to_come_.lock(); to_come && IsFilling()) {
      const int item = to_come->Place(contact);
      if (InsertRowToCome(position, DecimalText(contact.id), item)) return true;
      // When no pending row took the record, it is taken back out and the row is built now
      // instead.
      to_come->Unplace();
    }
  }
  CControlUI* row = AddRowFromLayout(builder_, parsed_, kRowLayout, position);
  if (!row) return false;
  Fill(row, contact);
  return true;
}

bool CContactList::UpdateContact(const ContactRecord& contact) {
  const std::u16string id = DecimalText(contact.id);
  if (CControlUI* row = FindRowByUserData(id.c_str())) {
    Fill(row, contact);
    return true;
  }
  const int item = ItemToCome(id.c_str());
  std::shared_ptr<RecordsToCome<ContactRecord>> to_come = to_come_.lock();
  return item >= 0 && to_come && to_come->Update(item, contact);
}

void CContactList::Fill(CControlUI* row, const ContactRecord& contact) {
  const std::u16string id = DecimalText(contact.id);
  row->SetUserData(id.c_str());
  row->SetText(contact.initial.c_str());
  if (CControlUI* box = RowPart(row, u"contact_checkbox")) {
    box->SetUserData(id.c_str());
    box->SetTag(reinterpret_cast<UINT_PTR>(row));
  }
  if (CControlUI* logo = RowPart(row, u"contact_logo")) logo->SetTag(reinterpret_cast<UINT_PTR>(row));
  if (CControlUI* name = RowPart(row, u"contact_name")) name->SetText(contact.name.c_str());
  if (CControlUI* phones = RowPart(row, u"phone_number")) phones->SetText(JoinPhoneNumbers(contact).c_str());
}

void CContactList::DoScroll() {
  // Killing the timer and setting it again on every scroll makes the label hide one elapse after
  // the last scroll, not after the first.
  if (m_pManager) m_pManager->KillTimer(this, kLetterTimer);
  if (!letter_) return;
  letter_->SetVisible(true);
  const long top = GetPos().top;
  std::vector<RECT> rows;
  for (int i = 0; i < GetCount(); ++i) rows.push_back(GetItemAt(i)->GetPos());
  const int index = FirstRowAtTop(rows, top);
  if (index >= 0) {
    PD_LOG_TRACE("%d", index);
    const CDuiString letter = GetItemAt(index)->GetText();
    if (!letter.IsEmpty()) letter_->SetText(letter);
  }
  PD_LOG_TRACE("ContactList DoScroll");
  if (m_pManager) m_pManager->SetTimer(this, kLetterTimer, kLetterElapse);
}

void CContactList::DoEvent(TEventUI& event) {
  CListUIEx::DoEvent(event);
  if (event.Type == UIEVENT_TIMER && event.wParam == kLetterTimer) {
    if (m_pManager) m_pManager->KillTimer(this, kLetterTimer);
    if (letter_) letter_->SetVisible(false);
  }
}
