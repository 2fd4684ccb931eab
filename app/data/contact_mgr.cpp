/*
 * Keeps the phone's contacts as a sorted list of records, builds the requests that ask for, add,
 * edit and delete them, and takes in the replies. A "contact_list" reply is read into a fresh list
 * without the data lock held. Changes that arrive meanwhile are recorded in journal_ and replayed
 * onto the fresh list before it is swapped in, so an edit or deletion made during a long read is
 * not lost. The pages get copies of records, taken under the data lock and counted in copied_, and
 * hear of changes through posted phone messages.
 */
#include "app/data/contact_mgr.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "app/agent/cmd_package.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "foundation/xml/xml_document.h"
#include "foundation/xml/xml_reader.h"

namespace {

// The initial and the initials of the record's name, computed once when
// the name arrives (the list's order and the contact search use them).
void SetInitials(ContactRecord& record) {
  record.initial = ContactInitial(record.name);
  record.initials = NameInitials(record.name);
}

// The attribute holding the value differs by tag ("number", "address" or "data"); only messenger
// entries carry the protocol fields.
ContactFieldEntry ReadEntry(const CXmlReader& reader, const char16_t* value_name, bool messenger) {
  ContactFieldEntry entry;
  entry.row_id = ReadDecimal(reader.GetAttribute(u"_id"));
  entry.value = reader.GetAttribute(value_name);
  entry.type = ReadDecimal(reader.GetAttribute(u"type"));
  entry.label = reader.GetAttribute(u"label");
  if (messenger) {
    entry.protocol = ReadDecimal(reader.GetAttribute(u"protocol"));
    entry.custom_protocol = reader.GetAttribute(u"custom_protocol");
  }
  return entry;
}

// The cap in ReadDetails applies to the sum of the four kinds, not to each kind; groups are capped
// on their own.
size_t FieldEntries(const ContactRecord& record) {
  return record.phones.size() + record.emails.size() + record.ims.size() + record.postals.size();
}

// Reads the details of the current `contact` element into the record, one
// pass over its children (the lists are emptied first; entries unchanged).
// The first CContactMgr::kMaxEntries field entries and as many groups are
// kept, in the reply's order; the number left out is returned.
size_t ReadDetails(CXmlReader& reader, ContactRecord& record) {
  record.groups.clear();
  record.phones.clear();
  record.emails.clear();
  record.ims.clear();
  record.postals.clear();
  // The count is checked before each push. For example, with a cap of 5, three phones and two
  // emails already kept, a following im is counted as left out even though ims is empty.
  size_t left_out = 0;
  reader.IntoElement();
  while (reader.FindElement()) {
    const std::u16string tag = reader.GetTagName();
    const bool group = tag == u"group";
    // Unknown tags are skipped and are not counted as left out.
    if (!group && tag != u"phone" && tag != u"email" && tag != u"im" && tag != u"postal") continue;
    if ((group ? record.groups.size() : FieldEntries(record)) >= CContactMgr::kMaxEntries) {
      ++left_out;
    } else if (group) {
      ContactGroupRef ref;
      ref.row_id = ReadDecimal(reader.GetAttribute(u"_id"));
      ref.group_id = ReadDecimal(reader.GetAttribute(u"id"));
      record.groups.push_back(ref);
    } else if (tag == u"phone") {
      record.phones.push_back(ReadEntry(reader, u"number", false));
    } else if (tag == u"email") {
      record.emails.push_back(ReadEntry(reader, u"address", false));
    } else if (tag == u"im") {
      record.ims.push_back(ReadEntry(reader, u"data", true));
    } else {
      record.postals.push_back(ReadEntry(reader, u"address", false));
    }
  }
  reader.OutOfElement();
  return left_out;
}

// Where the details of a "contact_info" reply went in a list.
struct Taken {
  enum How { kFull, kNoMemory, kUpdated, kAdded } how = kFull;
  size_t place = 0;  // kAdded: the new record's place
};

// Puts `details` (a contact's id, name and entries) into `list`: over the
// first record with its id (a renamed one takes the initials and the place
// of its new name), or as a new record while the list holds fewer than
// `limit`.
Taken TakeDetails(SortedContacts& list, ContactRecord details, size_t limit) {
  // The limit is consulted only when the id is new, so a known contact is updated even when the
  // list is full.
  ContactRecord* record = list.Find(details.id);
  std::unique_ptr<ContactRecord> created;
  if (record == nullptr) {
    if (list.Count() >= limit) return Taken{Taken::kFull};
    // The nothrow form turns an allocation failure into kNoMemory rather than an exception.
    created.reset(new (std::nothrow) ContactRecord());
    if (created == nullptr) return Taken{Taken::kNoMemory};
    record = created.get();
    record->id = details.id;
  }
  // The comparison must come before the name is moved in. A new record always gets its initials;
  // an existing one only when its name changed.
  const bool renamed = created == nullptr && record->name != details.name;
  record->name = std::move(details.name);
  if (created != nullptr || renamed) SetInitials(*record);
  record->groups = std::move(details.groups);
  record->phones = std::move(details.phones);
  record->emails = std::move(details.emails);
  record->ims = std::move(details.ims);
  record->postals = std::move(details.postals);
  // A stale of zero lets RequestContactInfo answer from the list without asking the phone.
  record->stale = 0;
  if (created == nullptr) {
    // A new name changes the record's place in the sorted order, so it is moved there by id.
    if (renamed) list.Resort(record->id);
    return Taken{Taken::kUpdated};
  }
  return Taken{Taken::kAdded, list.Insert(std::move(created))};
}

// The page hears that the details of `id` did not come: it stops waiting
// for them and may ask again.
void TellDetailsFailed(int32_t id) {
  // A success posts the same message with 0 as its last argument instead.
  PostPhoneMessage(msg::kContactDetailReady, static_cast<uintptr_t>(id), msg::kContactDetailFailed);
}

void LogEntriesLeftOut(int32_t id, size_t left_out) {
  if (left_out == 0) return;
  PD_LOG_WARNING("contact %d: %zu entries beyond the first %zu left out; they stay on the phone as they are",
                 id, left_out, CContactMgr::kMaxEntries);
}

}  // namespace

