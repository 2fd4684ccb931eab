#include "app/agent/socket_thread.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "app/adb/adbcmd_tool.h"
#include "app/adb/phone_ports.h"
#include "app/agent/base_response.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "foundation/xml/xml_document.h"
#include "foundation/xml/xml_reader.h"
#include "platform/clock.h"

namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kReplyStep = 512;

// Made on first use by Instance (any thread). Release ends every socket
// thread of the manager before the pointer goes, so a command that still
// asks for the manager meanwhile gets the live one.
std::atomic<CSocketThreadMgr*> g_manager{nullptr};
std::mutex g_manager_lock;
std::atomic<bool> g_retry_running{false};

bool Cancelled(ExchangeControl* control) { return control != nullptr && control->IsCancelled(); }

// Sleeps `ms`, in short steps so a cancel ends it; false when cancelled.
bool SleepUnlessCancelled(ExchangeControl* control, int ms) {
  for (int slept = 0; slept < ms; slept += 20) {
    if (Cancelled(control)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, ms - slept)));
  }
  return !Cancelled(control);
}

void SetTimeout(int fd, int option, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv));
}

int SocketConnect(ExchangeControl* control) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    PD_LOG_ERROR("socket failed!");
    return -1;
  }
  if (control != nullptr && !control->Attach(fd)) {
    close(fd);
    return -1;
  }
  CSocketThreadMgr* manager = CSocketThreadMgr::Instance();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(manager->GetPort()));
  if (inet_pton(AF_INET, manager->GetHost().c_str(), &addr.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    PD_LOG_ERROR("connect failed: %d", errno);
    if (control != nullptr) control->CloseAttached(fd);
    else close(fd);
    return -1;
  }
  PD_LOG_INFO("connect succs!");
  return fd;
}

// The time left before `deadline` (monotonic ms), at most `cap`; 0 when past.
int MsLeft(uint64_t deadline, int cap) {
  const uint64_t now = platform::MonotonicMs();
  if (now >= deadline) return 0;
  return static_cast<int>(std::min<uint64_t>(deadline - now, static_cast<uint64_t>(cap)));
}

// Sends every byte or fails: partial sends continue until the time-out or
// the exchange's deadline, whichever comes first.
bool SocketSendPackage(int fd, const std::u16string& request, uint64_t exchange_deadline) {
  PD_LOG_INFO("Send data");
  const std::string bytes = WStringToMultiByte(request, CP_UTF8);
  const uint64_t deadline = std::min(platform::MonotonicMs() + kAgentSocketTimeoutMs, exchange_deadline);
  const int limit = MsLeft(deadline, kAgentSocketTimeoutMs);
  if (limit <= 0) {
    PD_LOG_ERROR("Send RequestPackage Error: the exchange is past its deadline");
    return false;
  }
  SetTimeout(fd, SO_SNDTIMEO, limit);
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR && platform::MonotonicMs() < deadline) continue;
    PD_LOG_ERROR("Send RequestPackage Error");
    return false;
  }
  return true;
}

