// The headless back end of the window benchmarks that need no display: the
// GTK back end's text metrics (Pango, as the program measures text) and,
// unless asked otherwise, the real clock, so a list's slices keep to their
// time budget and its timers come due as in the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "qenui/UIlib.h"
#include "qenui/gtk/CairoRender.h"
#include "qenui/headless/HeadlessHost.h"

namespace ui_bench {

class PangoMetricsHost : public DuiLib::CHeadlessHost {
 public:
  explicit PangoMetricsHost(bool real_clock = true) : real_clock_(real_clock) {}
  DuiLib::SIZE MeasureText(const std::u16string& text, const DuiLib::TFontInfo& font) override {
    return DuiLib::MeasureTextPango(text, font);
  }
  uint64_t NowMs() override {
    if (!real_clock_) return CHeadlessHost::NowMs();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }

 private:
  const bool real_clock_;
};

}  // namespace ui_bench
