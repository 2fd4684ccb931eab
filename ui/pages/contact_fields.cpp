/*
 * Turns a contact's phones, emails, messenger accounts and postal addresses into rows of the
 * page's field lists, and those rows back into a ContactRecord. Each field group has a table of
 * type labels. An entry's kind (its type, or its protocol plus one for messengers) picks a label
 * from that table. An entry outside the table gets its own label, or 自定义, as an extra combo item.
 * For each row, a form list remembers the entry it showed and the combo index first selected, so
 * BuildContact keeps an entry's own type unless the user picked another. Fields that have not yet
 * been added as rows wait in to_come_ and still count when a contact is built.
 */
#include "ui/pages/contact_fields.h"
#include "ui/pages/page_phone.h"

#include <algorithm>

using namespace DuiLib;

namespace {

constexpr const char16_t* kEditRowLayout = u"wnd_xml\\constomedit_item.xml";
constexpr const char16_t* kInfoRowLayout = u"wnd_xml\\constominfo_item.xml";
// The combo's text for an entry whose own label is empty and whose type the
// table does not know.
constexpr const char16_t* kCustomLabel = u"自定义";

// One row of labels per group index, and type n sits at index n-1: for example, type 2 of the
// first row reads 移动电话.
const std::vector<std::u16string> kLabels[kFieldGroupCount] = {
    {u"家庭电话", u"移动电话", u"工作电话", u"工作传真", u"家庭传真", u"传呼机", u"其他电话", u"回拨电话", u"车载电话",
     u"工作总机", u"ISDN", u"总机", u"其他传真", u"无线装置", u"电报", u"TTY TDD", u"工作移动电话", u"工作传呼机",
     u"助理", u"彩信"},
    {u"家庭邮箱", u"工作邮箱", u"其他邮箱"},
    {u"AIM", u"MSN", u"Yahoo", u"Skype", u"QQ", u"Gtalk", u"ICQ", u"Jabber", u"NetMeeting"},
    {u"家庭地址", u"工作地址", u"其他地址"},
};

// Types count from 1, so type 0 or a type past the table's size falls outside; so does any type of
// an unknown group, whose table is empty.
bool InTable(int group, int type) { return type >= 1 && type <= static_cast<int>(FieldLabels(group).size()); }

CComboUI* RowCombo(CControlUI* row) {
  CControlUI* c = RowPart(row, u"constomcbx");
  return c ? static_cast<CComboUI*>(c->GetInterface(u"Combo")) : nullptr;
}

}  // namespace

// A group out of range gets an empty table, so callers need only check sizes.
const std::vector<std::u16string>& FieldLabels(int group) {
  static const std::vector<std::u16string> kNone;
  return group >= 0 && group < kFieldGroupCount ? kLabels[group] : kNone;
}

std::u16string FieldTableLabel(int group, int type) {
  return InTable(group, type) ? FieldLabels(group)[static_cast<size_t>(type - 1)] : std::u16string();
}

// Messenger protocols count from 0, so protocol 0 becomes kind 1 and lines up with the table's
// first label, AIM.
int FieldKind(int group, const ContactFieldEntry& entry) {
  return group == kFieldMessenger ? entry.protocol + 1 : entry.type;
}

const std::u16string& FieldOwnLabel(int group, const ContactFieldEntry& entry) {
  return group == kFieldMessenger ? entry.custom_protocol : entry.label;
}

// The table label is used first, then the entry's own label; the colon is added only to a
// non-empty name, e.g. phone type 2 gives "移动电话:".
std::u16string FieldInfoName(int group, const ContactFieldEntry& entry) {
  std::u16string name = FieldTableLabel(group, FieldKind(group, entry));
  if (name.empty()) name = FieldOwnLabel(group, entry);
  return name.empty() ? name : name + u":";
}

int FieldListHeight(int rows) { return std::max(rows * kFieldRowHeight, kFieldListMinHeight); }

// An entry outside the table gets one more item, selected last: for example, phone type 0 labelled
// "Mom" gives 21 items with 20 selected. A new row whose type is outside the table gets no extra
// item.
FieldChoice FieldChoiceOf(int group, const ContactFieldEntry* entry, int new_type) {
  FieldChoice choice;
  choice.items = FieldLabels(group);
  const int kind = entry ? FieldKind(group, *entry) : new_type;
  if (InTable(group, kind)) {
    choice.selected = kind - 1;
  } else if (entry) {
    const std::u16string& own = FieldOwnLabel(group, *entry);
    choice.items.push_back(own.empty() ? kCustomLabel : own);
    choice.selected = static_cast<int>(choice.items.size()) - 1;
  }
  return choice;
}