// Receives until the peer closes: 0 on a normal close, negative on error,
// on a reply longer than `max_bytes` and past `deadline` (monotonic ms).
int SocketRecvAll(int fd, CBufferT<unsigned char>& reply, uint64_t deadline, size_t max_bytes) {
  PD_LOG_INFO("Recv data");
  // Each receive waits at most the socket time-out, and never past the
  // exchange's deadline: the time-out shrinks as the deadline nears.
  int timeout = MsLeft(deadline, kAgentSocketTimeoutMs);
  SetTimeout(fd, SO_RCVTIMEO, std::max(timeout, 1));
  linger lin{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
  reply.Reset(kChunk);
  for (;;) {
    const int left = MsLeft(deadline, kAgentSocketTimeoutMs);
    if (left <= 0) {
      PD_LOG_ERROR("recv failed: the exchange is past its deadline (%zu bytes so far)", reply.GetLength());
      return -1;
    }
    if (left < timeout) {
      timeout = left;
      SetTimeout(fd, SO_RCVTIMEO, timeout);
    }
    // Straight into the buffer, as much as its room takes (at least a
    // chunk); the room grows with the buffer, so a long reply needs few
    // reads. One byte more than the limit is asked for, so a reply that
    // goes on past it is seen.
    size_t room = 0;
    unsigned char* to = reply.AppendRoom(kChunk, &room);
    if (to == nullptr) {
      PD_LOG_ERROR("recv failed: %d", ENOMEM);
      return -1;
    }
    const size_t allowed = max_bytes - reply.GetLength();  // the length never passes the limit here
    if (allowed < room) room = allowed + 1;
    ssize_t n = recv(fd, to, room, 0);
    if (n > 0 && reply.GetLength() + static_cast<size_t>(n) > max_bytes) {
      PD_LOG_ERROR("recv failed: the reply is longer than %zu bytes", max_bytes);
      return -1;
    }
    if (n > 0) {
      reply.Commit(static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      PD_LOG_INFO("Connection closed");
      return 0;
    }
    if (errno == EINTR) continue;
    PD_LOG_ERROR("recv failed: %d", errno);
    return -1;
  }
}

void SocketClose(int fd, ExchangeControl* control) {
  PD_LOG_INFO("closesocket!");
  if (control != nullptr) control->CloseAttached(fd);
  else close(fd);
}

bool RunRetryHeld(ExchangeControl* control) {
  PD_LOG_TRACE("retry socket!");
  CXmlDocument document;
  BuildRequestXml(document, u"connect", u"GET");
  bool ok = false;
  if (SleepUnlessCancelled(control, 100)) ok = ExchangeAndCheck(document.GetDocument(), control) == 0;
  // A forward adb could not make leaves the port to whoever holds it: no
  // probe goes there.
  if (!ok && !Cancelled(control) && CAdbCmdTool::Instance()->ForwardPorts()) {
    for (int i = 0; i < 4 && !ok; ++i) {
      if (!SleepUnlessCancelled(control, 500)) break;
      ok = ExchangeAndCheck(document.GetDocument(), control) == 0;
    }
  }
  PD_LOG_TRACE("retry socket result=%d!", ok ? 1 : 0);
  g_retry_running.store(false);
  return ok;
}

// Waits while another thread retries; false when cancelled meanwhile.
bool WaitForRetry(ExchangeControl* control) {
  while (g_retry_running.load()) {
    PD_LOG_TRACE("wait retry socket!");
    if (!SleepUnlessCancelled(control, 100)) return false;
  }
  return true;
}

}  // namespace

// ExchangeControl ------------------------------------------------------------

void ExchangeControl::Cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  cancelled_ = true;
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

bool ExchangeControl::IsCancelled() {
  std::lock_guard<std::mutex> hold(lock_);
  return cancelled_;
}

void ExchangeControl::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  cancelled_ = false;
}

bool ExchangeControl::Attach(int fd) {
  std::lock_guard<std::mutex> hold(lock_);
  if (cancelled_) return false;
  fd_ = fd;
  return true;
}

void ExchangeControl::CloseAttached(int fd) {
  std::lock_guard<std::mutex> hold(lock_);
  if (fd_ == fd) fd_ = -1;
  close(fd);
}

// Exchange --------------------------------------------------------------------

int ExchangePackage(CBufferT<unsigned char>& reply, const std::u16string& request,
                    ExchangeControl* control) {
  const ExchangeLimits limits = CSocketThreadMgr::Instance()->GetLimits();
  const uint64_t deadline = platform::MonotonicMs() + static_cast<uint64_t>(std::max(limits.deadline_ms, 0));
  const int fd = SocketConnect(control);
  if (fd < 0) return -1;
  int result = -1;
  if (SocketSendPackage(fd, request, deadline)) result = SocketRecvAll(fd, reply, deadline, limits.max_reply_bytes);
  SocketClose(fd, control);
  if (result < 0 || Cancelled(control)) return -1;
  PD_LOG_INFO("get package success!");
  return 0;
}

int ExchangeAndCheck(const std::u16string& request, ExchangeControl* control) {
  CBufferT<unsigned char> reply(kReplyStep);
  if (ExchangePackage(reply, request, control) < 0) return -1;
  CXmlReader reader;
  return CheckResponse(reader, reply) ? 0 : -1;
}

bool IsAgentRetryRunning() { return g_retry_running.load(); }

bool RetryAgentLink(ExchangeControl* control) {
  bool expected = false;
  if (g_retry_running.compare_exchange_strong(expected, true)) return RunRetryHeld(control);
  if (!WaitForRetry(control)) return false;
  CXmlDocument document;
  BuildRequestXml(document, u"connect", u"GET");
  return ExchangeAndCheck(document.GetDocument(), control) == 0;
}

bool ExecuteRequest(CCmdPackage* package, ExchangeControl* control) {
  if (package == nullptr) return false;
  CBufferT<unsigned char> reply(kReplyStep);
  int status = ExchangePackage(reply, package->GetRequest(), control);
  if (status < 0 && !Cancelled(control)) {
    bool expected = false;
    bool again = false;
    // Testing and setting the retry flag is one step: of several threads
    // failing at once exactly one retries, the others wait for it.
    if (g_retry_running.compare_exchange_strong(expected, true)) {
      again = RunRetryHeld(control);
    } else {
      again = WaitForRetry(control);
    }
    if (again) status = ExchangePackage(reply, package->GetRequest(), control);
  }

  CBaseResponse* target = package->GetTarget();
  if (target == nullptr) {
    delete package;
    return false;
  }
  CmdResponse response;
  response.status = status;
  response.package = package;
  if (status >= 0) response.reply.Swap(reply);  // handed on, not copied
  const bool cancelled = Cancelled(control);
  target->OnResponse(response);  // deletes the package
  if (status < 0 && !cancelled) PostPhoneMessage(msg::kAgentLinkFailed, 0, 0);
  return status >= 0 && response.answered;
}

