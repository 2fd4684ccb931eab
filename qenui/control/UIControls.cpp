/*
 * Implements the library's basic controls. A label lays out its text, and the text, button, edit,
 * progress, animation and picture controls all build on it; option and check box build on the
 * button. CLabelUI::Layout turns the text into positioned runs and rebuilds m_links, the link
 * rectangles that CTextUI's clicks and GetLinkContent read afterwards. Each control reads its
 * markup attributes in SetAttribute and handles its own events in DoEvent, and each passes what it
 * does not know to its base class. Events set the button state bits (hot, pushed, captured,
 * selected), and the paint methods read them to choose an image and a text colour. CEditUI keeps
 * its text and caret in step with the host's native text entry while it has focus.
 */
#include "qenui/control/UIControls.h"

#include <algorithm>

#include "qenui/core/UIImage.h"
#include "qenui/core/UIResource.h"
#include "qenui/window/UIHost.h"
#include "qenui/window/UIWindow.h"

namespace DuiLib {

// Compared without regard to case, so "True" counts as true, and every other value counts as
// false.
static bool IsTrue(LPCTSTR v) { return CompareNoCase(v, u"true") == 0; }
static bool Is(LPCTSTR a, LPCTSTR b) { return CompareNoCase(a, b) == 0; }
// 2^30 pixels: 1073741824.
constexpr long kUnboundedHeight = 1L << 30;  // a box that holds every line of a text

// ---------------- CLabelUI ----------------

LPCTSTR CLabelUI::GetClass() const { return u"LabelUI"; }
// Each class answers its own interface name and passes any other to its base, so a button also
// answers "Label".
void* CLabelUI::GetInterface(LPCTSTR n) { return Is(n, u"Label") ? this : CControlUI::GetInterface(n); }

TTextLayout CLabelUI::Layout(const RECT& rc, UINT style) {
  CPaintManagerUI* pm = m_pManager;
  // Only as much of the text as the box can show is read and measured.
  const size_t limit = ShownTextLimit(rc, style);
  TTextMarkup markup = m_bShowHtml ? ParseTextMarkup(m_sText.str(), limit) : PlainTextRuns(m_sText.str(), limit);
  // The colour is the control's own, else the manager's default, else 0xFF222222. A disabled
  // colour replaces it only while the control is disabled and only when that colour is set.
  DWORD color = m_dwTextColor ? m_dwTextColor : (pm ? pm->GetDefaultFontColor() : 0xFF222222);
  if (!IsEnabled() && m_dwDisabledTextColor) color = m_dwDisabledTextColor;
  auto fonts = [pm](int i) { return pm ? *pm->GetFontInfo(i) : TFontInfo(); };
  auto measure = [](const std::u16string& t, const TFontInfo& f) { return CPaintManagerUI::GetHost()->MeasureText(t, f); };
  TTextLayout layout = LayoutText(markup, rc, style, m_iFont, color, fonts, measure);
  // m_links is rebuilt at every layout, so the last layout decides where a click finds a link.
  m_links.clear();
  for (auto& r : layout.runs) {
    if (r.link < 0) continue;
    // A link run that kept the base colour takes the manager's link colour; a run with its own
    // markup colour keeps that colour.
    if (pm) r.color = r.color == color ? pm->GetDefaultLinkFontColor() : r.color;
    // A link index beyond the markup's list pairs the rectangle with an empty target.
    m_links.emplace_back(r.rc, static_cast<size_t>(r.link) < markup.links.size() ? markup.links[r.link] : CDuiString());
  }
  return layout;
}

TTextLayout CLabelUI::LayoutInWidth(long width) {
  // Layout rewrites m_links with rectangles for this measuring box. They are copied here and put
  // back afterwards, so clicks still use the rectangles of the last paint.
  const auto links = m_links;  // the painted text's, where a click looks
  TTextLayout layout = Layout(MakeRect(0, 0, width, kUnboundedHeight), m_uTextStyle);
  m_links = links;
  return layout;
}

int CLabelUI::GetTextWidth() {
  // A single line in a box 100000 wide, so the width is the text's own extent, unwrapped.
  TTextLayout l = Layout(MakeRect(0, 0, 100000, 1000), DT_SINGLELINE);
  return static_cast<int>(l.extent.cx);
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
  // The width is computed only when no fixed width is set: text width plus left and right padding,
  // with the fixed height kept.
  if (m_bAutoCalcWidth && m_cxyFixed.cx == 0)
    return MakeSize(GetTextWidth() + m_rcTextPadding.left + m_rcTextPadding.right, m_cxyFixed.cy);
  return CControlUI::EstimateSize(szAvailable);
}

void CLabelUI::DoEvent(TEventUI& event) {
  // Focus events only record the focus state. They are not passed to the base class.
  if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) { m_bFocused = event.Type == UIEVENT_SETFOCUS; return; }
  CControlUI::DoEvent(event);
}

void CLabelUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (Is(n, u"align")) {
    // The three horizontal bits are cleared first, so any value other than "center" or "right"
    // leaves none of them set.
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (Is(v, u"center")) m_uTextStyle |= DT_CENTER;
    else if (Is(v, u"right")) m_uTextStyle |= DT_RIGHT;
  } else if (Is(n, u"valign")) {
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    if (Is(v, u"center")) m_uTextStyle |= DT_VCENTER;
    else if (Is(v, u"bottom")) m_uTextStyle |= DT_BOTTOM;
  } else if (Is(n, u"endellipsis")) {
    if (IsTrue(v)) m_uTextStyle |= DT_END_ELLIPSIS; else m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (Is(n, u"multiline")) {
    // Multiline sets word breaking and clears single-line, and a false value does the reverse.
    // Both bits always change together.
    if (IsTrue(v)) { m_uTextStyle &= ~DT_SINGLELINE; m_uTextStyle |= DT_WORDBREAK; }
    else { m_uTextStyle |= DT_SINGLELINE; m_uTextStyle &= ~DT_WORDBREAK; }
  } else if (Is(n, u"font")) SetFont(static_cast<int>(ParseInt(v)));
  else if (Is(n, u"textcolor")) SetTextColor(ParseColor(v));
  else if (Is(n, u"disabledtextcolor")) SetDisabledTextColor(ParseColor(v));
  else if (Is(n, u"textpadding")) SetTextPadding(ParseRect(v));
  else if (Is(n, u"showhtml")) SetShowHtml(IsTrue(v));
  else if (Is(n, u"autocalcwidth")) m_bAutoCalcWidth = IsTrue(v);
  else CControlUI::SetAttribute(n, v);
}

void CLabelUI::PaintText(HDC hDC) {
  // With no text, the old link rectangles are dropped so they take no clicks.
  if (m_sText.IsEmpty()) { m_links.clear(); return; }
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.top += m_rcTextPadding.top;
  rc.right -= m_rcTextPadding.right;
  rc.bottom -= m_rcTextPadding.bottom;
  // The layout box is the item rectangle less the text padding, and the same box is used as the
  // clip.
  TTextLayout layout = Layout(rc, m_uTextStyle);
  hDC->PushClip(rc, 0);
  // Lines wholly above or below the part being painted are not drawn (half
  // a line's height of room for what a glyph shows outside its line).
  for (auto& r : layout.runs) {
    const long room = r.rc.Height() / 2;
    // Example: a run 20 pixels high gets 10 pixels of room. It is skipped when its bottom plus 10
    // lies above the paint area's top.
    if (r.rc.bottom + room < m_rcPaint.top || r.rc.top - room > m_rcPaint.bottom) continue;
    hDC->DrawText(r.rc.left, r.rc.top, r.text, r.font, r.color);
  }
  hDC->PopClip();
}

// ---------------- CTextUI ----------------

CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }
LPCTSTR CTextUI::GetClass() const { return u"TextUI"; }
void* CTextUI::GetInterface(LPCTSTR n) { return Is(n, u"Text") ? this : CLabelUI::GetInterface(n); }
// The control asks to set the cursor only while it is enabled and has links to click.
UINT CTextUI::GetControlFlags() const { return IsEnabled() && !m_links.empty() ? static_cast<UINT>(UIFLAG_SETCURSOR) : 0u; }
CDuiString* CTextUI::GetLinkContent(int i) {
  if (i < 0 || i >= static_cast<int>(m_links.size())) return nullptr;
  return &m_links[i].second;
}
// A release over a link rectangle sends DUI_MSGTYPE_LINK with the link's index, the same index
// GetLinkContent takes, and the event ends there.
void CTextUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
    if (m_links.empty() && m_bShowHtml && m_pManager) {
      // No paint yet (headless): lay out now so the links have rectangles.
      RECT rc = m_rcItem;
      rc.left += m_rcTextPadding.left; rc.top += m_rcTextPadding.top;
      rc.right -= m_rcTextPadding.right; rc.bottom -= m_rcTextPadding.bottom;
      Layout(rc, m_uTextStyle);
    }
    for (size_t i = 0; i < m_links.size(); ++i) {
      if (m_links[i].first.Contains(event.ptMouse)) {
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_LINK, i);
        return;
      }
    }
  }
  CLabelUI::DoEvent(event);
}
void CTextUI::PaintText(HDC hDC) { CLabelUI::PaintText(hDC); }

