/*
 * One process-wide flag under a mutex: Close clears it, Open sets it and wakes all waiters, and
 * Wait blocks until it is set or time runs out.
 */
#include "app/core/first_paint_gate.h"

#include <condition_variable>
#include <mutex>

namespace first_paint_gate {
namespace {

struct Gate {
  std::mutex mu;  // guards open; held only to read or flip it
  std::condition_variable opened;
  bool open = true;
};

Gate& TheGate() {
  static Gate gate;
  return gate;
}

}  // namespace

void Close() {
  Gate& g = TheGate();
  std::lock_guard<std::mutex> hold(g.mu);
  g.open = false;
}

void Open() {
  Gate& g = TheGate();
  {
    std::lock_guard<std::mutex> hold(g.mu);
    g.open = true;
  }
  g.opened.notify_all();
}

bool Wait(std::chrono::milliseconds max) {
  Gate& g = TheGate();
  std::unique_lock<std::mutex> hold(g.mu);
  // The predicate skips spurious wakeups and its last value is returned, so a zero max only reads
  // the flag.
  return g.opened.wait_for(hold, max, [&g] { return g.open; });
}

}  // namespace first_paint_gate