CCmdPackage* NewGetPackage(CBaseResponse* target, const std::u16string& command) {
  CXmlDocument document;
  BuildRequestXml(document, command, u"GET");
  CCmdPackage* package = new (std::nothrow) CCmdPackage(command);
  if (package == nullptr) {
    PD_LOG_ERROR("Out of memory!");
    return nullptr;
  }
  package->SetRequest(document.GetDocument());
  package->SetTarget(target);
  return package;
}

void SendGetCommand(CBaseResponse* target, const std::u16string& command) {
  if (CCmdPackage* package = NewGetPackage(target, command)) CSocketThreadMgr::Instance()->RunAsync(package);
}

// JobCommands -----------------------------------------------------------------------

JobCommands::JobCommands() : shared_(std::make_shared<Shared>()) {}

void JobCommands::Release() {
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->released = true;
  }
  shared_->changed.notify_all();
}

bool JobCommands::IsReleased() const {
  std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->released;
}

// CSocketThreadMgr ----------------------------------------------------------------

namespace {

// Refused commands not yet taken by the main window: the first posts the
// notice, the others are counted with it.
std::atomic<size_t> g_refused{0};

void NoteRefusal() {
  if (g_refused.fetch_add(1) != 0) return;
  // Nobody to tell (no main window yet): the next refusal tries again.
  if (PostPhoneMessage(msg::kCommandsRefused, 0, 0) == 0) g_refused.store(0);
}

// A command that never reaches the agent: its target hears a failed reply,
// here and now (no link failure is posted: the link was not tried).
void FailCommand(CCmdPackage* package) {
  CBaseResponse* target = package->GetTarget();
  if (target == nullptr) {
    delete package;
    return;
  }
  CmdResponse response;
  response.status = -1;
  response.package = package;
  target->OnResponse(response);  // deletes the package
}

CFairPool::Line LineOf(const CBaseResponse* target) { return reinterpret_cast<CFairPool::Line>(target); }

}  // namespace

size_t TakeRefusedCommands() { return g_refused.exchange(0); }

CSocketThreadMgr* CSocketThreadMgr::Instance() {
  CSocketThreadMgr* manager = g_manager.load();
  if (manager != nullptr) return manager;
  std::lock_guard<std::mutex> hold(g_manager_lock);
  if (g_manager.load() == nullptr) g_manager.store(new CSocketThreadMgr());
  return g_manager.load();
}

CSocketThreadMgr* CSocketThreadMgr::Existing() { return g_manager.load(); }

void CSocketThreadMgr::Release() {
  std::lock_guard<std::mutex> hold(g_manager_lock);
  CSocketThreadMgr* manager = g_manager.load();
  if (manager == nullptr) return;
  // The socket threads end while the manager is still the instance: a
  // command running meanwhile finds it, never makes a new one.
  manager->Shut();
  g_manager.store(nullptr);
  delete manager;
}

CSocketThreadMgr::CSocketThreadMgr()
    : pool_(CFairPool::Limits{kMaxSocketThreads, kReservedSocketThreads, kMaxWaitingCommands, kMaxCommandLines}) {}

CSocketThreadMgr::~CSocketThreadMgr() { Shut(); }

void CSocketThreadMgr::Shut() {
  {
    base::CSingleLock hold(&lock_);
    ++stopping_all_;
    for (CSocketThread* command : running_) command->Cancel();
  }
  // What waits is taken up late and fails; from now on every command fails
  // at once.
  pool_.Stop(std::chrono::milliseconds(0));
  {
    base::CSingleLock hold(&lock_);
    --stopping_all_;
  }
  check_tcp_.StopLoop();
}

void CSocketThreadMgr::SetHost(const std::string& host, int port) {
  std::lock_guard<std::mutex> hold(endpoint_lock_);
  host_ = host;
  port_ = port;
}

std::string CSocketThreadMgr::GetHost() {
  std::lock_guard<std::mutex> hold(endpoint_lock_);
  return host_.empty() ? std::string(adb::kAgentHost) : host_;
}

int CSocketThreadMgr::GetPort() {
  std::lock_guard<std::mutex> hold(endpoint_lock_);
  return port_ != 0 ? port_ : adb::AgentPort();
}

void CSocketThreadMgr::SetLimits(const ExchangeLimits& limits) {
  std::lock_guard<std::mutex> hold(endpoint_lock_);
  limits_ = limits;
}

ExchangeLimits CSocketThreadMgr::GetLimits() {
  std::lock_guard<std::mutex> hold(endpoint_lock_);
  return limits_;
}

