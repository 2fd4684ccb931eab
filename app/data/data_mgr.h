// CDataMgr: the common base of the phone data managers (apps, contacts,
// SMS, music, pictures, videos, environment). It is the CBaseResponse the
// agent transport delivers to, and it runs the part of every reply that is
// the same for all managers, so each manager only parses its own elements.
//
// Two rules hold for every manager built on it:
//
// (a) A reply that does not carry a parsed "response" with result "1" (the
//     agent could not be reached, or its reply failed the check) always
//     ends the load: the busy flag is cleared and the page is told through
//     the manager's busy message, whichever command failed. The records
//     stay as they were.
//
// (b) Pages never hold a record that a socket thread may delete. Managers
//     hand out copies of their records, taken under the data lock (or run a
//     reader under the data lock); no raw pointer into a list that a reply
//     may rebuild ever leaves a manager.
//
// Sending goes through SendGet / Execute so that one seam (SetCommandSender)
// can watch every command a manager sends, in order.
//
// A page's batch job sends through SendJobRequest: its worker waits for
// each command until the job is let go (the batch box's 取消), and the
// command then runs on by itself (JobCommands, socket_thread.h). Its reply
// still reaches OnReply and so the page; when none comes, the phone may
// have done it or not, and the manager loads its list again (ReloadList),
// so the page ends up showing what the phone holds.
//
// Threading: replies arrive on socket threads (asynchronous commands) or on
// the caller's thread (synchronous ones); OnReply runs there. The data lock
// (CBaseResponse::DataLock) guards the records; the flag lock the busy flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/agent/base_response.h"
#include "app/agent/buffer_t.h"
#include "foundation/base/locks.h"

class CCmdPackage;
class CXmlDocument;
class CXmlReader;
class ExchangeControl;
class JobCommands;

// What one reply may make a manager keep: the records of its list, and the
// entries inside them (a contact's numbers and groups, a conversation's
// messages). Far above a real phone's lists, they bound what a reply of
// many small elements costs whatever its shape; what lies beyond them is
// left on the phone untouched, and logged (LogLeftOut). A manager's own
// limits are its kListLimits; tests set smaller ones (SetListLimits).
struct ListLimits {
  size_t records = 0;
  size_t entries = 0;
};

class CDataMgr : public CBaseResponse {
 public:
  // `busy_message`: the message that tells the page the busy state (its
  // wParam is 1 or 0); 0 for a manager without one.
  // `limits`: what one list reply may make it keep, until SetListLimits.
  CDataMgr(uint32_t busy_message, const ListLimits& limits);
  ~CDataMgr() override;

  // What one list reply may make it keep from the next reply on.
  void SetListLimits(const ListLimits& limits);

  // Copies the command out of the package, frees it, checks the link and
  // the envelope (rule a), then hands the parsed reply to OnReply.
  void OnResponse(CmdResponse& response) final;

  // Sets the flag and tells the page (the busy message with 1 or 0).
  void SetBusy(bool busy);
  // Starts a load: sets the flag and tells the page, unless a load is under
  // way already (false; nothing is told). Replies on several socket threads
  // may ask at once: only one load starts.
  bool BeginLoad();

  // A job's command ended with no reply after the job was let go: the list
  // is loaded again (ReloadList).
  void OnOutcomeUnknown(const std::u16string& command) final;

