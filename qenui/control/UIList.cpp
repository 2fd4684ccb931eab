/*
 * Implements the list control family and the combo box. CListUI holds a header and a scrolling
 * CListBodyUI, sends row operations to the body, and tracks the selected index in m_iCurSel. It
 * numbers rows lazily: edits only record the first stale row in m_iStaleFrom, and
 * FreshenItemIndexes renumbers from there when any row's GetIndex is read. Rows built on
 * CListItemBaseUI keep an owner pointer, their selection and hot state, and pass unhandled events
 * to that owner. CComboUI owns its items but paints only the chosen text and an arrow; a
 * CComboDropWnd popup copies the items into its own CListUI and reports a clicked row back through
 * SelectItem.
 */
#include "qenui/control/UIList.h"

#include <algorithm>

#include "qenui/core/UIImage.h"
#include "qenui/window/UIHost.h"
#include "qenui/window/UIWindow.h"

namespace DuiLib {

// Case-insensitive equality, used for both attribute names and interface names.
static bool Is(LPCTSTR a, LPCTSTR b) { return CompareNoCase(a, b) == 0; }
// Only the word "true", in any case, counts as true; any other value, "1" included, is false.
static bool IsTrue(LPCTSTR v) { return CompareNoCase(v, u"true") == 0; }
// Null for a null control or for one that does not answer "ListItem", so callers can treat rows
// and plain controls alike.
static IListItemUI* AsItem(CControlUI* p) { return p ? static_cast<IListItemUI*>(p->GetInterface(u"ListItem")) : nullptr; }

LPCTSTR CListHeaderItemUI::GetClass() const { return u"ListHeaderItemUI"; }
void* CListHeaderItemUI::GetInterface(LPCTSTR n) { return Is(n, u"ListHeaderItem") ? this : CButtonUI::GetInterface(n); }
LPCTSTR CListHeaderUI::GetClass() const { return u"ListHeaderUI"; }
void* CListHeaderUI::GetInterface(LPCTSTR n) { return Is(n, u"ListHeader") ? this : CHorizontalLayoutUI::GetInterface(n); }
// Uses the fixed size, taking the height from the first column when no fixed height is set; with
// no columns the height is forced to 0, so an empty header takes no room even if a height was
// given.
SIZE CListHeaderUI::EstimateSize(SIZE sz) {
  SIZE out = m_cxyFixed;
  if (out.cy == 0 && GetCount() > 0) out.cy = m_items[0]->EstimateSize(sz).cy;
  if (GetCount() == 0) out.cy = 0;
  return out;
}

// The list, not its body, tells that it scrolled.
void CListBodyUI::SetScrollPos(SIZE szPos) { ScrollTo(szPos, m_pOwner); }
// Tile mode bypasses the vertical layout: the body places itself, lays the rows in cells shifted
// up by the vertical scroll position, then sizes the scroll range to the tiles' height plus the
// insets (300 needed with insets 5 and 5 gives 310).
void CListBodyUI::SetPos(RECT rc, bool bNeedInvalidate) {
  if (!m_bTile) { CVerticalLayoutUI::SetPos(rc, bNeedInvalidate); return; }
  CControlUI::SetPos(rc, bNeedInvalidate);
  int scrollY = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollPos() : 0;
  int cyNeeded = 0;
  LayoutTiles(m_items, GetInnerRect(), m_nColumns, m_szItem, m_iChildPadding, scrollY, &cyNeeded);
  ProcessScrollBar(m_rcItem, 0, cyNeeded + m_rcInset.top + m_rcInset.bottom);
}

void CListBodyUI::RemoveItemsAt(const std::vector<int>& indices) {
  if (indices.empty()) return;
  std::vector<CControlUI*> gone;
  gone.reserve(indices.size());
  // One compaction pass that starts at the first removed index, since rows before it keep their
  // slots; `out` is the write slot and `next` the next index to drop. Rows A..E with indices
  // {1,3}: B dropped, C to slot 1, D dropped, E to slot 2, leaving A C E. This relies on the
  // indices being ascending and unique.
  size_t out = static_cast<size_t>(indices.front()), next = 0;
  for (size_t i = out; i < m_items.size(); ++i) {
    if (next < indices.size() && static_cast<size_t>(indices[next]) == i) {
      gone.push_back(m_items[i]);
      ++next;
    } else {
      m_items[out++] = m_items[i];
    }
  }
  // The tail slots are dropped here; each pointer they held was either moved forward or collected
  // in `gone`.
  m_items.resize(out);
  // The removed controls are released only after the vector is settled: each is reaped from the
  // manager, then deleted now, deferred to the manager's cleanup, or detached from the manager
  // when the body does not destroy its items.
  for (CControlUI* p : gone) {
    if (m_pManager) m_pManager->ReapObjects(p);
    if (m_bAutoDestroy) {
      if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(p);
      else delete p;
    } else {
      p->SetManager(nullptr, nullptr, false);
    }
  }
  // One layout update covers the whole batch.
  NeedUpdate();
}

void CListBodyUI::DoEvent(TEventUI& event) {
  // Every event except the wheel goes to the list, so keys and clicks on the body are handled by
  // CListUI::DoEvent; the wheel stays here and scrolls the body.
  if (m_pOwner && event.Type != UIEVENT_SCROLLWHEEL) { m_pOwner->DoEvent(event); return; }
  CVerticalLayoutUI::DoEvent(event);
}

// ---------------- CListUI ----------------

CListUI::CListUI() {
  // The header starts hidden; adding a header item through Add shows it.
  m_pHeader = new CListHeaderUI;
  m_pHeader->SetVisible(false);  // shown once it has columns
  m_pList = new CListBodyUI(this);
  // The header goes in first, so in the list's own items it is at index 0 and the body at index 1.
  CVerticalLayoutUI::Add(m_pHeader);
  CVerticalLayoutUI::Add(m_pList);
}
LPCTSTR CListUI::GetClass() const { return u"ListUI"; }
void* CListUI::GetInterface(LPCTSTR n) {
  if (Is(n, u"List")) return this;
  // Both names return the IListOwnerUI base pointer, not `this`, because callers static_cast the
  // void* back to IListOwnerUI and need that base's own address.
  if (Is(n, u"IList") || Is(n, u"ListOwner")) return static_cast<IListOwnerUI*>(this);
  return CVerticalLayoutUI::GetInterface(n);
}
CControlUI* CListUI::GetItemAt(int i) const { return m_pList->GetItemAt(i); }
int CListUI::GetItemIndex(CControlUI* p) const {
  // A header's index is its place in the list's own items; any other control is looked up among
  // the rows.
  if (p && p->GetInterface(u"ListHeader")) return CVerticalLayoutUI::GetItemIndex(p);
  return m_pList->GetItemIndex(p);
}
bool CListUI::SetItemIndex(CControlUI* p, int i) {
  // A moved row can shift every row between its old and new places, so everything from row 0 is
  // marked stale.
  if (!m_pList->SetItemIndex(p, i)) return false;
  ReIndex();
  return true;
}
int CListUI::GetCount() const { return m_pList->GetCount(); }
// Records only the lowest stale row and does no work now. ReIndex(5) then ReIndex(2) leaves 2; a
// later ReIndex(7) keeps 2. A start at or past the last row marks nothing.
void CListUI::ReIndex(int from) {
  if (from < 0) from = 0;
  if (from >= GetCount()) return;
  if (m_iStaleFrom < 0 || from < m_iStaleFrom) m_iStaleFrom = from;
}
void CListUI::FreshenItemIndexes() {
  if (m_iStaleFrom < 0) return;
  const int from = m_iStaleFrom;
  // The mark is cleared before the loop, so a GetIndex reached during renumbering finds nothing
  // stale.
  m_iStaleFrom = -1;
  for (int i = from; i < m_pList->GetCount(); ++i)
    if (IListItemUI* li = AsItem(m_pList->GetItemAt(i))) li->SetIndex(i);
  // Counts every slot walked, including controls that are not list rows: 10 rows stale from 4 adds
  // 6.
  m_rowsNumbered += std::max(0, m_pList->GetCount() - from);
}
bool CListUI::Add(CControlUI* p) {
  if (!p) return false;
  if (p->GetInterface(u"ListHeader")) {
    // A header from the layout replaces the built-in empty one.
    CListHeaderUI* old = m_pHeader;
    // The old header leaves the list's items before it is deleted, so the layout holds no dangling
    // pointer. The new header goes to slot 0, above the body.
    m_items.erase(std::remove(m_items.begin(), m_items.end(), static_cast<CControlUI*>(old)), m_items.end());
    if (m_pManager) m_pManager->ReapObjects(old);
    delete old;
    m_pHeader = static_cast<CListHeaderUI*>(p);
    return CVerticalLayoutUI::AddAt(p, 0);
  }
  if (p->GetInterface(u"ListHeaderItem")) {
    // A header item goes into the header and makes it visible, whatever the "header" attribute set
    // before.
    m_pHeader->SetVisible(true);
    return m_pHeader->Add(p);
  }
  // GetCount is read before the add, so an appended row gets the last position (3 rows gives index
  // 3). No other row moves, so nothing is marked stale.
  if (IListItemUI* li = AsItem(p)) { li->SetOwner(this); li->SetIndex(GetCount()); }
  return m_pList->Add(p);
}
bool CListUI::AddAt(CControlUI* p, int i) {
  if (!p) return false;
  // Headers and header items ignore the position and go through Add.
  if (p->GetInterface(u"ListHeader") || p->GetInterface(u"ListHeaderItem")) return Add(p);
  if (!m_pList->AddAt(p, i)) return false;
  if (IListItemUI* li = AsItem(p)) li->SetOwner(this);
  // The rows from i on shift down one and the new row has no number yet, so both get their numbers
  // from the stale mark. A selection at or after i moves with its row: selection 4 with an insert
  // at 2 becomes 5.
  ReIndex(i);
  if (m_iCurSel >= i) ++m_iCurSel;
  return true;
}
bool CListUI::Remove(CControlUI* p, bool bDoNotDestroy) {
  // Only rows are found here; a header or header item gives -1 and false.
  int i = m_pList->GetItemIndex(p);
  if (i < 0) return false;
  return RemoveAt(i, bDoNotDestroy);
}
bool CListUI::RemoveAt(int i, bool bDoNotDestroy) {
  if (!m_pList->RemoveAt(i, bDoNotDestroy)) return false;
  ReIndex(i);
  // Removing the selected row clears the selection without deselecting anything or sending a
  // notification. A selection after the removed row shifts up: 5 becomes 4 when row 2 goes.
  if (i == m_iCurSel) m_iCurSel = -1;
  else if (i < m_iCurSel) --m_iCurSel;
  return true;
}
int CListUI::RemoveRowsAt(std::vector<int> indices) {
  // Normalises the indices for RemoveItemsAt: sorted, duplicates dropped, indices outside the rows
  // dropped. With 6 rows, [4, -1, 2, 4, 9] becomes [2, 4].
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  indices.erase(std::remove_if(indices.begin(), indices.end(), [this](int i) { return i < 0 || i >= GetCount(); }),
                indices.end());
  if (indices.empty()) return 0;
  if (m_iCurSel >= 0) {
    // lower_bound finds the first removed index at or after the selection. If it equals the
    // selection, that row goes; otherwise the selection moves up by the number of removed indices
    // before it. Selection 5 with [2, 4] becomes 3; selection 3 becomes 2.
    const auto below = std::lower_bound(indices.begin(), indices.end(), m_iCurSel);
    if (below != indices.end() && *below == m_iCurSel) m_iCurSel = -1;
    else m_iCurSel -= static_cast<int>(below - indices.begin());
  }
  m_pList->RemoveItemsAt(indices);
  // One stale mark, at the lowest removed row, covers the whole batch.
  ReIndex(indices.front());
  return static_cast<int>(indices.size());
}
void CListUI::RemoveAll() {
  // No rows remain, so no selection and no stale rows are kept.
  m_iCurSel = -1;
  m_iStaleFrom = -1;
  m_pList->RemoveAll();
}
bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
  // Reselecting the current index, -1 included, succeeds and does nothing, so it sends no
  // notification.
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  if (m_iCurSel >= 0) {
    // The old row is cleared with bTriggerEvent false, so it does not call back into SelectItem.
    if (IListItemUI* li = AsItem(GetItemAt(m_iCurSel))) li->Select(false, false);
    m_iCurSel = -1;
  }
  if (iIndex < 0) return false;
  CControlUI* p = GetItemAt(iIndex);
  IListItemUI* li = AsItem(p);
  // Once the old row is cleared, every failure from here on leaves no row selected.
  if (!p || !li || !p->IsSelfVisible() || !p->IsEnabled()) return false;  // selectable on a hidden page too
  if (!li->Select(true, false)) { m_iCurSel = -1; return false; }
  m_iCurSel = iIndex;
  EnsureVisible(iIndex);
  if (bTakeFocus) p->SetFocus();
  // wParam is the new index and lParam the previous one, -1 when nothing was selected.
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), old);
  return true;
}
void CListUI::EnsureVisible(int iIndex) {
  CControlUI* p = GetItemAt(iIndex);
  if (!p) return;
  if (m_pManager) m_pManager->UpdateLayout();  // rows added since the last layout need places
  m_pList->EnsureVisibleRect(p->GetPos());
}
// Only the vertical delta is used; 0 changes nothing.
void CListUI::Scroll(int, int dy) {
  if (dy == 0) return;
  SIZE s = GetScrollPos();
  s.cy += dy;
  SetScrollPos(s);
}
void CListUI::SetItemShowHtml(bool b) { m_bShowHtml = b; Invalidate(); }
SIZE CListUI::GetScrollPos() const { return m_pList->GetScrollPos(); }
SIZE CListUI::GetScrollRange() const { return m_pList->GetScrollRange(); }
void CListUI::SetScrollPos(SIZE sz) { m_pList->SetScrollPos(sz); }
void CListUI::LineUp() { m_pList->LineUp(); }
void CListUI::LineDown() { m_pList->LineDown(); }
void CListUI::ScrollByWheel(int delta) { m_pList->ScrollByWheel(delta); }
void CListUI::EnableScrollBar(bool v, bool h) { m_pList->EnableScrollBar(v, h); }
CScrollBarUI* CListUI::GetVerticalScrollBar() const { return m_pList->GetVerticalScrollBar(); }
void CListUI::DoEvent(TEventUI& event) {
  // With the mouse disabled, mouse events go to the parent, or to the base handler when there is
  // no parent.
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event); else CVerticalLayoutUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_KEYDOWN:
      switch (event.chKey) {
        // Up and Down search for a selectable row from the neighbour of the current one, backward
        // or forward; Home searches forward from row 0 and End backward from the last row.
        case VK_UP: SelectItem(FindSelectableIn(m_iCurSel - 1, false), true); return;
        case VK_DOWN: SelectItem(FindSelectableIn(m_iCurSel + 1, true), true); return;
        case VK_HOME: SelectItem(FindSelectableIn(0, true), true); return;
        case VK_END: SelectItem(FindSelectableIn(GetCount() - 1, false), true); return;
        // Return activates the selected row; it is swallowed when nothing is selected.
        case VK_RETURN: if (m_iCurSel >= 0) GetItemAt(m_iCurSel)->Activate(); return;
        default: break;
      }
      break;
    case UIEVENT_SCROLLWHEEL:
      // A list whose rows all fit leaves the wheel to its parent.
      if (GetScrollRange().cy > 0) {
        ScrollByWheel(WheelDelta(event));
        return;
      }
      break;
    default: break;
  }
  CVerticalLayoutUI::DoEvent(event);
}
int CListUI::FindSelectableIn(int iIndex, bool bForward) const { return m_pList->FindSelectable(iIndex, bForward); }
void CListUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  // Any value other than "hidden" shows the header.
  if (Is(n, u"header")) m_pHeader->SetVisible(!Is(v, u"hidden"));
  else if (Is(n, u"vscrollbar")) EnableScrollBar(IsTrue(v), false);
  else if (Is(n, u"itemfont")) m_iItemFont = static_cast<int>(ParseInt(v));
  else if (Is(n, u"itemtextcolor")) m_dwItemTextColor = ParseColor(v);
  else if (Is(n, u"itemselectedbkcolor")) m_dwSelectedBkColor = ParseColor(v);
  else if (Is(n, u"itemhotbkcolor")) m_dwHotBkColor = ParseColor(v);
  else if (Is(n, u"itemaltbkcolor")) m_dwAltBkColor = ParseColor(v);
  else if (Is(n, u"itemshowhtml")) SetItemShowHtml(IsTrue(v));
  else if (Is(n, u"tile")) { m_bTile = IsTrue(v); m_pList->SetTile(m_bTile, m_nColumns, m_szTileItem); }
  else if (Is(n, u"columns")) { m_nColumns = static_cast<int>(ParseInt(v)); m_pList->SetTile(m_bTile, m_nColumns, m_szTileItem); }
  else if (Is(n, u"itemsize")) {
    RECT r = ParseRect(v);
    // The first two numbers of the value, parsed as a rect, give the cell width and height.
    m_szTileItem = MakeSize(r.left, r.top);
    m_pList->SetTile(m_bTile, m_nColumns, m_szTileItem);
  }
  else if (Is(n, u"childpadding")) m_pList->SetChildPadding(static_cast<int>(ParseInt(v)));
  else CVerticalLayoutUI::SetAttribute(n, v);
}
void CListUI::SetPos(RECT rc, bool bNeedInvalidate) { CVerticalLayoutUI::SetPos(rc, bNeedInvalidate); }

