#include "app/data/contact_mgr.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "app/agent/cmd_package.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "foundation/xml/xml_document.h"

namespace {

// The initial and the initials of the record's name, computed once when
// the name arrives (the list's order and the contact search use them).
void SetInitials(ContactRecord& record) {
  record.initial = ContactInitial(record.name);
  record.initials = NameInitials(record.name);
}

ContactFieldEntry ReadEntry(const CXmlDocument& document, const char16_t* value_name, bool messenger) {
  ContactFieldEntry entry;
  entry.row_id = ReadDecimal(document.GetAttribute(u"_id"));
  entry.value = document.GetAttribute(value_name);
  entry.type = ReadDecimal(document.GetAttribute(u"type"));
  entry.label = document.GetAttribute(u"label");
  if (messenger) {
    entry.protocol = ReadDecimal(document.GetAttribute(u"protocol"));
    entry.custom_protocol = document.GetAttribute(u"custom_protocol");
  }
  return entry;
}

size_t FieldEntries(const ContactRecord& record) {
  return record.phones.size() + record.emails.size() + record.ims.size() + record.postals.size();
}

// Reads the details of the current `contact` element into the record, one
// pass over its children (the lists are emptied first; entries unchanged).
// The first CContactMgr::kMaxEntries field entries and as many groups are
// kept, in the reply's order; the number left out is returned.
size_t ReadDetails(CXmlDocument& document, ContactRecord& record) {
  record.groups.clear();
  record.phones.clear();
  record.emails.clear();
  record.ims.clear();
  record.postals.clear();
  size_t left_out = 0;
  document.IntoElement();
  while (document.FindElement()) {
    const std::u16string tag = document.GetTagName();
    const bool group = tag == u"group";
    if (!group && tag != u"phone" && tag != u"email" && tag != u"im" && tag != u"postal") continue;
    if ((group ? record.groups.size() : FieldEntries(record)) >= CContactMgr::kMaxEntries) {
      ++left_out;
    } else if (group) {
      ContactGroupRef ref;
      ref.row_id = ReadDecimal(document.GetAttribute(u"_id"));
      ref.group_id = ReadDecimal(document.GetAttribute(u"id"));
      record.groups.push_back(ref);
    } else if (tag == u"phone") {
      record.phones.push_back(ReadEntry(document, u"number", false));
    } else if (tag == u"email") {
      record.emails.push_back(ReadEntry(document, u"address", false));
    } else if (tag == u"im") {
      record.ims.push_back(ReadEntry(document, u"data", true));
    } else {
      record.postals.push_back(ReadEntry(document, u"address", false));
    }
  }
  document.OutOfElement();
  return left_out;
}

void LogLeftOut(int32_t id, size_t left_out) {
  if (left_out == 0) return;
  PD_LOG_WARNING("contact %d: %zu entries beyond the first %zu left out; they stay on the phone as they are",
                 id, left_out, CContactMgr::kMaxEntries);
}

}  // namespace

CContactMgr::CContactMgr() : CDataMgr(msg::kContactBusy) {}

CContactMgr::~CContactMgr() {
  StopCommands();
  ClearContacts();
}

// --- requests -----------------------------------------------------------------

void CContactMgr::LoadContactList() {
  {
    base::CSingleLock hold(&DataLock());
    if (contacts_.Count() > 0) return;
  }
  if (!BeginLoad()) return;
  SendGet(u"contact_list");
}

void CContactMgr::RefreshContactList() {
  if (!BeginLoad()) return;
  SendGet(u"contact_list");
}

void CContactMgr::RequestContactCount() { SendGet(u"contact_count"); }

void CContactMgr::RequestContactInfo(int32_t id) {
  {
    base::CSingleLock hold(&DataLock());
    const ContactRecord* record = Find(id);
    if (record != nullptr && record->stale == 0) {
      PostPhoneMessage(msg::kContactDetailReady, static_cast<uintptr_t>(id), 0);
      return;
    }
  }
  CXmlDocument request;
  BuildRequestXml(request, u"contact_info", u"GET");
  request.AddChildElement(u"contact");
  request.SetChildAttribute(u"id", id);
  SendRequest(u"contact_info", request, DecimalText(id), false);
}

