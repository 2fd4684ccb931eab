#include "foundation/base/bounded_worker.h"

#include <system_error>
#include <utility>

CBoundedWorker::CBoundedWorker(size_t capacity, size_t threads, ThreadStarter start_thread)
    : capacity_(capacity), max_threads_(threads == 0 ? 1 : threads), start_thread_(std::move(start_thread)) {}

CBoundedWorker::~CBoundedWorker() { Stop(std::chrono::milliseconds(0)); }

bool CBoundedWorker::EnsureThreadFor() {
  // The jobs waiting (this one among them) that no idle thread will take.
  if (jobs_.size() < waiting_threads_ || threads_.size() >= max_threads_) return !threads_.empty();
  try {
    std::thread thread = start_thread_ ? start_thread_([this] { Run(); }) : std::thread(&CBoundedWorker::Run, this);
    if (thread.joinable()) threads_.push_back(std::move(thread));
  } catch (const std::system_error&) {
    // No thread this time: the ones running take the job, if there are any.
  }
  return !threads_.empty();
}

bool CBoundedWorker::Push(Job job) {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_ || stopped_ || jobs_.size() >= capacity_) return false;
  if (!EnsureThreadFor()) return false;
  jobs_.push_back(std::move(job));
  wake_.notify_one();
  return true;
}

size_t CBoundedWorker::Pending() {
  std::lock_guard<std::mutex> hold(lock_);
  return jobs_.size() + running_jobs_;
}

void CBoundedWorker::WaitIdle() {
  std::unique_lock<std::mutex> hold(lock_);
  idle_.wait(hold, [&] { return jobs_.empty() && running_jobs_ == 0; });
}

size_t CBoundedWorker::ThreadCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return threads_.size();
}

bool CBoundedWorker::Stopping() {
  std::lock_guard<std::mutex> hold(lock_);
  return stopping_ || stopped_;
}

void CBoundedWorker::Stop(std::chrono::milliseconds grace) {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_) return;
    stopping_ = true;
    late_after_ = std::chrono::steady_clock::now() + grace;
    wake_.notify_all();
    threads.swap(threads_);  // no thread starts once stopping_ is set
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  std::lock_guard<std::mutex> hold(lock_);
  stopped_ = true;
}

void CBoundedWorker::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    ++waiting_threads_;
    wake_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
    --waiting_threads_;
    if (jobs_.empty()) return;  // stopping, and everything was run
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    const bool in_time = !stopping_ || std::chrono::steady_clock::now() < late_after_;
    ++running_jobs_;
    hold.unlock();
    job(in_time);
    job = nullptr;  // what the job holds goes before the worker counts it done
    hold.lock();
    --running_jobs_;
    if (jobs_.empty() && running_jobs_ == 0) idle_.notify_all();
  }
}
