/*
 * Keeps the phone's SMS conversations in threads_, with index_ mapping each thread id to its
 * place, all under the data lock. Requests go to the agent, and OnReply routes each reply to its
 * handler. A full list is parsed off the lock in OnSmsList and swapped in. Read marks and
 * deletions are recorded in journal_ while a list request is in flight, so that TakeChangesInto
 * can apply them to the older reply before the swap. SyncSmsContact puts contact names in place of
 * addresses and uses the loads_ counter to drop its result when a new list arrived during its
 * walk. Pages get copies, whole or without messages.
 */
#include "app/data/sms_mgr.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/agent/cmd_package.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/data/sms_contact_match.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "foundation/xml/xml_document.h"
#include "foundation/xml/xml_reader.h"

namespace {

// Skipped before any counting in both passes of OnSmsList, so a draft neither counts toward the
// limits nor opens a conversation.
constexpr int32_t kDraftType = 3;  // not listed

// A conversation without its messages.
SmsThreadRecord SummaryOf(const SmsThreadRecord& thread) {
  // Everything but the message vector is copied, so pages that list conversations do not copy
  // their messages.
  SmsThreadRecord summary;
  summary.stale = thread.stale;
  summary.thread_id = thread.thread_id;
  summary.message_count = thread.message_count;
  summary.contact_id = thread.contact_id;
  summary.last_message_id = thread.last_message_id;
  summary.address = thread.address;
  summary.snippet = thread.snippet;
  summary.last_date = thread.last_date;
  summary.last_read = thread.last_read;
  return summary;
}

}  // namespace

CSmsMgr::CSmsMgr() : CDataMgr(msg::kSmsBusy, kListLimits) {}

CSmsMgr::~CSmsMgr() {
  StopCommands();
  base::CSingleLock hold(&DataLock());
  threads_.clear();
}

// --- requests -----------------------------------------------------------------

void CSmsMgr::LoadSmsList() {
  {
    base::CSingleLock hold(&DataLock());
    // A list is asked for again only when none is held or some conversation is still stale, with
    // no message read into it. The lock is released before BeginLoad.
    const bool incomplete =
        std::any_of(threads_.begin(), threads_.end(), [](const SmsThreadRecord& t) { return t.stale != 0; });
    if (!threads_.empty() && !incomplete) return;
  }
  if (!BeginLoad()) return;
  AskList();
}

void CSmsMgr::RefreshSmsList() {
  // Unlike LoadSmsList, this always asks, unless BeginLoad refuses.
  if (!BeginLoad()) return;
  AskList();
}

void CSmsMgr::AskList() { AskJournaledList(journal_, u"sms_list"); }

void CSmsMgr::RequestSmsCount() { SendGet(u"sms_count"); }

void CSmsMgr::DeleteThread(int32_t thread_id) {
  CXmlDocument request;
  BuildRequestXml(request, u"sms_del_thread", u"GET");
  request.AddChildElement(u"thread");
  request.SetChildAttribute(u"id", thread_id);
  // The param is the thread id alone, which OnReply reads back as `id`.
  SendRequest(u"sms_del_thread", request, DecimalText(thread_id), false);
}

void CSmsMgr::MarkRead(int32_t thread_id, int32_t message_id) {
  {
    base::CSingleLock hold(&DataLock());
    SmsThreadRecord* thread = Find(thread_id);
    if (thread == nullptr) return;
    // The conversation is marked locally at once. The journal entry makes TakeChangesInto mark it
    // again in a list reply that was already on its way.
    thread->last_read = 1;
    journal_.Record(ChangeKey{Change::kMarkedRead, thread_id}, thread_id);
  }
  // Sent after the lock is released, with thread 0, so the request carries no thread attribute.
  SendMessageRequest(u"sms_read", message_id, 0);
}

void CSmsMgr::DeleteSms(int32_t thread_id, int32_t message_id) { SendMessageRequest(u"sms_del", message_id, thread_id); }

void CSmsMgr::SendMessageRequest(const char16_t* command, int32_t message_id, int32_t thread_id) {
  CXmlDocument request;
  BuildRequestXml(request, command, u"POST");
  request.AddChildElement(u"sms");
  request.SetChildAttribute(u"id", message_id);
  if (thread_id != 0) request.SetChildAttribute(u"thread", thread_id);
  // The reply finds the message by its id, and the journal its conversation.
  SendRequest(command, request, DecimalText(message_id) + u" " + DecimalText(thread_id), false);
}

