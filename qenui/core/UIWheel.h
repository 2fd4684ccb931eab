// The mouse wheel. A turn reaches a window as WM_MOUSEWHEEL with its size in
// the high word of wParam: WHEEL_DELTA (120) for a notch of a wheel that
// clicks, a part of that for each event of a device that scrolls smoothly (a
// touchpad, a free-spinning wheel); positive away from the user (up). The
// paint manager hands it to the control under the pointer as
// UIEVENT_SCROLLWHEEL: SB_LINEUP or SB_LINEDOWN in the low word of the
// event's wParam, the turn in its high word.
//
// A notch scrolls kWheelScrollLines lines of the window's text, as the other
// programs of the desktop do; a part of a notch scrolls that part of it.
//
// Threading: UI thread only, as the controls that use it.
#pragma once

#include "qenui/core/UIControl.h"

namespace DuiLib {

constexpr int WHEEL_DELTA = 120;
enum : WORD { SB_LINEUP = 0, SB_LINEDOWN = 1 };
constexpr int kWheelScrollLines = 3;

// The turn of a wheel event, positive up; an event that gives only its
// direction counts as a whole notch.
int WheelDelta(const TEventUI& event);

// Turns wheel turns into whole steps (pixels, rows). What a turn moves less
// than a step is kept for the next turn in the same direction, so that many
// small turns of a smooth device move as far as one notch; a turn the other
// way starts afresh.
class CWheelSteps {
 public:
  // The steps to move for `delta` when a notch moves `perNotch` steps;
  // positive up.
  int Take(int delta, int perNotch);

 private:
  long long m_rest = 0;  // what is left of a step, in 1/WHEEL_DELTA of one
};

}  // namespace DuiLib