void CContactMgr::DeleteContact(int32_t id, ExchangeControl* control) {
  CXmlDocument request;
  BuildRequestXml(request, u"contact_del", u"POST");
  request.AddChildElement(u"contact");
  request.SetChildAttribute(u"id", id);
  SendRequest(u"contact_del", request, DecimalText(id), true, control);
}

bool CContactMgr::AddContact(const ContactRecord* record) {
  if (record == nullptr) return false;
  CXmlDocument request;
  BuildRequestXml(request, u"contact_add", u"POST");
  WriteContactXml(request, *record, false);
  SendRequest(u"contact_add", request, std::u16string(), false);
  return true;
}

bool CContactMgr::EditContact(const ContactRecord* edited) {
  if (edited == nullptr) return false;
  bool renamed = false;
  std::optional<ContactRecord> copy = MergedEdit(*edited, &renamed);
  if (!copy.has_value()) return false;
  if (renamed || copy->HasChanges()) {
    CXmlDocument request;
    BuildRequestXml(request, u"contact_edit", u"POST");
    WriteContactXml(request, *copy, true);
    SendRequest(u"contact_edit", request, DecimalText(copy->id), false);
  }
  return true;
}

bool CContactMgr::IsEditEmpty(const ContactRecord* edited) {
  if (edited == nullptr) return false;
  bool renamed = false;
  std::optional<ContactRecord> copy = MergedEdit(*edited, &renamed);
  return copy.has_value() && !renamed && !copy->HasChanges();
}

std::optional<ContactRecord> CContactMgr::MergedEdit(const ContactRecord& edited, bool* renamed) {
  ContactRecord copy;
  {
    base::CSingleLock hold(&DataLock());
    const ContactRecord* stored = Find(edited.id);
    if (stored == nullptr) return std::nullopt;
    copy = stored->EditCopy();
  }
  *renamed = copy.name != edited.name;
  copy.ApplyEdit(edited);
  return copy;
}

// --- copies for the pages -------------------------------------------------------

std::optional<ContactRecord> CContactMgr::FindContactById(int32_t id) {
  base::CSingleLock hold(&DataLock());
  const ContactRecord* record = Find(id);
  if (record == nullptr) return std::nullopt;
  return *record;
}

int32_t CContactMgr::GetContactIndex(int32_t id) {
  base::CSingleLock hold(&DataLock());
  return IndexOf(id);
}

void CContactMgr::CopyContactList(std::vector<ContactRecord>& out) {
  base::CSingleLock hold(&DataLock());
  out.reserve(out.size() + contacts_.Count());
  contacts_.ForEach([&out](const ContactRecord& record) {
    out.push_back(record);
    return true;
  });
}

std::vector<ContactRecord> CContactMgr::FindContacts(const std::function<bool(const ContactRecord&)>& match,
                                                     size_t limit) {
  std::vector<ContactRecord> found;
  if (limit == 0) return found;
  base::CSingleLock hold(&DataLock());
  contacts_.ForEach([&](const ContactRecord& record) {
    if (match(record)) found.push_back(record);
    return found.size() < limit;
  });
  return found;
}

void CContactMgr::ClearContacts() {
  base::CSingleLock hold(&DataLock());
  contacts_.Clear();
}

int32_t CContactMgr::GetCount() {
  base::CSingleLock hold(&DataLock());
  return count_;
}

int64_t CContactMgr::Steps() {
  base::CSingleLock hold(&DataLock());
  return contacts_.Steps();
}

// --- replies -------------------------------------------------------------------

void CContactMgr::OnReply(const std::u16string& command, const std::u16string& param, CXmlDocument& document,
                          const CBufferT<unsigned char>&) {
  const int32_t id = ReadDecimal(param);
  if (command == u"contact_list") {
    OnContactList(document);
  } else if (command == u"contact_info") {
    OnContactInfo(document);
  } else if (command == u"contact_add") {
    if (document.FindElement(u"contact")) RequestContactInfo(ReadDecimal(document.GetAttribute(u"id")));
  } else if (command == u"contact_edit") {
    {
      base::CSingleLock hold(&DataLock());
      ContactRecord* record = Find(id);
      if (record == nullptr) return;
      record->stale = 1;
    }
    RequestContactInfo(id);
  } else if (command == u"contact_del") {
    OnContactDeleted(id);
  } else if (command == u"contact_count") {
    int32_t count = 0;
    {
      base::CSingleLock hold(&DataLock());
      if (ReadCountElement(document, count_)) PD_LOG_TRACE("contact_count: %d", count_);
      count = count_;
    }
    PostPhoneMessage(msg::kContactCount, static_cast<uintptr_t>(count), 0);
    LoadContactList();
  }
}

