#include "qenui/gtk/DialogPlace.h"

#include <algorithm>

namespace DuiLib {

SIZE DialogMaxSize(const RECT& work) {
  SIZE size;
  size.cx = std::max(1L, work.Width() - 2 * kDialogMargin);
  size.cy = std::max(1L, work.Height() - 2 * kDialogMargin - kDialogFrameRoom);
  return size;
}

POINT DialogOrigin(const RECT& work, const RECT& owner, SIZE size) {
  const RECT& around = owner.IsEmpty() ? work : owner;
  long x = around.left + (around.Width() - size.cx) / 2;
  long y = around.top + (around.Height() - size.cy) / 2;
  // The far edges first: a dialog larger than the room left keeps its top left corner inside.
  x = std::max(work.left + kDialogMargin, std::min(x, work.right - kDialogMargin - size.cx));
  y = std::max(work.top + kDialogMargin, std::min(y, work.bottom - kDialogMargin - kDialogFrameRoom - size.cy));
  return MakePoint(x, y);
}

}  // namespace DuiLib
