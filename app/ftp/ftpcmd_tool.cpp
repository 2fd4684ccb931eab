#include "app/ftp/ftpcmd_tool.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/curl/curl_library.h"
#include "app/ftp/ftp_url.h"
#include "app/ftp/store_watch.h"
#include "foundation/base/disk_room.h"
#include "foundation/base/log.h"

namespace {

// Made on first use by Instance (any thread), deleted by Release once the
// threads that transfer have been joined.
std::atomic<CFtpCmdTool*> g_instance{nullptr};
std::mutex g_instance_lock;

constexpr char kAllowedProtocols[] = "http,https,ftp";

// The receive buffer of the curl command line: a large download takes a
// fifth of the write calls libcurl's default of 16 KB needs.
constexpr long kReceiveBufferBytes = 100 * 1024;

// Options every handle gets: no signals (threads), bounded waits, the
// receive buffer.
void SetCommonOptions(CURL* curl) {
  curl_library::EasySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_library::EasySetopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_library::EasySetopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(CFtpCmdTool::kConnectTimeoutS));
  curl_library::EasySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_library::EasySetopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(CFtpCmdTool::kStallTimeoutS));
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* stream) {
  FILE* file = static_cast<FILE*>(stream);
  const size_t n = fread(buffer, size, count, file);
  if (n == 0 && ferror(file) != 0) return CURL_READFUNC_ABORT;
  return n;
}

// Feeds an upload's commands and replies, as libcurl reports them, to its
// StoreWatch.
int WatchStore(CURL*, curl_infotype type, char* data, size_t size, void* watch_ptr) {
  ftp::StoreWatch* watch = static_cast<ftp::StoreWatch*>(watch_ptr);
  if (type == CURLINFO_HEADER_OUT) watch->OnCommand(data, size);
  if (type == CURLINFO_HEADER_IN) watch->OnReply(data, size);
  return 0;
}

// The local file of a download, opened on the first block.
struct DownloadTarget {
  const char* path = nullptr;
  FILE* file = nullptr;
  bool failed = false;
  std::optional<uint64_t> max_bytes;  // none: any size
  uint64_t written = 0;
  std::optional<base::FloorKeeper> floor;  // the floor of free space, once the file is open
};

size_t WriteToFile(char* data, size_t size, size_t count, void* target_ptr) {
  DownloadTarget* target = static_cast<DownloadTarget*>(target_ptr);
  const uint64_t bytes = static_cast<uint64_t>(size) * count;
  if (target->max_bytes && bytes > *target->max_bytes - target->written) {
    target->failed = true;
    return 0;  // over the cap: libcurl aborts
  }
  target->written += bytes;
  if (target->file == nullptr) {
    target->file = fopen(target->path, "wb");
    if (target->file == nullptr) {
      target->failed = true;
      return 0;  // less than offered: libcurl aborts
    }
  }
  if (!target->floor) target->floor.emplace(fileno(target->file), base::FloorOverride());
  if (!target->floor->Take(bytes)) {
    PD_LOG_ERROR("download to %s stopped: the disk is at its floor of free space", target->path);
    target->failed = true;
    return 0;
  }
  const size_t written = fwrite(data, size, count, target->file);
  if (written != count) target->failed = true;
  return written * size;
}

// The bounds libcurl itself keeps: an announced length past the cap fails
// before a byte arrives; the overall deadline.
void SetLimitOptions(CURL* curl, const DownloadLimits& limits) {
  if (limits.max_bytes && *limits.max_bytes != 0) {  // libcurl's 0 is no limit; WriteToFile keeps that one
    curl_library::EasySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*limits.max_bytes));
  }
  if (limits.deadline_s > 0) curl_library::EasySetopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.deadline_s));
}

