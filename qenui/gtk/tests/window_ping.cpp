/*
 * Measures how long a GTK window's event loop takes to answer a _NET_WM_PING that is sent over a
 * separate Xlib connection. XWindowOf gives the XID on the UI thread, and PingMs then sends the
 * ping and timestamps the echo.
 */
#include "qenui/gtk/tests/window_ping.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <chrono>

namespace qenui_gtk_test {

unsigned long XWindowOf(GtkWidget* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
  // Returns 0 for a null widget, for one not yet realised (no GdkWindow), and for a window of a
  // backend other than X11.
  return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
}

long PingMs(const std::string& display, unsigned long window, long limit_ms) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return -1;
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  // The echo goes to the root window, for whoever watches its children.
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(ping);
  ev.xclient.data.l[1] = CurrentTime;
  ev.xclient.data.l[2] = static_cast<long>(window);
  // The sync makes the root-window selection take effect before the ping goes out, so an echo that
  // comes at once is not missed; the clock starts only after it.
  XSync(dpy, False);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point sent = Clock::now();
  XSendEvent(dpy, window, False, NoEventMask, &ev);
  XFlush(dpy);
  long took = -1;
  while (took < 0) {
    const long waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    if (waited >= limit_ms) break;
    while (took < 0 && XPending(dpy)) {
      XEvent got;
      XNextEvent(dpy, &got);
      // An echo is recognised by the ping atom in l[0] and the pinged window in l[2]; any other
      // queued event is read and dropped.
      if (got.type == ClientMessage && got.xclient.format == 32 && static_cast<Atom>(got.xclient.data.l[0]) == ping &&
          static_cast<Window>(got.xclient.data.l[2]) == window)
        took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    }
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    // Waits at most 10 ms on the socket and then checks the deadline again: with limit_ms 500 the
    // loop sleeps in at most about 50 slices before it gives up with -1.
    if (took < 0) poll(&p, 1, 10);
  }
  XCloseDisplay(dpy);
  return took;
}

}  // namespace qenui_gtk_test
