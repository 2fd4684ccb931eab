/*
 * Runs the part of every agent exchange that the data managers share. Each send passes the send
 * hook, then goes to the socket thread manager asynchronously, on the calling thread, or for a
 * batch job. Each reply comes back through OnResponse, which frees the package and checks the link
 * and the envelope. A good reply then passes the reply hook and goes to the manager's OnReply; a
 * bad one goes to OnFailed, after which the busy flag is cleared. The decimal helpers and the list
 * limits, read under the data lock, live here too.
 */
#include "app/data/data_mgr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/agent/cmd_package.h"
#include "app/agent/socket_thread.h"
#include "app/core/phone_message.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "foundation/xml/xml_document.h"
#include "foundation/xml/xml_reader.h"

namespace {

// Atomic, so a test can set a hook while socket threads send and reply.
std::atomic<CommandSendHook> g_send_hook{nullptr};
std::atomic<ReplyHook> g_reply_hook{nullptr};

// False when the hook holds the command back.
bool PassHook(const std::u16string& command) {
  CommandSendHook hook = g_send_hook.load();
  return hook == nullptr || hook(command);
}

}  // namespace

void SetCommandSendHook(CommandSendHook hook) { g_send_hook.store(hook); }

void SetReplyHook(ReplyHook hook) { g_reply_hook.store(hook); }

std::string ReplyText(const CBufferT<unsigned char>& reply) {
  const char* bytes = reinterpret_cast<const char*>(reply.GetData());
  if (bytes == nullptr) return std::string();
  // strnlen stops at the buffer's length, so a reply without a NUL is still read only within it.
  return std::string(bytes, strnlen(bytes, reply.GetLength()));
}

// The text is narrowed, then strtoll reads the leading digits: "42abc" gives 42, "abc" gives 0,
// and a value beyond int64 is clamped by strtoll.
int64_t ReadDecimal64(const std::u16string& text) { return std::strtoll(WStringToAnsi(text).c_str(), nullptr, 10); }

int32_t ReadDecimal(const std::u16string& text) { return static_cast<int32_t>(ReadDecimal64(text)); }

std::u16string DecimalText(int32_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

void LogLeftOut(const char* command, const char* what, size_t left_out, size_t limit) {
  if (left_out == 0) return;
  PD_LOG_WARNING("%s: %zu %s beyond the first %zu left out; they stay on the phone as they are", command, left_out,
                 what, limit);
}

bool ReadCountElement(CXmlReader& reader, int32_t& count) {
  if (!reader.FindElement(u"count")) return false;
  count = ReadDecimal(reader.GetAttribute(u"value"));
  return true;
}

CDataMgr::CDataMgr(uint32_t busy_message, const ListLimits& limits)
    : list_limits_(limits), busy_message_(busy_message) {}

void CDataMgr::SetListLimits(const ListLimits& limits) {
  base::CSingleLock hold(&DataLock());
  list_limits_ = limits;
}

ListLimits CDataMgr::CurrentListLimits() {
  base::CSingleLock hold(&DataLock());
  return list_limits_;
}

// Each manager has stopped its commands already; what a forgetful one left
// waiting fails here (a failure touches nothing of the manager beyond this
// base).
CDataMgr::~CDataMgr() { StopCommands(); }

void CDataMgr::StopCommands() {
  // None is left to stop once the transport has gone (the program closes).
  if (CSocketThreadMgr* commands = CSocketThreadMgr::Existing()) commands->StopFor(this);
}

void CDataMgr::SetBusy(bool busy) {
  CBaseResponse::SetBusy(busy);
  if (busy_message_ != 0) PostPhoneMessage(busy_message_, busy ? 1 : 0, 0);
}

bool CDataMgr::BeginLoad() {
  if (!TrySetBusy()) return false;
  if (busy_message_ != 0) PostPhoneMessage(busy_message_, 1, 0);
  return true;
}

void CDataMgr::OnResponse(CmdResponse& response) {
  std::u16string command;
  std::u16string param;
  // Command and parameter are copied before the package is deleted, so both handlers below still
  // get them; without a package they get empty text.
  if (response.package != nullptr) {
    command = response.package->GetCommand();
    param = response.package->GetParam();
    delete response.package;
    response.package = nullptr;
  }
  // OnFailed runs before the flag is cleared, so a manager's handler still sees the load under
  // way, for instance to give back a list ticket.
  if (!CheckResponseStatus(response)) {
    OnFailed(command, param);
    SetBusy(false);
    return;
  }
  CXmlReader reader;
  if (!CheckResponse(reader, response.reply, &response.answered)) {
    PD_LOG_ERROR("Request failed! CMD:%s result:%s", WStringToAnsi(command).c_str(),
                 ReplyText(response.reply).c_str());
    OnFailed(command, param);
    SetBusy(false);
    return;
  }
  // The busy flag is left to OnReply here; only failures clear it in this method.
  if (ReplyHook hook = g_reply_hook.load()) hook(this, command);
  OnReply(command, param, reader, response.reply);
}

void CDataMgr::OnFailed(const std::u16string&, const std::u16string&) {}

void CDataMgr::SendGet(const std::u16string& command) {
  if (!PassHook(command)) return;
  SendGetCommand(this, command);
}

namespace {

// The package of a request to `target`; null when out of memory (logged).
CCmdPackage* NewRequestPackage(CBaseResponse* target, const std::u16string& command, const CXmlDocument& request,
                               const std::u16string& param) {
  // nothrow new, so running out of memory is logged and the send returns false instead of
  // throwing.
  CCmdPackage* package = new (std::nothrow) CCmdPackage(command);
  if (package == nullptr) {
    PD_LOG_ERROR("Out of memory!");
    return nullptr;
  }
  package->SetRequest(request.GetDocument());
  package->SetParam(param);
  package->SetTarget(target);
  return package;
}

}  // namespace

bool CDataMgr::SendGet(const std::u16string& command, const std::u16string& param) {
  CXmlDocument request;
  BuildRequestXml(request, command, u"GET");
  return SendRequest(command, request, param, false);
}

bool CDataMgr::SendRequest(const std::u16string& command, const CXmlDocument& request, const std::u16string& param,
                           bool synchronous, ExchangeControl* control) {
  // A command held back by the hook makes no package, so neither OnReply nor OnFailed follows for
  // it.
  if (!PassHook(command)) return false;
  CCmdPackage* package = NewRequestPackage(this, command, request, param);
  if (package == nullptr) return false;
  if (synchronous) {
    // The exchange runs on this thread, so its reply is handled before SendRequest returns; true
    // only means the package was handed over.
    ExecuteRequest(package, control);
  } else {
    CSocketThreadMgr::Instance()->RunAsync(package);
  }
  return true;
}

void CDataMgr::SendJobRequest(const std::u16string& command, const CXmlDocument& request,
                              const std::u16string& param, JobCommands* job, bool finishes_item) {
  if (!PassHook(command)) return;
  CCmdPackage* package = NewRequestPackage(this, command, request, param);
  if (package == nullptr) return;
  if (job == nullptr) {
    ExecuteRequest(package);
  } else if (!CSocketThreadMgr::Instance()->RunForJob(package, *job, finishes_item)) {
    PD_LOG_INFO("%s: the job was let go before the command ended", WStringToAnsi(command).c_str());
  }
}

void CDataMgr::OnOutcomeUnknown(const std::u16string& command) {
  PD_LOG_WARNING("%s: no reply, and the phone may have done it: the list is loaded again",
                 WStringToAnsi(command).c_str());
  // In the base ReloadList does nothing, so for such managers the warning is all that happens.
  ReloadList();
}
