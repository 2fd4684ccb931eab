// CSmsMgr: the text messages of the connected phone as conversations,
// newest first. It loads them ("sms_list"), counts them ("sms_count"),
// marks messages read, deletes messages and conversations, and puts the
// contacts' names in place of the numbers once per load (SyncSmsContact).
// Posts: 1233 count, 1267 loaded, 1269 conversation removed, 1270 message
// removed, 1271 loaded (the page asks for the name match), 1272 names
// matched, 1273 busy.
//
// Pages get copies (FindRecordById, FindSummaryById, GetMessagesBefore),
// a conversation at a time: the conversation list reads the ids in order
// (GetThreadIds) and each row its conversation as it is built.
//
// An "sms_list" reply keeps at most kListLimits.records conversations and
// kListLimits.entries messages, the first in the reply's order (far above a
// real phone's); the rest stay on the phone untouched (logged), so what a
// reply makes the manager keep is bounded whatever its elements. It is read
// off the data lock and swapped in; what was deleted or marked read since
// the list was asked (on other threads, meanwhile) is taken into the new
// list first (list_journal.h), so no deleted conversation comes back.
//
// The name match (SyncSmsContact) walks the contacts where they are, once,
// against an index of the conversations' addresses (sms_contact_match.h),
// and gives each conversation still listed its answer by thread id (one
// deleted meanwhile takes none, and moves no other's); the conversations
// it renamed are kept for the page (GetRenamedThreads).
//
// RecordsVisited counts the conversations reached (found through the index
// or walked over) for the tests: a deletion visits one, however long the list.
//
// Threading: replies on socket threads, calls from the UI thread; the data
// lock guards the conversations, the journal, the total count, the
// names-synced flag and the renamed list, for every reader and writer
// (MarkRead and the lookups included). The name match walks the contacts under the contact manager's
// lock, never while it holds this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/data/contact_record.h"
#include "app/data/data_mgr.h"
#include "app/data/list_journal.h"
#include "app/data/sms_contact_match.h"
#include "app/data/sms_record.h"
#include "app/data/visited.h"

class CSmsMgr : public CDataMgr {
 public:
  CSmsMgr();
  ~CSmsMgr() override;

  // When not busy and the list is empty or not complete / whenever not busy.
  void LoadSmsList();
  void RefreshSmsList();
  void RequestSmsCount();
  void DeleteThread(int32_t thread_id);
  // Nothing when no conversation has the thread id.
  void MarkRead(int32_t thread_id, int32_t message_id);
  void DeleteSms(int32_t thread_id, int32_t message_id);
  // Once per load: the conversations whose address or contact id belongs to
  // a contact take the contact's name (nothing while no contact is walked).
  void SyncSmsContact(const ContactWalk& contacts);
  void SyncSmsContact(const std::vector<ContactRecord>& contacts) { SyncSmsContact(WalkOver(contacts)); }
  // The conversations the last name match renamed, and their names.
  std::vector<std::pair<int32_t, std::u16string>> GetRenamedThreads();

  std::optional<SmsThreadRecord> FindRecordById(int32_t thread_id);
  std::vector<SmsThreadRecord> GetThreadList();
  // The conversations' thread ids, in the list's order (no copy of the messages).
  std::vector<int32_t> GetThreadIds();
  // A conversation, or every one in the list's order, without its messages
  // (what a row of the conversation list shows).
  std::optional<SmsThreadRecord> FindSummaryById(int32_t thread_id);
  std::vector<SmsThreadRecord> GetThreadSummaries();
  // Up to `count` messages of a conversation just older than its message
  // `before_id` (the newest when 0): a long conversation read a part at a
  // time. None when the conversation or that message is gone. `hint`: where
  // the message was the last time (looked at first, then the messages from
  // the newest).
  std::optional<SmsMessageRange> GetMessagesBefore(int32_t thread_id, int32_t before_id, size_t count,
                                                   size_t hint = SIZE_MAX);
  int32_t GetCount();
  // Sets or clears the busy flag and tells the page (1273 with 1 or 0).
  void SetBusyAndNotify(bool busy) { SetBusy(busy); }
  // Tests: the conversations reached so far.
  int64_t RecordsVisited();

  // Far above any real phone's messages and conversations.
  static constexpr ListLimits kListLimits{50000, 300000};

 protected:
  void OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
               const CBufferT<unsigned char>& reply) override;
  void OnFailed(const std::u16string& command, const std::u16string& param) override;

 private:
  // A change to the conversations as the journal keeps it: what changed,
  // and the id of what it changed (a conversation's thread id, a message's
  // id); for a message deleted the journal keeps its conversation's id.
  enum class Change : uint8_t { kThreadDeleted, kMessageDeleted, kMarkedRead };
  struct ChangeKey {
    Change what;
    int32_t id;
    bool operator==(const ChangeKey& other) const { return what == other.what && id == other.id; }
  };
  struct ChangeKeyHash {
    size_t operator()(const ChangeKey& key) const {
      return std::hash<uint64_t>()((uint64_t(key.what) << 32) | static_cast<uint32_t>(key.id));
    }
  };
  using SmsJournal = ListJournal<ChangeKey, int32_t, ChangeKeyHash>;

  // "sms_list", with a ticket of the journal.
  void AskList();
  // POST `sms` with the message id (and the thread id unless 0).
  void SendMessageRequest(const char16_t* command, int32_t message_id, int32_t thread_id);
  void OnSmsList(CXmlReader& reader, const std::u16string& param);
  void OnSmsDeleted(int32_t message_id, int32_t thread_id);
  void OnThreadDeleted(int32_t thread_id);
  using ThreadList = Visited<std::list<SmsThreadRecord>>;
  using ThreadIndex = std::unordered_map<int32_t, ThreadList::place>;
  // Takes the changes since `ticket` into a new list (not yet swapped in)
  // and its count of messages. Under the data lock.
  void TakeChangesInto(SmsJournal::Ticket ticket, std::list<SmsThreadRecord>& threads, ThreadIndex& index,
                       int64_t& listed);
  // Under the data lock. Find: the conversation with the id, through the
  // index. Forget takes a conversation out of the list, the index and the
  // messages counted. UpdateCount: the total becomes the messages counted.
  SmsThreadRecord* Find(int32_t thread_id);
  void Forget(ThreadList::place thread);
  void UpdateCount();

  // Guarded by the data lock. The conversations newest first, in a list so
  // that one leaves in a step, the others staying where they are (a run of
  // deletions, one reply each, is linear however long the list); the index
  // finds a conversation by its thread id (ids are unique in the list).
  ThreadList threads_;
  ThreadIndex index_;
  SmsJournal journal_;  // guarded by the data lock: the changes made while a list is on its way
  int64_t listed_messages_ = 0;  // guarded by the data lock: the messages of every conversation listed
  int32_t total_count_ = 0;      // guarded by the data lock
  bool names_synced_ = false;    // guarded by the data lock
  uint64_t loads_ = 0;           // guarded by the data lock: lists taken in so far
  std::vector<std::pair<int32_t, std::u16string>> renamed_;  // guarded by the data lock
};