// ---------------- CListItemBaseUI ----------------

template <typename Base>
void* CListItemBaseUI<Base>::GetInterface(LPCTSTR n) {
  // Returns the IListItemUI base pointer, which AsItem casts back from void*.
  if (Is(n, u"ListItem")) return static_cast<IListItemUI*>(this);
  return Base::GetInterface(n);
}
template <typename Base>
int CListItemBaseUI<Base>::GetIndex() const {
  // Before reading, the owner renumbers any stale rows, so the value is current after any run of
  // inserts and removals.
  if (m_pOwner) m_pOwner->FreshenItemIndexes();
  return m_iIndex;
}
template <typename Base>
void CListItemBaseUI<Base>::SetOwner(CControlUI* p) {
  // The owner is found through its "IList" interface; a null control or one without it leaves the
  // row with no owner.
  m_pOwner = p ? static_cast<IListOwnerUI*>(p->GetInterface(u"IList")) : nullptr;
}
template <typename Base>
bool CListItemBaseUI<Base>::Select(bool bSelect, bool bTriggerEvent) {
  // A disabled row refuses both selecting and deselecting.
  if (!this->IsEnabled()) return false;
  if (bSelect == m_bSelected) return true;
  // The flag is set before the owner is told. The owner's SelectItem calls back Select(true,
  // false), which finds the state unchanged and returns at once.
  m_bSelected = bSelect;
  if (bSelect && bTriggerEvent && m_pOwner) m_pOwner->SelectItem(GetIndex());
  this->Invalidate();
  return true;
}
template <typename Base>
void CListItemBaseUI<Base>::SetVisible(bool bVisible) {
  Base::SetVisible(bVisible);
  // Hiding a selected row clears its mark first; the owner's SelectItem(-1) then clears the list's
  // selection.
  if (!bVisible && m_bSelected) { m_bSelected = false; if (m_pOwner) m_pOwner->SelectItem(-1); }
}
template <typename Base>
DWORD CListItemBaseUI<Base>::ItemBkColor() const {
  // The owner may be a combo or another owner. Without a CListUI the constants used match
  // CListUI's default colours, and rows get no alternate colour.
  auto* list = m_pOwner ? dynamic_cast<CListUI*>(m_pOwner) : nullptr;
  if (m_bSelected) return list ? list->GetSelectedItemBkColor() : 0xFFDCE9FB;
  if (m_uButtonState & UISTATE_HOT) return list ? list->GetHotItemBkColor() : 0xFFEEF4FD;
  // The alternate colour goes only on odd indices (the second, fourth, ... rows): index 3 gets it,
  // index 2 does not. Reading the index can trigger renumbering.
  return list && list->GetAltItemBkColor() != 0 && GetIndex() % 2 == 1 ? list->GetAltItemBkColor() : 0;
}
template <typename Base>
void CListItemBaseUI<Base>::PassToOwner(TEventUI& event) {
  if (m_pOwner) m_pOwner->DoEvent(event); else Base::DoEvent(event);
}
template <typename Base>
bool CListItemBaseUI<Base>::PassOnWhenMouseDisabled(TEventUI& event) {
  // The bounds are exclusive: only event types strictly between the two markers count as mouse
  // events.
  if (this->IsMouseEnabled() || event.Type <= UIEVENT__MOUSEBEGIN || event.Type >= UIEVENT__MOUSEEND) return false;
  PassToOwner(event);
  return true;
}
template <typename Base>
bool CListItemBaseUI<Base>::DoubleClick() {
  CPaintManagerUI* pm = this->m_pManager;
  if (pm) pm->SendNotify(this, DUI_MSGTYPE_ITEMDBCLICK);
  // A handler of the notification may remove the row, so the owner is not told once that has
  // happened.
  if (pm && pm->IsControlRemoved(this)) return false;
  if (m_pOwner) m_pOwner->DoubleClickItem(GetIndex());
  return true;
}
template <typename Base>
bool CListItemBaseUI<Base>::DoReturnKey(TEventUI& event) {
  // Only Return on an enabled row is handled; other keys go on.
  if (event.Type != UIEVENT_KEYDOWN || !this->IsEnabled() || event.chKey != VK_RETURN) return false;
  this->Activate();
  if (this->m_pManager) this->m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
  return true;
}
template <typename Base>
bool CListItemBaseUI<Base>::DoClickOrHover(TEventUI& event) {
  CPaintManagerUI* pm = this->m_pManager;
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN: case UIEVENT_RBUTTONDOWN:
      // Both buttons select. A disabled row still swallows the press.
      if (this->IsEnabled()) {
        if (pm) pm->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
        if (pm && pm->IsControlRemoved(this)) return true;  // the handler took the row away
        // The default arguments select with bTriggerEvent true, so the owner's SelectItem runs and
        // sends "itemselect".
        Select();
        this->Invalidate();
      }
      return true;
    // Button-up and moves are swallowed so they do not reach the owner.
    case UIEVENT_BUTTONUP: case UIEVENT_MOUSEMOVE: return true;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      DoHover(event);
      return true;
    default: return false;
  }
}