// Starting from a copy of the original keeps its row id, own label and other fields. The combo
// overrides the type only for a new row or when the selection moved from first_choice. Picking the
// appended custom item, whose index is past the table, leaves the type as it was.
ContactFieldEntry FieldEntryFromRow(int group, const ContactFieldEntry* original, int first_choice, int choice,
                                    const std::u16string& value, bool keep_id) {
  ContactFieldEntry entry;
  if (original) {
    entry = *original;
  } else if (group == kFieldMessenger) {
    entry.ClearMessenger();
  }
  const bool chosen = !original || choice != first_choice;
  if (chosen && choice >= 0 && choice < static_cast<int>(FieldLabels(group).size())) {
    if (group == kFieldMessenger) {
      entry.protocol = choice;
      entry.custom_protocol.clear();
    } else {
      entry.type = choice + 1;
      entry.label.clear();
    }
  }
  entry.value = value;
  entry.status = kEntryUnchanged;
  if (!keep_id) entry.row_id = 0;
  return entry;
}

// An entry of an unknown group is dropped.
void AddFieldToRecord(ContactRecord& record, int group, const ContactFieldEntry& entry) {
  switch (group) {
    case kFieldPhone: record.phones.push_back(entry); break;
    case kFieldEmail: record.emails.push_back(entry); break;
    case kFieldMessenger: record.ims.push_back(entry); break;
    case kFieldPostal: record.postals.push_back(entry); break;
    default: break;
  }
}

// Fields come out in this order, phones, emails, postals, then messengers, and the lists show them
// in the same order.
std::vector<ContactField> ContactFieldsOf(const ContactRecord& contact) {
  std::vector<ContactField> fields;
  fields.reserve(contact.phones.size() + contact.emails.size() + contact.postals.size() + contact.ims.size());
  const auto add = [&fields](const ContactFieldList& list, int group) {
    for (const ContactFieldEntry& entry : list) {
      ContactField field;
      field.entry = entry;
      field.group = group;
      fields.push_back(std::move(field));
    }
  };
  add(contact.phones, kFieldPhone);
  add(contact.emails, kFieldEmail);
  add(contact.postals, kFieldPostal);
  add(contact.ims, kFieldMessenger);
  return fields;
}

// A null row, or a row that is not a container, yields null.
CControlUI* RowPart(CControlUI* row, LPCTSTR name) {
  auto* c = row ? static_cast<CContainerUI*>(row->GetInterface(u"Container")) : nullptr;
  return c ? c->FindSubControl(name) : nullptr;
}

// ---------------- form lists ----------------

CConstomFormList::~CConstomFormList() = default;

// The row's user data is what the caller passes. The value part's user data holds the group, which
// BuildContact reads back. The delete button's tag holds the row pointer.
bool CConstomFormList::AddRow(const ContactFieldEntry* entry, int group, int new_type, const std::u16string& user_data) {
  CControlUI* row = AddRowFromLayout(builder_, parsed_, kEditRowLayout);
  if (!row) return false;
  row->SetUserData(user_data.c_str());
  RowOrigin origin;
  const FieldChoice choice = FieldChoiceOf(group, entry, new_type);
  if (CComboUI* combo = RowCombo(row)) {
    for (const std::u16string& text : choice.items) {
      auto* item = new CListLabelElementUI;
      item->SetText(text.c_str());
      combo->Add(item);
    }
    combo->SelectItem(choice.selected);
  }
  origin.first_choice = choice.selected;
  if (entry) {
    origin.has_entry = true;
    origin.entry = *entry;
  }
  // origins_ is keyed by the row pointer, so RemoveRow and RemoveAll must drop the entry along
  // with the row.
  origins_[row] = origin;
  if (CControlUI* value = RowPart(row, u"constom_value")) {
    value->SetText(entry ? entry->value.c_str() : u"");
    value->SetUserData(DecimalText(group).c_str());
  }
  if (CControlUI* del = RowPart(row, u"delconstom_btn")) del->SetTag(reinterpret_cast<UINT_PTR>(row));
  return true;
}

bool CConstomFormList::AddRow(const ContactField& field) {
  // A stored field's row carries its row id; an unstored one carries "0", so a save sends it as a
  // new number.
  if (field.stored) return AddRow(&field.entry, field.group, 0, DecimalText(field.entry.row_id));
  return AddRow(nullptr, field.group, field.new_type, u"0");
}

void CConstomFormList::UpdateHeight() { SetFixedHeight(FieldListHeight(TotalCount())); }

