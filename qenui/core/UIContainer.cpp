/*
 * Lays out, paints, scrolls and hit-tests controls that hold other controls: a base container that
 * stacks its items in one rectangle, the vertical, horizontal, tile and tab layouts built on it,
 * and the vertical scroll bar they use. Each layout's SetPos is the entry point: it places the
 * visible items at the current scroll position, places floating items against the container's
 * outer rectangle, and the vertical and tile layouts report their content height to
 * ProcessScrollBar to set the bar's range. Scrolling goes through ScrollTo, which moves the bar
 * and calls SetPos again; a dragged bar calls back into its owner. Items are deleted by the
 * container only when auto-destroy is set, and each removal path first has the window's manager
 * reap its references into the removed controls.
 */
#include "qenui/core/UIContainer.h"

#include <algorithm>

#include "qenui/core/UIImage.h"
#include "qenui/core/UIManager.h"

namespace DuiLib {

// ---------------- CScrollBarUI ----------------

CScrollBarUI::CScrollBarUI() { m_cxyFixed = MakeSize(8, 0); }
LPCTSTR CScrollBarUI::GetClass() const { return u"ScrollBarUI"; }
// Interface names are compared without case; an unknown name falls through to the base control, so
// a scroll bar also answers as a plain control.
void* CScrollBarUI::GetInterface(LPCTSTR n) {
  if (CompareNoCase(n, u"ScrollBar") == 0) return this;
  return CControlUI::GetInterface(n);
}
// A negative range becomes zero. Lowering the range pulls the position down by direct assignment,
// without calling the owner; the vertical layout relies on this when it checks its old position
// after setting a new range.
void CScrollBarUI::SetScrollRange(int nRange) {
  m_nRange = std::max(0, nRange);
  if (m_nScrollPos > m_nRange) m_nScrollPos = m_nRange;
  Invalidate();
}
void CScrollBarUI::SetScrollPos(int nPos) {
  // The position is clamped to 0..range, so with a range of 0 every request lands on 0 and returns
  // early.
  nPos = std::max(0, std::min(nPos, m_nRange));
  if (nPos == m_nScrollPos) return;
  // Set before calling the owner, so the owner's ScrollTo finds the bar already at the target and
  // only lays its content out again at the new position.
  m_nScrollPos = nPos;
  if (m_pOwner) m_pOwner->SetScrollPos(MakeSize(0, nPos));
  Invalidate();
}
// A drag starts on any button-down inside a track of nonzero height, not only on the thumb;
// m_nDragStartY stays at -1 when no drag is under way.
void CScrollBarUI::DoEvent(TEventUI& event) {
  const long track = m_rcItem.Height();
  if (event.Type == UIEVENT_BUTTONDOWN && track > 0) {
    m_nDragStartY = event.ptMouse.y;
    m_nDragStartPos = m_nScrollPos;
    return;
  }
  if (event.Type == UIEVENT_MOUSEMOVE && m_nDragStartY >= 0 && track > 0) {
    long content = track + m_nRange;
    // The pointer's travel is scaled by content/track so that the thumb follows the pointer: with
    // a 200-pixel track and a range of 600 (content 800), moving 50 pixels moves the position by
    // 200.
    SetScrollPos(m_nDragStartPos + static_cast<int>((event.ptMouse.y - m_nDragStartY) * content / track));
    return;
  }
  if (event.Type == UIEVENT_BUTTONUP) { m_nDragStartY = -1; return; }
  // With an owner, the wheel is handed to the owner's own accumulator, so a container and its bar
  // never collect wheel deltas in two places.
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    if (m_pOwner) {
      m_pOwner->ScrollByWheel(WheelDelta(event));
    } else {
      SetScrollPos(m_nScrollPos - m_wheel.Take(WheelDelta(event), kWheelScrollLines * GetLineSize()));
    }
    return;
  }
  CControlUI::DoEvent(event);
}
int CScrollBarUI::GetLineSize() const {
  if (m_nLineSize > 0) return m_nLineSize;
  // A line is the height of the text of the manager's GetFontInfo(-1) font, or 16 pixels with no
  // manager or no height.
  const long text = m_pManager ? m_pManager->GetFontInfo(-1)->tm.tmHeight : 0;
  return text > 0 ? static_cast<int>(text) : 16;
}
void CScrollBarUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rc;
  if (!IntersectRect(&rc, rcPaint, m_rcItem) || m_nRange <= 0) return;
  long track = m_rcItem.Height();
  long content = track + m_nRange;
  // The thumb is the track's share of the content, at least 16 pixels: a 200-pixel track with a
  // range of 600 gives 200*200/800 = 50.
  long thumb = std::max<long>(16, track * track / content);
  // The thumb's top moves over track minus thumb: in that example a position of 600 puts it 150
  // pixels down, so its bottom meets the track's end; max(1, range) only guards the division.
  long top = m_rcItem.top + (track - thumb) * m_nScrollPos / std::max(1, m_nRange);
  hDC->FillRoundRect(MakeRect(m_rcItem.left + 1, top, m_rcItem.right - 1, top + thumb), 3, m_dwThumbColor);
}
void CScrollBarUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (CompareNoCase(n, u"linesize") == 0) m_nLineSize = static_cast<int>(ParseInt(v));
  else if (CompareNoCase(n, u"thumbcolor") == 0) m_dwThumbColor = ParseColor(v);
  else CControlUI::SetAttribute(n, v);
}

// ---------------- CContainerUI ----------------

CContainerUI::CContainerUI() = default;

