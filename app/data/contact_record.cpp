/*
 * Builds and compares contact records for the manager. It merges an edited record into copies of
 * the stored entry lists by marking each entry added, modified or deleted, and tells whether an
 * edit changes anything. It also derives the pinyin initials that the sort and the search use, and
 * writes a record as an add or edit request. MergedEdit and EditChangesNothing run ApplyEdit,
 * which runs MergeFieldList on each of the four lists; WriteContactXml in edit form then writes
 * only the marked entries.
 */
#include "app/data/contact_record.h"

#include "foundation/base/code_page.h"
#include "foundation/pinyin/pinyin.h"
#include "foundation/xml/xml_document.h"

namespace {

constexpr unsigned kGbkCodePage = 936;

// Type, label and value decide sameness; the protocol fields count only for messenger entries, so
// two phone entries differing only there are the same.
bool SameFields(const ContactFieldEntry& a, const ContactFieldEntry& b, bool messenger) {
  if (a.type != b.type || a.label != b.label || a.value != b.value) return false;
  return !messenger || (a.protocol == b.protocol && a.custom_protocol == b.custom_protocol);
}

bool AnyStatus(const ContactFieldList& list) {
  for (const ContactFieldEntry& entry : list)
    if (entry.status != kEntryUnchanged) return true;
  return false;
}

bool NothingToSave(const ContactFieldList& list) {
  for (const ContactFieldEntry& entry : list)
    if (!entry.value.empty() && entry.status != kEntryDeleted) return false;
  return true;
}

// The row id and status of an entry in edit form.
void WriteMark(CXmlDocument& document, int32_t status, int32_t row_id, bool edit) {
  // The add form writes no row ids or marks; an added entry gets its status but no row id, as the
  // phone has none for it yet.
  if (!edit) return;
  if (status != kEntryAdded) document.SetChildAttribute(u"_id", row_id);
  document.SetChildAttribute(u"status", status);
}

void WriteEntries(CXmlDocument& document, const ContactFieldList& list, const char16_t* element,
                  const char16_t* value_name, bool messenger, bool edit) {
  for (const ContactFieldEntry& entry : list) {
    // In edit form an unchanged entry is skipped even with a value, and a deleted entry is written
    // even when empty; in add form only empty entries are skipped.
    if (edit ? entry.status == kEntryUnchanged : entry.value.empty()) continue;
    document.AddChildElement(element);
    document.SetChildAttribute(value_name, entry.value);
    document.SetChildAttribute(u"type", entry.type);
    document.SetChildAttribute(u"label", entry.label);
    if (messenger) {
      document.SetChildAttribute(u"protocol", entry.protocol);
      document.SetChildAttribute(u"custom_protocol", entry.custom_protocol);
    }
    WriteMark(document, entry.status, entry.row_id, edit);
  }
}

}  // namespace

ContactRecord ContactRecord::EditCopy() const {
  ContactRecord copy = *this;
  // The copy has no initials, so whoever stores it must derive them again from its possibly edited
  // name.
  copy.stale = 1;
  copy.initial.clear();
  copy.initials.clear();
  return copy;
}

void ContactRecord::ApplyEdit(const ContactRecord& edited) {
  name = edited.name;
  MergeFieldList(phones, edited.phones, false);
  MergeFieldList(emails, edited.emails, false);
  MergeFieldList(postals, edited.postals, false);
  MergeFieldList(ims, edited.ims, true);
}

bool ContactRecord::HasChanges() const {
  return AnyStatus(phones) || AnyStatus(postals) || AnyStatus(emails) || AnyStatus(ims);
}

bool ContactRecord::FixName() {
  if (!name.empty()) return true;
  // False only when the name is empty and no list holds a non-empty entry that is not deleted: one
  // empty phone entry gives false, one phone "123" gives the placeholder name and true.
  if (NothingToSave(phones) && NothingToSave(postals) && NothingToSave(emails) && NothingToSave(ims)) return false;
  name = u"未知联系人";
  return true;
}

