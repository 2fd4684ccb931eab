#include "foundation/base/fair_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

CFairPool::Limits Sane(CFairPool::Limits limits) {
  limits.threads = std::max<size_t>(limits.threads, 1);
  limits.reserved = std::min(limits.reserved, limits.threads - 1);
  limits.max_lines = std::max<size_t>(limits.max_lines, 1);
  return limits;
}

}  // namespace

CFairPool::CFairPool(Limits limits, ThreadStarter start_thread)
    : limits_(Sane(limits)), start_thread_(std::move(start_thread)) {}

CFairPool::~CFairPool() { Stop(std::chrono::milliseconds(0)); }

bool CFairPool::EnsureThreadFor() {
  // The jobs waiting (this one among them) that no idle thread will take.
  if (waiting_ + 1 <= idle_threads_ || threads_.size() >= limits_.threads) return !threads_.empty();
  try {
    std::thread thread = start_thread_ ? start_thread_([this] { Run(); }) : std::thread(&CFairPool::Run, this);
    if (thread.joinable()) threads_.push_back(std::move(thread));
  } catch (const std::system_error&) {
    // No thread this time: the ones running take the job, if there are any.
  }
  return !threads_.empty();
}

bool CFairPool::Push(Line line, Job job) {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_ || stopped_) return false;
  auto it = lines_.find(line);
  if (it == lines_.end() ? lines_.size() >= limits_.max_lines : it->second.waiting.size() >= limits_.line_capacity) {
    return false;
  }
  if (!EnsureThreadFor()) return false;
  LineState& state = it == lines_.end() ? lines_[line] : it->second;
  if (state.waiting.empty()) turn_.push_back(line);
  state.waiting.push_back(std::move(job));
  ++waiting_;
  if (state.dropping > 0 || dropping_all_ > 0) {
    changed_.notify_all();  // the drop takes it
  } else {
    wake_.notify_one();
  }
  return true;
}

bool CFairPool::MayTake(const LineState& state) const {
  return state.running == 0 || running_ + limits_.reserved < limits_.threads;
}

size_t CFairPool::FindTakeable() {
  if (dropping_all_ > 0) return kNone;
  for (size_t i = 0; i < turn_.size(); ++i) {
    const LineState& state = lines_.at(turn_[i]);
    if (state.dropping > 0) continue;
    // A stop runs what waits, so that it ends: the sharing rule is for work.
    if (stopping_ || MayTake(state)) return i;
  }
  return kNone;
}

void CFairPool::ForgetIfEmpty(Line line) {
  auto it = lines_.find(line);
  if (it == lines_.end()) return;
  const LineState& state = it->second;
  if (state.waiting.empty() && state.running == 0 && state.dropping == 0) lines_.erase(it);
}

void CFairPool::RemoveFromTurn(Line line) {
  auto it = std::find(turn_.begin(), turn_.end(), line);
  if (it != turn_.end()) turn_.erase(it);
}

void CFairPool::WakeIfTakeable() {
  if (idle_threads_ > 0 && waiting_ > 0 && FindTakeable() != kNone) wake_.notify_one();
}

void CFairPool::CallDropped(std::unique_lock<std::mutex>& hold, std::deque<Job>& dropped) {
  waiting_ -= dropped.size();
  if (stopping_) wake_.notify_all();  // the threads may end once nothing waits
  changed_.notify_all();
  hold.unlock();
  while (!dropped.empty()) {
    Job job = std::move(dropped.front());
    dropped.pop_front();
    job(false);
  }
  hold.lock();
}

void CFairPool::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    size_t at = kNone;
    ++idle_threads_;
    wake_.wait(hold, [&] {
      at = FindTakeable();
      return at != kNone || (stopping_ && waiting_ == 0);
    });
    --idle_threads_;
    if (at == kNone) return;  // stopping, and everything was run
    const Line line = turn_[at];
    turn_.erase(turn_.begin() + static_cast<std::ptrdiff_t>(at));
    LineState& state = lines_.at(line);  // stays while it runs a job
    Job job = std::move(state.waiting.front());
    state.waiting.pop_front();
    if (!state.waiting.empty()) turn_.push_back(line);  // its next job after the other lines'
    --waiting_;
    ++state.running;
    ++running_;
    const bool in_time = !stopping_ || std::chrono::steady_clock::now() < late_after_;
    if (stopping_) {
      wake_.notify_all();
    } else {
      WakeIfTakeable();  // what else this thread found takeable goes to the next idle one
    }
    hold.unlock();
    job(in_time);
    job = nullptr;  // what the job holds goes before the pool counts it done
    hold.lock();
    --state.running;
    --running_;
    ForgetIfEmpty(line);
    changed_.notify_all();
    if (stopping_) wake_.notify_all();
    // Back at the top this thread takes the first job it may; WakeIfTakeable
    // hands on whatever else the end made takeable.
  }
}

size_t CFairPool::Waiting(Line line) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = lines_.find(line);
  return it == lines_.end() ? 0 : it->second.waiting.size();
}

size_t CFairPool::Running(Line line) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = lines_.find(line);
  return it == lines_.end() ? 0 : it->second.running;
}

size_t CFairPool::Waiting() {
  std::lock_guard<std::mutex> hold(lock_);
  return waiting_;
}

size_t CFairPool::Running() {
  std::lock_guard<std::mutex> hold(lock_);
  return running_;
}

size_t CFairPool::Pending() {
  std::lock_guard<std::mutex> hold(lock_);
  return waiting_ + running_;
}

void CFairPool::WaitIdle() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return waiting_ == 0 && running_ == 0; });
}

size_t CFairPool::ThreadCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return threads_.size();
}

bool CFairPool::Stopping() {
  std::lock_guard<std::mutex> hold(lock_);
  return stopping_ || stopped_;
}

void CFairPool::DropLine(Line line) {
  std::unique_lock<std::mutex> hold(lock_);
  LineState& state = lines_[line];  // stays while it is dropped
  ++state.dropping;
  for (;;) {
    if (!state.waiting.empty()) {
      std::deque<Job> dropped;
      dropped.swap(state.waiting);
      RemoveFromTurn(line);
      CallDropped(hold, dropped);
      continue;  // the dropped jobs may have queued more
    }
    if (state.running == 0) break;
    changed_.wait(hold);
  }
  --state.dropping;
  ForgetIfEmpty(line);
  WakeIfTakeable();
}

void CFairPool::DropAll() {
  std::unique_lock<std::mutex> hold(lock_);
  ++dropping_all_;
  for (;;) {
    if (waiting_ > 0) {
      std::deque<Job> dropped;
      for (Line line : turn_) {
        std::deque<Job>& waiting = lines_.at(line).waiting;
        for (Job& job : waiting) dropped.push_back(std::move(job));
        waiting.clear();
      }
      turn_.clear();
      CallDropped(hold, dropped);
      continue;
    }
    if (running_ == 0) break;
    changed_.wait(hold);
  }
  --dropping_all_;
  for (auto it = lines_.begin(); it != lines_.end();) {
    const LineState& state = it->second;
    it = state.waiting.empty() && state.running == 0 && state.dropping == 0 ? lines_.erase(it) : std::next(it);
  }
  WakeIfTakeable();
}

void CFairPool::Stop(std::chrono::milliseconds grace) {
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