// ---------------- CButtonUI ----------------

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }
LPCTSTR CButtonUI::GetClass() const { return u"ButtonUI"; }
void* CButtonUI::GetInterface(LPCTSTR n) { return Is(n, u"Button") ? this : CLabelUI::GetInterface(n); }
// A tab stop only while keyboard input is enabled, and the cursor is set only while the button is
// enabled.
UINT CButtonUI::GetControlFlags() const { return (IsKeyboardEnabled() ? static_cast<UINT>(UIFLAG_TABSTOP) : 0u) | (IsEnabled() ? static_cast<UINT>(UIFLAG_SETCURSOR) : 0u); }
bool CButtonUI::Activate() {
  // The base class decides whether the control may be activated. Only then is the click notice
  // sent.
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}
void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Disabling clears every state bit, so a button disabled while pushed or hot is not left drawn
  // that way.
  if (!IsEnabled()) m_uButtonState = 0;
}
void CButtonUI::DoEvent(TEventUI& event) {
  // With mouse input off, mouse events go to the parent, or to the label's handling when there is
  // no parent.
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CLabelUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    // Focus changes repaint the button so that the focused image shows or goes.
    case UIEVENT_SETFOCUS: case UIEVENT_KILLFOCUS: Invalidate(); CLabelUI::DoEvent(event); return;
    case UIEVENT_KEYDOWN:
      if (IsKeyboardEnabled() && IsEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) { Activate(); return; }
      break;
    case UIEVENT_BUTTONDOWN: case UIEVENT_DBLCLICK:
      // Capture lets the later moves and the release be handled even when the pointer has left the
      // button.
      if (m_rcItem.Contains(event.ptMouse) && IsEnabled()) { m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED; Invalidate(); }
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uButtonState & UISTATE_CAPTURED) {
        // While captured, the pushed look follows whether the pointer is inside the button.
        if (m_rcItem.Contains(event.ptMouse)) m_uButtonState |= UISTATE_PUSHED; else m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        // Whether the pointer is inside is read before the state is cleared. The states are
        // cleared either way, and the click happens only on a release inside.
        bool inside = m_rcItem.Contains(event.ptMouse);
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (inside) Activate();
      }
      return;
    case UIEVENT_CONTEXTMENU:
      if (IsContextMenuUsed() && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) { m_uButtonState |= UISTATE_HOT; Invalidate(); }
      break;  // on to the parents (a row shows its hover layer while over its buttons)
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) { m_uButtonState &= ~UISTATE_HOT; Invalidate(); }
      break;
    // Cursor requests stop here and do not reach the label.
    case UIEVENT_SETCURSOR: return;
    default: break;
  }
  CLabelUI::DoEvent(event);
}
void CButtonUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (Is(n, u"normalimage")) SetNormalImage(v);
  else if (Is(n, u"hotimage")) SetHotImage(v);
  else if (Is(n, u"pushedimage")) SetPushedImage(v);
  else if (Is(n, u"focusedimage")) m_sFocusedImage = v;
  else if (Is(n, u"disabledimage")) SetDisabledImage(v);
  else if (Is(n, u"foreimage")) m_sForeImage = v;
  else if (Is(n, u"hottextcolor")) m_dwHotTextColor = ParseColor(v);
  else if (Is(n, u"pushedtextcolor")) m_dwPushedTextColor = ParseColor(v);
  else if (Is(n, u"hotbkcolor")) m_dwHotBkColor = ParseColor(v);
  else CLabelUI::SetAttribute(n, v);
}
void CButtonUI::PaintStatusImage(HDC hDC) {
  // Focus and enablement are copied into the state bits at each paint, before an image is chosen.
  if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED; else m_uButtonState &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED; else m_uButtonState &= ~UISTATE_DISABLED;
  bool drawn = false;
  // The first state in the order disabled, pushed, hot, focused that has an image named is drawn.
  // The normal image is drawn when none applies or the chosen one fails to draw.
  if ((m_uButtonState & UISTATE_DISABLED) && !m_sDisabledImage.IsEmpty()) drawn = DrawImage(hDC, m_sDisabledImage);
  else if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.IsEmpty()) drawn = DrawImage(hDC, m_sPushedImage);
  else if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty()) drawn = DrawImage(hDC, m_sHotImage);
  else if ((m_uButtonState & UISTATE_FOCUSED) && !m_sFocusedImage.IsEmpty()) drawn = DrawImage(hDC, m_sFocusedImage);
  if ((m_uButtonState & UISTATE_HOT) && m_dwHotBkColor) hDC->FillRect(m_rcItem, m_dwHotBkColor);
  if (!drawn && !m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
  if (!m_sForeImage.IsEmpty()) DrawImage(hDC, m_sForeImage);
}
void CButtonUI::PaintText(HDC hDC) {
  // The state's colour stands in only while the label paints, and the stored colour is restored
  // afterwards.
  DWORD saved = m_dwTextColor;
  if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) m_dwTextColor = m_dwPushedTextColor;
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) m_dwTextColor = m_dwHotTextColor;
  CLabelUI::PaintText(hDC);
  m_dwTextColor = saved;
}

// ---------------- COptionUI ----------------