template <typename Base>
void CListItemBaseUI<Base>::DoHover(TEventUI& event) {
  // Hot from the moment the pointer comes over the row or any of its
  // controls until it goes elsewhere.
  if (event.Type == UIEVENT_MOUSEENTER && this->IsEnabled()) SetHot(true);
  else if (event.Type == UIEVENT_MOUSELEAVE && this->PointerCrossesEdge(event)) SetHot(false);
  // Enter and leave go on to the parent either way; in a list the parent is the body, which sends
  // them on to the list.
  if (CControlUI* parent = this->GetParent()) parent->DoEvent(event);
}

// The template's members are defined only in this file, so the two bases used by the row classes
// are instantiated here.
template class CListItemBaseUI<CControlUI>;
template class CListItemBaseUI<CHorizontalLayoutUI>;

// ---------------- CListElementUI ----------------

LPCTSTR CListElementUI::GetClass() const { return u"ListElementUI"; }
void* CListElementUI::GetInterface(LPCTSTR n) {
  return Is(n, u"ListElement") ? this : CListItemBaseUI::GetInterface(n);
}
void CListElementUI::DoEvent(TEventUI& event) {
  if (PassOnWhenMouseDisabled(event)) return;
  if (event.Type == UIEVENT_DBLCLICK) {
    // Activation follows a double click only while the row is still in place after "itemdbclick".
    // A plain CListElementUI does not select on a click; CListLabelElementUI adds that through
    // DoClickOrHover.
    if (IsEnabled() && DoubleClick()) Activate();
    return;
  }
  if (DoReturnKey(event)) return;
  PassToOwner(event);
}
void CListElementUI::DrawItemBk(HDC hDC) {
  // 0 means no background, so nothing is filled.
  if (DWORD c = ItemBkColor()) hDC->FillRect(m_rcItem, c);
}

