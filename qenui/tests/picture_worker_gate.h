// A test's hold on the picture workers: while it stands, every worker is
// busy with one of its jobs, so what the test asks meanwhile waits its turn.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "qenui/core/PictureWorkers.h"

namespace qenui_test {

// Holds every picture worker until Open(): what is asked meanwhile waits its turn.
class WorkerGate {
 public:
  explicit WorkerGate(DuiLib::HWND h) {
    for (int i = 0; i < DuiLib::kPictureThreads; ++i) {
      m_held.push_back(DuiLib::PostPictureJob(
          h,
          [this](const std::atomic<bool>& stop) {
            std::unique_lock<std::mutex> lock(m_mu);
            ++m_started;
            m_cv.notify_all();
            // Polled: a stop of the workers sets the flag without a word to this gate.
            while (!m_open && !stop) m_cv.wait_for(lock, std::chrono::milliseconds(5));
            ++m_left;
            m_cv.notify_all();
            return DuiLib::TPictureResult();
          },
          nullptr));
    }
    std::unique_lock<std::mutex> lock(m_mu);
    m_cv.wait(lock, [this] { return m_started == DuiLib::kPictureThreads; });
  }
  // Once the workers it held have left it.
  ~WorkerGate() {
    Open();
    std::unique_lock<std::mutex> lock(m_mu);
    m_cv.wait(lock, [this] { return m_left == m_started; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_open = true;
    m_cv.notify_all();
  }

 private:
  std::mutex m_mu;
  std::condition_variable m_cv;
  int m_started = 0, m_left = 0;
  bool m_open = false;
  std::vector<DuiLib::CPictureTicket> m_held;
};

}  // namespace qenui_test