COptionUI::~COptionUI() {
  // Removes the option from its group in the manager.
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}
LPCTSTR COptionUI::GetClass() const { return u"OptionUI"; }
void* COptionUI::GetInterface(LPCTSTR n) { return Is(n, u"Option") ? this : CButtonUI::GetInterface(n); }
void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // On a move to another manager the option leaves the old manager's group. It joins the new one
  // only when bInit is set.
  if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  CControlUI::SetManager(pManager, pParent, bInit);
  if (bInit && pManager && !m_sGroupName.IsEmpty()) pManager->AddOptionGroup(m_sGroupName, this);
}
void COptionUI::SetGroup(LPCTSTR name) {
  // Null counts as the empty name, and setting the same name changes nothing.
  if (m_sGroupName == (name ? name : u"")) return;
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = name ? name : u"";
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
  Selected(m_bSelected, false);
}
void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  // No change means no notification and no repaint.
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  if (m_bSelected) m_uButtonState |= UISTATE_SELECTED; else m_uButtonState &= ~UISTATE_SELECTED;
  if (m_pManager) {
    if (!m_sGroupName.IsEmpty()) {
      if (m_bSelected) {
        // The group list is copied, and the loop walks the copy.
        std::vector<CControlUI*> group;
        if (auto* g = m_pManager->GetOptionGroup(m_sGroupName)) group = *g;
        for (CControlUI* c : group) {
          auto* o = static_cast<COptionUI*>(c->GetInterface(u"Option"));
          // The others are cleared with the same trigger flag. In a group only a selection
          // notifies, so only the newly selected option sends SELECTCHANGED; an option outside a
          // group notifies on every change.
          if (o && o != this) o->Selected(false, bTriggerEvent);
        }
        if (bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
      }
    } else if (bTriggerEvent) {
      m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    }
  }
  Invalidate();
}
bool COptionUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // In a group, activation only selects, so clicking a selected option leaves it selected. Without
  // a group, it toggles.
  if (!m_sGroupName.IsEmpty()) Selected(true);
  else Selected(!m_bSelected);
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}
void COptionUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (Is(n, u"group")) SetGroup(v);
  else if (Is(n, u"selected")) Selected(IsTrue(v), false);
  else if (Is(n, u"selectedimage")) SetSelectedImage(v);
  else if (Is(n, u"selectedbkcolor")) m_dwSelectedBkColor = ParseColor(v);
  else if (Is(n, u"selectedtextcolor")) m_dwSelectedTextColor = ParseColor(v);
  else CButtonUI::SetAttribute(n, v);
}
void COptionUI::PaintStatusImage(HDC hDC) {
  // A selected option fills its selected background and draws its selected image. When that image
  // draws, the button's state images are skipped; otherwise painting goes on to the button's.
  if (m_bSelected) {
    if (m_dwSelectedBkColor) hDC->FillRect(m_rcItem, m_dwSelectedBkColor);
    if (!m_sSelectedImage.IsEmpty() && DrawImage(hDC, m_sSelectedImage)) return;
  }
  CButtonUI::PaintStatusImage(hDC);
}

LPCTSTR CCheckBoxUI::GetClass() const { return u"CheckBoxUI"; }
void* CCheckBoxUI::GetInterface(LPCTSTR n) { return Is(n, u"CheckBox") ? this : COptionUI::GetInterface(n); }

// ---------------- CProgressUI ----------------

LPCTSTR CProgressUI::GetClass() const { return u"ProgressUI"; }
void* CProgressUI::GetInterface(LPCTSTR n) { return Is(n, u"Progress") ? this : CLabelUI::GetInterface(n); }
void CProgressUI::SetValue(int v) {
  // Clamped to the range: with min 0 and max 100, 150 becomes 100. A value that is unchanged after
  // clamping causes no repaint.
  v = std::max(m_nMin, std::min(v, m_nMax));
  if (v == m_nValue) return;
  m_nValue = v;
  Invalidate();
}
void CProgressUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (Is(n, u"foreimage")) m_sForeImage = v;
  else if (Is(n, u"forecolor")) m_dwForeColor = ParseColor(v);
  else if (Is(n, u"min")) SetMinValue(static_cast<int>(ParseInt(v)));
  else if (Is(n, u"max")) SetMaxValue(static_cast<int>(ParseInt(v)));
  else if (Is(n, u"value")) SetValue(static_cast<int>(ParseInt(v)));
  else if (Is(n, u"hor")) m_bHorizontal = IsTrue(v);
  else CLabelUI::SetAttribute(n, v);
}
void CProgressUI::PaintStatusImage(HDC hDC) {
  // An empty or inverted range draws nothing, and so never divides by zero.
  if (m_nMax <= m_nMin) return;
  RECT rc = m_rcItem;
  long span = m_bHorizontal ? rc.Width() : rc.Height();
  // Example: width 200, range 0 to 100, value 25 gives 50 pixels filled. A vertical bar fills
  // upward from its bottom.
  long filled = span * (m_nValue - m_nMin) / (m_nMax - m_nMin);
  if (m_bHorizontal) rc.right = rc.left + filled; else rc.top = rc.bottom - filled;
  if (rc.IsEmpty()) return;
  if (!m_sForeImage.IsEmpty()) {
    CDuiString modify;
    // The destination is given relative to the item's corner, so the fore image covers only the
    // filled part. The fore colour fills that part instead when no image is set or the image fails
    // to draw.
    modify.Format(u"dest='%d,%d,%d,%d'", static_cast<int>(rc.left - m_rcItem.left), static_cast<int>(rc.top - m_rcItem.top),
                  static_cast<int>(rc.right - m_rcItem.left), static_cast<int>(rc.bottom - m_rcItem.top));
    if (DrawImage(hDC, m_sForeImage, modify)) return;
  }
  hDC->FillRect(rc, m_dwForeColor);
}