LPCTSTR CListLabelElementUI::GetClass() const { return u"ListLabelElementUI"; }
void* CListLabelElementUI::GetInterface(LPCTSTR n) { return Is(n, u"ListLabelElement") ? this : CListElementUI::GetInterface(n); }
void CListLabelElementUI::DoEvent(TEventUI& event) {
  // Clicks and hovering are handled first; the element's handling takes the rest.
  if (PassOnWhenMouseDisabled(event) || DoClickOrHover(event)) return;
  CListElementUI::DoEvent(event);
}
SIZE CListLabelElementUI::EstimateSize(SIZE sz) {
  SIZE out = m_cxyFixed;
  // Without a fixed height, a row is one line of the default font plus 8 (a text 16 high gives
  // 24). The width is the fixed width and the available size is not used.
  if (out.cy == 0 && m_pManager) out.cy = m_pManager->MeasureText(u"x", -1).cy + 8;
  (void)sz;
  return out;
}
void CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rc;
  // Rows outside the dirty rectangle are not painted at all.
  if (!IntersectRect(&rc, rcPaint, m_rcItem)) return;
  DrawItemBk(hDC);
  CControlUI::DoPaint(hDC, rcPaint);
  if (m_sText.IsEmpty() || !m_pManager) return;
  auto* list = m_pOwner ? dynamic_cast<CListUI*>(m_pOwner) : nullptr;
  int font = list ? list->GetItemFont() : -1;
  // An item text colour of 0 in the list means the manager's default font colour.
  DWORD color = list && list->GetItemTextColor() ? list->GetItemTextColor() : m_pManager->GetDefaultFontColor();
  bool html = m_pOwner && m_pOwner->IsShowHtml();
  CPaintManagerUI* pm = m_pManager;
  // The text is inset 4 pixels on each side of the row.
  RECT rcText = MakeRect(m_rcItem.left + 4, m_rcItem.top, m_rcItem.right - 4, m_rcItem.bottom);
  const UINT style = DT_SINGLELINE | DT_VCENTER;
  const size_t limit = ShownTextLimit(rcText, style);  // what the row can show, never the whole of a long text
  TTextMarkup markup = html ? ParseTextMarkup(m_sText.str(), limit) : PlainTextRuns(m_sText.str(), limit);
  // Fonts are looked up by index through the row's manager, and runs are measured by the host.
  TTextLayout l = LayoutText(markup, rcText, style, font, color,
                             [pm](int i) { return *pm->GetFontInfo(i); },
                             [](const std::u16string& t, const TFontInfo& f) { return CPaintManagerUI::GetHost()->MeasureText(t, f); });
  // The clip keeps runs from spilling past the text rectangle.
  hDC->PushClip(rcText, 0);
  for (auto& r : l.runs) hDC->DrawText(r.rc.left, r.rc.top, r.text, r.font, r.color);
  hDC->PopClip();
}
void CListLabelElementUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  // Selecting from the layout sends no event.
  if (Is(n, u"selected")) Select(IsTrue(v), false);
  else CListElementUI::SetAttribute(n, v);
}