CContactMgr::CContactMgr() : CDataMgr(msg::kContactBusy, kListLimits) {}

CContactMgr::~CContactMgr() {
  StopCommands();
  ClearContacts();
}

// --- requests -----------------------------------------------------------------

void CContactMgr::LoadContactList() {
  {
    // The lock is released before BeginLoad and AskList run. A list that already holds contacts is
    // not asked for again.
    base::CSingleLock hold(&DataLock());
    if (contacts_->Count() > 0) return;
  }
  if (!BeginLoad()) return;
  AskList();
}

// Unlike LoadContactList, this asks even when a list is already held.
void CContactMgr::RefreshContactList() {
  if (!BeginLoad()) return;
  AskList();
}

void CContactMgr::AskList() { AskJournaledList(journal_, u"contact_list"); }

void CContactMgr::RequestContactCount() { SendGet(u"contact_count"); }

void CContactMgr::RequestContactInfo(int32_t id) {
  {
    base::CSingleLock hold(&DataLock());
    const ContactRecord* record = Find(id);
    // A record present and not stale is answered at once with no request; stale is set by the
    // "contact_edit" reply.
    if (record != nullptr && record->stale == 0) {
      PostPhoneMessage(msg::kContactDetailReady, static_cast<uintptr_t>(id), 0);
      return;
    }
  }
  CXmlDocument request;
  BuildRequestXml(request, u"contact_info", u"GET");
  request.AddChildElement(u"contact");
  request.SetChildAttribute(u"id", id);
  // If the request cannot be sent, the page is told at once so it stops waiting.
  if (!SendRequest(u"contact_info", request, DecimalText(id), false)) TellDetailsFailed(id);
}

void CContactMgr::DeleteContact(int32_t id, JobCommands* job) {
  CXmlDocument request;
  BuildRequestXml(request, u"contact_del", u"POST");
  request.AddChildElement(u"contact");
  request.SetChildAttribute(u"id", id);
  SendJobRequest(u"contact_del", request, DecimalText(id), job);
}

bool CContactMgr::AddContact(const ContactRecord* record) {
  if (record == nullptr) return false;
  CXmlDocument request;
  BuildRequestXml(request, u"contact_add", u"POST");
  WriteContactXml(request, *record, false);
  // A true result means the request was built and handed over; the new contact reaches the list
  // only through the "contact_add" reply.
  SendRequest(u"contact_add", request, std::u16string(), false);
  return true;
}

