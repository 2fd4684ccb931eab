// Waits for a condition in a test: polls `done` every 10 ms until it holds
// or `ms` have passed (long enough for the sanitizers on a loaded machine).
// A condition many exchanges or rows make true waits while they come
// (WaitWhileProgress) instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace testing_support {

// True when `done` held within `ms`.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The longest a WaitWhileProgress waits in all, however steadily its count
// moves: a count that never stops moving and never meets `done` fails too.
constexpr int kProgressCeilingMs = 10 * 60 * 1000;

// True when `done` held before `progress` (a count of requests, replies or
// rows) stood still for `stall_ms`. The deadline starts again each time the
// count moves, so a condition reached through many exchanges holds however
// slowly a loaded machine under the sanitizers runs them, while one that
// stops coming fails as promptly as a wait for one. `turn` runs between
// polls (a window's messages, say); by default the wait sleeps 10 ms.
inline bool WaitWhileProgress(const std::function<int64_t()>& progress, const std::function<bool()>& done,
                              int stall_ms, const std::function<void()>& turn = nullptr) {
  using Clock = std::chrono::steady_clock;
  const auto ceiling = Clock::now() + std::chrono::milliseconds(kProgressCeilingMs);
  int64_t seen = progress();
  auto stall_end = Clock::now() + std::chrono::milliseconds(stall_ms);
  for (;;) {
    if (turn) turn();
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done()) return true;
    const auto now = Clock::now();
    // The count is looked at before the deadline: a turn that lasted longer
    // than `stall_ms` while the count moved is progress, not a stall.
    const int64_t now_seen = progress();
    if (now_seen != seen) {
      seen = now_seen;
      stall_end = now + std::chrono::milliseconds(stall_ms);
    }
    if (now >= stall_end || now >= ceiling) return done();
  }
}

}  // namespace testing_support
