// One download: a worker thread that fetches a URL with libcurl into a
// temporary file and renames it to its final path when complete.
#ifndef OUTSIDE_WEBPULLER_SRC_DOWNLOAD_H_
#define OUTSIDE_WEBPULLER_SRC_DOWNLOAD_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/base/disk_room.h"

namespace webpuller {

struct Snapshot {
  int status = 4;
  uint64_t total = 0;
  uint64_t downloaded = 0;
  int speed = 0;
};

// The bounds of one download. Besides them every download keeps the floor
// of free space on its disk that the download engine keeps
// (foundation/base/disk_room.h): none starts on a disk at its floor, and
// one that would go below it fails.
struct Limits {
  // Far above any driver package; a longer body, announced or sent, fails.
  uint64_t max_bytes = 512ull * 1024 * 1024;
  // The whole transfer, redirects included.
  std::chrono::milliseconds deadline = std::chrono::hours(1);
};

// Threading: mu_ guards the state the worker writes and the readers copy
// (Get); stop_ is the worker's cancel flag. Start, Stop and the destructor
// are called by the owner; the destructor stops and joins the worker.
// A download that fails (status 7) or is stopped leaves no file.
class Download {
 public:
  Download(std::string url, std::string final_path, Limits limits = Limits());
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // False (the download has failed) when its worker cannot start.
  bool Start();
  // A queued or running download becomes 5 at once; its worker removes the
  // temporary file and ends at its next progress call.
  void Stop();
  Snapshot Get() const;
  const std::string& final_path() const { return final_path_; }
  // True once the worker has returned (its thread can be joined at once).
  bool WorkerDone() const { return worker_done_.load(); }
  void Join();

 private:
  friend struct CurlCallbacks;
  void Work();
  // The worker's callbacks: false stops the transfer.
  bool OnData(const char* data, size_t size);
  bool OnProgress(int64_t total);
  // True when `bytes` more stay within the limits and above the floor.
  bool Admit(size_t bytes);

  const std::string url_;
  const std::string final_path_;
  const Limits limits_;
  mutable std::mutex mu_;
  Snapshot state_;
  std::chrono::steady_clock::time_point mark_time_;
  uint64_t mark_bytes_ = 0;
  // The worker's alone, down to stop_.
  int fd_ = -1;
  void* curl_ = nullptr;        // the transfer's handle
  uint64_t written_ = 0;
  std::optional<base::FloorKeeper> floor_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> worker_done_{false};
  std::thread worker_;
};

}  // namespace webpuller

#endif  // OUTSIDE_WEBPULLER_SRC_DOWNLOAD_H_
