// Where a window is on the screen, when both the library and the X server
// (a window manager, another program) move it. Pure: no display needed.
//
// Every X event carries the serial of the last request of this program's
// connection that the X server had processed when it sent the event. A
// configure older than the library's last placement tells of an earlier
// place and is left out; a newer one is where the window now is. A window
// manager handles the placements it is asked for one after the other, so
// its answer to an earlier placement may come after the library's next one
// reached the X server: a place the library asked for before its last one,
// and not yet reported, is left out too. A place reported before the
// library's last placement that is reported again after it, when that
// placement showed the window again, is no late answer: a window manager put
// the window back there (one that lets a hidden window go only after it is
// shown again puts it where it was), and that is where the window is. When
// the last placement did not show the window (a move after the show among
// them), such a report is a window manager's late repeat of its answer (one
// may send a place more than once) and is left out.
//
// Threading contract: none of its own; the GTK host uses it on the UI thread.
#pragma once

#include <deque>

#include "qenui/core/UIDefine.h"

namespace DuiLib {

class CWindowPlace {
 public:
  // The library asked the X server to put the window at `at`; `serial` is
  // the serial of its last request doing so. `shown`: the placement showed
  // the window (again).
  void Placed(unsigned long serial, POINT at, bool shown = false);
  // A configure the X server sent (its event's serial) saying the window is
  // at `at`: true when that is where the window now is.
  bool Reported(unsigned long serial, POINT at);

 private:
  static constexpr size_t kMaxAwaited = 32;  // placements not yet reported, oldest first
  void DropFront();

  bool m_placed = false;
  unsigned long m_placedSerial = 0;
  std::deque<POINT> m_awaited;
  bool m_frontReported = false;  // m_awaited's first place has been reported
  bool m_frontSettled = false;   // ... and that before the last placement, which showed the window again
};

}  // namespace DuiLib