// ---------------- CListContainerElementUI ----------------

LPCTSTR CListContainerElementUI::GetClass() const { return u"ListContainerElementUI"; }
void* CListContainerElementUI::GetInterface(LPCTSTR n) {
  return Is(n, u"ListContainerElement") ? this : CListItemBaseUI::GetInterface(n);
}
void CListContainerElementUI::DoEvent(TEventUI& event) {
  if (PassOnWhenMouseDisabled(event)) return;
  if (event.Type == UIEVENT_DBLCLICK) {
    // Unlike text rows, a container row sends the double-click notifications but is not activated.
    if (IsEnabled()) DoubleClick();
    return;
  }
  if (DoReturnKey(event) || DoClickOrHover(event)) return;
  PassToOwner(event);
}
void CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rc;
  if (!IntersectRect(&rc, rcPaint, m_rcItem)) return;
  // The row background is filled first, so the child controls paint over it.
  if (DWORD c = ItemBkColor()) hDC->FillRect(m_rcItem, c);
  CHorizontalLayoutUI::DoPaint(hDC, rcPaint);
}
void CListContainerElementUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (Is(n, u"selected")) Select(IsTrue(v), false);
  else CHorizontalLayoutUI::SetAttribute(n, v);
}

// ---------------- CComboUI ----------------

