// PhoneJobControl: what lets another thread cut one job's work with the
// phone short - a batch of the pages (deleting, adding or exporting
// contacts, music, videos or pictures) that runs on a worker the UI thread
// later joins. One Cancel ends, within about a second and whatever the
// phone does:
//   - the job's agent exchanges (Exchange: its socket is shut down) and the
//     retry of the agent link they would start;
//   - its FTP transfers (TransferCancel: libcurl's progress callback sees it
//     and aborts, on the connection's every turn, greeting and login
//     included);
//   - the adb children the job's thread runs (the retry re-forwarding the
//     ports), when that thread runs inside a ChildControlScope of Children().
// Everything the job starts after the cancel fails at once. A control is
// made for one job and never reset.
//
// Threading: Cancel and IsCancelled from any thread; the parts are handed
// to the job's calls on its own thread.
#pragma once

#include <atomic>

#include "app/adb/child_process.h"
#include "app/agent/socket_thread.h"

class PhoneJobControl {
 public:
  void Cancel() {
    cancelled_.store(true);
    exchange_.Cancel();
    children_.Cancel();
  }
  bool IsCancelled() const { return cancelled_.load(); }

  ExchangeControl* Exchange() { return &exchange_; }
  const std::atomic<bool>* TransferCancel() const { return &cancelled_; }
  adb::ChildControl* Children() { return &children_; }

 private:
  std::atomic<bool> cancelled_{false};
  ExchangeControl exchange_;
  adb::ChildControl children_;
};

// The parts of a job's control, or none without one.
inline ExchangeControl* ExchangeOf(PhoneJobControl* job) { return job != nullptr ? job->Exchange() : nullptr; }
inline const std::atomic<bool>* TransferCancelOf(const PhoneJobControl* job) {
  return job != nullptr ? job->TransferCancel() : nullptr;
}
