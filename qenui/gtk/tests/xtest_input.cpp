/*
 * Drives one Xlib connection, opened by Open and held as an untyped pointer. Through it the tests
 * fake pointer and key input with XTest, find viewable top-level windows by their _NET_WM_NAME,
 * read the work area and focus, and create their own windows: a plain one or a dock panel with a
 * strut. The other methods use the connection without checking it, so Open must have succeeded
 * first. The helpers in the unnamed namespace walk the root's children while ignoring X errors,
 * and TopLevel and FrameOf differ only in the predicate they give to PlaceOfTopLevel.
 */
#include "xtest_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace qenui_gtk_test {

bool XTestInput::Open(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  int ev, err, major, minor;
  // The extension's event, error and version numbers are not used. On failure the connection is
  // closed and m_dpy stays as it was.
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) { XCloseDisplay(d); return false; }
  m_dpy = d;
  return true;
}

void XTestInput::Close() {
  if (m_dpy) XCloseDisplay(static_cast<Display*>(m_dpy));
  m_dpy = nullptr;
}

XTestInput::~XTestInput() { Close(); }

void XTestInput::MoveTo(int x, int y) {
  auto* d = static_cast<Display*>(m_dpy);
  // A screen number of -1 means the screen the pointer is on, and a delay of 0 means at once. Each
  // input call flushes so the event reaches the server without waiting for later requests.
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XFlush(d);
}

void XTestInput::Button(unsigned button, bool down) {
  auto* d = static_cast<Display*>(m_dpy);
  XTestFakeButtonEvent(d, button, down ? True : False, 0);
  XFlush(d);
}

void XTestInput::Key(const char* keysym, bool down) {
  auto* d = static_cast<Display*>(m_dpy);
  // keysym is an Xlib keysym name such as "Return" or "a", and it is mapped to a keycode of the
  // server's current keymap.
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
  XTestFakeKeyEvent(d, code, down ? True : False, 0);
  XFlush(d);
}

void XTestInput::Tap(const char* keysym) {
  Key(keysym, true);
  Key(keysym, false);
}

void XTestInput::Sync() { XSync(static_cast<Display*>(m_dpy), False); }

// Press and release go out back to back with no sync. Call Sync to wait until the server has
// processed them.
void XTestInput::ClickAt(int x, int y) {
  MoveTo(x, y);
  Button(1, true);
  Button(1, false);
}

namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Calls `each` with every viewable child of the root window. A window that
// goes meanwhile is skipped (its errors are ignored here only).
void ForEachViewableTopLevel(Display* d, const std::function<void(Window)>& each) {
  // This first sync lets errors from earlier requests reach the previous handler instead of being
  // swallowed here.
  XSync(d, False);
  XErrorHandler before = XSetErrorHandler(&IgnoreXError);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  // XQueryTree lists the children bottom-most first in stacking order, so "first" in
  // PlaceOfTopLevel means the lowest match.
  if (XQueryTree(d, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) each(children[i]);
    }
  }
  if (children) XFree(children);
  // This second sync makes the errors caused by the walk arrive while the ignoring handler is
  // still installed.
  XSync(d, False);
  XSetErrorHandler(before);
}

std::string NameOf(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // Reads up to 1024 32-bit units (4096 bytes) of the name. The result is an empty string when the
  // property is missing or is not an 8-bit UTF8_STRING.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
      data && format == 8) {
    name.assign(reinterpret_cast<char*>(data), items);
  }
  if (data) XFree(data);
  return name;
}

// A window of this connection at (x, y) in `background`, not mapped yet;
// its place and size are asked as a user's, so a window manager keeps them.
Window NewPlacedWindow(Display* d, int x, int y, int width, int height, unsigned long background) {
  const int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(d, screen), background);
  if (!w) return 0;
  XSizeHints hints{};
  // Marking position and size as user-specified is what asks a window manager to honour them.
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(d, w, &hints);
  return w;
}

// The place and size on the screen of the first viewable top-level window
// for which `matches` holds; false when there is none.
bool PlaceOfTopLevel(Display* d, const std::function<bool(Window)>& matches, int* x, int* y, int* width,
                     int* height) {
  bool found = false;
  ForEachViewableTopLevel(d, [&](Window w) {
    // Once a match is found, the remaining windows are skipped, so only the first match writes the
    // outputs.
    if (found || !matches(w)) return;
    XWindowAttributes attributes;
    Window child = 0;
    if (!XGetWindowAttributes(d, w, &attributes) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, x, y, &child)) {
      return;
    }
    *width = attributes.width;
    *height = attributes.height;
    found = true;
  });
  return found;
}

}  // namespace

bool XTestInput::TopLevel(const std::string& title, int* x, int* y, int* width, int* height) {
  auto* d = static_cast<Display*>(m_dpy);
  // Only a direct child of the root whose own _NET_WM_NAME matches is found. Use FrameOf to find a
  // window that a window manager has reparented into a frame.
  return PlaceOfTopLevel(d, [&](Window w) { return NameOf(d, w) == title; }, x, y, width, height);
}

bool XTestInput::FrameOf(const std::string& title, int* x, int* y, int* width, int* height) {
  auto* d = static_cast<Display*>(m_dpy);
  // The named window is the top-level itself or, under a window manager,
  // a window inside its frame.
  std::function<bool(Window, int)> shows = [&](Window w, int depth) {
    if (NameOf(d, w) == title) return true;
    // The search looks at the root child and up to three generations below it (shows(w, 3) down to
    // depth 0), and stops at the first name that matches.
    if (depth == 0) return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) found = shows(children[i], depth - 1);
    }
    if (children) XFree(children);
    return found;
  };
  return PlaceOfTopLevel(d, [&](Window w) { return shows(w, 3); }, x, y, width, height);
}