// RemoveAll runs first because it resets the scroll bar's range and position, so the bar must
// still exist when it does.
CContainerUI::~CContainerUI() {
  RemoveAll();
  delete m_pVerticalScrollBar;
}

LPCTSTR CContainerUI::GetClass() const { return u"ContainerUI"; }
void* CContainerUI::GetInterface(LPCTSTR n) {
  if (CompareNoCase(n, u"Container") == 0) return this;
  return CControlUI::GetInterface(n);
}
CControlUI* CContainerUI::GetItemAt(int i) const {
  return (i >= 0 && i < static_cast<int>(m_items.size())) ? m_items[i] : nullptr;
}
int CContainerUI::GetItemIndex(CControlUI* p) const {
  auto it = std::find(m_items.begin(), m_items.end(), p);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}
// The target index must name an existing slot; the item is erased and then inserted there, so its
// final index is iIndex: moving a in [a,b,c] to 2 gives [b,c,a].
bool CContainerUI::SetItemIndex(CControlUI* p, int iIndex) {
  int cur = GetItemIndex(p);
  if (cur < 0 || iIndex < 0 || iIndex >= ItemCount()) return false;
  m_items.erase(m_items.begin() + cur);
  m_items.insert(m_items.begin() + iIndex, p);
  NeedUpdate();
  return true;
}
int CContainerUI::GetCount() const { return static_cast<int>(m_items.size()); }

bool CContainerUI::Add(CControlUI* p) {
  if (!p) return false;
  // With no manager the item still learns its parent through SetManager(nullptr, this, false).
  if (m_pManager) m_pManager->InitControls(p, this);
  else p->SetManager(nullptr, this, false);
  // An item added to a hidden container is marked hidden at once, so it does not show until the
  // container's visibility is passed down again.
  if (IsVisible()) NeedUpdate(); else p->SetInternVisible(false);
  m_items.push_back(p);
  return true;
}
bool CContainerUI::AddAt(CControlUI* p, int iIndex) {
  if (!p) return false;
  // Unlike SetItemIndex, iIndex may equal the count here, which appends.
  if (iIndex < 0 || iIndex > ItemCount()) return false;
  if (m_pManager) m_pManager->InitControls(p, this);
  else p->SetManager(nullptr, this, false);
  if (IsVisible()) NeedUpdate(); else p->SetInternVisible(false);
  m_items.insert(m_items.begin() + iIndex, p);
  return true;
}

static void DetachSubtree(CControlUI* p) {
  // Containers pass the (absent) manager down to every child of theirs.
  p->SetManager(nullptr, nullptr, false);
}

bool CContainerUI::Remove(CControlUI* p, bool bDoNotDestroy) {
  int i = GetItemIndex(p);
  if (i < 0) return false;
  return RemoveAt(i, bDoNotDestroy);
}
bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  CControlUI* p = GetItemAt(iIndex);
  if (!p) return false;
  m_items.erase(m_items.begin() + iIndex);
  // References are reaped while the item is still whole, before it is deleted, handed to delayed
  // cleanup, or detached.
  if (m_pManager) m_pManager->ReapObjects(p);
  // bDoNotDestroy or a container without auto-destroy hands the item back to the caller; it is
  // then detached from the window but not deleted.
  if (!bDoNotDestroy && m_bAutoDestroy) {
    if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(p);
    else delete p;
  } else {
    DetachSubtree(p);
  }
  NeedUpdate();
  return true;
}
bool CContainerUI::AddItemsAt(const std::vector<CControlUI*>& items, int iIndex) {
  if (iIndex < 0 || iIndex > ItemCount()) return false;
  // A single null rejects the whole batch before any item is touched, so the container is left
  // unchanged on failure.
  if (std::find(items.begin(), items.end(), nullptr) != items.end()) return false;
  for (CControlUI* p : items) {
    if (m_pManager) m_pManager->InitControls(p, this);
    else p->SetManager(nullptr, this, false);
    if (!IsVisible()) p->SetInternVisible(false);
  }
  m_items.insert(m_items.begin() + iIndex, items.begin(), items.end());
  if (IsVisible() && !items.empty()) NeedUpdate();
  return true;
}

std::vector<CControlUI*> CContainerUI::TakeItemsIf(const std::function<bool(CControlUI*)>& leaves) {
  std::vector<CControlUI*> taken;
  // stable_partition keeps the order of both groups, so the kept items and the returned ones keep
  // their relative order; the taken items are detached and owned by the caller, never deleted
  // here.
  auto kept = std::stable_partition(m_items.begin(), m_items.end(), [&](CControlUI* p) { return !leaves(p); });
  taken.assign(kept, m_items.end());
  m_items.erase(kept, m_items.end());
  for (CControlUI* p : taken) {
    if (m_pManager) m_pManager->ReapObjects(p);
    DetachSubtree(p);
  }
  if (!taken.empty()) NeedUpdate();
  return taken;
}

std::vector<CControlUI*> CContainerUI::TakeAllItems() {
  std::vector<CControlUI*> items;
  items.swap(m_items);
  // The items are returned in their order and are not deleted; one ReapObjectsBelow pass covers
  // them all.
  if (m_pManager && !items.empty()) m_pManager->ReapObjectsBelow(this);
  if (!items.empty()) NeedUpdate();
  return items;
}

