#include "foundation/base/bounded_worker.h"

#include <system_error>
#include <utility>

CBoundedWorker::CBoundedWorker(size_t capacity) : capacity_(capacity) {}

CBoundedWorker::~CBoundedWorker() { Stop(std::chrono::milliseconds(0)); }

bool CBoundedWorker::Push(Job job) {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_ || stopped_ || jobs_.size() >= capacity_) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&CBoundedWorker::Run, this);
    } catch (const std::system_error&) {
      return false;
    }
  }
  jobs_.push_back(std::move(job));
  wake_.notify_one();
  return true;
}

size_t CBoundedWorker::Pending() {
  std::lock_guard<std::mutex> hold(lock_);
  return jobs_.size() + (running_job_ ? 1 : 0);
}

void CBoundedWorker::Stop(std::chrono::milliseconds grace) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_) return;
    stopping_ = true;
    late_after_ = std::chrono::steady_clock::now() + grace;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  stopped_ = true;
}

void CBoundedWorker::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and everything was run
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    const bool in_time = !stopping_ || std::chrono::steady_clock::now() < late_after_;
    running_job_ = true;
    hold.unlock();
    job(in_time);
    job = nullptr;  // what the job holds goes before the worker counts it done
    hold.lock();
    running_job_ = false;
  }
}
