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
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
  XTestFakeKeyEvent(d, code, down ? True : False, 0);
  XFlush(d);
}

void XTestInput::Tap(const char* keysym) {
  Key(keysym, true);
  Key(keysym, false);
}

void XTestInput::Sync() { XSync(static_cast<Display*>(m_dpy), False); }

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
  XSync(d, False);
  XErrorHandler before = XSetErrorHandler(&IgnoreXError);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) each(children[i]);
    }
  }
  if (children) XFree(children);
  XSync(d, False);
  XSetErrorHandler(before);
}

std::string NameOf(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
      data && format == 8) {
    name.assign(reinterpret_cast<char*>(data), items);
  }
  if (data) XFree(data);
  return name;
}

}  // namespace

bool XTestInput::TopLevel(const std::string& title, int* x, int* y, int* width, int* height) {
  auto* d = static_cast<Display*>(m_dpy);
  bool found = false;
  ForEachViewableTopLevel(d, [&](Window w) {
    if (found || NameOf(d, w) != title) return;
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

bool XTestInput::Origin(unsigned long window, int* x, int* y) {
  auto* d = static_cast<Display*>(m_dpy);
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
  XMoveWindow(d, window, x, y);
  XFlush(d);
}

int XTestInput::ViewableTopLevels() {
  auto* d = static_cast<Display*>(m_dpy);
  int count = 0;
  ForEachViewableTopLevel(d, [&](Window w) {
    XWindowAttributes a;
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
  XErrorHandler before = XSetErrorHandler(&IgnoreXError);
  std::string name = NameOf(d, focus);
  XSync(d, False);
  XSetErrorHandler(before);
  return name;
}

unsigned long XTestInput::OpenWindow(const std::string& title, int x, int y, int width, int height) {
  auto* d = static_cast<Display*>(m_dpy);
  const int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(d, screen), WhitePixel(d, screen));
  if (!w) return 0;
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(d, w, &hints);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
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
  while (XGetWindowAttributes(d, window, &attributes) && attributes.map_state != IsViewable) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(5000);
  }
  XRaiseWindow(d, window);
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  return attributes.map_state == IsViewable;
}

void XTestInput::CloseWindow(unsigned long window) {
  auto* d = static_cast<Display*>(m_dpy);
  XDestroyWindow(d, window);
  XSync(d, False);
}

}  // namespace qenui_gtk_test