void CContainerUI::RemoveAll() {
  // Every item at once: the window forgets its references into the items
  // in one pass, and each item leaves the window before it is deleted, so
  // the controls it holds do not each look for references again (a list of
  // thousands of rows emptied).
  std::vector<CControlUI*> items;
  items.swap(m_items);
  if (m_pManager && !items.empty()) m_pManager->ReapObjectsBelow(this);
  // Items are detached and deleted from the last to the first, the reverse of their order in the
  // list.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    CControlUI* p = *it;
    DetachSubtree(p);
    if (!m_bAutoDestroy) continue;
    if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(p, false);
    else delete p;
  }
  if (!items.empty()) NeedUpdate();
  // With no items left there is nothing to scroll, so the bar goes back to an empty range at the
  // top.
  if (m_pVerticalScrollBar) { m_pVerticalScrollBar->SetScrollRange(0); m_pVerticalScrollBar->SetScrollPos(0); }
}

void CContainerUI::DoEvent(TEventUI& event) {
  // The wheel scrolls a container that has something to scroll; one that
  // has not (its content fits) passes it to its parent, so a list sized to
  // its rows inside a scrolling form moves the form.
  if (event.Type == UIEVENT_SCROLLWHEEL && m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() &&
      m_pVerticalScrollBar->IsEnabled() && m_pVerticalScrollBar->GetScrollRange() > 0) {
    ScrollByWheel(WheelDelta(event));
    return;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::SetVisible(bool bVisible) {
  // Returns early when unchanged, so children are not walked for nothing; each child gets this
  // container's resulting IsVisible(), not bVisible itself.
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  for (auto* p : m_items) p->SetInternVisible(IsVisible());
}
void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (auto* p : m_items) p->SetInternVisible(IsVisible());
}
void CContainerUI::SetMouseEnabled(bool b) {
  if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetMouseEnabled(b);
  CControlUI::SetMouseEnabled(b);
}
void CContainerUI::SetInset(RECT rc) { m_rcInset = rc; NeedUpdate(); }
void CContainerUI::SetChildPadding(int i) { m_iChildPadding = i; NeedUpdate(); }

// The start is clamped into the list, then the walk goes one way to the first visible, enabled
// list item: with 5 items, a start of 9 searching backward begins at 4; -1 when none qualifies or
// the list is empty.
int CContainerUI::FindSelectable(int iIndex, bool bForward) const {
  if (ItemCount() == 0) return -1;
  iIndex = std::max(0, std::min(iIndex, ItemCount() - 1));
  for (int i = iIndex; i >= 0 && i < ItemCount(); i += bForward ? 1 : -1) {
    CControlUI* p = m_items[i];
    if (p->GetInterface(u"ListItem") && p->IsVisible() && p->IsEnabled()) return i;
  }
  return -1;
}

// The item rectangle less the insets and, when shown, the scroll bar's fixed width; the result is
// clamped to zero width or height, never inverted.
RECT CContainerUI::GetInnerRect() const {
  RECT rc = m_rcItem;
  rc.left += m_rcInset.left;
  rc.top += m_rcInset.top;
  rc.right -= m_rcInset.right;
  rc.bottom -= m_rcInset.bottom;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) rc.right -= m_pVerticalScrollBar->GetFixedWidth();
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

// A floating item sits at its float offset from the container's outer top-left corner (not the
// inner rectangle, and not moved by scrolling), at its fixed width and height.
void CContainerUI::SetFloatPos(int iIndex) {
  CControlUI* p = GetItemAt(iIndex);
  if (!p || !p->IsVisible()) return;
  RECT fp = p->GetFloatPos();
  SIZE fixed = MakeSize(p->GetFixedWidth(), p->GetFixedHeight());
  RECT rc = MakeRect(m_rcItem.left + fp.left, m_rcItem.top + fp.top, m_rcItem.left + fp.left + fixed.cx,
                     m_rcItem.top + fp.top + fixed.cy);
  p->SetPos(rc, false);
}

namespace {

// Places an item in the inner rectangle of a container that stacks its items
// on one another: inside its padding, at its estimated size where it has one.
void PlaceInside(CControlUI* p, RECT inner) {
  RECT pad = p->GetPadding();
  RECT r = MakeRect(inner.left + pad.left, inner.top + pad.top, inner.right - pad.right, inner.bottom - pad.bottom);
  SIZE sz = p->EstimateSize(MakeSize(r.Width(), r.Height()));
  // An estimate of zero on either axis leaves the item filling the room inside its padding on that
  // axis; a larger estimate is cut to that room.
  if (sz.cx > 0) r.right = r.left + std::min<long>(sz.cx, r.Width());
  if (sz.cy > 0) r.bottom = r.top + std::min<long>(sz.cy, r.Height());
  p->SetPos(r, false);
}

// An item's size across the layout's axis (its width in a vertical layout):
// the estimate, else all the room inside its padding; within its min and
// max, and never more than that room.
long CrossSize(CControlUI* p, SIZE estimate, SIZE avail, bool vertical) {
  // Example: 200 available with padding 10 and 10 gives room 180; an estimate of 0 becomes 180, a
  // max width of 150 cuts it to 150; the max wins over the min, and the room wins over both.
  RECT pad = p->GetPadding();
  long room = vertical ? avail.cx - pad.left - pad.right : avail.cy - pad.top - pad.bottom;
  long size = vertical ? estimate.cx : estimate.cy;
  if (size == 0) size = room;
  size = std::max<long>(size, vertical ? p->GetMinWidth() : p->GetMinHeight());
  size = std::min<long>(size, vertical ? p->GetMaxWidth() : p->GetMaxHeight());
  return std::min<long>(size, std::max<long>(0, room));
}

}  // namespace

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  // An empty container sets its bar's range to zero; the base container does not otherwise touch
  // the bar in SetPos.
  if (m_items.empty()) { ProcessScrollBar(rc, 0, 0); return; }
  RECT inner = GetInnerRect();
  for (int i = 0; i < ItemCount(); ++i) {
    CControlUI* p = m_items[i];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) { SetFloatPos(i); continue; }
    PlaceInside(p, inner);
  }
}