// The drop-down of a combo: a popup under the box with one row per item;
// clicking a row selects that item of the combo and closes the popup.
class CComboDropWnd : public CWindowWnd, public INotifyUI {
 public:
  explicit CComboDropWnd(CComboUI* owner) : m_pOwner(owner) {}
  // Places the popup under the box, in screen coordinates. Its height is the shown rows times the
  // row height plus 2: 20 items, at most 8 shown, 25 high, gives 202. At least one row is always
  // sized for.
  void Open() {
    CPaintManagerUI* pm = m_pOwner->GetManager();
    HWND parent = pm ? pm->GetPaintWindow() : 0;
    RECT rc = m_pOwner->GetPos();
    POINT pt = MakePoint(rc.left, rc.bottom);
    ClientToScreen(parent, &pt);
    int count = m_pOwner->GetCount();
    int shown = std::max(1, std::min(count, m_pOwner->m_nDropMaxItems));
    int height = shown * m_pOwner->m_nDropItemHeight + 2;
    RECT work = CPaintManagerUI::GetHost()->GetWorkArea();
    // When the popup would pass the work area's bottom, it is placed so its bottom meets the box's
    // top.
    if (pt.y + height > work.bottom) {  // no room below: open above the box
      POINT top = MakePoint(rc.left, rc.top);
      ClientToScreen(parent, &top);
      pt.y = top.y - height;
    }
    Create(parent, u"ComboDrop", WS_POPUP, WS_EX_TOOLWINDOW, static_cast<int>(pt.x), static_cast<int>(pt.y),
           static_cast<int>(rc.Width()), height);
    ShowWindow(true, true);
  }
  void Detach() { m_pOwner = nullptr; }
  CListUI* List() const { return m_pList; }
  void Notify(TNotifyUI& msg) override {
    // Ignores everything but clicks on rows, and everything once the combo has detached.
    if (msg.sType != DUI_MSGTYPE_ITEMCLICK || !m_pOwner) return;
    IListItemUI* li = AsItem(msg.pSender);
    // The popup's rows were built in the combo's order, so the clicked row's index is the matching
    // combo item.
    if (li) m_pOwner->SelectItem(li->GetIndex(), true);
    Close(IDOK);
  }

