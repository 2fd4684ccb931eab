/*
 * Runs one search exchange at a time across the threads and processes of one executable, all under
 * the CGlobalCritical turn. Init names the lock after the executable, prepares the packet buffers
 * and the UDP interface, and starts a probe thread that decides whether UDP is usable, waiting for
 * it only for a bounded time. GetRepData encodes the request, tries UDP when the probe found it
 * usable, falls back to HTTP, and parses the reply. Cancel bumps a counter that makes every
 * pending exchange give up.
 */
#include "transport/search.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <new>
#include <system_error>

#include "base/kit_log.h"
#include "foundation/base/unicode.h"
#include "kitoracle/driver_records.h"
#include "platform/module_path.h"
#include "transport/endpoints.h"
#include "transport/http_send.h"

namespace kitoracle {
namespace {

// probeDone_ is set under this mutex, so Init's wait_for predicate cannot miss the notify.
std::mutex g_probeWait;  // with g_probeEnded: the end of the probe, for Init's bounded wait
std::condition_variable g_probeEnded;

void JoinProbeAtExit() { CSearch::GetInstance().JoinProbe(); }

// The fixed prefix plus the executable's file name gives each program file its own lock:
// /usr/bin/app adds "app".
std::u16string SemaphoreName() {
  std::string exe = platform::ExecutablePath();
  size_t slash = exe.rfind('/');
  std::string file = slash == std::string::npos ? exe : exe.substr(slash + 1);
  return u"Global\\CSearch{22A22BE6-EAFF-4ffe-A5D0-C359383E1047}" + unicode::Utf8ToUtf16(file.data(), file.size());
}

}  // namespace

CSearch& CSearch::GetInstance() {
  // Lives until the library unloads (the host stops searching before it
  // unloads the library or ends the process).
  static CSearch search;
  return search;
}

CSearch::~CSearch() { JoinProbe(); }

bool CSearch::MakeBuffers() {
  if (request_.size() == kPacketSize && reply_.size() == kPacketSize) return true;
  try {
    request_.assign(kPacketSize, 0);
    reply_.assign(kPacketSize, 0);
  } catch (const std::bad_alloc&) {
    request_.clear();
    reply_.clear();
    return false;
  }
  return true;
}

// probeLock_ orders joins against Init's start of a new thread, so no two threads join the same
// one.
void CSearch::JoinProbe() {
  std::lock_guard<std::mutex> hold(probeLock_);
  if (probe_.joinable()) probe_.join();
}

void CSearch::UdpProbeThread() {
  std::string host = DispatchHost();
  int first = 0, second = 0;
  DispatchPorts(&first, &second);
  // The second port is tried only when the first fails.
  bool ok = udp_.UDPInit(host.c_str(), first) || udp_.UDPInit(host.c_str(), second);
  if (ok) udpUsable_ = true;
  {
    std::lock_guard<std::mutex> hold(g_probeWait);
    probeDone_ = true;
  }
  g_probeEnded.notify_all();
}

int CSearch::Init() {
  KIT_LOG_INOUT("CSearch::Init");
  critical_.SetName(SemaphoreName());
  critical_.Enter();
  KIT_LOG("critical enter.");
  int result = 0;
  if (!MakeBuffers()) {
    KIT_LOG("error m_Buffer new");
    result = DS_ERROR_OTHER;
  } else if (!udp_.InitUDPInterface()) {
    KIT_LOG("error InitUDPInterface");
    result = DS_ERROR_INTERFACE;
  } else {
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&JoinProbeAtExit); });
    // Joining before the flags are reset keeps a late probe from setting probeDone_ or udpUsable_
    // for the new round.
    JoinProbe();  // an earlier probe ends before a new one starts
    udpUsable_ = false;
    probeDone_ = false;
    {
      std::lock_guard<std::mutex> hold(probeLock_);
      try {
        probe_ = std::thread(&CSearch::UdpProbeThread, this);
      } catch (const std::system_error&) {
        KIT_LOG("no thread for the UDP probe.");
        probeDone_ = true;  // UDP counts as unusable: the search goes over HTTP
      }
    }
    std::unique_lock<std::mutex> wait(g_probeWait);
    // On timeout Init goes on while the probe still runs; udpUsable_ may turn true later, and
    // exchanges use HTTP until then.
    g_probeEnded.wait_for(wait, std::chrono::milliseconds(ProbeWaitMs(timeout_)), [this] { return probeDone_.load(); });
    wait.unlock();
    if (!udpUsable_) KIT_LOG("UDPInit error.");
  }
  KIT_LOG("critical leave.");
  critical_.Leave();
  // On failure the buffers are released under a fresh turn, so no exchange sees them cleared while
  // it uses them.
  if (result != 0) {
    critical_.Enter();
    request_.clear();
    reply_.clear();
    critical_.Leave();
  }
  return result;
}