void CConstomFormList::FillFields(std::vector<ContactField> fields) {
  // While a fill is still running, new fields join the end of to_come_ instead of replacing it, so
  // fields already waiting keep their place and order.
  if (IsFilling() && to_come_) {  // after the rows still to come
    for (ContactField& field : fields) to_come_->push_back(std::move(field));
    AppendRowsToCome(static_cast<int>(fields.size()));
    UpdateHeight();
    return;
  }
  // The lambda holds the vector too, so it outlives a reset of to_come_ during the fill. The
  // height is set up front for the existing rows plus the ones to come.
  auto held = std::make_shared<std::vector<ContactField>>(std::move(fields));
  to_come_ = held;
  const int count = static_cast<int>(held->size());
  SetFixedHeight(FieldListHeight(GetCount() + count));
  FillInSlices(count, [this, held](int i) { AddRow((*held)[static_cast<size_t>(i)]); });
}

bool CConstomFormList::AppendField(const ContactField& field) {
  // During a fill the field is queued, so it lands after the rows still to come.
  if (IsFilling()) {
    FillFields({field});
    return true;
  }
  const bool added = AddRow(field);
  UpdateHeight();
  return added;
}

bool CConstomFormList::RemoveRow(int index) {
  CControlUI* row = GetItemAt(index);
  if (!row) return false;
  origins_.erase(row);
  const bool removed = RemoveAt(index);
  UpdateHeight();
  return removed;
}

void CConstomFormList::RemoveAll() {
  origins_.clear();
  to_come_.reset();
  CListUIEx::RemoveAll();
}

void CConstomFormList::BuildContact(ContactRecord& record, bool without_ids) {
  // The record's id comes from the list's own user data.
  record.id = static_cast<int32_t>(ParseInt(GetUserData()));
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* row = GetItemAt(i);
    CControlUI* value = RowPart(row, u"constom_value");
    // A row with an empty value is skipped, so a value the user cleared leaves the contact.
    if (!value || value->GetText().IsEmpty()) continue;
    const int group = static_cast<int>(ParseInt(value->GetUserData()));
    CComboUI* combo = RowCombo(row);
    const int choice = combo ? combo->GetCurSel() : -1;
    auto it = origins_.find(row);
    const RowOrigin* origin = it != origins_.end() ? &it->second : nullptr;
    const ContactFieldEntry* original = origin && origin->has_entry ? &origin->entry : nullptr;
    ContactFieldEntry entry =
        FieldEntryFromRow(group, original, origin ? origin->first_choice : -1, choice, value->GetText().str(), true);
    // A row's id is its user data (0 for a row added in the form).
    entry.row_id = without_ids ? 0 : static_cast<int32_t>(ParseInt(row->GetUserData()));
    AddFieldToRecord(record, group, entry);
  }
  // The rows still to come, as they are.
  const int pending = PendingRows();
  if (pending <= 0 || !to_come_ || static_cast<size_t>(pending) > to_come_->size()) return;
  for (size_t i = to_come_->size() - static_cast<size_t>(pending); i < to_come_->size(); ++i) {
    const ContactField& field = (*to_come_)[i];
    if (!field.stored || field.entry.value.empty()) continue;
    ContactFieldEntry entry = field.entry;
    entry.status = kEntryUnchanged;
    if (without_ids) entry.row_id = 0;
    AddFieldToRecord(record, field.group, entry);
  }
}

bool CConstomEditList::AddField(const ContactFieldEntry& entry, int group) {
  ContactField field;
  field.entry = entry;
  field.group = group;
  return AppendField(field);
}

bool CConstomEditList::AddEmptyField(int group, int type) {
  ContactField field;
  field.group = group;
  field.stored = false;
  field.new_type = type;
  return AppendField(field);
}

void CConstomEditList::ShowFields(std::vector<ContactField> fields) { FillFields(std::move(fields)); }

bool CConstomNewList::AddField(int group, int type) {
  // In the new-contact form a row's user data is its group, not a row id.
  const bool added = AddRow(nullptr, group, type, DecimalText(group));
  UpdateHeight();
  return added;
}

// ---------------- details list ----------------

bool CConstomInfoList::AddField(const ContactFieldEntry& entry, int group) {
  CControlUI* row = AddRowFromLayout(builder_, parsed_, kInfoRowLayout);
  if (!row) return false;
  row->SetUserData(DecimalText(entry.row_id).c_str());
  if (CControlUI* name = RowPart(row, u"constom_name")) name->SetText(FieldInfoName(group, entry).c_str());
  if (CControlUI* value = RowPart(row, u"constom_value")) value->SetText(entry.value.c_str());
  return true;
}

// The details list is emptied each time, and the shared vector keeps the fields alive while the
// slices run.
void CConstomInfoList::ShowFields(std::vector<ContactField> fields) {
  RemoveAll();
  auto held = std::make_shared<std::vector<ContactField>>(std::move(fields));
  FillInSlices(static_cast<int>(held->size()), [this, held](int i) {
    const ContactField& field = (*held)[static_cast<size_t>(i)];
    AddField(field.entry, field.group);
  });
}
