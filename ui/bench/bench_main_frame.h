// The main window of the window benchmarks: made from the skin, centred and
// shown as the program shows it.
// Threading: UI thread only.
#pragma once

#include <string>

#include "ui/bench/loop_meter.h"
#include "ui/frame/main_frame.h"

namespace ui_bench {

// Makes a `Frame` (the main frame or a benchmark's subclass of it) and waits
// until its window shows; nullptr with `error` set when it was not created
// (a window made but not shown is kept, so its owner destroys it).
template <class Frame>
Frame* ShowMainFrame(std::string* error) {
  auto* frame = new Frame;
  frame->InitWinParam(u"wnd_xml\\main_frame.xml");
  DuiLib::HWND h = frame->Create(0, u"Shelfhub", 0x800A0000, 0x100);
  if (!h) {
    delete frame;
    *error = "the main window was not created";
    return nullptr;
  }
  frame->CenterWindow();
  frame->ShowWindow(true, true);
  if (!PumpUntil([&] { return DuiLib::IsWindowVisible(h); }, 10000)) *error = "the main window did not show";
  return frame;
}

}  // namespace ui_bench