int CSearch::WriteRequest(const Request* request, bool replyGiven, int* length) {
  // Rebuilds the buffers if Init released them; if allocation fails, request_ stays empty and the
  // call returns DS_ERROR_PARAMETER.
  MakeBuffers();
  if (request == nullptr || !replyGiven || request_.empty()) {
    KIT_LOG(replyGiven ? "error NULL == pReq || NULL == m_Buffer"
                       : "error NULL == pReq || NULL == pRep || NULL == m_Buffer");
    return DS_ERROR_PARAMETER;
  }
  std::fill(request_.begin(), request_.end(), 0);
  std::fill(reply_.begin(), reply_.end(), 0);
  *length = request->MakeBuffer(request_.data(), request_.size());
  if (*length <= 0) {
    KIT_LOG("error pReq->MakeBuffer");
    return DS_ERROR_FORMAT;
  }
  return 0;
}

void CSearch::Cancel() {
  ++cuts_;
  critical_.Wake();
  udp_.CancelSync();  // a UDP exchange waiting for its reply ends too
}

int CSearch::GetRepData(const Request* request, Reply* reply) {
  const uint64_t cut = cuts_.load();
  // Any Cancel after this point changes cuts_, so the exchange gives up whether it waits for the
  // turn, the flock or the transfer.
  const auto cancelled = [this, cut] { return cuts_.load() != cut; };
  if (!critical_.Enter(cancelled, [] { KIT_LOG("the exchange waits for the one in progress."); })) {
    KIT_LOG("the exchange was cancelled before its turn.");
    return DS_ERROR_NET;
  }
  int length = 0;
  int result = cancelled() ? DS_ERROR_NET : WriteRequest(request, reply != nullptr, &length);
  int n = 0;
  bool received = false;
  if (result == 0 && udpUsable_) {
    n = udp_.UDPSyncSendTo(request->service(), request_.data(), length, reply_.data(), int(reply_.size()), timeout_);
    received = n >= 1 && n <= int(kPacketSize);
    if (!received) {
      // Replies outside 1..kPacketSize count as failures, and the flag stays false until a later
      // Init's probe succeeds.
      udpUsable_ = false;  // the whole process goes by HTTP until the next probe succeeds
      KIT_LOG("UDPSyncSendTo error[%d] and try to call HtmlSendTo.", n);
      if (cancelled()) result = DS_ERROR_NET;
    }
  }
  if (result == 0 && !received) {
    // HTTP gets twice the UDP timeout, and it also runs after a UDP failure in the same call
    // unless a cancel was seen.
    n = CHttpSend::HttpSendTo(request->service(), request_.data(), size_t(length), reply_.data(), 2 * timeout_,
                              cancelled);
    if (n < 1 || n > int(kPacketSize)) {
      KIT_LOG("error HtmlSendTo outLen[%d]", n);
      result = DS_ERROR_NET;
    }
  }
  // reply is non-null here, because WriteRequest returns 0 only when a reply was given.
  if (result == 0 && reply->ParseBuffer(reply_.data(), size_t(n)) <= 0) {
    KIT_LOG("error rep->ParseBuffer ");
    result = DS_ERROR_FORMAT;
  }
  critical_.Leave();
  return result;
}

int CSearch::ReportData(const Request* request) {
  // Reports go one way over UDP to kServiceBusiness whatever udpUsable_ says, with no cancel test.
  critical_.Enter();
  int length = 0;
  int result = WriteRequest(request, true, &length);
  if (result == 0) {
    int sent = udp_.UDPAsynSendTo(kServiceBusiness, request_.data(), length);
    KIT_LOG("outLen[%d]", sent);
  }
  critical_.Leave();
  return result;
}

}  // namespace kitoracle