void CSocketThreadMgr::RunAsync(CCmdPackage* package) {
  if (package == nullptr) return;
  const CBaseResponse* target = package->GetTarget();
  const bool queued = pool_.Push(LineOf(target), [this, package](bool in_time) {
    if (in_time) {
      Run(package);
    } else {
      FailCommand(package);  // stopped before it ran
    }
  });
  if (!queued) Refuse(package);
}

bool CSocketThreadMgr::RunForJob(CCmdPackage* package, JobCommands& job, bool finishes_item) {
  if (package == nullptr) return true;
  auto command = std::make_shared<JobCommand>();
  command->job = job.shared_;
  JobCommands::Shared& shared = *command->job;
  if (job.IsReleased() && !finishes_item) {
    FailCommand(package);  // the job was let go before this command: never sent
    return false;
  }
  const CBaseResponse* target = package->GetTarget();
  const bool queued = pool_.Push(LineOf(target), [this, package, command, finishes_item](bool in_time) {
    bool send = in_time;
    if (send && !finishes_item) {
      std::lock_guard<std::mutex> hold(command->job->lock);
      send = !command->job->released;
    }
    if (send) {
      Run(package, command.get());
      return;
    }
    FailCommand(package);  // stopped, or its job let go, before it was sent
    {
      std::lock_guard<std::mutex> hold(command->job->lock);
      command->ended = true;
    }
    command->job->changed.notify_all();
  });
  if (!queued) {
    Refuse(package);
    return true;
  }
  std::unique_lock<std::mutex> hold(shared.lock);
  shared.changed.wait(hold, [&] { return command->ended || shared.released; });
  return command->ended;
}

void CSocketThreadMgr::Refuse(CCmdPackage* package) {
  const CBaseResponse* target = package->GetTarget();
  const bool closing = pool_.Stopping();
  PD_LOG_ERROR("command %s not sent: %zu commands of its manager wait, or no socket thread can start%s",
               WStringToAnsi(package->GetCommand()).c_str(), pool_.Waiting(LineOf(target)),
               closing ? " (closing)" : "");
  FailCommand(package);
  if (!closing) NoteRefusal();
}

void CSocketThreadMgr::Run(CCmdPackage* package, JobCommand* job) {
  CBaseResponse* target = package->GetTarget();
  const std::u16string name = job != nullptr ? package->GetCommand() : std::u16string();
  CSocketThread command(target);
  {
    base::CSingleLock hold(&lock_);
    running_.push_back(&command);
    // Taken up just as its target is stopped: it ends at once.
    if (stopping_all_ > 0 || stopping_.count(command.Target()) != 0) command.Cancel();
  }
  const bool answered = ExecuteRequest(package, &command.Control());
  if (job != nullptr) {
    // Whether the job still waited is read where the end is told, so the
    // worker either hears the outcome or the target hears that none came.
    bool let_go = false;
    {
      std::lock_guard<std::mutex> hold(job->job->lock);
      let_go = job->job->released;
      job->ended = true;
    }
    job->job->changed.notify_all();
    // A command cut short by its target's stop needs nobody told.
    if (let_go && !answered && target != nullptr && !command.Control().IsCancelled()) {
      PD_LOG_WARNING("command %s ended with no answer after its job was let go: the phone may have done it",
                     WStringToAnsi(name).c_str());
      target->OnOutcomeUnknown(name);
    }
  }
  base::CSingleLock hold(&lock_);
  running_.remove(&command);
}

void CSocketThreadMgr::StopAll() {
  {
    base::CSingleLock hold(&lock_);
    ++stopping_all_;
    // Cut every exchange short first, so the wait below is short.
    for (CSocketThread* command : running_) command->Cancel();
  }
  // The waiting commands fail as the running ones do: every target hears.
  pool_.DropAll();
  base::CSingleLock hold(&lock_);
  --stopping_all_;
}

void CSocketThreadMgr::StopFor(const CBaseResponse* target) {
  {
    base::CSingleLock hold(&lock_);
    stopping_.insert(target);
    for (CSocketThread* command : running_) {
      if (command->Target() == target) command->Cancel();
    }
  }
  // Fails what waits (and what a reply handler sends meanwhile), and
  // returns once no command of the target runs.
  pool_.DropLine(LineOf(target));
  base::CSingleLock hold(&lock_);
  stopping_.erase(stopping_.find(target));
}

size_t CSocketThreadMgr::ThreadCount() { return pool_.ThreadCount(); }

size_t CSocketThreadMgr::RunningCount() { return pool_.Running(); }

size_t CSocketThreadMgr::WaitingCount() { return pool_.Waiting(); }

size_t CSocketThreadMgr::WaitingCount(const CBaseResponse* target) { return pool_.Waiting(LineOf(target)); }