 protected:
  // A reply that passed the checks; `reader` is positioned inside
  // "response"; `reply` holds the raw bytes (a binary tail may follow the
  // XML text and its NUL). `param` is the package's parameter text.
  virtual void OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
                       const CBufferT<unsigned char>& reply) = 0;
  // A command that failed (rule a; the busy flag is cleared after it): the
  // agent could not be reached, the reply failed the check, or the command
  // was refused or stopped before it ran. Nothing by default.
  virtual void OnFailed(const std::u16string& command, const std::u16string& param);

  // Ends this manager's agent commands: the running ones are cut short and
  // waited for, the waiting ones fail (the page hears as of any failure).
  // Every manager's destructor calls it first, while the whole manager
  // still stands (a reply may be being handled in it), and again once its
  // workers have stopped when their jobs send commands too.
  void StopCommands();

  // A GET without parameters, run asynchronously.
  void SendGet(const std::u16string& command);
  // The same, with `param` kept in its package for the reply (a list
  // command's journal ticket, list_journal.h). False when it was not sent
  // (held back by the send hook, or no memory): no reply comes then.
  bool SendGet(const std::u16string& command, const std::u16string& param);
  // A list command's ticket of `journal` (list_journal.h), each step under
  // the data lock. AskJournaledList sends the command with a ticket as its
  // parameter (a command not sent gives its ticket back); a list reply
  // takes its ticket with AdoptListTicket (one is opened for a reply nobody
  // asked for); a failed list command gives it back with DropListTicket.
  template <typename Journal>
  void AskJournaledList(Journal& journal, const std::u16string& command) {
    std::u16string ticket;
    {
      base::CSingleLock hold(&DataLock());
      ticket = Journal::ParamOf(journal.Open());
    }
    if (!SendGet(command, ticket)) DropListTicket(journal, ticket);
  }
  template <typename Journal>
  typename Journal::Ticket AdoptListTicket(Journal& journal, const std::u16string& param) {
    base::CSingleLock hold(&DataLock());
    return journal.Adopt(param);
  }
  template <typename Journal>
  void DropListTicket(Journal& journal, const std::u16string& param) {
    base::CSingleLock hold(&DataLock());
    journal.Drop(param);
  }
  // A request built by the manager (BuildRequestXml plus parameters): run
  // asynchronously, or synchronously on the calling thread (`control` lets
  // the owner cut a synchronous exchange short). False as for SendGet.
  bool SendRequest(const std::u16string& command, const CXmlDocument& request, const std::u16string& param,
                   bool synchronous, ExchangeControl* control = nullptr);
  // A request of a page's batch job: without a job, run on the calling
  // thread; with one, run on a socket thread while the caller waits, until
  // the job is let go (CSocketThreadMgr::RunForJob). `finishes_item`: sent
  // even when the job was let go first.
  void SendJobRequest(const std::u16string& command, const CXmlDocument& request, const std::u16string& param,
                      JobCommands* job, bool finishes_item = false);
  // Loads the list again, as the page's refresh does (nothing while a load
  // is under way); managers without a list the batches change do nothing.
  virtual void ReloadList() {}
  // The limits now (taken under the data lock; a reply reads them once and
  // then reads its elements off the lock).
  ListLimits CurrentListLimits();

  ListLimits list_limits_;  // guarded by the data lock

 private:
  uint32_t busy_message_;
};

// The warning for `left_out` elements of a reply beyond `limit` (nothing for 0).
void LogLeftOut(const char* command, const char* what, size_t left_out, size_t limit);

// Every command a manager sends passes here first (tests record the order);
// the hook returns true to let the command go on to the agent.
using CommandSendHook = bool (*)(const std::u16string& command);
void SetCommandSendHook(CommandSendHook hook);

// Every reply that passed the checks passes here, on the thread that
// handles it, just before its manager does (tests hold one back to see
// what happens meanwhile).
using ReplyHook = void (*)(const CDataMgr* manager, const std::u16string& command);
void SetReplyHook(ReplyHook hook);

// The text of a reply up to its first NUL (for the failure log).
std::string ReplyText(const CBufferT<unsigned char>& reply);

// Decimal text of the agent's attributes: leading digits (a sign allowed),
// 0 when there are none.
int32_t ReadDecimal(const std::u16string& text);
int64_t ReadDecimal64(const std::u16string& text);
// An id written with "%d" (a package's parameter text).
std::u16string DecimalText(int32_t value);
// The `value` of the reply's `count` element into `count`; false (count
// unchanged) when there is no such element.
bool ReadCountElement(CXmlReader& reader, int32_t& count);
