// The agent transport: one TCP connection per request to the agent port
// (127.0.0.1:21220 through the adb forward; see app/adb/phone_ports.h),
// the single retry of the agent link, and the socket threads that run the
// asynchronous commands: at most kMaxSocketThreads at once, each taking
// the commands that wait (at most kMaxWaitingCommands, in their order) once
// its own has ended, so no command starts a thread of its own, however many
// a page sends (a conversation deleted one by one, a list of thousands). A
// command beyond them, or one whose thread cannot start while none runs,
// fails as that command: its target hears a failed reply at once.
//
// Time-outs: 200 s for sending the whole request and for each receive, and
// an overall deadline of 400 s for the whole exchange, so a peer that
// trickles its reply cannot hold a command for ever. A reply is at most
// 128 MiB (far above any phone's lists); a longer one fails the exchange.
// Stopping: CSocketThreadMgr::StopAll shuts down the sockets of running
// commands, so no stop waits for a time-out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>

#include "app/agent/buffer_t.h"
#include "app/agent/cmd_package.h"
#include "app/connect/check_tcp_thread.h"
#include "foundation/base/locks.h"
#include "foundation/base/win_thread.h"

constexpr int kAgentSocketTimeoutMs = 200000;

// What bounds one exchange: its reply's size and its whole time (connect to
// close). The defaults are the program's; tests set smaller ones.
struct ExchangeLimits {
  static constexpr size_t kDefaultMaxReplyBytes = size_t(128) << 20;
  static constexpr int kDefaultDeadlineMs = 2 * kAgentSocketTimeoutMs;
  size_t max_reply_bytes = kDefaultMaxReplyBytes;
  int deadline_ms = kDefaultDeadlineMs;
};

// Lets another thread cut a running exchange short.
// Threading: Cancel from any thread; the exchange registers its socket
// under `lock_`, so Cancel never touches a closed (possibly reused) fd.
class ExchangeControl {
 public:
  void Cancel();
  bool IsCancelled();
  // Makes the control usable for a new run (its owner's thread is idle).
  void Reset();
  // For the exchange: registers its socket (false when already cancelled)
  // and closes it.
  bool Attach(int fd);
  void CloseAttached(int fd);

 private:
  std::mutex lock_;
  int fd_ = -1;
  bool cancelled_ = false;
};

// One connection: connect, send the whole request, receive until the agent
// closes, within the manager's limits. 0 on success, -1 on any failure (a
// reply over the size limit and an exchange past its deadline among them;
// the socket is closed either way).
int ExchangePackage(CBufferT<unsigned char>& reply, const std::u16string& request,
                    ExchangeControl* control = nullptr);
// ExchangePackage and CheckResponse: 0 when the reply says success, else -1.
int ExchangeAndCheck(const std::u16string& request, ExchangeControl* control = nullptr);
// Re-establishes the agent link ("connect", re-forwarding the ports and up
// to four more attempts; none when a forward failed, so that nothing goes
// to another program on its port). Only one thread runs it at a time; a second
// caller waits for the first and then probes once.
bool RetryAgentLink(ExchangeControl* control = nullptr);
// True while some thread runs RetryAgentLink.
bool IsAgentRetryRunning();
// Runs one command on the calling thread; the outcome reaches the target,
// which then owns the package (a package without a target is freed here).
void ExecuteRequest(CCmdPackage* package, ExchangeControl* control = nullptr);
// Sends a GET without parameters to `target`, asynchronously.
void SendGetCommand(CBaseResponse* target, const std::u16string& command);

constexpr size_t kMaxSocketThreads = 8;
constexpr size_t kMaxWaitingCommands = 16384;

class CSocketThreadMgr;

// One socket thread: runs the command it was started for, then the ones
// waiting in its manager, and ends when none waits (or it is told to stop).
// Its fields but control_ are guarded by the manager's lock_.
class CSocketThread : public base::WinThread {
 public:
  CSocketThread(CSocketThreadMgr* manager, CCmdPackage* package);
  ~CSocketThread() override;
  // Cuts the exchange short (the target still gets its failure).
  void Cancel() { control_.Cancel(); }

 protected:
  void Run() override;

 private:
  friend class CSocketThreadMgr;
  CSocketThreadMgr* const manager_;
  CCmdPackage* package_;                       // the first command until Run takes it; freed here when never run
  const CBaseResponse* running_for_ = nullptr;  // the target of the command it runs, or null
  bool quit_ = false;                           // take no further command
  bool done_ = false;                           // Run has returned or is returning
  ExchangeControl control_;
};

// The socket threads, the commands waiting for them, and the agent
// endpoint.
// Threading: RunAsync, StopAll and StopFor from any thread but a socket
// thread's StopFor of its own target; `lock_` guards the thread list, the
// waiting commands and the threads' fields (never held across network I/O
// nor a join, nor while a target hears of its command). The endpoint is
// guarded by its own mutex.
class CSocketThreadMgr {
 public:
  static CSocketThreadMgr* Instance();
  static void Release();

  CSocketThreadMgr();
  ~CSocketThreadMgr();
  CSocketThreadMgr(const CSocketThreadMgr&) = delete;
  CSocketThreadMgr& operator=(const CSocketThreadMgr&) = delete;

  // Host "127.0.0.1" and the agent port (0: the configured default).
  void SetHost(const std::string& host, int port);
  std::string GetHost();
  int GetPort();
  // The bounds of every exchange from now on (the defaults until set).
  void SetLimits(const ExchangeLimits& limits);
  ExchangeLimits GetLimits();

  // Runs `package` on a socket thread, now or once a thread is free; a
  // command that cannot run fails at once (its target hears status -1).
  void RunAsync(CCmdPackage* package);
  // Cuts every running command short and fails the waiting ones (every
  // target hears of its command), then joins every thread.
  void StopAll();
  // Stops (cancels and joins) every command whose reply goes to `target`,
  // and fails the ones waiting, so the target may be destroyed afterwards;
  // others keep running.
  void StopFor(const CBaseResponse* target);
  size_t ThreadCount();
  size_t WaitingCount();

  // The keep-alive thread of the agent link, held here; whoever starts it
  // reads its failed flag here too. Stopped when the manager goes.
  CCheckTcpThread& CheckTcpThread() { return check_tcp_; }

 private:
  friend class CSocketThread;
  // The next command for `thread` (its first, then the oldest waiting), or
  // null when it should end (it is marked done then).
  CCmdPackage* NextCommand(CSocketThread* thread);
  // Takes the threads that have ended out of the list (lock_ held); the
  // caller deletes (joins) them once it has let go of lock_.
  std::list<CSocketThread*> PurgeFinished();
  // Starts a thread for `package` (lock_ held); false, with the package
  // still the caller's, when the thread cannot start.
  bool StartThreadFor(CCmdPackage* package);
  // Threads for the commands that wait, up to the bound; what waits with no
  // thread running and none to start fails.
  void StartForWaiting();

  CCheckTcpThread check_tcp_;
  base::CCriticalSection lock_;
  std::list<CSocketThread*> threads_;
  std::deque<CCmdPackage*> waiting_;
  std::mutex endpoint_lock_;  // guards the endpoint and the limits
  std::string host_;
  int port_ = 0;
  ExchangeLimits limits_;
};
