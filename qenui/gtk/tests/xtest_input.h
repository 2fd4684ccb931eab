// Pointer and key input through the X server's XTest extension, kept apart
// from the tests so Xlib's macros stay out of them.
#pragma once

#include <string>

namespace qenui_gtk_test {

class XTestInput {
 public:
  // False when the display cannot be opened or lacks XTest.
  bool Open(const std::string& display);
  // Closes the connection; call it before the X server stops, since closing
  // a connection to a server that is gone ends the process through GDK's
  // handler of lost displays.
  void Close();
  ~XTestInput();
  void MoveTo(int x, int y);
  void Button(unsigned button, bool down);
  void Key(const char* keysym, bool down);
  // Presses and releases the key.
  void Tap(const char* keysym);
  // Returns once the X server has processed everything sent so far (the
  // events it caused are on their way to the windows' clients, in order).
  void Sync();
  // Moves the pointer to (x, y) and clicks the left button there.
  void ClickAt(int x, int y);
  // The viewable top-level window whose name (_NET_WM_NAME, UTF-8) is
  // `title`: its place and size on the screen; false when there is none.
  bool TopLevel(const std::string& title, int* x, int* y, int* width, int* height);
  // The viewable top-level window that shows the window named `title`
  // (_NET_WM_NAME, UTF-8): under a window manager its frame, else the
  // window itself; its place and size on the screen. False when there is none.
  bool FrameOf(const std::string& title, int* x, int* y, int* width, int* height);
  // The work area a window manager gives (_NET_WORKAREA of the first
  // desktop); the whole screen when there is none.
  void WorkArea(int* x, int* y, int* width, int* height);
  // Where the X server has the window (its XID) on the screen: false when
  // there is no such window.
  bool Origin(unsigned long window, int* x, int* y);
  // Asks the X server to move the window (its XID), as another program or
  // the user through a window manager does: under a window manager the
  // request goes to it, and it moves the window's frame.
  void MoveWindow(unsigned long window, int x, int y);
  // How many top-level windows a window manager would manage are viewable:
  // windows, dialogs and the library's menus. Override-redirect windows
  // (GTK's tooltips and pop-ups) are left out: a tooltip shows over a button
  // the pointer rests on whenever the pointer stays long enough, which on a
  // busy machine can be between any two looks.
  int ViewableTopLevels();
  // The viewable top-level windows (name, size, place, override-redirect)
  // and the window with the input focus, for a failure's message.
  std::string DescribeTopLevels();
  // The name of the window with the input focus ("PointerRoot" or "None"
  // when no window has it).
  std::string FocusName();

  // A plain top-level window of this connection (another program's, as the
  // windows under test see it), mapped at (x, y) and named `title`; the
  // place is asked as a user's, so a window manager keeps it. Its XID, or 0.
  unsigned long OpenWindow(const std::string& title, int x, int y, int width, int height);
  // Raises a window of OpenWindow and gives it the input focus through the
  // X server (as a program that takes the focus does, with or without a
  // window manager). False when the window did not show within 5 s.
  bool Activate(unsigned long window);
  // A panel along the top of the screen, `height` pixels high, that asks a
  // window manager to keep windows off it (a dock with its strut): the work
  // area then starts below it. Its XID, or 0.
  unsigned long OpenTopPanel(int height);
  void CloseWindow(unsigned long window);

 private:
  void* m_dpy = nullptr;
};

}  // namespace qenui_gtk_test
