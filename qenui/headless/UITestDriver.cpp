/*
 * Turns control-level actions into native messages dispatched synchronously to the control's
 * window. Pointer actions aim at the control's centre after a fresh layout, keys and characters go
 * to a window handle, and a recorder condenses the paint manager's notifications.
 */
#include "qenui/headless/UITestDriver.h"

namespace DuiLib {

// Fails on a null or unattached control, or on an empty position such as one never laid out. The
// layout pass makes the position current. A rect of (10,100,130,124) gives the point (70,112).
static bool CenterOf(CControlUI* p, HWND* h, LPARAM* l) {
  if (!p || !p->GetManager()) return false;
  *h = p->GetManager()->GetPaintWindow();
  p->GetManager()->UpdateLayout();
  const RECT& rc = p->GetPos();
  if (rc.IsEmpty()) return false;
  *l = MAKELPARAM(static_cast<int>((rc.left + rc.right) / 2), static_cast<int>((rc.top + rc.bottom) / 2));
  return true;
}

bool HoverControl(CControlUI* p) {
  HWND h; LPARAM l;
  if (!CenterOf(p, &h, &l)) return false;
  DispatchNativeMessage(h, WM_MOUSEMOVE, 0, l);
  return true;
}

bool ClickControl(CControlUI* p, UINT keyState) {
  HWND h; LPARAM l;
  if (!CenterOf(p, &h, &l)) return false;
  // The move comes first so hover state is set before the press. Only the down message adds
  // MK_LBUTTON.
  DispatchNativeMessage(h, WM_MOUSEMOVE, keyState, l);
  DispatchNativeMessage(h, WM_LBUTTONDOWN, keyState | MK_LBUTTON, l);
  DispatchNativeMessage(h, WM_LBUTTONUP, keyState, l);
  return true;
}

bool ClickControl(CPaintManagerUI& pm, LPCTSTR name, UINT keyState) { return ClickControl(pm.FindControl(name), keyState); }

bool ClickControl(HWND hWnd, LPCTSTR name) {
  CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(hWnd);
  return pm && ClickControl(pm->FindControl(name));
}

bool DoubleClickControl(CControlUI* p) {
  HWND h; LPARAM l;
  if (!CenterOf(p, &h, &l)) return false;
  // Follows the native sequence of down, up, double-click, up; only the first and third carry
  // MK_LBUTTON.
  DispatchNativeMessage(h, WM_LBUTTONDOWN, MK_LBUTTON, l);
  DispatchNativeMessage(h, WM_LBUTTONUP, 0, l);
  DispatchNativeMessage(h, WM_LBUTTONDBLCLK, MK_LBUTTON, l);
  DispatchNativeMessage(h, WM_LBUTTONUP, 0, l);
  return true;
}

bool RightClickControl(CControlUI* p) {
  HWND h; LPARAM l;
  if (!CenterOf(p, &h, &l)) return false;
  DispatchNativeMessage(h, WM_RBUTTONDOWN, MK_RBUTTON, l);
  DispatchNativeMessage(h, WM_RBUTTONUP, 0, l);
  return true;
}

bool TurnWheelOver(CControlUI* p, int delta) {
  HWND h; LPARAM l;
  if (!CenterOf(p, &h, &l)) return false;
  POINT pt = MakePoint(GET_X_LPARAM(l), GET_Y_LPARAM(l));
  // WM_MOUSEWHEEL carries screen coordinates, unlike the preceding move, which uses client
  // coordinates.
  ClientToScreen(h, &pt);  // the wheel's point is on the screen
  DispatchNativeMessage(h, WM_MOUSEMOVE, 0, l);
  const LPARAM at = MAKELPARAM(static_cast<int>(pt.x), static_cast<int>(pt.y));
  // The delta goes in the high word of wParam.
  DispatchNativeMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), at);
  return true;
}

void PressKey(HWND h, UINT vk) {
  DispatchNativeMessage(h, WM_KEYDOWN, vk, 0);
  DispatchNativeMessage(h, WM_KEYUP, vk, 0);
}

void TypeText(HWND h, const std::u16string& text) {
  for (char16_t c : text) DispatchNativeMessage(h, WM_CHAR, c, 0);
}

std::string CNotifyRecorder::Summary(bool all) const {
  std::string out;
  for (auto& e : m_entries) {
    // Drops pointer, focus, timer and windowinit noise unless all is set; the rest are joined with
    // commas.
    if (!all && (e.type == u"mouseenter" || e.type == u"mouseleave" || e.type == u"setfocus" || e.type == u"killfocus" ||
                 e.type == u"timer" || e.type == u"windowinit"))
      continue;
    if (!out.empty()) out += ",";
    out += e.type.ToUtf8() + ":" + e.sender.ToUtf8();
  }
  return out;
}

}  // namespace DuiLib