// ---------------- CAnimationUI / CSequenceUI ----------------

static constexpr UINT kAnimationTimer = 0xA11;

// The animation timer is stopped with the control.
CAnimationUI::~CAnimationUI() { if (m_pManager) m_pManager->KillTimer(this, kAnimationTimer); }
LPCTSTR CAnimationUI::GetClass() const { return u"AnimationUI"; }
void* CAnimationUI::GetInterface(LPCTSTR n) { return Is(n, u"Animation") ? this : CLabelUI::GetInterface(n); }
int CAnimationUI::GetFrameCount() const {
  // A frame list, when given, takes precedence over a strip's frame count.
  return m_frames.empty() ? m_nStripFrames : static_cast<int>(m_frames.size());
}
void CAnimationUI::StartAnimation(UINT uElapse) {
  // An interval of 0 becomes 100 ms.
  m_uElapse = uElapse ? uElapse : 100;
  m_nFrame = 0;
  // The animation counts as playing only when a manager exists and its timer was set.
  m_bPlaying = m_pManager && m_pManager->SetTimer(this, kAnimationTimer, m_uElapse);
  // A mark hidden by its layout shows while it plays, and only then.
  if (!m_bVisible) m_bShownByStart = true;
  SetVisible(true);
  Invalidate();
}
void CAnimationUI::StopAnimation() {
  if (m_pManager) m_pManager->KillTimer(this, kAnimationTimer);
  m_bPlaying = false;
  m_nFrame = 0;
  Invalidate();
  // Hidden again only when StartAnimation was what made it visible.
  if (m_bShownByStart) {
    m_bShownByStart = false;
    SetVisible(false);
  }
}
void CAnimationUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kAnimationTimer) {
    int n = GetFrameCount();
    // The frame wraps around: with 4 frames, frame 3 is followed by frame 0. With no frames it
    // stays put.
    if (n > 0) m_nFrame = (m_nFrame + 1) % n;
    Invalidate();
    return;
  }
  CLabelUI::DoEvent(event);
}
void CAnimationUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  // Frames are split at ';', and empty parts are dropped, so "a.png;;b.png;" gives two frames.
  if (Is(n, u"frames")) {
    m_frames.clear();
    CDuiString all(v);
    int start = 0;
    while (start <= all.GetLength()) {
      int semi = all.Find(u';', start);
      CDuiString part = all.Mid(start, semi < 0 ? -1 : semi - start);
      if (!part.IsEmpty()) m_frames.push_back(part);
      if (semi < 0) break;
      start = semi + 1;
    }
  } else if (Is(n, u"framecount")) m_nStripFrames = static_cast<int>(ParseInt(v));
  else if (Is(n, u"stripimage")) m_sStrip = v;
  else if (Is(n, u"elapse")) m_uElapse = static_cast<UINT>(ParseInt(v));
  else if (Is(n, u"autoplay")) m_bAutoPlay = IsTrue(v);
  else CLabelUI::SetAttribute(n, v);
}
void CAnimationUI::PaintStatusImage(HDC hDC) {
  // The frame index is taken modulo the list size, so it stays within the list.
  if (!m_frames.empty()) { DrawImage(hDC, m_frames[m_nFrame % m_frames.size()]); return; }
  if (m_nStripFrames <= 0 || m_sStrip.IsEmpty() || !m_pManager) return;
  TDrawInfo info = ParseDrawInfo(m_sStrip);
  auto img = m_pManager->GetImageEx(info.sFile, info.dwMask);
  if (!img) return;
  // The strip's frames lie side by side at equal width. For a strip 400 wide with 4 frames, frame
  // 2 is read from x 200 to 300.
  int w = img->nX / m_nStripFrames;
  DrawImageSliced(hDC, *img, m_rcItem, MakeRect(w * m_nFrame, 0, w * (m_nFrame + 1), img->nY), RECT(), 255, false);
}

LPCTSTR CSequenceUI::GetClass() const { return u"SequenceUI"; }
void* CSequenceUI::GetInterface(LPCTSTR n) { return Is(n, u"Sequence") ? this : CAnimationUI::GetInterface(n); }
void CSequenceUI::Sequence(UINT uElapse) {
  if (m_bPlaying) StopAnimation();
  else StartAnimation(uElapse);
}

// ---------------- CPngImageUI ----------------

LPCTSTR CPngImageUI::GetClass() const { return u"PngImageUI"; }
void* CPngImageUI::GetInterface(LPCTSTR n) { return Is(n, u"PngImage") ? this : CLabelUI::GetInterface(n); }

SIZE CPngImageUI::DrawnBox() const {
  // The laid-out rectangle once there is one, else the fixed size, with negative sizes taken as 0.
  if (!m_rcItem.IsEmpty()) return SIZE{m_rcItem.Width(), m_rcItem.Height()};
  return SIZE{std::max(GetFixedWidth(), 0), std::max(GetFixedHeight(), 0)};
}