void CSmsMgr::SyncSmsContact(const ContactWalk& contacts) {
  // The conversations' contact ids and addresses, then the contacts walked
  // where they are (this lock let go: the walk holds the contact list's),
  // then the names taken in, unless a new list came meanwhile.
  std::vector<SmsThreadAddress> addresses;
  // Snapshot of loads_, compared after the walk to tell whether OnSmsList swapped in a new list
  // meanwhile.
  uint64_t load = 0;
  {
    base::CSingleLock hold(&DataLock());
    // Set once per loaded list and reset by OnSmsList, so repeated calls do nothing until the next
    // list arrives.
    if (names_synced_) return;
    PD_LOG_TRACE("SyncSmsContact begin");
    addresses.reserve(threads_.size());
    for (const SmsThreadRecord& thread : threads_)
      addresses.push_back({thread.contact_id, thread.address, thread.thread_id});
    load = loads_;
  }
  SmsContactMatcher matcher(std::move(addresses));
  // The walk runs with this manager's lock released and visits every contact, because the visitor
  // always returns true.
  contacts([&matcher](const ContactRecord& contact) {
    matcher.Visit(contact);
    return true;
  });
  bool synced = false;
  {
    base::CSingleLock hold(&DataLock());
    // The names are taken only when some contact was seen, no other call already took them, and
    // the list is the one the addresses came from. Otherwise nothing changes and names_synced_
    // stays false, so a later call tries again.
    if (matcher.ContactsVisited() > 0 && !names_synced_ && loads_ == load) {
      names_synced_ = true;
      synced = true;
      renamed_.clear();
      // By thread id: a conversation deleted during the walk takes no name,
      // and every other one takes its own.
      for (size_t i = 0; i < matcher.Threads(); ++i) {
        const std::optional<SmsContactMatcher::Answer> answer = matcher.AnswerOf(i);
        // An empty name leaves the conversation with its address and keeps it out of renamed_.
        if (!answer || answer->name.empty()) continue;
        const int32_t thread_id = matcher.ThreadIdOf(i);
        SmsThreadRecord* thread = Find(thread_id);
        if (thread == nullptr) continue;
        thread->SetAddress(answer->name);
        renamed_.emplace_back(thread_id, answer->name);
      }
    }
  }
  // Posted only when names were taken, after the lock is released.
  if (synced) PostPhoneMessage(msg::kSmsContactsJoined, 0, 0);
  PD_LOG_TRACE("SyncSmsContact end");
}

std::vector<std::pair<int32_t, std::u16string>> CSmsMgr::GetRenamedThreads() {
  base::CSingleLock hold(&DataLock());
  return renamed_;
}

int64_t CSmsMgr::RecordsVisited() {
  base::CSingleLock hold(&DataLock());
  return threads_.Visits();
}

// --- copies for the pages -------------------------------------------------------

std::optional<SmsThreadRecord> CSmsMgr::FindRecordById(int32_t thread_id) {
  base::CSingleLock hold(&DataLock());
  const SmsThreadRecord* thread = Find(thread_id);
  if (thread == nullptr) return std::nullopt;
  // A full copy that includes every message; FindSummaryById returns the same conversation without
  // them.
  return *thread;
}

std::vector<SmsThreadRecord> CSmsMgr::GetThreadList() {
  base::CSingleLock hold(&DataLock());
  return std::vector<SmsThreadRecord>(threads_.begin(), threads_.end());
}

std::vector<int32_t> CSmsMgr::GetThreadIds() {
  base::CSingleLock hold(&DataLock());
  std::vector<int32_t> ids;
  ids.reserve(threads_.size());
  for (const SmsThreadRecord& thread : threads_) ids.push_back(thread.thread_id);
  return ids;
}

std::optional<SmsThreadRecord> CSmsMgr::FindSummaryById(int32_t thread_id) {
  base::CSingleLock hold(&DataLock());
  const SmsThreadRecord* thread = Find(thread_id);
  if (thread == nullptr) return std::nullopt;
  return SummaryOf(*thread);
}

std::vector<SmsThreadRecord> CSmsMgr::GetThreadSummaries() {
  base::CSingleLock hold(&DataLock());
  std::vector<SmsThreadRecord> summaries;
  summaries.reserve(threads_.size());
  for (const SmsThreadRecord& thread : threads_) summaries.push_back(SummaryOf(thread));
  return summaries;
}

