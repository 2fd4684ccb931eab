// A window manager's _NET_WM_PING, sent from a connection of the test's own:
// GDK echoes it from the UI thread's event loop, so the time to the echo is
// how long that loop leaves X events waiting. Kept apart from the tests so
// Xlib's macros stay out of them.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace qenui_gtk_test {

// The X window of a realised GTK window (0 when it has none). UI thread.
unsigned long XWindowOf(GtkWidget* window);

// Pings `window` on `display` and waits for the echo at the root window: the
// milliseconds it took, or -1 when none came within `limit_ms` (or the
// display cannot be opened). Any thread; it opens its own connection.
long PingMs(const std::string& display, unsigned long window, long limit_ms);

}  // namespace qenui_gtk_test