PictureSize CPngImageUI::DecodeSizeFor(SIZE box) const {
  // Maps a picture's size to its size stretched into the box. This is what the picture job decodes
  // to.
  return [box](int w, int h) { return StretchedSize(w, h, static_cast<int>(box.cx), static_cast<int>(box.cy)); };
}

// Returns true only when a decoded picture is ready now. False means none, or one that is still on
// its way.
bool CPngImageUI::LoadImageFile() {
  auto none = [this] {
    m_ticket.Drop();
    m_pImage.reset();
    m_sLoaded.Empty();
    return false;
  };
  if (m_sBkImage.IsEmpty()) return none();
  TDrawInfo info = ParseDrawInfo(m_sBkImage);
  // A path not starting with '/' is a resource. It is decoded here, once per image string and at
  // any size, and the loaded size is reset.
  if (info.sFile.GetAt(0) != u'/') {
    // The same resource string was already tried, so the earlier result stands and is not read
    // again.
    if (m_sLoaded == m_sBkImage) return m_pImage != nullptr;
    m_ticket.Drop();
    std::string bytes, err;
    if (!CPaintManagerUI::LoadResourceFile(info.sFile, &bytes)) return none();
    m_sLoaded = m_sBkImage;
    m_szLoadedFor = SIZE{};
    m_pImage = DecodeImage(bytes, info.dwMask, &err);
    return m_pImage != nullptr;
  }
  const SIZE box = DrawnBox();
  // Nothing is asked for a box with no area.
  if (box.cx <= 0 || box.cy <= 0) return none();
  auto same = [](SIZE a, SIZE b) { return a.cx == b.cx && a.cy == b.cy; };
  if (m_sLoaded == m_sBkImage && same(box, m_szLoadedFor))
    return m_pImage != nullptr;  // there, or not decodable: not decoded again at every paint
  // A job waiting for the same picture at the same size is kept. A new job is posted only when
  // none is waiting, or when the picture or the size changed.
  if (!m_ticket.IsWaiting() || m_sAsked != m_sBkImage || !same(box, m_szAskedFor)) {
    if (m_sLoaded != m_sBkImage) {  // another picture: none until it arrives
      m_pImage.reset();
      m_sLoaded.Empty();
    }
    m_sAsked = m_sBkImage;
    m_szAskedFor = box;
    // The job captures the file, decode size and mask by value. Only the result callback touches
    // the control.
    m_ticket = PostPictureJob(
        m_pManager ? m_pManager->GetPaintWindow() : 0,
        [file = info.sFile.ToUtf8(), size = DecodeSizeFor(box), mask = info.dwMask](const std::atomic<bool>& stop) {
          return LoadPictureFile(file, size, mask, stop);
        },
        [this](TPictureResult& result) { TakePicture(result); });
  }
  // The manager is given the ticket and the item rectangle at each call, even when no new job was
  // posted.
  if (m_pManager) m_pManager->WatchPicture(m_ticket, m_rcItem);
  return false;
}
void CPngImageUI::TakePicture(TPictureResult& result) {
  if (m_sAsked != m_sBkImage) return;  // its picture changed meanwhile
  if (result.unreadable) {  // read again at the next paint
    m_pImage.reset();
    m_sLoaded.Empty();
    return;
  }
  m_pImage = std::move(result.image);
  // The picture and size are recorded, so later paints at this size are answered by the early
  // return in LoadImageFile.
  m_sLoaded = m_sAsked;
  m_szLoadedFor = m_szAskedFor;
  Invalidate();
}
// Any pending file job is dropped. The empty loaded name marks the picture as in memory, and
// PaintBkImage then does not load a file over it.
void CPngImageUI::SetImage(std::shared_ptr<TImageInfo> image) {
  m_ticket.Drop();
  m_pImage = std::move(image);
  m_sLoaded.Empty();
  Invalidate();
}
// Decoded with mask 0. On failure the current picture stays and false is returned.
bool CPngImageUI::SetImageBytes(const std::string& bytes) {
  std::string err;
  auto img = DecodeImage(bytes, 0, &err);
  if (!img) return false;
  SetImage(img);
  return true;
}
void CPngImageUI::PaintBkImage(HDC hDC) {
  // A file is loaded (again when the control's size changed); an in-memory picture stays.
  if (!m_sBkImage.IsEmpty() && (!m_pImage || !m_sLoaded.IsEmpty())) LoadImageFile();
  if (!m_pImage) return;
  DrawImageSliced(hDC, *m_pImage, m_rcItem, RECT(), RECT(), 255, false);
}

// ---------------- CEditUI ----------------