void MergeFieldList(ContactFieldList& stored, const ContactFieldList& edited, bool messenger) {
  const size_t stored_before = stored.size();
  // The stored numbers without a row id an edited entry was matched to.
  std::vector<bool> matched(stored_before, false);
  for (const ContactFieldEntry& entry : edited) {
    if (entry.row_id == 0) {
      size_t same = 0;
      // Only unchanged stored entries without a row id can be claimed this way; an entry with a
      // row id is found by that id in the loop below.
      while (same < stored_before && (matched[same] || stored[same].row_id != 0 ||
                                      stored[same].status != kEntryUnchanged ||
                                      !SameFields(stored[same], entry, messenger)))
        ++same;
      if (same < stored_before) {  // the phone's own number, unchanged
        matched[same] = true;
        continue;
      }
      ContactFieldEntry added = entry;
      added.status = kEntryAdded;
      stored.push_back(added);
      continue;
    }
    for (size_t i = 0; i < stored_before; ++i) {
      ContactFieldEntry& old = stored[i];
      if (old.row_id != entry.row_id) continue;
      if (!SameFields(old, entry, messenger)) {
        const int32_t status = old.status;
        old = entry;
        old.status = status;
        old.SetStatus(kEntryModified);
      }
      break;
    }
  }
  // This loop also visits the entries just appended, which are passed over by their added status.
  // SetStatus turns deleting a previously added entry into unchanged, so it is never sent.
  for (ContactFieldEntry& old : stored) {
    if (old.status == kEntryAdded) continue;  // added just now
    bool kept = false;
    for (const ContactFieldEntry& entry : edited) kept = kept || entry.row_id == old.row_id;
    if (!kept) old.SetStatus(kEntryDeleted);
  }
}

ContactRecord MergedEdit(ContactRecord shown, const ContactRecord& edited, bool* renamed) {
  *renamed = shown.name != edited.name;
  shown.ApplyEdit(edited);
  return shown;
}

bool EditChangesNothing(const ContactRecord& shown, const ContactRecord& edited) {
  bool renamed = false;
  const ContactRecord copy = MergedEdit(shown, edited, &renamed);
  return !renamed && !copy.HasChanges();
}

std::u16string ContactInitial(const std::u16string& name) {
  std::string gbk;
  bool lost = false;
  if (!Utf16ToCodePage(name.data(), name.size(), kGbkCodePage, &gbk, &lost)) return std::u16string();
  const std::string initial = GetPinyinInitial(gbk);
  return std::u16string(initial.begin(), initial.end());
}

std::u16string NameInitials(const std::u16string& name) {
  std::u16string initials;
  for (char16_t c : name) initials += ContactInitial(std::u16string(1, c));
  for (char16_t& c : initials)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return initials;
}

bool CompareContacts(const ContactRecord* a, const ContactRecord* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a->initial == b->initial) return a->name < b->name;
  return a->initial < b->initial;
}

void WriteContactXml(CXmlDocument& document, const ContactRecord& record, bool edit) {
  document.AddChildElement(u"contact");
  if (edit) document.SetChildAttribute(u"id", record.id);
  document.SetChildAttribute(u"name", record.name);
  document.IntoElement();
  // Groups are written before the entry lists.
  for (const ContactGroupRef& group : record.groups) {
    if (edit && group.status == kEntryUnchanged) continue;  // edit form: changes only
    document.AddChildElement(u"group");
    document.SetChildAttribute(u"rawid", group.group_id);
    WriteMark(document, group.status, group.row_id, edit);
  }
  WriteEntries(document, record.phones, u"phone", u"number", false, edit);
  WriteEntries(document, record.emails, u"email", u"address", false, edit);
  WriteEntries(document, record.postals, u"postal", u"address", false, edit);
  WriteEntries(document, record.ims, u"im", u"data", true, edit);
  document.OutOfElement();
}