 protected:
  LPCTSTR GetWindowClassName() const override { return u"ComboDropWnd"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      m_pm.Init(m_hWnd);
      // The popup builds its own list, copying each item's text and enabled state into a label row
      // of the drop height; label rows send "itemclick" when pressed.
      m_pList = new CListUI;
      m_pList->SetAttribute(u"vscrollbar", u"true");
      m_pList->SetBorderSize(1);
      m_pList->SetBorderColor(0xFFE4E8EE);
      m_pList->SetBkColor(0xFFFFFFFF);
      for (int i = 0; m_pOwner && i < m_pOwner->GetCount(); ++i) {
        auto* row = new CListLabelElementUI;
        row->SetText(m_pOwner->GetItemAt(i)->GetText());
        row->SetFixedHeight(m_pOwner->m_nDropItemHeight);
        row->SetEnabled(m_pOwner->GetItemAt(i)->IsEnabled());
        m_pList->Add(row);
      }
      m_pm.AttachDialog(m_pList);
      m_pm.AddNotifier(this);
      if (m_pOwner && m_pOwner->GetCurSel() >= 0) {
        // The current choice is marked in the popup without an event.
        if (IListItemUI* li = AsItem(m_pList->GetItemAt(m_pOwner->GetCurSel()))) li->Select(true, false);
      }
      return 0;
    }
    // Losing focus or pressing Escape closes the popup as cancelled.
    if (uMsg == WM_KILLFOCUS || (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE)) {
      Close(IDCANCEL);
      return 0;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return DefWindowProc(uMsg, wParam, lParam);
  }
  void OnFinalMessage(HWND) override {
    // A detached popup has no owner to clear. The popup deletes itself here, so nothing else may
    // delete it.
    if (m_pOwner) m_pOwner->m_pDropWnd = nullptr;
    m_pm.RemoveNotifier(this);
    delete this;
  }

 private:
  CComboUI* m_pOwner;
  CPaintManagerUI m_pm;
  CListUI* m_pList = nullptr;
};

// An open popup is closed, so it cannot reach a destroyed combo.
CComboUI::~CComboUI() { CloseDropDown(); }
HWND CComboUI::GetDropWindow() const { return m_pDropWnd ? m_pDropWnd->GetHWND() : 0; }
void CComboUI::CloseDropDown() {
  if (!m_pDropWnd) return;
  CComboDropWnd* w = m_pDropWnd;
  // The pointer is cleared and the popup detached before the window is destroyed, so its final
  // message and any late click leave the combo alone.
  m_pDropWnd = nullptr;
  w->Detach();
  DestroyWindow(w->GetHWND());  // its final message deletes it
}

