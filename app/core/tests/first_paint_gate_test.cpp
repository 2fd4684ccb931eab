#include "app/core/first_paint_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using std::chrono::milliseconds;

TEST(FirstPaintGate, OpenUnlessClosedAndOpensForWaitingWorkers) {
  // Untouched, the gate never holds anyone back.
  EXPECT_TRUE(first_paint_gate::Wait(milliseconds(0)));

  // Closed: a worker waits, and a wait that runs out says so.
  first_paint_gate::Close();
  EXPECT_FALSE(first_paint_gate::Wait(milliseconds(10)));

  // Opened from another thread: the waiting worker goes on.
  std::atomic<bool> passed{false};
  std::thread worker([&] { passed = first_paint_gate::Wait(milliseconds(60000)); });
  first_paint_gate::Open();
  worker.join();
  EXPECT_TRUE(passed);
  EXPECT_TRUE(first_paint_gate::Wait(milliseconds(0)));
}

}  // namespace