namespace {

// Sizes along the layout's axis for the visible, non-floating items: fixed
// sizes are kept (within min/max); the rest share what is left. An item whose
// share breaks its min or max takes that bound and the others share again.
std::vector<long> ShareAxis(const std::vector<CControlUI*>& items, SIZE avail, int childPadding, bool vertical) {
  // Example, vertically, 300 pixels, padding 10 between items: A is fixed at 50, B and C are
  // flexible, C has a max of 60. used = 50 + 20 = 70; first share (300-70)/2 = 115 breaks C's max,
  // so C takes 60 and used is 130; second pass gives B 170. 50+60+170+20 = 300.
  std::vector<long> size(items.size(), -1);
  std::vector<bool> flexible(items.size(), false);
  long used = 0;
  int count = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI* p = items[i];
    if (!p->IsVisible() || p->IsFloat()) continue;
    ++count;
    SIZE sz = p->EstimateSize(avail);
    RECT pad = p->GetPadding();
    long fixed = vertical ? sz.cy : sz.cx;
    long lo = vertical ? p->GetMinHeight() : p->GetMinWidth();
    long hi = vertical ? p->GetMaxHeight() : p->GetMaxWidth();
    used += vertical ? pad.top + pad.bottom : pad.left + pad.right;
    // An estimate of zero along the axis marks the item as sharing the rest; only its padding has
    // been counted so far.
    if (fixed == 0) { flexible[i] = true; continue; }
    size[i] = std::max(lo, std::min(hi, fixed));
    used += size[i];
  }
  if (count > 1) used += static_cast<long>(count - 1) * childPadding;
  long space = vertical ? avail.cy : avail.cx;
  // Each pass either fixes at least one flexible item at a bound or ends, so the loop ends after
  // at most as many passes as there are flexible items.
  for (bool changed = true; changed;) {
    changed = false;
    int n = 0;
    for (size_t i = 0; i < items.size(); ++i)
      if (flexible[i]) ++n;
    if (n == 0) break;
    // A share never goes below zero when the fixed items already overflow the room; items with a
    // min larger than that still take their min.
    long share = std::max<long>(0, (space - used) / n);
    for (size_t i = 0; i < items.size(); ++i) {
      if (!flexible[i]) continue;
      CControlUI* p = items[i];
      long lo = vertical ? p->GetMinHeight() : p->GetMinWidth();
      long hi = vertical ? p->GetMaxHeight() : p->GetMaxWidth();
      long clamped = std::max(lo, std::min(hi, share));
      if (clamped != share) {
        flexible[i] = false;
        size[i] = clamped;
        used += clamped;
        changed = true;
      }
    }
    if (!changed) {
      for (size_t i = 0; i < items.size(); ++i)
        if (flexible[i]) size[i] = share;
    }
  }
  return size;
}

// The item of `owner` that holds the focus of its window (itself or a
// control inside it), or null.
CControlUI* ItemHoldingFocus(CContainerUI* owner) {
  // Climbs from the focused control until its parent is the owner; the climb ends at null when the
  // focus lies outside the owner.
  CPaintManagerUI* pm = owner ? owner->GetManager() : nullptr;
  CControlUI* c = pm ? pm->GetFocus() : nullptr;
  while (c && c->GetParent() != owner) c = c->GetParent();
  return c;
}

}  // namespace

// Content height goes to cyNeeded: item heights plus their vertical padding plus the gaps between
// them, without the padding after the last.
void LayoutVertical(CContainerUI* owner, const std::vector<CControlUI*>& items, RECT rc, int childPadding,
                    int scrollY, int* cyNeeded, const RECT* inView) {
  SIZE avail = MakeSize(rc.Width(), rc.Height());
  std::vector<long> heights = ShareAxis(items, avail, childPadding, true);
  // Focus is looked up only when laying out just the part in view.
  CControlUI* focused = inView ? ItemHoldingFocus(owner) : nullptr;
  long y = rc.top - scrollY;
  int total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI* p = items[i];
    if (!p->IsVisible() || p->IsFloat()) continue;
    RECT pad = p->GetPadding();
    long cx = CrossSize(p, p->EstimateSize(avail), avail, true);
    long cy = heights[i];
    const RECT place = MakeRect(rc.left + pad.left, y + pad.top, rc.left + pad.left + cx, y + pad.top + cy);
    const bool outOfView = inView && (place.bottom <= inView->top || place.top >= inView->bottom);
    // Items wholly above or below inView are placed without their own layout; the item holding the
    // focus always gets a full SetPos, so its inner controls have real positions.
    if (outOfView && p != focused) p->PlaceWithoutLayout(place);
    else p->SetPos(place, false);
    y += cy + pad.top + pad.bottom + childPadding;
    total += static_cast<int>(cy + pad.top + pad.bottom) + childPadding;
  }
  // The gap after the last item was counted in the loop and is taken off; total stays 0 when no
  // item is placed.
  if (total > 0) total -= childPadding;
  if (cyNeeded) *cyNeeded = total;
}

