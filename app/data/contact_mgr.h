// CContactMgr: the contacts of the connected phone, kept sorted by the
// pinyin initial of the name, then the name. It loads them with
// "contact_list" (summaries) and "contact_info" (details), adds, edits and
// deletes contacts, and tells the main window by posted messages
// (1232 count, 1262 loaded, 1263 details ready or failed, 1264 deleted, 1265 added
// at a position, 1266 busy, 1271 contacts loaded for the SMS names).
//
// Pages get copies (FindContactById, CopyContactList, FindContacts); no
// pointer into the list leaves the manager. The list (SortedContacts) finds
// a contact by id through an index and places, moves and takes out one in
// about log n: the batch worker deleting every contact one by one holds the
// data lock (which the UI thread takes too) a moment each.
//
// A contact keeps at most kMaxEntries field entries (phones, e-mails,
// messengers and addresses together) and as many groups, the first in the
// reply's order; the rest are left out (and logged). They stay on the phone
// untouched: an edit sends only the entries it changed, added or removed,
// and one left out is none of these. Likewise a "contact_list" reply keeps
// at most kListLimits.records contacts and kListLimits.entries numbers and
// groups over all of them (a contact past the first leaves its numbers on
// the phone, and "contact_info" brings them when it is shown), and
// "contact_info" adds no contact to a list that holds as many: what a reply
// makes the manager keep is bounded whatever its elements.
//
// A page reads the list a record at a time: the keys in order
// (GetContactKeys), then each record by its key (FindContact) as its row is
// built; the SMS name match walks the records where they are
// (ForEachContact).
//
// A "contact_list" reply is read and sorted off the data lock and swapped
// in; what "contact_info" and "contact_del" changed in the list since the
// list was asked (on other threads, meanwhile) is taken into the new list
// first (list_journal.h), so no added contact goes missing and no deleted
// one comes back.
//
// Threading: replies on socket threads, calls from the UI thread; the data
// lock guards the list, the journal and the count. "contact_del" runs on the caller's
// thread and its reply is handled before DeleteContact returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/contact_record.h"
#include "app/data/data_mgr.h"
#include "app/data/list_journal.h"
#include "app/data/sorted_contacts.h"

class CContactMgr : public CDataMgr {
 public:
  // Far above any real contact; what a page may have to show of one.
  static constexpr size_t kMaxEntries = 1000;
  // Far above any real phone's contacts (a phone's sync stops at 25,000).
  static constexpr ListLimits kListLimits{100000, 400000};

  CContactMgr();
  ~CContactMgr() override;

  // "contact_list" when not busy and the list is empty / whenever not busy.
  void LoadContactList();
  void RefreshContactList();
  void RequestContactCount();
  // Posts 1263 at once when the details are loaded; asks otherwise. When
  // they do not come (the request failed, went unanswered or was not sent,
  // or the reply named no such contact) 1263 is posted with lParam
  // kContactDetailFailed, the record left as it was.
  void RequestContactInfo(int32_t id);
  // Synchronous: the reply is handled before it returns, or, for a batch's
  // job that is let go meanwhile, once it comes (SendJobRequest).
  void DeleteContact(int32_t id, JobCommands* job = nullptr);
  bool AddContact(const ContactRecord* record);
  // False for a null record or an id not in the list; sends only changes.
  // `shown`, when given, is the record the edit form was filled from (of
  // the same id): the changes are taken against it instead of the stored
  // record, which may have moved on since (details that came meanwhile),
  // so that only what the user changed is sent.
  bool EditContact(const ContactRecord* edited, const ContactRecord* shown = nullptr);
  bool IsEditEmpty(const ContactRecord* edited, const ContactRecord* shown = nullptr);

  std::optional<ContactRecord> FindContactById(int32_t id);
  // Zero-based position in the sorted list; 0 when absent.
  int32_t GetContactIndex(int32_t id);
  // Appends a copy of every record, in order.
  void CopyContactList(std::vector<ContactRecord>& out);
  // Copies of the first `limit` records, in order, that `match` accepts
  // (called under the data lock for each record until enough are found).
  std::vector<ContactRecord> FindContacts(const std::function<bool(const ContactRecord&)>& match, size_t limit);
  // The keys of the records in the list's order, and the record of one
  // (none once it is gone): a page reads the list a record at a time.
  std::vector<ContactKey> GetContactKeys();
  std::optional<ContactRecord> FindContact(const ContactKey& key);
  // Calls `visit` with each record in order, under the data lock, until it
  // returns false; `visit` must not call the manager.
  void ForEachContact(const std::function<bool(const ContactRecord&)>& visit);
  void ClearContacts();
  int32_t GetCount();
  // How many records were looked at so far to find, place, take out and
  // walk over contacts (tests: about log n for a deletion, one for a lookup).
  int64_t Steps();
  // How many records were handed out as copies so far (tests: a page's fill
  // copies a record a row, as its row is built; the SMS name match none).
  int64_t RecordsCopied();
  // Sets or clears the busy flag and tells the page (1266 with 1 or 0).
  void SetBusyAndNotify(bool busy) { SetBusy(busy); }

 protected:
  void OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
               const CBufferT<unsigned char>& reply) override;
  void ReloadList() override { RefreshContactList(); }
  void OnFailed(const std::u16string& command, const std::u16string& param) override;

 private:
  // A contact as the list's changes name it: its details, or none once deleted.
  using ContactJournal = ListJournal<int32_t, std::optional<ContactRecord>>;

  // "contact_list", with a ticket of the journal.
  void AskList();
  // A copy of `shown` (else of the stored contact) with the edit applied;
  // none when the id is not in the list or `shown` is another contact.
  std::optional<ContactRecord> EditOf(const ContactRecord& edited, const ContactRecord* shown, bool* renamed);
  void OnContactList(CXmlReader& reader, const std::u16string& param);
  // A "contact_info" reply to the request for `asked`.
  void OnContactInfo(CXmlReader& reader, int32_t asked);
  void OnContactDeleted(int32_t id);
  // Under the data lock. Find: the first record with the id; IndexOf: its
  // zero-based place in the list, 0 when absent.
  ContactRecord* Find(int32_t id);
  int32_t IndexOf(int32_t id);
  void UpdateCount();

  // Guarded by the data lock: the list (a reply's is built off the lock
  // and swapped in), the changes made while a list is on its way, the steps
  // of the lists it replaced, the count and the limits.
  std::unique_ptr<SortedContacts> contacts_ = std::make_unique<SortedContacts>();
  ContactJournal journal_;
  int64_t steps_before_ = 0;
  int64_t copied_ = 0;
  int32_t count_ = 0;
};
