// What the window benchmarks share to run the program's loop and to see how
// long the UI thread stayed away from it: the loop run until a condition,
// and a meter of the longest stall, in real time and in the UI thread's CPU
// time (which a loaded machine's other work does not add to).
// Threading: UI thread only.
#pragma once

#include <glib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ui_bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The calling thread's CPU time in microseconds.
inline int64_t ThreadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The longest time the UI thread stayed away from its loop between Start
// and Stop, seen by a beat every kBeatMs. With PHONEDECK_BENCH_TRACE set,
// every gap over 30 ms is printed.
class StallMeter {
 public:
  static constexpr int kBeatMs = 5;

  void Start() {
    last_us_ = g_get_monotonic_time();
    last_cpu_us_ = ThreadCpuUs();
    max_gap_us_ = max_cpu_us_ = 0;
    source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, kBeatMs, &StallMeter::Beat, this, nullptr);
  }
  // Stops the beat; the longest stall in milliseconds of real time.
  double Stop() {
    Beat(this);
    if (source_) g_source_remove(source_);
    source_ = 0;
    return WallMs();
  }
  // The longest gap less the beat, in real time and in CPU time.
  double WallMs() const { return std::max(0.0, max_gap_us_ / 1000.0 - kBeatMs); }
  double CpuMs() const { return max_cpu_us_ / 1000.0; }

 private:
  static gboolean Beat(gpointer self) {
    auto* m = static_cast<StallMeter*>(self);
    const gint64 now = g_get_monotonic_time();
    const int64_t cpu = ThreadCpuUs();
    m->max_gap_us_ = std::max(m->max_gap_us_, now - m->last_us_);
    m->max_cpu_us_ = std::max(m->max_cpu_us_, cpu - m->last_cpu_us_);
    static const bool trace = std::getenv("PHONEDECK_BENCH_TRACE") != nullptr;
    if (trace && now - m->last_us_ > 30000)
      std::fprintf(stderr, "TRACE gap of %.1f ms (%.1f ms of CPU) ending at %.1f\n", (now - m->last_us_) / 1000.0,
                   (cpu - m->last_cpu_us_) / 1000.0, now / 1000.0);
    m->last_us_ = now;
    m->last_cpu_us_ = cpu;
    return G_SOURCE_CONTINUE;
  }

  gint64 last_us_ = 0;
  int64_t last_cpu_us_ = 0;
  gint64 max_gap_us_ = 0;
  int64_t max_cpu_us_ = 0;
  guint source_ = 0;
};

// Runs the loop as the program does (GTK's sources, the library's drain
// among them) until `done` or the time-out; whether `done` was met.
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  guint wake = g_timeout_add(2, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = done();
  while (!ok && Clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(wake);
  return ok;
}
inline void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }

}  // namespace ui_bench