void CContainerUI::ProcessScrollBar(RECT rc, int /*cxRequired*/, int cyRequired) {
  if (!m_pVerticalScrollBar) return;
  RECT inner = rc;
  inner.top += m_rcInset.top;
  inner.bottom -= m_rcInset.bottom;
  // The range is how far cyRequired exceeds the rectangle less its top and bottom insets, never
  // negative; callers add the insets to the content height before passing it.
  int range = std::max(0, cyRequired - static_cast<int>(inner.Height()));
  m_pVerticalScrollBar->SetScrollRange(range);
  // The bar takes the full height of the outer rectangle at its right edge, at its fixed width.
  RECT sb = MakeRect(rc.right - m_pVerticalScrollBar->GetFixedWidth(), rc.top, rc.right, rc.bottom);
  m_pVerticalScrollBar->SetPos(sb, false);
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  if (!IntersectRect(&rcTemp, rcPaint, m_rcItem)) return;
  CControlUI::DoPaint(hDC, rcPaint);
  if (m_items.empty()) return;
  // Children are clipped to the container's rectangle, with its corner rounding, and painted with
  // the part of the paint area inside it.
  hDC->PushClip(m_rcItem, m_cxyBorderRound.cx);
  for (auto* p : m_items) {
    if (!p->IsVisible()) continue;
    RECT rcItem;
    if (!IntersectRect(&rcItem, rcTemp, p->GetPos())) continue;
    p->DoPaint(hDC, rcTemp);
  }
  hDC->PopClip();
  // The bar is painted after the clip is popped, over the items.
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_pVerticalScrollBar->DoPaint(hDC, rcPaint);
}

void CContainerUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  // Boolean attributes are true only for "true" (any case); any other value sets false.
  if (CompareNoCase(n, u"inset") == 0) SetInset(ParseRect(v));
  else if (CompareNoCase(n, u"childpadding") == 0) SetChildPadding(static_cast<int>(ParseInt(v)));
  else if (CompareNoCase(n, u"mousechild") == 0) SetMouseChildEnabled(CompareNoCase(v, u"true") == 0);
  else if (CompareNoCase(n, u"vscrollbar") == 0) EnableScrollBar(CompareNoCase(v, u"true") == 0, false);
  else if (CompareNoCase(n, u"autodestroy") == 0) SetAutoDestroy(CompareNoCase(v, u"true") == 0);
  else CControlUI::SetAttribute(n, v);
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // Items and the bar get the new manager before the container itself.
  for (auto* p : m_items) p->SetManager(pManager, this, bInit);
  if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) != 0) {
    POINT pt = *static_cast<POINT*>(pData);
    if (!m_rcItem.Contains(pt)) return nullptr;
    // With mouse children turned off, a hit test reaches only the scroll bar and the container
    // itself, never its items.
    if (!m_bMouseChildEnabled) {
      CControlUI* r = nullptr;
      if (m_pVerticalScrollBar) r = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags);
      if (!r) r = CControlUI::FindControl(Proc, pData, uFlags);
      return r;
    }
  }
  CControlUI* r = nullptr;
  // The bar is tried first, and only when it is shown and has something to scroll.
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() && m_pVerticalScrollBar->GetScrollRange() > 0)
    r = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags);
  if (r) return r;
  if (uFlags & UIFIND_ME_FIRST) {
    r = CControlUI::FindControl(Proc, pData, uFlags);
    if (r) return r;
  }
  if (uFlags & UIFIND_TOP_FIRST) {
    // Top-first walks from the last item, the one painted on top.
    for (int i = ItemCount() - 1; i >= 0; --i) {
      r = m_items[i]->FindControl(Proc, pData, uFlags);
      if (r) {
        // A non-floating hit outside the inner rectangle (over an inset or the bar's strip, where
        // scrolled items extend) is skipped and the search goes on.
        if ((uFlags & UIFIND_HITTEST) && !r->IsFloat() && !GetInnerRect().Contains(*static_cast<POINT*>(pData))) continue;
        return r;
      }
    }
  } else {
    for (auto* p : m_items) {
      r = p->FindControl(Proc, pData, uFlags);
      if (r) return r;
    }
  }
  // Without ME_FIRST the container itself is tried last, after all its items.
  if (!(uFlags & UIFIND_ME_FIRST)) r = CControlUI::FindControl(Proc, pData, uFlags);
  return r;
}

static CControlUI* FindByNameProc(CControlUI* p, void* data) {
  return p->HasName(static_cast<const char16_t*>(data)) ? p : nullptr;
}

// A null name finds nothing; otherwise names are matched through HasName.
CControlUI* CContainerUI::FindSubControl(LPCTSTR name) {
  if (!name) return nullptr;
  return FindControl(FindByNameProc, const_cast<char16_t*>(name), UIFIND_ALL);
}
// Each SetSubControl helper returns false and changes nothing when no control has that name; the
// getters return an empty string.
bool CContainerUI::SetSubControlText(LPCTSTR n, LPCTSTR t) { auto* p = FindSubControl(n); if (!p) return false; p->SetText(t); return true; }
bool CContainerUI::SetSubControlFixedHeight(LPCTSTR n, int cy) { auto* p = FindSubControl(n); if (!p) return false; p->SetFixedHeight(cy); return true; }
bool CContainerUI::SetSubControlFixedWdith(LPCTSTR n, int cx) { auto* p = FindSubControl(n); if (!p) return false; p->SetFixedWidth(cx); return true; }
bool CContainerUI::SetSubControlUserData(LPCTSTR n, LPCTSTR t) { auto* p = FindSubControl(n); if (!p) return false; p->SetUserData(t); return true; }
bool CContainerUI::SetSubControlBkImage(LPCTSTR n, LPCTSTR t) { auto* p = FindSubControl(n); if (!p) return false; p->SetBkImage(t); return true; }
bool CContainerUI::SetSubControlTag(LPCTSTR n, UINT_PTR tag) { auto* p = FindSubControl(n); if (!p) return false; p->SetTag(tag); return true; }
bool CContainerUI::SetSubControlVisible(LPCTSTR n, bool v) { auto* p = FindSubControl(n); if (!p) return false; p->SetVisible(v); return true; }
CDuiString CContainerUI::GetSubControlText(LPCTSTR n) { auto* p = FindSubControl(n); return p ? p->GetText() : CDuiString(); }
CDuiString CContainerUI::GetSubControlUserData(LPCTSTR n) { auto* p = FindSubControl(n); return p ? p->GetUserData() : CDuiString(); }