// Ends a download: closes the file; after a failure removes what was
// written, after a success makes sure the (possibly empty) file exists.
bool FinishDownload(DownloadTarget& target, bool ok) {
  if (target.file != nullptr && fclose(target.file) != 0) ok = false;
  const bool opened = target.file != nullptr;
  target.file = nullptr;
  if (!ok) {
    if (opened) remove(target.path);
    return false;
  }
  if (!opened) {  // an empty file sends no block
    FILE* empty = fopen(target.path, "wb");
    if (empty == nullptr) return false;
    fclose(empty);
  }
  return true;
}

}  // namespace

// One running transfer with a context.
struct CFtpCmdTool::Transfer {
  uintptr_t handle = 0;
  uintptr_t wnd = 0;
  std::atomic<bool> cancel{false};               // Pause
  const std::atomic<bool>* outside = nullptr;    // the caller's cancel, or none

  bool Cancelled() const { return cancel.load() || (outside != nullptr && outside->load()); }
};

namespace {

bool IsSet(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

// A transfer without a context: nothing to report, only the caller's cancel.
// libcurl calls it on every turn of the transfer, and about once a second
// while it waits (for a connection, a reply, data), so a cancel is seen soon.
int CancelProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return IsSet(static_cast<const std::atomic<bool>*>(data)) ? 1 : 0;
}

// Lets the caller's cancel end a transfer without a context.
void SetCancel(CURL* curl, const std::atomic<bool>* cancel) {
  if (cancel == nullptr) return;
  curl_library::EasySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_library::EasySetopt(curl, CURLOPT_XFERINFOFUNCTION, CancelProgress);
  curl_library::EasySetopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
}

// Reports a transfer's percentage to its window; non-zero (abort) once cancelled.
int ReportProgress(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow,
                   int percent) {
  auto* transfer = static_cast<CFtpCmdTool::Transfer*>(data);
  PD_LOG_INFO("dltotal:%f dlnow:%f ultotal:%f ulnow:%f", static_cast<double>(dltotal),
              static_cast<double>(dlnow), static_cast<double>(ultotal), static_cast<double>(ulnow));
  PostWindowMessage(transfer->wnd, msg::kFtpProgress, transfer->handle, percent);
  return transfer->Cancelled() ? 1 : 0;
}

int FtpUploadProgress(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  return ReportProgress(data, dltotal, dlnow, ultotal, ulnow, ftp::ProgressPercent(ulnow, ultotal));
}

int FtpDownloadProgress(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  return ReportProgress(data, dltotal, dlnow, ultotal, ulnow, ftp::ProgressPercent(dlnow, dltotal));
}

}  // namespace

CFtpCmdTool* CFtpCmdTool::Instance() {
  CFtpCmdTool* instance = g_instance.load();
  if (instance != nullptr) return instance;
  std::lock_guard<std::mutex> hold(g_instance_lock);
  if (g_instance.load() == nullptr) g_instance.store(new CFtpCmdTool());
  return g_instance.load();
}

void CFtpCmdTool::Release() {
  std::lock_guard<std::mutex> hold(g_instance_lock);
  delete g_instance.exchange(nullptr);
}

CFtpCmdTool::CFtpCmdTool() = default;

CFtpCmdTool::~CFtpCmdTool() {
  // A deletion in flight ends within about a second; the queued ones are
  // told they are late and leave their files (logged).
  closing_.store(true);
  cleanups_.Stop(std::chrono::milliseconds(0));
  if (curl_ready_) curl_library::GlobalCleanup();
}

bool CFtpCmdTool::CurlReady() {
  // libcurl is opened and set up by the first transfer, not at start.
  std::call_once(curl_once_, [this] { curl_ready_ = curl_library::GlobalInit(CURL_GLOBAL_ALL) == CURLE_OK; });
  return curl_ready_;
}

void CFtpCmdTool::SetHost(const std::string& host, const std::string& login, int port) {
  std::lock_guard<std::mutex> hold(lock_);
  base_url_ = (host + ":" + std::to_string(port) + "/").substr(0, 1023);
  login_ = login.substr(0, 1023);
}

std::string CFtpCmdTool::GetBaseUrl() const {
  std::lock_guard<std::mutex> hold(lock_);
  return base_url_;
}