CEditUI::CEditUI() {
  // Defaults: a single line, centred vertically, with text padding of 4 on the left and right and
  // 3 on the top and bottom.
  m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
  m_rcTextPadding = MakeRect(4, 3, 4, 3);
}
CEditUI::~CEditUI() {
  // Ends the native entry when the edit still holds it.
  if (m_bNativeInput && m_pManager) CPaintManagerUI::GetHost()->EndTextInput(m_pManager->GetPaintWindow(), this);
}
// A key from the native entry becomes a KEYDOWN event through Event, so Return and the arrow keys
// reach the same handling as keys of the UI.
void CEditUI::OnTextInputKey(UINT vk) {
  TEventUI e;
  e.Type = UIEVENT_KEYDOWN;
  e.pSender = this;
  e.chKey = static_cast<char16_t>(vk);
  e.wParam = vk;
  Event(e);
}
LPCTSTR CEditUI::GetClass() const { return u"EditUI"; }
void* CEditUI::GetInterface(LPCTSTR n) { return Is(n, u"Edit") ? this : CLabelUI::GetInterface(n); }
UINT CEditUI::GetControlFlags() const { return IsEnabled() ? static_cast<UINT>(UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0u; }
void CEditUI::SetText(LPCTSTR t) {
  // The typing limit is the user's: a text the program sets is kept whole.
  CLabelUI::SetText(t);
  m_nCaret = m_sText.GetLength();
  // The program set the text while the native entry edits it (a focus
  // handler clearing a placeholder, a chosen suggestion): the entry shows
  // the new text, in the edit's colour now, or the next key press would
  // bring the old text back.
  if (m_bNativeInput && !m_bFromInput && m_pManager)
    CPaintManagerUI::GetHost()->BeginTextInput(m_pManager->GetPaintWindow(), m_rcItem, m_sText, m_bPasswordMode, this);
}
void CEditUI::SetSel(int start, int end) {
  (void)start;
  // start is ignored, and only the caret moves: to end, clamped to the text's length, or to the
  // end when end is negative.
  m_nCaret = end < 0 ? m_sText.GetLength() : std::min(end, m_sText.GetLength());
}
// What is left of the user's edit that turned `before` into `after` under a
// typing limit (0 = none): deletions always go through; the characters
// typed or pasted only while the text stays within the limit, so a longer
// text the program set takes no more until it is shorter than the limit.
static std::u16string KeepTypedWithin(const std::u16string& before, const std::u16string& after, UINT limit) {
  // Example: before "abc", after "abXYZc", limit 5. Here head=2 and tail=1, so 3 characters are
  // unchanged and 3 were added, but only 5-3=2 are kept. The result is "abXYc".
  if (limit == 0 || after.size() <= limit) return after;
  // The edit: what lies between the parts both texts share at their ends.
  const size_t shortest = std::min(before.size(), after.size());
  size_t head = 0;
  while (head < shortest && before[head] == after[head]) ++head;
  size_t tail = 0;
  while (tail < shortest - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  const size_t unchanged = head + tail;
  const size_t added = after.size() - unchanged;
  // When the unchanged part alone reaches the limit, nothing typed is kept, and only deletions go
  // through.
  size_t keep = std::min(added, limit > unchanged ? limit - unchanged : 0);
  // A surrogate pair goes whole or not at all.
  if (keep > 0 && keep < added && after[head + keep - 1] >= 0xD800 && after[head + keep - 1] <= 0xDBFF) --keep;
  return after.substr(0, head + keep) + after.substr(after.size() - tail);
}

void CEditUI::ReplaceTextFromInput(LPCTSTR t) {
  if (m_bReadOnly) return;
  CDuiString old = m_sText;
  const std::u16string typed(t);
  const std::u16string kept = KeepTypedWithin(old.str(), typed, m_uMaxChar);
  // A text cut to the limit goes back to the native entry as well.
  m_bFromInput = kept == typed;
  SetText(kept.c_str());
  m_bFromInput = false;
  // TEXTCHANGED is sent only when the text really differs from before.
  if (old != m_sText && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}
void CEditUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event); else CLabelUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      m_bFocused = true;
      ScrollIntoView(this);  // before the native entry takes the edit's place
      if (m_pManager && !m_bReadOnly) {
        // The native entry opens only when there is a manager and the edit is not read-only. A
        // read-only edit takes focus without one.
        m_bNativeInput = true;
        CPaintManagerUI::GetHost()->BeginTextInput(m_pManager->GetPaintWindow(), m_rcItem, m_sText, m_bPasswordMode, this);
      }
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      if (m_bNativeInput && m_pManager) CPaintManagerUI::GetHost()->EndTextInput(m_pManager->GetPaintWindow(), this);
      m_bNativeInput = false;
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN: case UIEVENT_DBLCLICK:
      // A press focuses the edit and moves the caret to the end of the text.
      if (IsEnabled()) { if (!IsFocused()) SetFocus(); m_nCaret = m_sText.GetLength(); }
      return;
    case UIEVENT_MOUSEENTER: if (IsEnabled()) { m_uButtonState |= UISTATE_HOT; Invalidate(); } break;  // on to the parents
    case UIEVENT_MOUSELEAVE: if (IsEnabled()) { m_uButtonState &= ~UISTATE_HOT; Invalidate(); } break;
    // Moves and releases are consumed here and reach no parent.
    case UIEVENT_MOUSEMOVE: case UIEVENT_BUTTONUP: return;
    case UIEVENT_KEYDOWN: {
      if (!IsEnabled()) return;
      UINT key = event.chKey;
      // Return, Up and Down are turned into notifications and leave the text as it is.
      if (key == VK_RETURN) { if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN); return; }
      if (key == VK_UP) { if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VK_UP); return; }
      if (key == VK_DOWN) { if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VK_DOWN); return; }
      if (key == VK_LEFT) { m_nCaret = std::max(0, m_nCaret - 1); Invalidate(); return; }
      if (key == VK_RIGHT) { m_nCaret = std::min(m_sText.GetLength(), m_nCaret + 1); Invalidate(); return; }
      if (key == VK_HOME) { m_nCaret = 0; return; }
      if (key == VK_END) { m_nCaret = m_sText.GetLength(); return; }
      // Caret movement also works on a read-only edit, but editing stops here.
      if (m_bReadOnly) return;
      if (key == VK_BACK && m_nCaret > 0) {
        std::u16string s = m_sText.str();
        s.erase(static_cast<size_t>(m_nCaret - 1), 1);
        int caret = m_nCaret - 1;
        // The label's SetText is called directly, bypassing CEditUI::SetText, which would move the
        // caret to the end and could reopen the native entry. The caret is then put back one place
        // to the left.
        CLabelUI::SetText(s.c_str());
        m_nCaret = caret;
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
        return;
      }
      if (key == VK_DELETE && m_nCaret < m_sText.GetLength()) {
        std::u16string s = m_sText.str();
        s.erase(static_cast<size_t>(m_nCaret), 1);
        int caret = m_nCaret;
        // The same direct call, with the caret kept where it was.
        CLabelUI::SetText(s.c_str());
        m_nCaret = caret;
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
      }
      return;
    }
    case UIEVENT_CHAR: {
      char16_t c = event.chKey;
      // Control characters below 0x20 and DEL are ignored, and so is any typing while disabled or
      // read-only.
      if (!IsEnabled() || m_bReadOnly || c < 0x20 || c == 0x7F) return;
      if (m_bNumberOnly && (c < u'0' || c > u'9')) return;
      // Typing stops at the limit, including when the program set a longer text.
      if (m_uMaxChar > 0 && m_sText.GetLength() >= static_cast<int>(m_uMaxChar)) return;
      std::u16string s = m_sText.str();
      // The caret is clamped first, in case the text changed under it.
      m_nCaret = std::max(0, std::min(m_nCaret, static_cast<int>(s.size())));
      s.insert(static_cast<size_t>(m_nCaret), 1, c);
      int caret = m_nCaret + 1;
      CLabelUI::SetText(s.c_str());
      m_nCaret = caret;
      if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
      return;
    }
    default: break;
  }
  CLabelUI::DoEvent(event);
}
void CEditUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (Is(n, u"readonly")) SetReadOnly(IsTrue(v));
  else if (Is(n, u"password")) SetPasswordMode(IsTrue(v));
  else if (Is(n, u"numberonly")) SetNumberOnly(IsTrue(v));
  else if (Is(n, u"maxchar")) SetMaxChar(static_cast<UINT>(ParseInt(v)));
  else if (Is(n, u"normalimage")) m_sNormalImage = v;
  else if (Is(n, u"hotimage")) m_sHotImage = v;
  else if (Is(n, u"focusedimage")) m_sFocusedImage = v;
  else if (Is(n, u"disabledimage")) m_sDisabledImage = v;
  else if (Is(n, u"nativebkcolor")) m_dwEditBkColor = ParseColor(v);
  else if (Is(n, u"tipvalue")) m_sTipValue = v;
  else if (Is(n, u"tipvaluecolor")) m_dwTipColor = ParseColor(v);
  else CLabelUI::SetAttribute(n, v);
}
void CEditUI::PaintStatusImage(HDC hDC) {
  // Images are tried in the order disabled, focused, hot, normal. Each later one is used when the
  // earlier ones are absent or fail to draw.
  if (!IsEnabled() && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
  if (IsFocused() && !m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
  if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
  if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
}
void CEditUI::PaintText(HDC hDC) {
  // For the paint only, markup is off, so typed tags show as they are. An empty unfocused edit
  // shows its tip in the tip colour, and a password shows one '*' per UTF-16 unit. The real text,
  // colour and markup flag are restored afterwards.
  CDuiString saved = m_sText;
  bool html = m_bShowHtml;
  m_bShowHtml = false;
  DWORD color = m_dwTextColor;
  if (m_sText.IsEmpty() && !m_sTipValue.IsEmpty() && !IsFocused()) { m_sText = m_sTipValue; m_dwTextColor = m_dwTipColor; }
  else if (m_bPasswordMode) m_sText = CDuiString(std::u16string(static_cast<size_t>(m_sText.GetLength()), u'*'));
  CLabelUI::PaintText(hDC);
  m_sText = saved;
  m_dwTextColor = color;
  m_bShowHtml = html;
}

}  // namespace DuiLib