SIZE CContainerUI::GetScrollPos() const {
  return MakeSize(0, m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollPos() : 0);
}
SIZE CContainerUI::GetScrollRange() const {
  return MakeSize(0, m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollRange() : 0);
}
void CContainerUI::SetScrollPos(SIZE szPos) { ScrollTo(szPos, this); }
// The target is clamped to 0..range; with no bar nothing moves and no layout happens.
void CContainerUI::ScrollTo(SIZE szPos, CControlUI* pSender) {
  if (!m_pVerticalScrollBar) return;
  int target = std::max(0, std::min<int>(szPos.cy, m_pVerticalScrollBar->GetScrollRange()));
  int old = m_pVerticalScrollBar->GetScrollPos();
  if (old != target) {
    // Update the bar without recursing back into this function.
    CContainerUI* owner = m_pVerticalScrollBar->GetOwner();
    m_pVerticalScrollBar->SetOwner(nullptr);
    m_pVerticalScrollBar->SetScrollPos(target);
    m_pVerticalScrollBar->SetOwner(owner);
  }
  // The content is laid out again even when the position did not change.
  SetPos(m_rcItem, true);
  // The hover check and the scroll notification, carrying the new position, follow only a real
  // move.
  if (old != target && m_pManager) {
    // What is under the pointer moved: the hover follows it as a move would.
    m_pManager->RecheckHover();
    m_pManager->SendNotify(pSender, DUI_MSGTYPE_SCROLL, static_cast<WPARAM>(target), 0);
  }
}
void CContainerUI::LineUp() { SIZE s = GetScrollPos(); s.cy -= m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 8; SetScrollPos(s); }
void CContainerUI::LineDown() { SIZE s = GetScrollPos(); s.cy += m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 8; SetScrollPos(s); }
void CContainerUI::ScrollByWheel(int delta) {
  if (!m_pVerticalScrollBar) return;
  // The bar's line size sets the scale; when Take gives zero nothing is laid out or notified. A
  // positive amount scrolls up.
  const int up = m_wheel.Take(delta, kWheelScrollLines * m_pVerticalScrollBar->GetLineSize());
  if (up == 0) return;
  SIZE s = GetScrollPos();
  s.cy -= up;
  SetScrollPos(s);
}
// A page is the inner height, at least one pixel so that a collapsed container still moves.
void CContainerUI::PageUp() { SIZE s = GetScrollPos(); s.cy -= std::max<long>(1, GetInnerRect().Height()); SetScrollPos(s); }
void CContainerUI::PageDown() { SIZE s = GetScrollPos(); s.cy += std::max<long>(1, GetInnerRect().Height()); SetScrollPos(s); }
void CContainerUI::HomeUp() { SetScrollPos(MakeSize(0, 0)); }
void CContainerUI::EndDown() { SetScrollPos(MakeSize(0, GetScrollRange().cy)); }
// The second argument is not used; only a vertical bar exists. A new bar has this container as
// owner and no parent; a removed one has its references reaped before it is deleted.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool) {
  if (bEnableVertical && !m_pVerticalScrollBar) {
    m_pVerticalScrollBar = new CScrollBarUI;
    m_pVerticalScrollBar->SetOwner(this);
    m_pVerticalScrollBar->SetManager(m_pManager, nullptr, false);
  } else if (!bEnableVertical && m_pVerticalScrollBar) {
    if (m_pManager) m_pManager->ReapObjects(m_pVerticalScrollBar);
    delete m_pVerticalScrollBar;
    m_pVerticalScrollBar = nullptr;
  }
  NeedUpdate();
}
// Scrolls by the smallest amount that brings the rectangle in: with the inner top at 100 and the
// item's top at 60, the position drops by 40. An item taller than the view is aligned by its top.
void CContainerUI::EnsureVisibleRect(const RECT& rcItem) {
  if (!m_pVerticalScrollBar) return;
  RECT inner = GetInnerRect();
  SIZE pos = GetScrollPos();
  if (rcItem.top < inner.top) pos.cy -= inner.top - rcItem.top;
  else if (rcItem.bottom > inner.bottom) pos.cy += rcItem.bottom - inner.bottom;
  else return;
  SetScrollPos(pos);
}

// Every scrolling container above the control is adjusted, innermost first; the control's position
// is read again at each step because each earlier scroll moved it.
void ScrollIntoView(CControlUI* control) {
  if (!control) return;
  for (CControlUI* p = control->GetParent(); p; p = p->GetParent()) {
    auto* box = static_cast<CContainerUI*>(p->GetInterface(u"Container"));
    CScrollBarUI* bar = box ? box->GetVerticalScrollBar() : nullptr;
    if (bar && bar->GetScrollRange() > 0) box->EnsureVisibleRect(control->GetPos());  // lays the content out again
  }
}