bool CContactMgr::EditContact(const ContactRecord* edited, const ContactRecord* shown) {
  if (edited == nullptr) return false;
  bool renamed = false;
  std::optional<ContactRecord> copy = EditOf(*edited, shown, &renamed);
  if (!copy.has_value()) return false;
  // An edit with no rename and no changes sends nothing but still returns true.
  if (renamed || copy->HasChanges()) {
    CXmlDocument request;
    BuildRequestXml(request, u"contact_edit", u"POST");
    WriteContactXml(request, *copy, true);
    SendRequest(u"contact_edit", request, DecimalText(copy->id), false);
  }
  return true;
}

bool CContactMgr::IsEditEmpty(const ContactRecord* edited, const ContactRecord* shown) {
  if (edited == nullptr) return false;
  bool renamed = false;
  std::optional<ContactRecord> copy = EditOf(*edited, shown, &renamed);
  return copy.has_value() && !renamed && !copy->HasChanges();
}

std::optional<ContactRecord> CContactMgr::EditOf(const ContactRecord& edited, const ContactRecord* shown,
                                                 bool* renamed) {
  // A shown record whose id differs from the edited one is rejected. The stored record must exist
  // even when shown is given; only the stored copy needs the lock.
  if (shown != nullptr && shown->id != edited.id) return std::nullopt;
  ContactRecord from;
  {
    base::CSingleLock hold(&DataLock());
    const ContactRecord* stored = Find(edited.id);
    if (stored == nullptr) return std::nullopt;
    if (shown == nullptr) from = stored->EditCopy();
  }
  if (shown != nullptr) from = shown->EditCopy();
  return MergedEdit(std::move(from), edited, renamed);
}

// --- copies for the pages -------------------------------------------------------

std::optional<ContactRecord> CContactMgr::FindContactById(int32_t id) {
  base::CSingleLock hold(&DataLock());
  const ContactRecord* record = Find(id);
  if (record == nullptr) return std::nullopt;
  // copied_ counts every record handed out as a copy.
  ++copied_;
  return *record;
}

int32_t CContactMgr::GetContactIndex(int32_t id) {
  base::CSingleLock hold(&DataLock());
  // An unknown id yields 0, the same as the first place.
  return IndexOf(id);
}

void CContactMgr::CopyContactList(std::vector<ContactRecord>& out) {
  base::CSingleLock hold(&DataLock());
  // Appends to what out already holds.
  out.reserve(out.size() + contacts_->Count());
  contacts_->ForEach([&out](const ContactRecord& record) {
    out.push_back(record);
    return true;
  });
  copied_ += static_cast<int64_t>(contacts_->Count());
}

std::vector<ContactRecord> CContactMgr::FindContacts(const std::function<bool(const ContactRecord&)>& match,
                                                     size_t limit) {
  std::vector<ContactRecord> found;
  // ForEach stops when the visitor returns false, which happens here once found reaches limit.
  if (limit == 0) return found;
  base::CSingleLock hold(&DataLock());
  contacts_->ForEach([&](const ContactRecord& record) {
    if (match(record)) found.push_back(record);
    return found.size() < limit;
  });
  copied_ += static_cast<int64_t>(found.size());
  return found;
}

void CContactMgr::ClearContacts() {
  base::CSingleLock hold(&DataLock());
  contacts_->Clear();
}

int32_t CContactMgr::GetCount() {
  base::CSingleLock hold(&DataLock());
  return count_;
}

int64_t CContactMgr::Steps() {
  base::CSingleLock hold(&DataLock());
  // steps_before_ holds the steps of the lists swapped out in OnContactList, so the total keeps
  // growing across reloads.
  return steps_before_ + contacts_->Steps();
}

std::vector<ContactKey> CContactMgr::GetContactKeys() {
  base::CSingleLock hold(&DataLock());
  return contacts_->Keys();
}

std::optional<ContactRecord> CContactMgr::FindContact(const ContactKey& key) {
  base::CSingleLock hold(&DataLock());
  const ContactRecord* record = contacts_->Find(key);
  if (record == nullptr) return std::nullopt;
  ++copied_;
  return *record;
}

int64_t CContactMgr::RecordsCopied() {
  base::CSingleLock hold(&DataLock());
  return copied_;
}

