// CSmsMgr: the text messages of the connected phone as conversations,
// newest first. It loads them ("sms_list"), counts them ("sms_count"),
// marks messages read, deletes messages and conversations, and puts the
// contacts' names in place of the numbers once per load (SyncSmsContact).
// Posts: 1233 count, 1267 loaded, 1269 conversation removed, 1270 message
// removed, 1271 loaded (the page asks for the name match), 1272 names
// matched, 1273 busy.
//
// Pages get copies (GetThreadList, FindRecordById).
//
// Threading: replies on socket threads, calls from the UI thread; the data
// lock guards the conversations, the total count and the names-synced flag,
// for every reader and writer (MarkRead and the lookups included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/data/contact_record.h"
#include "app/data/data_mgr.h"
#include "app/data/sms_record.h"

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
  // a contact take the contact's name.
  void SyncSmsContact(const std::vector<ContactRecord>& contacts);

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

 protected:
  void OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
               const CBufferT<unsigned char>& reply) override;

 private:
  // POST `sms` with the message id (and the thread id unless 0).
  void SendMessageRequest(const char16_t* command, int32_t message_id, int32_t thread_id);
  void OnSmsList(CXmlReader& reader);
  void OnSmsDeleted(int32_t message_id);
  void OnThreadDeleted(int32_t thread_id);
  using ThreadList = std::list<SmsThreadRecord>;
  // Under the data lock. Find: the conversation with the id, through the
  // index. Forget takes a conversation out of the list, the index and the
  // messages counted. UpdateCount: the total becomes the messages counted.
  SmsThreadRecord* Find(int32_t thread_id);
  void Forget(ThreadList::iterator thread);
  void UpdateCount();

  // Guarded by the data lock. The conversations newest first, in a list so
  // that one leaves in a step, the others staying where they are (a run of
  // deletions, one reply each, is linear however long the list); the index
  // finds a conversation by its thread id (ids are unique in the list).
  ThreadList threads_;
  std::unordered_map<int32_t, ThreadList::iterator> index_;
  int64_t listed_messages_ = 0;  // guarded by the data lock: the messages of every conversation listed
  int32_t total_count_ = 0;      // guarded by the data lock
  bool names_synced_ = false;    // guarded by the data lock
};