// ---------------- CVerticalLayoutUI ----------------

LPCTSTR CVerticalLayoutUI::GetClass() const { return u"VerticalLayoutUI"; }
void* CVerticalLayoutUI::GetInterface(LPCTSTR n) {
  if (CompareNoCase(n, u"VerticalLayout") == 0) return this;
  return CContainerUI::GetInterface(n);
}
// The layout runs at the old position, floats are placed, and the bar's range is set from the
// content height plus the insets.
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  rc = m_rcItem;
  int scrollY = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollPos() : 0;
  int cyNeeded = 0;
  const RECT* inView = m_bLayoutInViewOnly ? &m_rcItem : nullptr;
  LayoutVertical(this, m_items, GetInnerRect(), m_iChildPadding, scrollY, &cyNeeded, inView);
  for (int i = 0; i < ItemCount(); ++i)
    if (m_items[i]->IsFloat()) SetFloatPos(i);
  ProcessScrollBar(rc, 0, cyNeeded + m_rcInset.top + m_rcInset.bottom);
  // SetScrollRange has already pulled the bar's position down to the new range, so this second
  // pass uses the bar's current position.
  if (m_pVerticalScrollBar && scrollY > m_pVerticalScrollBar->GetScrollRange()) {
    // content shrank below the old position: lay out again at the new end
    LayoutVertical(this, m_items, GetInnerRect(), m_iChildPadding, m_pVerticalScrollBar->GetScrollPos(), &cyNeeded,
                   inView);
  }
}

// ---------------- CTileLayoutUI ----------------

void LayoutTiles(const std::vector<CControlUI*>& items, RECT rc, int columns, SIZE itemSize, int childPadding,
                 int scrollY, int* cyNeeded) {
  // Hidden and floating items take no cell, so the tiles close up around them.
  std::vector<CControlUI*> tiles;
  for (auto* p : items)
    if (p->IsVisible() && !p->IsFloat()) tiles.push_back(p);
  long width = rc.Width();
  long cellW = itemSize.cx;
  if (cellW <= 0 && !tiles.empty()) cellW = tiles[0]->GetFixedWidth();
  int cols = columns;
  // With no column count, as many cells as fit with the gaps: 500 pixels, cells of 120, gaps of 10
  // gives (510)/(130) = 3 columns, at least 1.
  if (cols <= 0) cols = cellW > 0 ? static_cast<int>(std::max<long>(1, (width + childPadding) / (cellW + childPadding))) : 1;
  // A fixed number of columns wider than the room shrinks to fit it: every
  // tile whole, none cut at the right edge.
  const long fitW = std::max<long>(0, (width - (cols - 1) * childPadding) / cols);
  // A cell wider than an even split is cut to it: 5 columns in 500 pixels with gaps of 10 gives
  // (500-40)/5 = 92. A cell width of zero or less also takes the split.
  if (cellW <= 0 || cellW > fitW) cellW = fitW;
  long y = rc.top - scrollY;
  int total = 0;
  for (size_t i = 0; i < tiles.size(); i += static_cast<size_t>(cols)) {
    // A row is as tall as the item height given, or its tallest fixed height plus vertical
    // padding.
    long rowH = itemSize.cy;
    for (size_t j = i; j < tiles.size() && j < i + static_cast<size_t>(cols); ++j) {
      RECT pad = tiles[j]->GetPadding();
      rowH = std::max<long>(rowH, tiles[j]->GetFixedHeight() + pad.top + pad.bottom);
    }
    long x = rc.left;
    for (size_t j = i; j < tiles.size() && j < i + static_cast<size_t>(cols); ++j) {
      CControlUI* p = tiles[j];
      RECT pad = p->GetPadding();
      // The width is the cell less horizontal padding, cut to the item's fixed width when it has
      // one; an item without a fixed height fills its row.
      long w = cellW - pad.left - pad.right;
      if (p->GetFixedWidth() > 0) w = std::min<long>(w, p->GetFixedWidth());
      long h = p->GetFixedHeight() > 0 ? p->GetFixedHeight() : rowH - pad.top - pad.bottom;
      p->SetPos(MakeRect(x + pad.left, y + pad.top, x + pad.left + w, y + pad.top + h), false);
      x += cellW + childPadding;
    }
    y += rowH + childPadding;
    total += static_cast<int>(rowH) + childPadding;
  }
  if (total > 0) total -= childPadding;
  if (cyNeeded) *cyNeeded = total;
}

LPCTSTR CTileLayoutUI::GetClass() const { return u"TileLayoutUI"; }
void* CTileLayoutUI::GetInterface(LPCTSTR n) {
  if (CompareNoCase(n, u"TileLayout") == 0) return this;
  return CContainerUI::GetInterface(n);
}
// Only one layout pass; floats are placed after the tiles and the range comes from the tile rows
// plus the insets.
void CTileLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  int scrollY = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollPos() : 0;
  int cyNeeded = 0;
  LayoutTiles(m_items, GetInnerRect(), m_nColumns, m_szItem, m_iChildPadding, scrollY, &cyNeeded);
  for (int i = 0; i < ItemCount(); ++i)
    if (m_items[i]->IsFloat()) SetFloatPos(i);
  ProcessScrollBar(m_rcItem, 0, cyNeeded + m_rcInset.top + m_rcInset.bottom);
}
void CTileLayoutUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  // The item size is read from the first two numbers of a rectangle string.
  if (CompareNoCase(n, u"columns") == 0) SetColumns(static_cast<int>(ParseInt(v)));
  else if (CompareNoCase(n, u"itemsize") == 0) { RECT r = ParseRect(v); SetItemSize(MakeSize(r.left, r.top)); }
  else CContainerUI::SetAttribute(n, v);
}

