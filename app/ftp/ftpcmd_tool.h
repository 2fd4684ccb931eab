// CFtpCmdTool: file transfers to and from the phone through the agent's FTP
// server (127.0.0.1, port 21210 by default, reached through the adb
// forward), and a plain download of an http, https or ftp URL.
//
// Transfers with a context report progress to the context's window as
// message 1292 (wParam the transfer handle, lParam the percentage) and can
// be cancelled one by one: Pause(handle) flags that transfer only, its
// progress callback then aborts it, and its partial file is removed
// (download) or deleted on the phone (an upload that began storing; before
// that, a phone file of that name is the phone's own and stays).
// A transfer may also be given a cancel flag of its caller's (a batch job
// the user cancels, or a manager going away), with or without a context:
// once set, the transfer ends the same way within about a second, in
// whatever step it is (connecting, waiting for the greeting or a reply,
// moving data). The deletion of a cancelled upload's partial file runs on
// the tool's own worker (one thread, a bounded queue), so no cancel waits
// for the phone, with a deadline of its own (kCleanupDeadlineMs); only when
// the worker takes no more does it run on the upload's thread, with a
// short one. Until it has ended, a later upload of the same path waits for
// it (or for its own cancel), so the deletion only ever reaches the file
// the cut upload wrote. A deletion still running when the tool goes is cut
// short, one still queued is left (both logged).
//
// Threading: transfers may run on several threads at once; each owns its
// curl handle. Pause may be called from any thread; it never touches a
// curl handle. SetHost before transfers start (the connection manager).
// lock_ guards the endpoint, the transfer table and the paths being
// cleared; the worker's jobs take it only briefly, never across a transfer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "foundation/base/bounded_worker.h"

// Bounds of a download. A download past one of them fails and leaves no
// file. Every download also keeps the download engine's floor of free
// space on its disk (foundation/base/disk_room.h).
struct DownloadLimits {
  std::optional<uint64_t> max_bytes;  // none: any size; else a larger body (announced or sent) fails
  int deadline_s = 0;                 // 0: none; else the whole transfer, redirects included
  // Set by another thread: the transfer ends within about a second (with a
  // context too, beside Pause).
  const std::atomic<bool>* cancel = nullptr;
};

// Supplied by the caller of a transfer with progress.
struct FtpTransferContext {
  uintptr_t handle = 0;  // written when the transfer starts; what Pause takes
  uintptr_t wnd = 0;     // receives the progress messages
};

class CFtpCmdTool {
 public:
  static constexpr int kConnectTimeoutS = 30;
  static constexpr int kStallTimeoutS = 60;  // a transfer with no byte for this long fails
  static constexpr int kCleanupDeadlineMs = 60000;  // deleting a cancelled upload's partial file
  static constexpr int kInlineCleanupDeadlineMs = 2000;  // the same on the upload's thread (no worker took it)
  static constexpr size_t kQueuedCleanups = 64;

  static CFtpCmdTool* Instance();
  static void Release();

  CFtpCmdTool();
  ~CFtpCmdTool();
  CFtpCmdTool(const CFtpCmdTool&) = delete;
  CFtpCmdTool& operator=(const CFtpCmdTool&) = delete;

  // Base URL "<host>:<port>/" (host like "ftp://127.0.0.1"), login "user:password".
  void SetHost(const std::string& host, const std::string& login, int port);
  std::string GetBaseUrl() const;

  // Remote paths are relative to the base URL, UTF-8, unencoded. `cancel`
  // (may be null) is the caller's cancel flag (see above).
  bool UploadFile(const char* remote, const char* local, FtpTransferContext* context,
                  const std::atomic<bool>* cancel = nullptr);
  bool DownloadFileWithProgress(const char* remote, const char* local, FtpTransferContext* context,
                                const DownloadLimits& limits = DownloadLimits());
  bool DeleteFile(const char* remote);
  bool DownloadFile(const char* url, const char* local, const DownloadLimits& limits = DownloadLimits());
  // Cancels the running transfer `handle`; false when no such transfer runs.
  bool Pause(uintptr_t handle);
  // Uploads waiting now for the deletion of a cut upload's file of their
  // path (tests).
  size_t UploadsWaitingForCleanup();

 // One running transfer with a context (the progress callback's data).
  struct Transfer;

 private:
  std::shared_ptr<Transfer> BeginTransfer(FtpTransferContext* context, const std::atomic<bool>* cancel);
  void EndTransfer(const std::shared_ptr<Transfer>& transfer);
  // libcurl's global set-up, done once by the first transfer (any thread);
  // false when libcurl cannot be used.
  bool CurlReady();
  // DELE of `remote`; `timeout_ms` bounds the whole exchange (0: the common
  // bounds only); `cancel` (may be null) ends it early.
  bool DeleteRemote(const char* remote, long timeout_ms, const std::atomic<bool>* cancel = nullptr);
  // Deletes the partial file a cut upload left at `remote` (see above).
  void CleanUpCutUpload(const std::string& remote);
  void EndCleanup(const std::string& remote);
  // Until no deletion of `remote` is queued or running; false when
  // `cancel` was set first.
  bool WaitForCleanupOf(const std::string& remote, const std::atomic<bool>* cancel);

  std::once_flag curl_once_;
  bool curl_ready_ = false;  // written once under curl_once_
  mutable std::mutex lock_;  // guards the base URL, the login, the transfer table and the cleanups
  std::string base_url_;
  std::string login_;
  std::map<uintptr_t, std::shared_ptr<Transfer>> transfers_;
  uintptr_t next_handle_ = 1;
  std::multiset<std::string> cleaning_;        // paths whose deletion is queued or running
  size_t uploads_waiting_ = 0;                 // uploads in WaitForCleanupOf
  std::condition_variable cleanup_ended_;      // with lock_: a deletion of cleaning_ ended
  std::atomic<bool> closing_{false};           // the tool goes: a running deletion ends
  CBoundedWorker cleanups_{kQueuedCleanups};   // stopped by the destructor before the rest goes
};
