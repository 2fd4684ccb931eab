// Pictures from outside are decoded off the UI thread: a job reads and
// decodes one picture on one of a few worker threads, and its result is
// handed to the UI thread of a window as a posted call, in its turn among
// the window's messages. The control that asked paints its empty state
// until then.
//
// The one who asks holds a CPictureTicket for as long as it wants the
// result. A ticket dropped (destroyed, replaced, or dropped by the paint
// manager because its control was not painted again) before the job's turn
// means the picture is never decoded; dropped during the decoding, the
// decoder stops at its next row or scan; either way its result never
// reaches the UI thread. A window that dies takes its results with it.
//
// Bounds: kPictureThreads threads, started at the first job; at most
// kMaxWaitingPictures jobs wait (dropped ones are cleared first to make
// room). A job refused for want of room gives back a ticket that does not
// wait; the window is repainted once there is room again, so its controls
// ask again. A thread that cannot start ends nothing: the job goes to the
// threads that run, or, with none, is refused the same way (the next paint
// asks again).
//
// Threading contract: PostPictureJob, the tickets and CPictureJob's watch
// fields belong to the UI thread of the job's window; `done` runs there.
// `work` runs on a worker with the job's stop flag; it must touch nothing
// of the UI (capture values, not controls). StopPictureWorkers and
// WaitForPictureWorkers may be called from any thread but a worker.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qenui/core/UIImage.h"

namespace DuiLib {

constexpr int kPictureThreads = 2;
constexpr size_t kMaxWaitingPictures = 1024;
constexpr char kPictureThreadName[] = "qenui-pictures";  // each worker's, as the system lists threads

// What a job gives back. `image` is null when the picture could not be read
// or decoded; `unreadable` tells a file that could not be read (not there
// yet: worth asking again later) from one that could not be decoded.
struct TPictureResult {
  std::shared_ptr<TImageInfo> image;
  SIZE size{0, 0};  // for the job's own use (the viewer: the picture's size upright)
  bool unreadable = false;
  std::string error;
};

using PictureWork = std::function<TPictureResult(const std::atomic<bool>& stop)>;
using PictureDone = std::function<void(TPictureResult& result)>;

class CPictureJob {
 public:
  CPictureJob(HWND hWnd, PictureWork work, PictureDone done)
      : m_hWnd(hWnd), m_work(std::move(work)), m_done(std::move(done)) {}

  // Set once the job is no longer wanted (or the workers stop): the worker
  // skips it or stops decoding it, and its result is not handed over.
  std::atomic<bool> m_dropped{false};

  // ---- the paint manager's watch (UI thread only) ----
  // Where the controls waiting for it were painted, and by which paint.
  std::vector<std::pair<RECT, uint64_t>> m_painted;
  bool m_bWatched = false;
  bool m_bHandedOver = false;  // `done` has run

 private:
  friend class CPictureTicket;
  friend class CPictureWorkers;
  const HWND m_hWnd;
  PictureWork m_work;  // the worker's
  PictureDone m_done;  // the UI thread's
};

// The hold on a job's result: moved, not copied; dropping it (or letting it
// go) drops the job. UI thread only.
class CPictureTicket {
 public:
  CPictureTicket() = default;
  explicit CPictureTicket(std::shared_ptr<CPictureJob> job) : m_job(std::move(job)) {}
  CPictureTicket(CPictureTicket&& other) noexcept : m_job(std::move(other.m_job)) {}
  CPictureTicket& operator=(CPictureTicket&& other) noexcept;
  CPictureTicket(const CPictureTicket&) = delete;
  CPictureTicket& operator=(const CPictureTicket&) = delete;
  ~CPictureTicket() { Drop(); }

  // True from the post until the result is handed over or the job dropped.
  bool IsWaiting() const { return m_job && !m_job->m_dropped.load() && !m_job->m_bHandedOver; }
  void Drop();
  const std::shared_ptr<CPictureJob>& Job() const { return m_job; }

 private:
  std::shared_ptr<CPictureJob> m_job;
};

// Queues `work` for a picture worker; its result goes to `done` on hWnd's UI
// thread. The ticket does not wait when hWnd is not a window or the queue
// has no room.
CPictureTicket PostPictureJob(HWND hWnd, PictureWork work, PictureDone done);

// Until no job waits and none is being decoded (what they decoded is then
// posted, not yet handed over). For tests and benchmarks.
void WaitForPictureWorkers();
// Wakes the workers, stops the jobs under way, drops the waiting ones and
// joins the threads; a later job starts them again.
void StopPictureWorkers();

// The work of a picture file from outside: reads `path` (an absolute path,
// at most kMaxPictureFileBytes) and decodes it at the size `size` gives.
TPictureResult LoadPictureFile(const std::string& path, const PictureSize& size, DWORD mask,
                               const std::atomic<bool>& stop);

}  // namespace DuiLib