// ---------------- CHorizontalLayoutUI ----------------

LPCTSTR CHorizontalLayoutUI::GetClass() const { return u"HorizontalLayoutUI"; }
void* CHorizontalLayoutUI::GetInterface(LPCTSTR n) {
  if (CompareNoCase(n, u"HorizontalLayout") == 0) return this;
  return CContainerUI::GetInterface(n);
}
void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT inner = GetInnerRect();
  SIZE avail = MakeSize(inner.Width(), inner.Height());
  // Widths come from the shared axis split; heights from CrossSize on the vertical axis.
  std::vector<long> widths = ShareAxis(m_items, avail, m_iChildPadding, false);
  long x = inner.left;
  for (int i = 0; i < ItemCount(); ++i) {
    CControlUI* p = m_items[i];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) { SetFloatPos(i); continue; }
    RECT pad = p->GetPadding();
    long cx = widths[i];
    long cy = CrossSize(p, p->EstimateSize(avail), avail, false);
    p->SetPos(MakeRect(x + pad.left, inner.top + pad.top, x + pad.left + cx, inner.top + pad.top + cy), false);
    x += cx + pad.left + pad.right + m_iChildPadding;
  }
}

// ---------------- CTabLayoutUI ----------------

LPCTSTR CTabLayoutUI::GetClass() const { return u"TabLayoutUI"; }
void* CTabLayoutUI::GetInterface(LPCTSTR n) {
  if (CompareNoCase(n, u"TabLayout") == 0) return this;
  return CContainerUI::GetInterface(n);
}
bool CTabLayoutUI::Add(CControlUI* p) {
  if (!CContainerUI::Add(p)) return false;
  // The first visible item added while nothing is selected becomes the selection; every other
  // added item is hidden.
  if (m_iCurSel == -1 && p->IsVisible()) m_iCurSel = GetItemIndex(p);
  else p->SetVisible(false);
  return true;
}
bool CTabLayoutUI::AddAt(CControlUI* p, int iIndex) {
  if (!CContainerUI::AddAt(p, iIndex)) return false;
  if (m_iCurSel == -1 && p->IsVisible()) m_iCurSel = GetItemIndex(p);
  else if (m_iCurSel != -1 && iIndex <= m_iCurSel) { ++m_iCurSel; p->SetVisible(false); }
  else p->SetVisible(false);
  return true;
}
bool CTabLayoutUI::Remove(CControlUI* p, bool bDoNotDestroy) {
  int index = GetItemIndex(p);
  if (index < 0) return false;
  bool wasSel = index == m_iCurSel;
  // Whether the removed item was selected is read before the removal shifts the indices.
  if (!CContainerUI::Remove(p, bDoNotDestroy)) return false;
  if (wasSel) {
    // Resetting to -1 first keeps SelectItem(0) from returning early when index 0 was already
    // recorded.
    m_iCurSel = -1;
    if (ItemCount() > 0) SelectItem(0);
  } else if (index < m_iCurSel) {
    --m_iCurSel;
  }
  return true;
}
void CTabLayoutUI::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}
// Only the chosen page is visible afterwards; the parent is asked to lay out again since the
// visible page changed.
bool CTabLayoutUI::SelectItem(int iIndex) {
  if (iIndex < 0 || iIndex >= ItemCount()) return false;
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  for (int i = 0; i < ItemCount(); ++i) m_items[i]->SetVisible(i == iIndex);
  NeedParentUpdate();
  if (m_pManager) {
    // A focused control on a page now hidden gives its focus up; one outside
    // this layout keeps it (a page switched in the background, as a browser
    // showing its error page, must not take the keys from an edit elsewhere).
    for (CControlUI* c = m_pManager->GetFocus(); c; c = c->GetParent()) {
      // At the focus's ancestor that is a page of this layout, the focus is cleared unless that
      // page is the new one; a focus outside the layout ends the walk without a change.
      if (c->GetParent() != this) continue;
      if (c != m_items[iIndex]) m_pManager->SetFocus(nullptr);
      break;
    }
    // The notification carries the new index and the old one, which is -1 when nothing was
    // selected.
    m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(m_iCurSel), old);
  }
  return true;
}
bool CTabLayoutUI::SelectItem(CControlUI* p) {
  int i = GetItemIndex(p);
  return i >= 0 && SelectItem(i);
}
void CTabLayoutUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  // The attribute is a page index, handled like any other SelectItem call.
  if (CompareNoCase(n, u"selectedid") == 0) SelectItem(static_cast<int>(ParseInt(v)));
  else CContainerUI::SetAttribute(n, v);
}
void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT inner = GetInnerRect();
  for (int i = 0; i < ItemCount(); ++i) {
    CControlUI* p = m_items[i];
    // Only the selected page is positioned; the others keep their last rectangles while hidden.
    if (i != m_iCurSel || !p->IsVisible()) continue;
    if (p->IsFloat()) { SetFloatPos(i); continue; }
    PlaceInside(p, inner);
  }
}

}  // namespace DuiLib
