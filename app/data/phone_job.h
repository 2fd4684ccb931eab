// PhoneJobControl: what lets another thread cut one job's work with the
// phone short - a batch of the pages (deleting, adding or exporting
// contacts, music, videos or pictures) that runs on a worker the UI thread
// later joins. One Cancel ends, within about a second and whatever the
// phone does:
//   - the worker's wait for the job's agent command in hand (Commands: the
//     command runs on by itself on its socket thread, and its reply still
//     reaches the manager and the page; with none, the manager loads its
//     list again, since the phone may have done it);
//   - its FTP transfers (TransferCancel: libcurl's progress callback sees it
//     and aborts, on the connection's every turn, greeting and login
//     included; an upload that began storing has its partial file removed
//     off the job's thread);
//   - the adb children the job's thread runs, when that thread runs inside
//     a ChildControlScope of Children().
// Every command the job sends after the cancel fails at once, but for the
// registration of a file the job has already put on the phone. A control
// is made for one job and never reset.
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
    commands_.Release();
    children_.Cancel();
  }
  bool IsCancelled() const { return cancelled_.load(); }

  JobCommands* Commands() { return &commands_; }
  const std::atomic<bool>* TransferCancel() const { return &cancelled_; }
  adb::ChildControl* Children() { return &children_; }

 private:
  std::atomic<bool> cancelled_{false};
  JobCommands commands_;
  adb::ChildControl children_;
};

// The parts of a job's control, or none without one.
inline JobCommands* CommandsOf(PhoneJobControl* job) { return job != nullptr ? job->Commands() : nullptr; }
inline const std::atomic<bool>* TransferCancelOf(const PhoneJobControl* job) {
  return job != nullptr ? job->TransferCancel() : nullptr;
}