LPCTSTR CComboUI::GetClass() const { return u"ComboUI"; }
void* CComboUI::GetInterface(LPCTSTR n) {
  if (Is(n, u"Combo")) return this;
  if (Is(n, u"IList") || Is(n, u"ListOwner")) return static_cast<IListOwnerUI*>(this);
  return CContainerUI::GetInterface(n);
}
CDuiString CComboUI::GetText() const {
  // The chosen item's text, or an empty string when no item comes back for the current index.
  CControlUI* p = GetItemAt(m_iCurSel);
  return p ? p->GetText() : CDuiString();
}
// As in CListUI, but no scrolling into view is needed; a failure leaves nothing selected and
// returns false.
bool CComboUI::SelectItem(int iIndex, bool bTakeFocus) {
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  if (m_iCurSel >= 0) if (IListItemUI* li = AsItem(GetItemAt(m_iCurSel))) li->Select(false, false);
  m_iCurSel = -1;
  CControlUI* p = GetItemAt(iIndex);
  IListItemUI* li = AsItem(p);
  if (!p || !li || !p->IsSelfVisible() || !p->IsEnabled()) return false;  // selectable on a hidden page too
  if (!li->Select(true, false)) return false;
  m_iCurSel = iIndex;
  if (bTakeFocus) SetFocus();
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), old);
  return true;
}
bool CComboUI::Add(CControlUI* p) {
  // The index is set before the add, from the count before it, so it is the last position.
  if (IListItemUI* li = AsItem(p)) { li->SetOwner(this); li->SetIndex(GetCount()); }
  return CContainerUI::Add(p);
}
bool CComboUI::AddAt(CControlUI* p, int i) {
  if (!CContainerUI::AddAt(p, i)) return false;
  if (IListItemUI* li = AsItem(p)) li->SetOwner(this);
  // The combo renumbers every item at once, since it keeps no stale mark.
  for (int k = 0; k < GetCount(); ++k) if (IListItemUI* l = AsItem(GetItemAt(k))) l->SetIndex(k);
  // A selection at or after the insert point moves with its item.
  if (m_iCurSel >= i) ++m_iCurSel;
  return true;
}
bool CComboUI::Remove(CControlUI* p, bool b) { int i = GetItemIndex(p); return i >= 0 && RemoveAt(i, b); }
bool CComboUI::RemoveAt(int i, bool b) {
  if (!CContainerUI::RemoveAt(i, b)) return false;
  // Same as AddAt: every item is renumbered and the selection follows or is cleared.
  for (int k = 0; k < GetCount(); ++k) if (IListItemUI* l = AsItem(GetItemAt(k))) l->SetIndex(k);
  if (i == m_iCurSel) m_iCurSel = -1; else if (i < m_iCurSel) --m_iCurSel;
  return true;
}
void CComboUI::RemoveAll() { m_iCurSel = -1; CContainerUI::RemoveAll(); }
bool CComboUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // Activating while the popup is open closes it, so the box toggles.
  if (m_pDropWnd) { CloseDropDown(); return true; }
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
  // "dropdown" is sent even when no popup follows: there is no window to own it, or there are no
  // items.
  if (!m_pManager || !m_pManager->GetPaintWindow() || GetCount() == 0) return true;
  m_pDropWnd = new CComboDropWnd(this);
  m_pDropWnd->Open();
  return true;
}
void CComboUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  // Both values are kept at least 1, so the popup always has a height and a row.
  if (Is(n, u"dropitemheight")) m_nDropItemHeight = std::max(1, static_cast<int>(ParseInt(v)));
  else if (Is(n, u"dropmaxitems")) m_nDropMaxItems = std::max(1, static_cast<int>(ParseInt(v)));
  else if (Is(n, u"textpadding")) m_rcTextPadding = ParseRect(v);
  else CContainerUI::SetAttribute(n, v);
}
void CComboUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    // A press on an enabled box toggles the popup.
    case UIEVENT_BUTTONDOWN: if (IsEnabled()) Activate(); return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == VK_UP) { SelectItem(FindSelectable(m_iCurSel - 1, false)); return; }
      if (event.chKey == VK_DOWN) { SelectItem(FindSelectable(m_iCurSel + 1, true)); return; }
      break;
    case UIEVENT_SCROLLWHEEL: {
      // Only a combo the user is at changes its choice by the wheel: one the
      // pointer merely passes while the wheel scrolls a form leaves it to
      // the form, its choice untouched.
      if (!IsFocused()) break;
      const int up = m_wheelItems.Take(WheelDelta(event), 1);
      // A positive step moves the choice to a lower index and searches backward: from item 3 with
      // a step of 1, the search starts at 2.
      if (up != 0) SelectItem(FindSelectable(m_iCurSel - up, up < 0));
      return;
    }
    default: break;
  }
  CContainerUI::DoEvent(event);
}
void CComboUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);  // items live in the drop-down, not in the box
  // Each item is given an empty rectangle.
  for (auto* p : m_items) p->SetPos(RECT(), false);
}
void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  CControlUI::DoPaint(hDC, rcPaint);
  if (!m_pManager) return;
  // The arrow: a chevron in the secondary text colour, at the right inside
  // the padding.
  constexpr int kArrowHalf = 4;
  // Only the arrow's colour changes with the enabled state.
  const DWORD arrow = IsEnabled() ? 0xFF666666 : 0xFFB0B8C4;
  // The arrow centre sits inside the right padding: right 200 with padding 4 gives 190, so the
  // chevron spans 186 to 194.
  const long cx = m_rcItem.right - m_rcTextPadding.right - kArrowHalf - 2;
  const long cy = m_rcItem.top + m_rcItem.Height() / 2;
  // Two strokes from (cx-4, cy-2) down to (cx, cy+2) and back up to (cx+4, cy-2) form the downward
  // chevron.
  hDC->DrawLine(MakePoint(cx - kArrowHalf, cy - kArrowHalf / 2), MakePoint(cx, cy + kArrowHalf / 2), 2, arrow);
  hDC->DrawLine(MakePoint(cx, cy + kArrowHalf / 2), MakePoint(cx + kArrowHalf, cy - kArrowHalf / 2), 2, arrow);
  // The chosen item's text, else the prompt, clipped short of the arrow.
  CControlUI* p = GetItemAt(m_iCurSel);
  const CDuiString text = p ? p->GetText() : m_sText;
  if (text.IsEmpty()) return;
  // A disabled box and a prompt both use grey; only a chosen item uses the default font colour.
  const DWORD colour = !IsEnabled() ? 0xFF888888 : p ? m_pManager->GetDefaultFontColor() : 0xFF888888;
  RECT room = m_rcItem;
  room.left += m_rcTextPadding.left;
  // The text stops 4 pixels short of the arrow's left tip: cx 190 gives 182.
  room.right = cx - kArrowHalf - 4;
  // A box too narrow for any text after the padding and arrow paints no text.
  if (room.right <= room.left) return;
  SIZE sz = m_pManager->MeasureText(text.str(), -1);
  hDC->PushClip(room, 0);
  // Centred vertically: a box 30 high with text 16 high draws it 7 below the top.
  hDC->DrawText(room.left, m_rcItem.top + (m_rcItem.Height() - sz.cy) / 2, text.str(), *m_pManager->GetFontInfo(-1),
                colour);
  hDC->PopClip();
}

}  // namespace DuiLib