std::optional<SmsMessageRange> CSmsMgr::GetMessagesBefore(int32_t thread_id, int32_t before_id, size_t count,
                                                          size_t hint) {
  base::CSingleLock hold(&DataLock());
  const SmsThreadRecord* thread = Find(thread_id);
  if (thread == nullptr) return std::nullopt;
  const std::vector<SmsRecord>& messages = thread->messages;
  size_t end = messages.size();
  // `end` is the position of before_id. A hint that already points at it is used as it is;
  // otherwise the search runs backward from the end and takes the last message with that id. For
  // ids [10,11,12,13,14], before_id 13, count 2 and a wrong hint, end is 3 and the range is 11, 12
  // from first 1.
  if (before_id != 0) {
    if (hint >= messages.size() || messages[hint].id != before_id) {
      hint = messages.size();
      while (hint > 0 && messages[hint - 1].id != before_id) --hint;
      // A before_id that no message has gives no range at all, not an empty one.
      if (hint == 0) return std::nullopt;
      --hint;
    }
    end = hint;
  }
  SmsMessageRange range;
  // min keeps `first` at 0 when fewer than `count` messages come before `end`.
  range.first = end - std::min(count, end);
  range.messages.assign(messages.begin() + static_cast<long>(range.first), messages.begin() + static_cast<long>(end));
  return range;
}

int32_t CSmsMgr::GetCount() {
  base::CSingleLock hold(&DataLock());
  return total_count_;
}

// --- replies -------------------------------------------------------------------

void CSmsMgr::OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
                      const CBufferT<unsigned char>&) {
  // The whole param is read as a number; the sms_del branch reads its thread id from after the
  // space itself.
  const int32_t id = ReadDecimal(param);
  if (command == u"sms_list") {
    OnSmsList(reader, param);
  } else if (command == u"sms_del") {
    const size_t space = param.find(u' ');
    // With no space in the param the thread is 0, and OnSmsDeleted searches every conversation.
    OnSmsDeleted(id, space == std::u16string::npos ? 0 : ReadDecimal(param.substr(space + 1)));
  } else if (command == u"sms_del_thread") {
    OnThreadDeleted(id);
  } else if (command == u"sms_count") {
    int32_t count = 0;
    {
      base::CSingleLock hold(&DataLock());
      if (ReadCountElement(reader, total_count_)) PD_LOG_TRACE("sms_count: %d", total_count_);
      // The count is copied under the lock and posted after its release.
      count = total_count_;
    }
    PostPhoneMessage(msg::kSmsCount, static_cast<uintptr_t>(count), 0);
  } else if (command == u"sms_read") {
    PD_LOG_TRACE("read sms: %d ok!", id);
  }
}

void CSmsMgr::OnFailed(const std::u16string& command, const std::u16string& param) {
  // Only a failed list gives back its journal ticket; other failed requests change nothing here.
  if (command != u"sms_list") return;
  DropListTicket(journal_, param);
}

