// The agent transport: one TCP connection per request to the agent port
// (127.0.0.1:21220 through the adb forward; see app/adb/phone_ports.h),
// the single retry of the agent link, and the socket threads that run the
// asynchronous commands.
//
// Socket threads: a fixed set of at most kMaxSocketThreads threads shared
// by the managers (CFairPool). Each manager - each target - has a line of
// its own, of at most kMaxWaitingCommands commands, and the threads take
// the lines in turn, so a command of one manager never waits behind
// another's: a burst of deletions on the SMS page leaves Contacts and Apps
// their own turn. A manager whose commands run already leaves
// kReservedSocketThreads threads to the managers that run none, so every
// manager of a phone finds a thread even while the others' exchanges hang.
// A command that cannot run (its line is full, or no thread can start)
// fails as that command: its target hears a failed reply at once, and the
// main window is told (kCommandsRefused) so that the user sees it.
//
// Time-outs: 200 s for sending the whole request and for each receive, and
// an overall deadline of 400 s for the whole exchange, so a peer that
// trickles its reply cannot hold a command for ever. A reply is at most
// 128 MiB (far above any phone's lists); a longer one fails the exchange.
// Stopping: CSocketThreadMgr::StopAll and StopFor shut down the sockets of
// the running commands they end, so no stop waits for a time-out.
//
// A page's batch job sends its commands through RunForJob: each runs on a
// socket thread while the job's worker waits for it, and the job's owner
// may let the job go at once (JobCommands): the worker's wait ends, and a
// command the agent may already have carried out runs on to its reply.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/agent/buffer_t.h"
#include "app/agent/cmd_package.h"
#include "app/connect/check_tcp_thread.h"
#include "foundation/base/fair_pool.h"
#include "foundation/base/locks.h"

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
// Returns whether the agent said what became of the command, as the
// target found (CmdResponse::answered).
bool ExecuteRequest(CCmdPackage* package, ExchangeControl* control = nullptr);
// A GET without parameters whose reply goes to `target`, ready to run; null
// when it cannot be made (out of memory).
CCmdPackage* NewGetPackage(CBaseResponse* target, const std::u16string& command);
// Sends a GET without parameters to `target`, asynchronously.
void SendGetCommand(CBaseResponse* target, const std::u16string& command);

// The commands of one job (a page's batch: deleting, adding) that its
// worker waits for, and that the job's owner may let go at once (Release,
// the batch box's 取消):
//   - the worker's wait ends now, and every later wait of the job at once;
//   - a command the agent has been sent runs on by itself on its socket
//     thread, to its reply or its own deadline, as any asynchronous
//     command: its target hears the reply and tells the page. When it ends
//     with no answer (no reply, an empty or a cut one) its target hears
//     that too (OnOutcomeUnknown), since the agent may have carried it out
//     all the same;
//   - a command not sent yet is never sent (its target hears a failure),
//     unless it finishes its item (RunForJob's `finishes_item`).
// Threading: Release and IsReleased from any thread. The state is shared
// with the commands in flight, so the job may go while they run.
class JobCommands {
 public:
  JobCommands();
  JobCommands(const JobCommands&) = delete;
  JobCommands& operator=(const JobCommands&) = delete;

  void Release();
  bool IsReleased() const;

 private:
  friend class CSocketThreadMgr;
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;  // a command of the job ended, or the job was let go
    bool released = false;            // guarded by `lock`
  };
  std::shared_ptr<Shared> shared_;
};

constexpr size_t kMaxSocketThreads = 12;
// One for each other manager of a phone (apps, contacts, pictures, SMS,
// music, videos, environment): a manager's burst runs on the threads left.
constexpr size_t kReservedSocketThreads = 6;
constexpr size_t kMaxWaitingCommands = 16384;  // in each manager's line
constexpr size_t kMaxCommandLines = 64;        // targets with commands at once

