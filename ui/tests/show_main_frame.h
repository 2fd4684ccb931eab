// The program's main window for the window tests and benchmarks: made from
// the skin, centred and shown as the program shows it.
// Threading: UI thread only.
#pragma once

#include <functional>

#include "qenui/UIlib.h"
#include "ui/frame/main_frame.h"

// Makes a `Frame` (the main frame or a subclass of it) and runs the loop
// with `pump_until` until its window shows. Null when it could not be
// created or did not show; otherwise the caller destroys its window and
// deletes it.
template <class Frame>
Frame* ShowMainFrame(const std::function<bool(const std::function<bool()>&)>& pump_until) {
  auto* frame = new Frame;
  frame->InitWinParam(u"wnd_xml\\main_frame.xml");
  DuiLib::HWND h = frame->Create(0, u"Shelfhub", 0x800A0000, 0x100);
  if (!h) {
    delete frame;
    return nullptr;
  }
  frame->CenterWindow();
  frame->ShowWindow(true, true);
  if (!pump_until([&] { return DuiLib::IsWindowVisible(h); })) {
    DuiLib::DestroyWindow(h);
    delete frame;
    return nullptr;
  }
  return frame;
}