void CContactMgr::ForEachContact(const std::function<bool(const ContactRecord&)>& visit) {
  base::CSingleLock hold(&DataLock());
  contacts_->ForEach(visit);
}

// --- replies -------------------------------------------------------------------

void CContactMgr::OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
                          const CBufferT<unsigned char>&) {
  // For per-contact commands the param is the id; for "contact_list" it is the journal ticket.
  const int32_t id = ReadDecimal(param);
  if (command == u"contact_list") {
    OnContactList(reader, param);
  } else if (command == u"contact_info") {
    OnContactInfo(reader, id);
  } else if (command == u"contact_add") {
    // The reply names the new contact's id. Its details are asked for, and the record is added
    // when they arrive.
    if (reader.FindElement(u"contact")) RequestContactInfo(ReadDecimal(reader.GetAttribute(u"id")));
  } else if (command == u"contact_edit") {
    {
      base::CSingleLock hold(&DataLock());
      ContactRecord* record = Find(id);
      if (record == nullptr) return;
      // Marking the record stale makes RequestContactInfo ask the phone rather than answer from
      // the list. A contact not in the list is not asked for.
      record->stale = 1;
    }
    RequestContactInfo(id);
  } else if (command == u"contact_del") {
    OnContactDeleted(id);
  } else if (command == u"contact_count") {
    int32_t count = 0;
    {
      base::CSingleLock hold(&DataLock());
      // count_ is read and copied under the lock, then posted once the lock is released.
      if (ReadCountElement(reader, count_)) PD_LOG_TRACE("contact_count: %d", count_);
      count = count_;
    }
    PostPhoneMessage(msg::kContactCount, static_cast<uintptr_t>(count), 0);
    // This asks for the list only if none is held yet.
    LoadContactList();
  }
}

void CContactMgr::OnFailed(const std::u16string& command, const std::u16string& param) {
  if (command == u"contact_info") {
    TellDetailsFailed(ReadDecimal(param));
    return;
  }
  // The failed request's journal ticket is dropped.
  if (command != u"contact_list") return;
  DropListTicket(journal_, param);
}

void CContactMgr::OnContactList(CXmlReader& reader, const std::u16string& param) {
  // The ticket is adopted before reading, and the limits are taken once for the whole reply.
  const ContactJournal::Ticket ticket = AdoptListTicket(journal_, param);
  const ListLimits limits = CurrentListLimits();
  // Read and sorted off the data lock (a long reply holds no reader up),
  // then swapped in once it has taken in what changed meanwhile.
  auto list = std::make_unique<SortedContacts>();
  std::vector<std::unique_ptr<ContactRecord>> records;
  size_t entries = 0;  // numbers and groups kept, over every contact
  size_t contacts_left_out = 0;
  size_t entries_left_out = 0;
  bool complete = true;
  while (reader.FindElement(u"c")) {
    // Contacts past the record limit are counted, not read.
    if (records.size() >= limits.records) {
      ++contacts_left_out;
      continue;
    }
    std::unique_ptr<ContactRecord> record(new (std::nothrow) ContactRecord());
    if (record == nullptr) {
      PD_LOG_ERROR("out of memory!\r\n");
      complete = false;
      break;
    }
    record->id = ReadDecimal(reader.GetAttribute(u"i"));
    record->name = reader.GetAttribute(u"n");
    SetInitials(*record);
    size_t left_out = 0;
    reader.IntoElement();
    while (reader.FindElement()) {
      const std::u16string tag = reader.GetTagName();
      if (tag != u"g" && tag != u"p") continue;
      // The list-wide entry cap is checked first, then the per-contact cap on groups and phones
      // separately. For example, once limits.entries entries are kept across all contacts, every
      // later "g" or "p" counts toward entries_left_out.
      if (entries >= limits.entries) {
        ++entries_left_out;
      } else if ((tag == u"g" ? record->groups.size() : record->phones.size()) >= kMaxEntries) {
        ++left_out;
      } else if (tag == u"g") {
        ContactGroupRef group;
        group.group_id = ReadDecimal(reader.GetAttribute(u"i"));
        record->groups.push_back(group);
        ++entries;
      } else {
        ContactFieldEntry phone;
        phone.value = reader.GetAttribute(u"n");
        record->phones.push_back(std::move(phone));
        ++entries;
      }
    }
    reader.OutOfElement();
    // Kept at their size: a list grown by doubling holds up to twice it.
    record->groups.shrink_to_fit();
    record->phones.shrink_to_fit();
    LogEntriesLeftOut(record->id, left_out);
    records.push_back(std::move(record));
  }
  LogLeftOut("contact_list", "contacts", contacts_left_out, limits.records);
  LogLeftOut("contact_list", "numbers and groups", entries_left_out, limits.entries);
  list->Assign(std::move(records));
  {
    base::CSingleLock hold(&DataLock());
    // Each change recorded since the ticket is replayed onto the new list: details are taken in,
    // and an empty change removes the contact.
    for (auto& [id, change] : journal_.Close(ticket)) {
      if (change) {
        TakeDetails(*list, std::move(*change), list_limits_.records);
      } else {
        list->Remove(id);
      }
    }
    // The outgoing list's steps are added to steps_before_ before it is swapped out.
    steps_before_ += contacts_->Steps();
    contacts_.swap(list);
    // On an allocation failure the partial list is kept, but no count is updated, nothing is
    // posted and the busy state is not cleared.
    if (!complete) return;  // what was read stays, unannounced
    UpdateCount();
  }
  // The old records are freed only after the lock is released.
  list.reset();  // the old records, off the lock
  PostPhoneMessage(msg::kContactListLoaded, 0, 0);
  PostPhoneMessage(msg::kSmsContactListsLoaded, 0, 0);
  SetBusyAndNotify(false);
}

