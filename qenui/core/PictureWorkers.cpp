#include "qenui/core/PictureWorkers.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "qenui/core/UIManager.h"
#include "qenui/core/UIResource.h"
#include "qenui/window/UIWindow.h"

namespace DuiLib {

CPictureTicket& CPictureTicket::operator=(CPictureTicket&& other) noexcept {
  if (this != &other) {
    Drop();
    m_job = std::move(other.m_job);
  }
  return *this;
}

void CPictureTicket::Drop() {
  if (!m_job) return;
  m_job->m_dropped = true;
  m_job->m_done = nullptr;  // on the UI thread, where it was made
  m_job.reset();
}

// The queue and its threads. `m_mu` guards every field but the threads,
// which only StopPictureWorkers joins (under m_stopMu, so two stops do not
// meet). A worker holds m_mu only to take a job or give its turn back: never
// while it reads, decodes or posts.
class CPictureWorkers {
 public:
  static CPictureWorkers& Get() {
    static CPictureWorkers workers;
    return workers;
  }
  ~CPictureWorkers() { Stop(); }

  bool Post(const std::shared_ptr<CPictureJob>& job) {
    std::lock_guard<std::mutex> lock(m_mu);
    if (m_stopping) return false;
    if (m_queue.size() >= kMaxWaitingPictures) {
      m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                   [](const std::shared_ptr<CPictureJob>& j) { return j->m_dropped.load(); }),
                    m_queue.end());
    }
    if (m_queue.size() >= kMaxWaitingPictures) {
      m_refused.insert(job->m_hWnd);
      return false;
    }
    if (m_threads.size() < static_cast<size_t>(kPictureThreads)) {
      // A thread that cannot start ends nothing: the ones that run take the
      // job; with none, the job is refused (its control keeps its empty
      // state and asks again when it is painted again).
      try {
        while (m_threads.size() < static_cast<size_t>(kPictureThreads)) m_threads.emplace_back([this] { Run(); });
      } catch (const std::system_error&) {
      }
      if (m_threads.empty()) return false;
    }
    m_queue.push_back(job);
    m_work.notify_one();
    return true;
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(m_mu);
    m_idle.wait(lock, [this] { return m_queue.empty() && m_running.empty(); });
  }

  void Stop() {
    std::lock_guard<std::mutex> stopLock(m_stopMu);
    std::vector<std::thread> threads;
    std::deque<std::shared_ptr<CPictureJob>> dropped;
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_stopping = true;
      for (const auto& job : m_queue) job->m_dropped = true;
      for (CPictureJob* job : m_running) job->m_dropped = true;  // the decoders stop at their next row
      dropped.swap(m_queue);
      threads.swap(m_threads);
      m_work.notify_all();
    }
    for (std::thread& t : threads) t.join();
    std::lock_guard<std::mutex> lock(m_mu);
    m_stopping = false;
    m_refused.clear();
    m_idle.notify_all();
  }

 private:
  CPictureWorkers() = default;

  void Run() {
    pthread_setname_np(pthread_self(), kPictureThreadName);
    // Decoding yields to the UI thread: the workers run at a lower priority.
    const pid_t tid = gettid();
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(now + 10, 19));
    std::unique_lock<std::mutex> lock(m_mu);
    for (;;) {
      m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_stopping) return;
      std::shared_ptr<CPictureJob> job = std::move(m_queue.front());
      m_queue.pop_front();
      const bool room = m_queue.size() < kMaxWaitingPictures / 2;
      std::set<HWND> nudge;
      if (room) nudge.swap(m_refused);
      // A job of a window that died is no longer wanted either.
      if (!IsWindow(job->m_hWnd)) job->m_dropped = true;
      const bool wanted = !job->m_dropped;
      if (wanted) m_running.push_back(job.get());
      lock.unlock();
      // Windows that were refused a job are repainted, so their controls ask again.
      for (HWND h : nudge) {
        PostCall(h, [h] {
          if (CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(h)) pm->Invalidate();
        });
      }
      if (wanted) Decode(job);
      lock.lock();
      if (wanted) m_running.erase(std::find(m_running.begin(), m_running.end(), job.get()));
      // The last reference may go here: a ticket that let its job go first
      // cleared `done` on the UI thread.
      job.reset();
      if (m_queue.empty() && m_running.empty()) m_idle.notify_all();
    }
  }

  static void Decode(const std::shared_ptr<CPictureJob>& job) {
    TPictureResult result = job->m_work(job->m_dropped);
    job->m_work = nullptr;
    if (job->m_dropped) return;
    PostCall(job->m_hWnd, [job, result = std::move(result)]() mutable {
      // On the UI thread: the ticket may have been dropped since.
      if (job->m_dropped || job->m_bHandedOver) return;
      job->m_bHandedOver = true;
      PictureDone done = std::move(job->m_done);
      job->m_done = nullptr;
      if (done) done(result);
    });
  }

  std::mutex m_stopMu;
  std::mutex m_mu;
  std::condition_variable m_work;  // a job waits, or the workers stop
  std::condition_variable m_idle;  // nothing waits and nothing is decoded
  std::deque<std::shared_ptr<CPictureJob>> m_queue;
  std::vector<CPictureJob*> m_running;
  std::vector<std::thread> m_threads;
  std::set<HWND> m_refused;
  bool m_stopping = false;
};

CPictureTicket PostPictureJob(HWND hWnd, PictureWork work, PictureDone done) {
  if (!IsWindow(hWnd)) return CPictureTicket();
  auto job = std::make_shared<CPictureJob>(hWnd, std::move(work), std::move(done));
  if (!CPictureWorkers::Get().Post(job)) {
    job->m_dropped = true;
    return CPictureTicket();
  }
  return CPictureTicket(std::move(job));
}

void WaitForPictureWorkers() { CPictureWorkers::Get().WaitIdle(); }
void StopPictureWorkers() { CPictureWorkers::Get().Stop(); }

TPictureResult LoadPictureFile(const std::string& path, const PictureSize& size, DWORD mask,
                               const std::atomic<bool>& stop) {
  TPictureResult result;
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, kMaxPictureFileBytes)) {
    result.unreadable = true;
    result.error = "cannot read " + path;
    return result;
  }
  result.image = DecodePicture(bytes, size, mask, &result.error, &stop);
  return result;
}

}  // namespace DuiLib