void XTestInput::WorkArea(int* x, int* y, int* width, int* height) {
  auto* d = static_cast<Display*>(m_dpy);
  *x = *y = 0;
  *width = DisplayWidth(d, DefaultScreen(d));
  *height = DisplayHeight(d, DefaultScreen(d));
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The first four values are the first desktop's x, y, width and height. Xlib returns format-32
  // data as longs, which is why the buffer is read as long.
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      data && format == 32 && items >= 4) {
    const long* area = reinterpret_cast<const long*>(data);
    *x = static_cast<int>(area[0]);
    *y = static_cast<int>(area[1]);
    *width = static_cast<int>(area[2]);
    *height = static_cast<int>(area[3]);
  }
  if (data) XFree(data);
}

bool XTestInput::Origin(unsigned long window, int* x, int* y) {
  auto* d = static_cast<Display*>(m_dpy);
  // This uses the same sync and error-handler pattern as ForEachViewableTopLevel: a bad XID's
  // error is discarded, and the call's false result reports it.
  XSync(d, False);
  XErrorHandler before = XSetErrorHandler(&IgnoreXError);
  Window child = 0;
  bool found = XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, x, y, &child);
  XSync(d, False);
  XSetErrorHandler(before);
  return found;
}

void XTestInput::MoveWindow(unsigned long window, int x, int y) {
  auto* d = static_cast<Display*>(m_dpy);
  // Only flushes: the move, or a window manager's reaction to it, may not have happened yet when
  // this returns.
  XMoveWindow(d, window, x, y);
  XFlush(d);
}

int XTestInput::ViewableTopLevels() {
  auto* d = static_cast<Display*>(m_dpy);
  int count = 0;
  ForEachViewableTopLevel(d, [&](Window w) {
    XWindowAttributes a;
    // Override-redirect windows are not counted; see the header.
    if (XGetWindowAttributes(d, w, &a) && !a.override_redirect) ++count;
  });
  return count;
}

std::string XTestInput::DescribeTopLevels() {
  auto* d = static_cast<Display*>(m_dpy);
  std::string out;
  ForEachViewableTopLevel(d, [&](Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return;
    int x = 0, y = 0;
    Window child = 0;
    // The translation's result is not checked, so a window that fails to translate shows +0+0. A
    // line looks like "Main" 300x200+10+20; and ends with "focus Main".
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    out += "\"" + NameOf(d, w) + "\" " + std::to_string(a.width) + "x" + std::to_string(a.height) + "+" +
           std::to_string(x) + "+" + std::to_string(y) + (a.override_redirect ? " override-redirect" : "") + "; ";
  });
  return out + "focus " + FocusName();
}

std::string XTestInput::FocusName() {
  auto* d = static_cast<Display*>(m_dpy);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == PointerRoot) return "PointerRoot";
  if (focus == None) return "None";
  // The focused window may have gone or may have no name, and that gives an empty string. Its
  // errors are ignored only for this lookup.
  XErrorHandler before = XSetErrorHandler(&IgnoreXError);
  std::string name = NameOf(d, focus);
  XSync(d, False);
  XSetErrorHandler(before);
  return name;
}

unsigned long XTestInput::OpenWindow(const std::string& title, int x, int y, int width, int height) {
  auto* d = static_cast<Display*>(m_dpy);
  Window w = NewPlacedWindow(d, x, y, width, height, WhitePixel(d, DefaultScreen(d)));
  if (!w) return 0;
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  // The sync makes the window exist at the server before its XID is handed out, though a window
  // manager may not have mapped it yet.
  XMapRaised(d, w);
  XSync(d, False);
  return w;
}

bool XTestInput::Activate(unsigned long window) {
  auto* d = static_cast<Display*>(m_dpy);
  // The focus goes only to a viewable window: under a window manager it is
  // viewable once the manager has framed and mapped it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  XWindowAttributes attributes{};
  // Polls every 5 ms, about 1000 looks within 5 s. The loop also ends when the attributes cannot
  // be read, and then map_state stays IsUnmapped from the zeroed struct, so the method returns
  // false.
  while (XGetWindowAttributes(d, window, &attributes) && attributes.map_state != IsViewable) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(5000);
  }
  XRaiseWindow(d, window);
  // If the window later goes, the focus reverts to PointerRoot.
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  return attributes.map_state == IsViewable;
}

unsigned long XTestInput::OpenTopPanel(int height) {
  auto* d = static_cast<Display*>(m_dpy);
  const int width = DisplayWidth(d, DefaultScreen(d));
  Window w = NewPlacedWindow(d, 0, 0, width, height, BlackPixel(d, DefaultScreen(d)));
  if (!w) return 0;
  const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dock), 1);
  // left, right, top, bottom, then the start and end of each along its edge.
  const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 12);
  // The first four values (left, right, top, bottom) also set _NET_WM_STRUT, for a manager that
  // reads only that property.
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 4);
  XMapRaised(d, w);
  XSync(d, False);
  return w;
}

void XTestInput::CloseWindow(unsigned long window) {
  auto* d = static_cast<Display*>(m_dpy);
  // The sync makes the window be gone at the server before this returns.
  XDestroyWindow(d, window);
  XSync(d, False);
}

}  // namespace qenui_gtk_test