void CSmsMgr::OnSmsList(CXmlReader& reader, const std::u16string& param) {
  const SmsJournal::Ticket ticket = AdoptListTicket(journal_, param);
  const ListLimits limits = CurrentListLimits();
  // Read, grouped and sorted off the data lock, then swapped in. Two walks
  // over the reply: the first makes the conversations and counts their
  // messages, the second reads the messages into lists of that size, so
  // no list grows by doubling (which holds up to twice its messages, and
  // three times while it moves).
  std::list<SmsThreadRecord> threads;
  ThreadIndex index;
  size_t messages = 0;
  size_t threads_left_out = 0;
  size_t messages_left_out = 0;
  // The first pass stops opening conversations at limits.records and counting messages at
  // limits.entries. Once the message limit is reached, every later message is left out, even one
  // whose conversation exists.
  while (reader.FindElement(u"sms")) {
    const int32_t thread_id = ReadDecimal(reader.GetAttribute(u"thread"));
    if (ReadDecimal(reader.GetAttribute(u"type")) == kDraftType) continue;
    if (messages >= limits.entries) {
      ++messages_left_out;
      continue;
    }
    auto at = index.find(thread_id);
    if (at == index.end()) {
      if (threads.size() >= limits.records) {
        ++threads_left_out;
        continue;
      }
      threads.emplace_back();
      // The index holds list iterators, which stay valid through later inserts, sort and the
      // erasing of other elements.
      at = index.emplace(thread_id, std::prev(threads.end())).first;
    }
    ++at->second->message_count;  // counted here, set again by Summarise
    ++messages;
  }
  LogLeftOut("sms_list", "conversations", threads_left_out, limits.records);
  LogLeftOut("sms_list", "messages", messages_left_out, limits.entries);
  for (SmsThreadRecord& thread : threads) thread.messages.reserve(static_cast<size_t>(thread.message_count));
  const size_t kept = messages;
  messages = 0;
  // Rewinding and re-entering the response element lets the second pass walk the same sms elements
  // from the start.
  reader.ResetPosition();
  reader.FindElement(u"response");
  reader.IntoElement();
  // The second pass takes the same messages as the first: drafts and unindexed conversations are
  // skipped again, and it stops at `kept`, where the first pass's message limit began.
  while (messages < kept && reader.FindElement(u"sms")) {
    const int32_t thread_id = ReadDecimal(reader.GetAttribute(u"thread"));
    const int32_t contact_id = ReadDecimal(reader.GetAttribute(u"contact"));
    const int32_t type = ReadDecimal(reader.GetAttribute(u"type"));
    if (type == kDraftType) continue;
    const auto at = index.find(thread_id);
    if (at == index.end()) continue;  // its conversation was left out
    SmsThreadRecord& thread = *at->second;
    thread.thread_id = thread_id;
    // The conversation takes the contact id of its first message that has a nonzero one.
    if (thread.contact_id == 0) thread.contact_id = contact_id;
    SmsRecord message;
    message.id = ReadDecimal(reader.GetAttribute(u"id"));
    message.address = reader.GetAttribute(u"addr");
    message.contact_id = contact_id;
    // The date is divided by 1000, so 1234567 becomes 1234.
    message.date = ReadDecimal64(reader.GetAttribute(u"date")) / 1000;
    message.read = ReadDecimal(reader.GetAttribute(u"read"));
    message.type = type;
    message.body = NormaliseSmsBody(reader.GetAttribute(u"body"));
    message.error_code = reader.GetAttribute(u"errcode");
    thread.messages.push_back(std::move(message));
    thread.stale = 0;
    ++messages;
  }
  int64_t listed = 0;
  for (SmsThreadRecord& thread : threads) {
    // Summarise sets message_count again from the messages read, and `listed` sums the results.
    thread.Summarise();
    listed += thread.message_count;
  }
  threads.sort(CompareThreadsByDate);  // stable; the index's iterators stay valid
  {
    base::CSingleLock hold(&DataLock());
    // The journal is closed under the same lock as the swap, so no change can be recorded between
    // the two and be missed.
    TakeChangesInto(ticket, threads, index, listed);
    threads_.Swap(threads);  // the index's iterators follow their elements
    index_.swap(index);
    listed_messages_ = listed;
    // The new list holds addresses again, so names are synced anew. Raising loads_ makes any
    // SyncSmsContact walk in progress discard its result.
    names_synced_ = false;
    renamed_.clear();
    ++loads_;
  }
  // After the swaps these hold the old list, which is freed without the lock.
  threads.clear();  // the old conversations, off the lock
  index.clear();
  SetBusyAndNotify(false);
  PostPhoneMessage(msg::kSmsListLoaded, 0, 0);
  PostPhoneMessage(msg::kSmsContactListsLoaded, 0, 0);
  // UpdateCount reads listed_messages_ and must run under the lock.
  base::CSingleLock hold(&DataLock());
  UpdateCount();
}

