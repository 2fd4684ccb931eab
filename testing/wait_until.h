// Waits for a condition in a test: polls `done` every 10 ms until it holds
// or `ms` have passed (long enough for the sanitizers on a loaded machine).
#pragma once

#include <chrono>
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

}  // namespace testing_support