std::shared_ptr<CFtpCmdTool::Transfer> CFtpCmdTool::BeginTransfer(FtpTransferContext* context,
                                                                   const std::atomic<bool>* cancel) {
  auto transfer = std::make_shared<Transfer>();
  transfer->wnd = context->wnd;
  transfer->outside = cancel;
  std::lock_guard<std::mutex> hold(lock_);
  transfer->handle = next_handle_++;
  transfers_[transfer->handle] = transfer;
  context->handle = transfer->handle;
  return transfer;
}

void CFtpCmdTool::EndTransfer(const std::shared_ptr<Transfer>& transfer) {
  if (transfer == nullptr) return;
  std::lock_guard<std::mutex> hold(lock_);
  transfers_.erase(transfer->handle);
}

bool CFtpCmdTool::Pause(uintptr_t handle) {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = transfers_.find(handle);
    if (it != transfers_.end()) transfer = it->second;
  }
  if (transfer != nullptr) transfer->cancel.store(true);
  PD_LOG_INFO("FTP_Pause result:%d", transfer != nullptr ? 0 : 1);
  return transfer != nullptr;
}

bool CFtpCmdTool::UploadFile(const char* remote, const char* local, FtpTransferContext* context,
                             const std::atomic<bool>* cancel) {
  if (remote == nullptr || local == nullptr || !ftp::IsSafeRemotePath(remote)) return false;
  if (IsSet(cancel)) return false;
  struct stat info;
  if (stat(local, &info) != 0) {
    PD_LOG_ERROR("Couldnt open '%s': %s", local, strerror(errno));
    return false;
  }
  // A cut upload's file of this path may still be being deleted: this
  // upload stores only after that, so the deletion never meets its file.
  if (!WaitForCleanupOf(remote, cancel)) return false;
  FILE* file = fopen(local, "rb");
  if (file == nullptr) return false;

  const std::string url = GetBaseUrl() + ftp::EncodeRemotePath(remote);
  std::string login;
  {
    std::lock_guard<std::mutex> hold(lock_);
    login = login_;
  }
  bool result = false;
  std::shared_ptr<Transfer> transfer;
  ftp::StoreWatch watch;
  CURL* curl = CurlReady() ? curl_library::EasyInit() : nullptr;
  if (curl == nullptr) {
    PD_LOG_ERROR("curl_easy_init failed Ftphost_url=%s local_path=%s", url.c_str(), local);
  } else {
    SetCommonOptions(curl);
    curl_library::EasySetopt(curl, CURLOPT_READFUNCTION, ReadFromFile);
    curl_library::EasySetopt(curl, CURLOPT_URL, url.c_str());
    curl_library::EasySetopt(curl, CURLOPT_USERPWD, login.c_str());
    curl_library::EasySetopt(curl, CURLOPT_READDATA, file);
    curl_library::EasySetopt(curl, CURLOPT_UPLOAD, 1L);
    curl_library::EasySetopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
    curl_library::EasySetopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, 1L);
    curl_library::EasySetopt(curl, CURLOPT_DEBUGFUNCTION, WatchStore);
    curl_library::EasySetopt(curl, CURLOPT_DEBUGDATA, &watch);
    curl_library::EasySetopt(curl, CURLOPT_VERBOSE, 1L);  // the commands reach WatchStore, not stderr
    if (context != nullptr) {
      transfer = BeginTransfer(context, cancel);
      curl_library::EasySetopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_library::EasySetopt(curl, CURLOPT_XFERINFOFUNCTION, FtpUploadProgress);
      curl_library::EasySetopt(curl, CURLOPT_XFERINFODATA, transfer.get());
    } else {
      SetCancel(curl, cancel);
    }
    CURLcode code = curl_library::EasyPerform(curl);
    result = code == CURLE_OK;
    if (!result) {
      PD_LOG_ERROR("curl_easy_perform() failed=%s Ftphost_url=%s local_path=%s", curl_library::EasyStrerror(code),
                   url.c_str(), local);
    }
    curl_library::EasyCleanup(curl);
  }
  fclose(file);
  if ((transfer != nullptr && transfer->Cancelled()) || IsSet(cancel)) {
    result = false;
    // No half file stays on the phone; a file this upload never began to
    // store is the phone's own and stays. Whoever cancelled may be waiting
    // for this thread: the deletion runs off it.
    if (watch.began_storing()) CleanUpCutUpload(remote);
  }
  EndTransfer(transfer);
  PD_LOG_INFO("curl upload over");
  return result;
}

