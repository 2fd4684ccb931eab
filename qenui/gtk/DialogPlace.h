// Where a dialog of GTK's own (a file or folder chooser) opens: inside the
// work area of its owner's monitor, less a margin around it and room above
// it for a window manager's title bar, centred on its owner. Pure: no
// display needed.
//
// Threading contract: none of its own (pure functions).
#pragma once

#include "qenui/core/UIDefine.h"

namespace DuiLib {

constexpr long kDialogMargin = 16;     // kept free between a dialog and the work area's edges
constexpr long kDialogFrameRoom = 32;  // above a dialog, for a window manager's title bar

// The largest size a dialog may take in `work` (at least 1 x 1).
SIZE DialogMaxSize(const RECT& work);
// Where a dialog of `size` (no larger than DialogMaxSize) opens: centred on
// `owner` (on the work area when there is no owner), moved as little as
// needed to keep it, its margin and the room above it inside `work`.
POINT DialogOrigin(const RECT& work, const RECT& owner, SIZE size);

}  // namespace DuiLib