void CSmsMgr::TakeChangesInto(SmsJournal::Ticket ticket, std::list<SmsThreadRecord>& threads, ThreadIndex& index,
                              int64_t& listed) {
  for (const auto& [key, thread_id] : journal_.Close(ticket)) {
    // A message deletion is found by the thread id recorded with it; every other change's key id
    // is itself a thread id.
    auto at = index.find(key.what == Change::kMessageDeleted ? thread_id : key.id);
    if (at == index.end() && key.what == Change::kMessageDeleted && thread_id == 0) {
      // A deletion that named no conversation: the message is looked for in each.
      at = std::find_if(index.begin(), index.end(), [&](const ThreadIndex::value_type& entry) {
        const std::vector<SmsRecord>& messages = entry.second->messages;
        return std::any_of(messages.begin(), messages.end(), [&](const SmsRecord& m) { return m.id == key.id; });
      });
    }
    if (at == index.end()) continue;
    SmsThreadRecord& thread = *at->second;
    if (key.what == Change::kMarkedRead) {
      thread.last_read = 1;
      continue;
    }
    if (key.what == Change::kMessageDeleted) {
      std::vector<SmsRecord>& messages = thread.messages;
      const auto message =
          std::find_if(messages.begin(), messages.end(), [&](const SmsRecord& m) { return m.id == key.id; });
      if (message == messages.end()) continue;
      messages.erase(message);
      // `listed` is taken down and back up around Summarise, so it stays the sum of the kept
      // counts.
      listed -= thread.message_count;
      thread.Summarise();
      listed += thread.message_count;
      // A conversation that still has messages is kept. One left empty falls through and is
      // removed, like a deleted thread.
      if (!messages.empty()) continue;
    }
    listed -= thread.message_count;
    // The list element is erased through `at` before the index entry holding that iterator is
    // erased.
    threads.erase(at->second);
    index.erase(at);
  }
}

void CSmsMgr::OnSmsDeleted(int32_t message_id, int32_t thread_id) {
  base::CSingleLock hold(&DataLock());
  // Recorded before the local search, so a list in flight also drops the message, even when it is
  // not in the current list.
  journal_.Record(ChangeKey{Change::kMessageDeleted, message_id}, thread_id);
  const auto holds = [message_id](const SmsRecord& m) { return m.id == message_id; };
  // The conversation the request named, found through the index (the
  // others are not looked at); a request that named none has its message
  // looked for in each.
  ThreadList::place place{};
  bool found = false;
  if (thread_id != 0) {
    const auto it = index_.find(thread_id);
    found = it != index_.end();
    if (found) place = it->second;
  } else {
    for (auto thread = threads_.begin(); thread != threads_.end() && !found; ++thread) {
      const std::vector<SmsRecord>& messages = thread->messages;
      found = std::any_of(messages.begin(), messages.end(), holds);
      if (found) place = thread.base();
    }
  }
  if (found) {
    SmsThreadRecord& thread = threads_.Visit(place);
    std::vector<SmsRecord>& messages = thread.messages;
    const auto it = std::find_if(messages.begin(), messages.end(), holds);
    if (it != messages.end()) {
      messages.erase(it);
      listed_messages_ -= thread.message_count;
      thread.Summarise();
      listed_messages_ += thread.message_count;
      // Deleting the last message removes its conversation and posts thread-removed instead of
      // message-removed.
      if (messages.empty()) {
        const int32_t gone = thread.thread_id;
        Forget(place);
        PostPhoneMessage(msg::kSmsThreadRemoved, static_cast<uintptr_t>(gone), 0);
        UpdateCount();
        return;
      }
    }
  }
  // Posted even when no local conversation held the message.
  PostPhoneMessage(msg::kSmsMessageRemoved, static_cast<uintptr_t>(message_id), 0);
  UpdateCount();
}

void CSmsMgr::OnThreadDeleted(int32_t thread_id) {
  base::CSingleLock hold(&DataLock());
  // Recorded even when the thread is not held, so a list reply already in flight drops it too.
  journal_.Record(ChangeKey{Change::kThreadDeleted, thread_id}, thread_id);
  const auto it = index_.find(thread_id);
  if (it != index_.end()) Forget(it->second);
  PostPhoneMessage(msg::kSmsThreadRemoved, static_cast<uintptr_t>(thread_id), 0);
  UpdateCount();
}

// --- under the data lock -------------------------------------------------------------

SmsThreadRecord* CSmsMgr::Find(int32_t thread_id) {
  const auto it = index_.find(thread_id);
  // Null for an id that is not indexed.
  return it == index_.end() ? nullptr : &threads_.Visit(it->second);
}

void CSmsMgr::Forget(ThreadList::place thread) {
  const SmsThreadRecord& gone = threads_.Visit(thread);
  // The count is subtracted before the erase, so listed_messages_ stays the sum over the remaining
  // conversations.
  listed_messages_ -= gone.message_count;
  index_.erase(gone.thread_id);
  threads_.erase(thread);
}

void CSmsMgr::UpdateCount() {
  // The sum of the conversations' counts, kept as they change.
  total_count_ = static_cast<int32_t>(listed_messages_);
  PostPhoneMessage(msg::kSmsCount, static_cast<uintptr_t>(total_count_), 0);
}