bool CFtpCmdTool::DownloadFileWithProgress(const char* remote, const char* local, FtpTransferContext* context,
                                           const DownloadLimits& limits) {
  if (remote == nullptr || local == nullptr || !ftp::IsSafeRemotePath(remote)) return false;
  if (IsSet(limits.cancel)) return false;
  const std::string url = GetBaseUrl() + ftp::EncodeRemotePath(remote);
  std::string login;
  {
    std::lock_guard<std::mutex> hold(lock_);
    login = login_;
  }
  DownloadTarget target;
  target.path = local;
  target.max_bytes = limits.max_bytes;
  bool result = false;
  std::shared_ptr<Transfer> transfer;
  CURL* curl = CurlReady() ? curl_library::EasyInit() : nullptr;
  if (curl == nullptr) {
    PD_LOG_ERROR("curl_easy_init failed ftp_path=%s local_path=%s\r\n", url.c_str(), local);
  } else {
    SetCommonOptions(curl);
    SetLimitOptions(curl, limits);
    curl_library::EasySetopt(curl, CURLOPT_URL, url.c_str());
    curl_library::EasySetopt(curl, CURLOPT_USERPWD, login.c_str());
    curl_library::EasySetopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_library::EasySetopt(curl, CURLOPT_WRITEDATA, &target);
    if (context != nullptr) {
      transfer = BeginTransfer(context, limits.cancel);
      curl_library::EasySetopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_library::EasySetopt(curl, CURLOPT_XFERINFOFUNCTION, FtpDownloadProgress);
      curl_library::EasySetopt(curl, CURLOPT_XFERINFODATA, transfer.get());
    } else {
      SetCancel(curl, limits.cancel);
    }
    CURLcode code = curl_library::EasyPerform(curl);
    result = code == CURLE_OK && !target.failed;
    if (!result) {
      PD_LOG_ERROR("curl_easy_perform() failed=%s ftp_path=%s local_path=%s\r\n", curl_library::EasyStrerror(code),
                   url.c_str(), local);
    }
    curl_library::EasyCleanup(curl);
  }
  PD_LOG_INFO("curl download over\r\n");
  if ((transfer != nullptr && transfer->Cancelled()) || IsSet(limits.cancel)) result = false;
  result = FinishDownload(target, result);
  EndTransfer(transfer);
  return result;
}

bool CFtpCmdTool::DownloadFile(const char* url, const char* local, const DownloadLimits& limits) {
  if (url == nullptr || local == nullptr) return false;
  if (!ftp::IsAllowedDownloadUrl(url)) {
    PD_LOG_ERROR("curl_easy_perform() failed=%s ftp_path=%s local_path=%s", "unsupported scheme", url, local);
    return false;
  }
  DownloadTarget target;
  target.path = local;
  target.max_bytes = limits.max_bytes;
  bool result = false;
  CURL* curl = CurlReady() ? curl_library::EasyInit() : nullptr;
  if (curl != nullptr) {
    SetCommonOptions(curl);
    SetLimitOptions(curl, limits);
    SetCancel(curl, limits.cancel);
    curl_library::EasySetopt(curl, CURLOPT_URL, url);
    curl_library::EasySetopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_library::EasySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_library::EasySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_library::EasySetopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_library::EasySetopt(curl, CURLOPT_FAILONERROR, 1L);  // an error page is no file
    curl_library::EasySetopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_library::EasySetopt(curl, CURLOPT_WRITEDATA, &target);
    CURLcode code = curl_library::EasyPerform(curl);
    result = code == CURLE_OK && !target.failed;
    if (!result) {
      PD_LOG_ERROR("curl_easy_perform() failed=%s ftp_path=%s local_path=%s", curl_library::EasyStrerror(code), url,
                   local);
    }
    curl_library::EasyCleanup(curl);
  } else {
    PD_LOG_ERROR("curl_easy_init failed ftp_path=%s local_path=%s", url, local);
  }
  PD_LOG_INFO("curl download over");
  return FinishDownload(target, result);
}