void CContactMgr::OnContactInfo(CXmlReader& reader, int32_t asked) {
  // If the reply names another contact, the page is told that the asked one failed, but the named
  // contact's details are still taken in. If no contact element is present, only the failure is
  // posted.
  const bool named = reader.FindElement(u"contact");
  const int32_t id = named ? ReadDecimal(reader.GetAttribute(u"id")) : 0;
  if (!named || id != asked) {
    PD_LOG_WARNING("contact_info: no details of contact %d in the reply", asked);
    TellDetailsFailed(asked);
    if (!named) return;
  }
  // The name is read before ReadDetails moves into the element's children.
  const std::u16string name = reader.GetAttribute(u"name");
  // The entries are read off the data lock (a long reply holds no reader).
  ContactRecord details;
  LogEntriesLeftOut(id, ReadDetails(reader, details));
  details.id = id;
  details.name = name;
  base::CSingleLock hold(&DataLock());
  // While a list read is underway, the details are journaled so the fresh list gets them too.
  if (journal_.Recording()) journal_.Record(id, details);
  const Taken taken = TakeDetails(*contacts_, std::move(details), list_limits_.records);
  switch (taken.how) {
    case Taken::kFull:
      // A full list drops the new contact, logs it, and posts nothing.
      LogLeftOut("contact_info", "contacts", 1, list_limits_.records);
      return;
    case Taken::kNoMemory:
      return;
    case Taken::kUpdated:
      PostPhoneMessage(msg::kContactDetailReady, static_cast<uintptr_t>(id), 0);
      return;
    case Taken::kAdded:
      // The message carries the record's place in the sorted list.
      PostPhoneMessage(msg::kContactAdded, static_cast<uintptr_t>(id), static_cast<intptr_t>(taken.place));
      UpdateCount();
      return;
  }
}

void CContactMgr::OnContactDeleted(int32_t id) {
  base::CSingleLock hold(&DataLock());
  // The deletion is journaled so that a list still being read drops the contact as well.
  journal_.Record(id, std::nullopt);
  contacts_->Remove(id);
  PostPhoneMessage(msg::kContactDeleted, static_cast<uintptr_t>(id), 0);
  UpdateCount();
}

// --- under the data lock -------------------------------------------------------------

ContactRecord* CContactMgr::Find(int32_t id) { return contacts_->Find(id); }

int32_t CContactMgr::IndexOf(int32_t id) { return static_cast<int32_t>(contacts_->PlaceOf(id).value_or(0)); }

void CContactMgr::UpdateCount() {
  // count_ follows the list size, replacing any count taken from a "contact_count" reply.
  count_ = static_cast<int32_t>(contacts_->Count());
  PostPhoneMessage(msg::kContactCount, static_cast<uintptr_t>(count_), 0);
}