void CContactMgr::OnContactList(CXmlDocument& document) {
  {
    base::CSingleLock hold(&DataLock());
    contacts_.Clear();
    std::vector<std::unique_ptr<ContactRecord>> records;
    while (document.FindElement(u"c")) {
      std::unique_ptr<ContactRecord> record(new (std::nothrow) ContactRecord());
      if (record == nullptr) {
        PD_LOG_ERROR("out of memory!\r\n");
        contacts_.Assign(std::move(records));  // what was read stays, unannounced
        return;
      }
      record->id = ReadDecimal(document.GetAttribute(u"i"));
      record->name = document.GetAttribute(u"n");
      SetInitials(*record);
      size_t left_out = 0;
      document.IntoElement();
      while (document.FindElement()) {
        const std::u16string tag = document.GetTagName();
        if (tag != u"g" && tag != u"p") continue;
        if ((tag == u"g" ? record->groups.size() : record->phones.size()) >= kMaxEntries) {
          ++left_out;
        } else if (tag == u"g") {
          ContactGroupRef group;
          group.group_id = ReadDecimal(document.GetAttribute(u"i"));
          record->groups.push_back(group);
        } else {
          ContactFieldEntry phone;
          phone.value = document.GetAttribute(u"n");
          record->phones.push_back(phone);
        }
      }
      document.OutOfElement();
      LogLeftOut(record->id, left_out);
      records.push_back(std::move(record));
    }
    contacts_.Assign(std::move(records));
    UpdateCount();
  }
  PostPhoneMessage(msg::kContactListLoaded, 0, 0);
  PostPhoneMessage(msg::kSmsContactListsLoaded, 0, 0);
  SetBusyAndNotify(false);
}

void CContactMgr::OnContactInfo(CXmlDocument& document) {
  if (!document.FindElement(u"contact")) return;
  const int32_t id = ReadDecimal(document.GetAttribute(u"id"));
  const std::u16string name = document.GetAttribute(u"name");
  // The entries are read off the data lock (a long reply holds no reader).
  ContactRecord details;
  LogLeftOut(id, ReadDetails(document, details));
  base::CSingleLock hold(&DataLock());
  ContactRecord* record = Find(id);
  std::unique_ptr<ContactRecord> created;
  if (record == nullptr) {
    created.reset(new (std::nothrow) ContactRecord());
    if (created == nullptr) return;
    record = created.get();
    record->id = id;
  }
  // A renamed contact takes the initials and the place of its new name.
  const bool renamed = created == nullptr && record->name != name;
  record->name = name;
  if (created != nullptr || renamed) SetInitials(*record);
  record->groups = std::move(details.groups);
  record->phones = std::move(details.phones);
  record->emails = std::move(details.emails);
  record->ims = std::move(details.ims);
  record->postals = std::move(details.postals);
  record->stale = 0;
  if (created == nullptr) {
    if (renamed) contacts_.Resort(id);
    PostPhoneMessage(msg::kContactDetailReady, static_cast<uintptr_t>(id), 0);
    return;
  }
  const size_t place = contacts_.Insert(std::move(created));
  PostPhoneMessage(msg::kContactAdded, static_cast<uintptr_t>(id), static_cast<intptr_t>(place));
  UpdateCount();
}

void CContactMgr::OnContactDeleted(int32_t id) {
  base::CSingleLock hold(&DataLock());
  contacts_.Remove(id);
  PostPhoneMessage(msg::kContactDeleted, static_cast<uintptr_t>(id), 0);
  UpdateCount();
}

// --- under the data lock -------------------------------------------------------------

ContactRecord* CContactMgr::Find(int32_t id) { return contacts_.Find(id); }

int32_t CContactMgr::IndexOf(int32_t id) { return static_cast<int32_t>(contacts_.PlaceOf(id).value_or(0)); }

void CContactMgr::UpdateCount() {
  count_ = static_cast<int32_t>(contacts_.Count());
  PostPhoneMessage(msg::kContactCount, static_cast<uintptr_t>(count_), 0);
}