bool CFtpCmdTool::DeleteFile(const char* remote) { return DeleteRemote(remote, 0); }

size_t CFtpCmdTool::UploadsWaitingForCleanup() {
  std::lock_guard<std::mutex> hold(lock_);
  return uploads_waiting_;
}

void CFtpCmdTool::CleanUpCutUpload(const std::string& remote) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    cleaning_.insert(remote);
  }
  const auto cleanup = [this, remote](bool in_time) {
    if (!in_time) {
      PD_LOG_ERROR("the partial file %s of a cut upload stays on the phone: the channel closed first",
                   remote.c_str());
    } else if (!DeleteRemote(remote.c_str(), kCleanupDeadlineMs, &closing_)) {
      PD_LOG_ERROR("the partial file %s of a cut upload could not be deleted", remote.c_str());
    }
    EndCleanup(remote);
  };
  if (cleanups_.Push(cleanup)) return;
  PD_LOG_WARNING("no worker takes the deletion of %s: it runs on the upload's thread", remote.c_str());
  DeleteRemote(remote.c_str(), kInlineCleanupDeadlineMs);
  EndCleanup(remote);
}

void CFtpCmdTool::EndCleanup(const std::string& remote) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    cleaning_.erase(cleaning_.find(remote));
  }
  cleanup_ended_.notify_all();
}

bool CFtpCmdTool::WaitForCleanupOf(const std::string& remote, const std::atomic<bool>* cancel) {
  std::unique_lock<std::mutex> hold(lock_);
  if (cleaning_.count(remote) == 0) return true;
  PD_LOG_INFO("upload of %s waits for the deletion of a cut upload's file there", remote.c_str());
  ++uploads_waiting_;
  // The cancel is the caller's flag, which wakes nobody: looked at between short waits.
  while (cleaning_.count(remote) != 0 && !IsSet(cancel)) cleanup_ended_.wait_for(hold, std::chrono::milliseconds(100));
  --uploads_waiting_;
  return cleaning_.count(remote) == 0;
}

bool CFtpCmdTool::DeleteRemote(const char* remote, long timeout_ms, const std::atomic<bool>* cancel) {
  if (remote == nullptr || !ftp::IsSafeRemotePath(remote)) return false;
  std::string url, login;
  {
    std::lock_guard<std::mutex> hold(lock_);
    url = base_url_;
    login = login_;
  }
  CURL* curl = CurlReady() ? curl_library::EasyInit() : nullptr;
  if (curl == nullptr) return false;
  const std::string command = std::string("DELE ") + remote;
  curl_slist* quote = curl_library::SlistAppend(nullptr, command.c_str());
  SetCommonOptions(curl);
  curl_library::EasySetopt(curl, CURLOPT_URL, url.c_str());
  curl_library::EasySetopt(curl, CURLOPT_USERPWD, login.c_str());
  curl_library::EasySetopt(curl, CURLOPT_QUOTE, quote);
  curl_library::EasySetopt(curl, CURLOPT_NOBODY, 1L);  // no listing of the folder after the command
  if (timeout_ms > 0) {
    curl_library::EasySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_library::EasySetopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  }
  SetCancel(curl, cancel);
  CURLcode code = curl_library::EasyPerform(curl);
  curl_library::SlistFreeAll(quote);
  curl_library::EasyCleanup(curl);
  if (code != CURLE_OK) {
    PD_LOG_ERROR("curl_easy_perform() failed=%s file_path=%s ", curl_library::EasyStrerror(code), remote);
    return false;
  }
  PD_LOG_INFO("curl deleteFile over");
  return true;
}