// What a socket thread holds while it runs one asynchronous command: the
// command's target and the control that cuts its exchange short. Listed in
// the manager while the command runs (under the manager's lock_).
class CSocketThread {
 public:
  explicit CSocketThread(const CBaseResponse* target) : target_(target) {}
  CSocketThread(const CSocketThread&) = delete;
  CSocketThread& operator=(const CSocketThread&) = delete;

  const CBaseResponse* Target() const { return target_; }
  // Cuts the exchange short (the target still gets its failure).
  void Cancel() { control_.Cancel(); }
  ExchangeControl& Control() { return control_; }

 private:
  const CBaseResponse* const target_;
  ExchangeControl control_;
};

// The socket threads, the commands waiting for them, and the agent
// endpoint.
// Threading: RunAsync, StopAll and StopFor from any thread, but StopFor
// never from a command of its own target (a reply handler ending its own
// manager) and StopAll never from a socket thread. `lock_` guards the
// running commands and the targets being stopped, and is never held across
// network I/O nor while a target hears of its command; the pool has its
// own lock. The endpoint is guarded by its own mutex.
class CSocketThreadMgr {
 public:
  static CSocketThreadMgr* Instance();
  // The manager, or null once Release has begun (or before the first use):
  // for whoever may run during teardown and must not make a new one.
  static CSocketThreadMgr* Existing();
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

  // Runs `package` on a socket thread, now or in its target's turn; a
  // command that cannot run fails at once (its target hears status -1) and
  // the main window hears of the refusal.
  void RunAsync(CCmdPackage* package);
  // Runs `package` for `job` on a socket thread, in its target's turn, and
  // returns true once its target has heard it, or false as soon as the job
  // is let go before that (see JobCommands). `finishes_item`: sent even
  // when the job was let go first (the registration of a file the job has
  // already put on the phone, which no list shows until it is registered).
  bool RunForJob(CCmdPackage* package, JobCommands& job, bool finishes_item = false);
  // Cuts every running command short and fails the waiting ones (every
  // target hears of its command); returns once none runs.
  void StopAll();
  // Stops every command whose reply goes to `target`: the running ones are
  // cut short and waited for, the waiting ones fail, so the target may be
  // destroyed afterwards; others keep running.
  void StopFor(const CBaseResponse* target);
  size_t ThreadCount();
  size_t RunningCount();
  size_t WaitingCount();
  size_t WaitingCount(const CBaseResponse* target);

  // The keep-alive thread of the agent link, held here; whoever starts it
  // reads its failed flag here too. Stopped when the manager goes.
  CCheckTcpThread& CheckTcpThread() { return check_tcp_; }

 private:
  // One command of a job on its way (RunForJob): `ended` once its target
  // heard it; both guarded by the job's lock.
  struct JobCommand {
    std::shared_ptr<JobCommands::Shared> job;
    bool ended = false;
  };

  // Runs one command on a socket thread; a job's command (`job`) tells its
  // job when it ended, and its target when the job had let it go and no
  // reply came.
  void Run(CCmdPackage* package, JobCommand* job = nullptr);
  // Tells the caller that `package` was refused (its target hears a failure).
  void Refuse(CCmdPackage* package);
  // Ends the socket threads (what runs is cut short, what waits fails,
  // what comes later fails at once), then the keep-alive.
  void Shut();

  CCheckTcpThread check_tcp_;
  base::CCriticalSection lock_;
  std::list<CSocketThread*> running_;
  std::multiset<const CBaseResponse*> stopping_;  // targets whose commands are being stopped
  size_t stopping_all_ = 0;                       // StopAll calls under way
  std::mutex endpoint_lock_;  // guards the endpoint and the limits
  std::string host_;
  int port_ = 0;
  ExchangeLimits limits_;
  CFairPool pool_;  // last: its threads end before the rest goes
};

// Commands refused since the main window last asked (kCommandsRefused is
// posted when the first of them is refused); the count goes back to 0.
size_t TakeRefusedCommands();
