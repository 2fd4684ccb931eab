/*
 * A list control whose rows are built from layouts and can be added in slices from the window's
 * timer rather than all at once. A fill records how many rows, or which keyed records, are still
 * to come; add_row is called with each record's item and must append one row, which then receives
 * the record's tick and selection. Removal, selection, ticking and lookup by user data work on
 * shown rows and on records to come alike. A kept set of ticked rows is fed by CListTickUI ticks,
 * and an optional index from folded user data to rows is numbered lazily through PlaceOfRow.
 * RemoveAll hands its rows to the same timer to be deleted a slice at a time.
 */
#include "ui/controls/list_ui_ex.h"

#include <algorithm>

#include "ui/controls/button_state.h"

using namespace DuiLib;

namespace {

bool Is(LPCTSTR a, LPCTSTR b) { return CompareNoCase(a, b) == 0; }
// GetKeyState sets the high bit, so the value is negative, while the key is down.
bool CtrlHeld() { return GetKeyState(VK_CONTROL) < 0; }
bool ShiftHeld() { return GetKeyState(VK_SHIFT) < 0; }
IListItemUI* AsItem(CControlUI* p) { return p ? static_cast<IListItemUI*>(p->GetInterface(u"ListItem")) : nullptr; }
CContainerUI* AsContainer(CControlUI* p) { return p ? static_cast<CContainerUI*>(p->GetInterface(u"Container")) : nullptr; }

void SetSubVisible(CControlUI* row, LPCTSTR name, bool visible) {
  if (CContainerUI* c = AsContainer(row)) c->SetSubControlVisible(name, visible);
}

// User data compared as CompareNoCase does for the ids the lists carry.
std::u16string Fold(const std::u16string& text) {
  std::u16string folded = text;
  // Only ASCII A to Z are folded; for example "AbC1" becomes "abc1", and any other character is
  // kept as it is.
  for (char16_t& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return folded;
}

// Null when the row is no container, has no control of that name, or that control is no check box.
CCheckBoxUI* SubCheckBox(CControlUI* row, LPCTSTR name) {
  CContainerUI* c = AsContainer(row);
  CControlUI* box = c ? c->FindSubControl(name) : nullptr;
  return box ? static_cast<CCheckBoxUI*>(box->GetInterface(u"CheckBox")) : nullptr;
}

}  // namespace

// Only the class name ButtonState is built here; any other name yields null.
CControlUI* CListElementBuilderCallback::CreateControl(LPCTSTR pstrClass) {
  if (Is(pstrClass, u"ButtonState")) return new CButtonStateUI;
  return nullptr;
}

// For example, anchor 5 and index 2 give rows 2 to 5; anchor -1 and index 3 give rows 0 to 3.
RowRange SelectionRange(int anchor, int index) {
  if (anchor < 0) anchor = 0;  // no current selection: from the first row
  return {std::min(anchor, index), std::max(anchor, index)};
}

// ---------------- rows ----------------

bool CListRowUIBase::Select(bool bSelect, bool bTriggerEvent) {
  if (!IsEnabled()) return false;
  // A triggered select with Ctrl held toggles the row. The hot flag follows the selection, so a
  // selected row paints as hot.
  m_bSelected = (bTriggerEvent && CtrlHeld()) ? !m_bSelected : bSelect;
  if (m_bSelected) m_uButtonState |= UISTATE_HOT;
  else m_uButtonState &= ~UISTATE_HOT;
  if (bTriggerEvent && m_pOwner) {
    // Shift extends from the list's current row; otherwise the owner's SelectItem decides whether
    // the other rows stay selected (it keeps them while Ctrl is held).
    if (ShiftHeld()) m_pOwner->SelectRange(GetIndex());
    else m_pOwner->SelectItem(GetIndex());
  }
  Invalidate();
  return true;
}

void CListRowUIBase::ShowSelectMark() { SetSubVisible(this, u"selectlabel", m_bSelected); }

void CListContainerElementMultSelectUI::DoEvent(TEventUI& event) {
  if (PassOnWhenMouseDisabled(event)) return;
  CPaintManagerUI* pm = m_pManager;
  switch (event.Type) {
    case UIEVENT_DBLCLICK:
      if (IsEnabled() && m_pOwner) m_pOwner->DoubleClickItem(GetIndex());
      return;
    case UIEVENT_KEYDOWN:
      if (!IsEnabled()) break;
      if (event.chKey == VK_RETURN) { Activate(); return; }
      if (event.chKey == VK_SPACE) { if (m_pOwner) m_pOwner->ActivateItem(GetIndex()); return; }
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
      if (IsEnabled()) {
        if (pm) pm->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
        if (pm && pm->IsControlRemoved(this)) return;  // the handler took the row away
        // A left press always selects. A right press selects only a row that is not already
        // selected, so right-clicking inside a multiple selection keeps it.
        if (event.Type == UIEVENT_BUTTONDOWN || !IsSelected()) Select(true, true);
      }
      // The press reaches the owner even on a disabled row.
      PassToOwner(event);
      return;
    case UIEVENT_MOUSEENTER:
      // Once as the pointer comes over the row, not again as it moves
      // between the row's controls.
      if (IsEnabled() && pm && PointerCrossesEdge(event)) pm->SendNotify(this, u"mouseenter");
      DoHover(event);
      return;
    case UIEVENT_MOUSELEAVE:
      DoHover(event);
      return;
    case UIEVENT_BUTTONUP:
    case UIEVENT_CONTEXTMENU:
    case UIEVENT_MOUSEMOVE:
      PassToOwner(event);
      return;
    default:
      break;
  }
  CHorizontalLayoutUI::DoEvent(event);
}

bool CListContainerElementMultUI::Select(bool bSelect, bool bTriggerEvent) {
  bool ok = CListRowUIBase::Select(bSelect, bTriggerEvent);
  ShowSelectMark();
  return ok;
}

void CListContainerElementMultUI::DoEvent(TEventUI& event) {
  if (IsEnabled()) {
    CCheckBoxUI* box = SubCheckBox(this, u"checkbox");
    switch (event.Type) {
      case UIEVENT_MOUSEENTER:
        SetSubVisible(this, u"checkbox", true);
        SetSubVisible(this, u"titlelabel", true);
        break;
      case UIEVENT_BUTTONDOWN:
      case UIEVENT_RBUTTONDOWN:
        // A press anywhere on an enabled row flips its tick before the base class handles the
        // press.
        if (box) box->SetCheck(!box->GetCheck());
        break;
      default:
        break;
    }
  }
  // The pointer gone from the row and its tick: the tick stays on a ticked
  // picture only. A move onto the tick is no leave of the row.
  if (event.Type == UIEVENT_MOUSELEAVE && PointerCrossesEdge(event)) {
    CCheckBoxUI* box = SubCheckBox(this, u"checkbox");
    SetSubVisible(this, u"titlelabel", box && box->GetCheck());
  }
  CListContainerElementUI::DoEvent(event);
}

bool CListContainerElementUIEx::Select(bool bSelect, bool bTriggerEvent) {
  bool ok = CListRowUIBase::Select(bSelect, bTriggerEvent);
  ShowSelectMark();
  return ok;
}

void CListContainerElementUIEx::DoEvent(TEventUI& event) {
  // The layer stays while the pointer is over the row or any of its
  // controls (the layer's own buttons among them).
  if (event.Type == UIEVENT_MOUSEENTER && IsEnabled()) SetSubVisible(this, u"titlelabel", true);
  else if (event.Type == UIEVENT_MOUSELEAVE && PointerCrossesEdge(event)) SetSubVisible(this, u"titlelabel", false);
  CListContainerElementUI::DoEvent(event);
}

// ---------------- CListTickUI ----------------

void* CListTickUI::GetInterface(LPCTSTR pstrName) {
  // Lets TickOf tell list ticks apart from plain check boxes.
  if (Is(pstrName, u"ListTick")) return this;
  return CCheckBoxUI::GetInterface(pstrName);
}

void CListTickUI::Attach(CListUIEx* list, CControlUI* row) {
  list_ = list;
  row_ = row;
  // The generation is taken when the tick is attached. RemoveAll increments m_emptied, so ticks of
  // rows emptied out of the list stop reporting to it.
  emptied_ = list->m_emptied;
}

void CListTickUI::Selected(bool bSelected, bool bTriggerEvent) {
  const bool was = IsSelected();
  CCheckBoxUI::Selected(bSelected, bTriggerEvent);
  // Only a real change is reported, and only while the list has not been emptied since the tick
  // was attached.
  if (IsSelected() != was && list_ && list_->m_emptied == emptied_) list_->NoteChecked(row_, IsSelected());
}

// ---------------- CListUIEx ----------------

CListUIEx::CListUIEx() { SetItemShowHtml(true); }

// Rows still waiting for slice deletion are deleted all at once here.
CListUIEx::~CListUIEx() { DeleteRemovedRows(m_removed.size()); }

CControlUI* CListUIEx::CreateControl(LPCTSTR pstrClass) {
  if (Is(pstrClass, u"ListContainerElementMultSelectUI")) return new CListContainerElementMultSelectUI;
  if (Is(pstrClass, u"ListContainerElementUIEx")) return new CListContainerElementUIEx;
  if (Is(pstrClass, u"ListTick")) return new CListTickUI;
  return nullptr;
}

// bTriggerEvent false: Ctrl and Shift are not consulted, and the owner is not told.
void CListUIEx::SetRowSelected(CControlUI* row, bool selected) {
  if (IListItemUI* li = AsItem(row)) li->Select(selected, false);
}

// ---------------- filling in slices ----------------

void CListUIEx::FillInSlices(int count, std::function<void(int)> add_row, bool first_slice_now) {
  // A new fill replaces any earlier one, dropping its rows still to come. With no rows or no
  // callback, nothing is pending afterwards.
  EndFill();
  if (count <= 0 || !add_row) return;
  m_fill = std::make_shared<FillState>();
  m_fill->count = count;
  m_fill->add_row = std::move(add_row);
  StartFill(first_slice_now);
}

void CListUIEx::FillKeyedInSlices(std::vector<std::u16string> keys, std::function<void(int)> add_row,
                                  bool first_slice_now) {
  EndFill();
  if (keys.empty() || !add_row) return;
  auto fill = std::make_shared<FillState>();
  fill->keyed = true;
  fill->rows.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    fill->rows[i].key = std::move(keys[i]);
    // A record's item is its position in keys; add_row receives it when the record's turn comes.
    fill->rows[i].item = static_cast<int>(i);
  }
  fill->count = static_cast<int>(keys.size());
  fill->add_row = std::move(add_row);
  m_fill = fill;
  StartFill(first_slice_now);
}

void CListUIEx::StartFill(bool first_slice_now) {
  if (first_slice_now) AddFillRows(m_fillSlice, true);
  // The rest from the UI loop; without a window to time it, now.
  if (m_fill && !ArmTimer()) FinishFill();
}

// Records not yet consumed, less those removed but still held. For example, count 10, next 4 and
// removed 2 give 4.
int CListUIEx::PendingRows() const { return m_fill ? m_fill->count - m_fill->next - m_fill->removed : 0; }

void CListUIEx::AppendRowsToCome(int rows) {
  // Only an unkeyed fill grows by count; a keyed one grows through InsertRowToCome.
  if (m_fill && !m_fill->keyed && rows > 0) m_fill->count += rows;
}

std::vector<int> CListUIEx::CheckedItemsToCome() const {
  std::vector<int> items;
  // The kept counter of checked records lets the walk be skipped when it is zero.
  if (!m_fill || !m_fill->keyed || m_fill->checked == 0) return items;
  for (int i = m_fill->next; i < m_fill->count; ++i) {
    const RowToCome& row = m_fill->rows[static_cast<size_t>(i)];
    if (!row.removed && Checked(*m_fill, row)) items.push_back(row.item);
  }
  return items;
}

std::vector<int> CListUIEx::UncheckRowsToCome() {
  std::vector<int> items = CheckedItemsToCome();
  if (items.empty()) return items;
  for (int i = m_fill->next; i < m_fill->count; ++i) {
    RowToCome& row = m_fill->rows[static_cast<size_t>(i)];
    // An own value of 0 overrides a fill-wide tick, so these records arrive unticked.
    if (!row.removed && Checked(*m_fill, row)) row.check = 0;
  }
  m_fill->checked = 0;
  return items;
}

// ---------------- rows still to come of a keyed fill ----------------

bool CListUIEx::Checked(const FillState& fill, const RowToCome& row) {
  // -1 means the record follows the fill-wide value. For example, fill.check 1 with row.check -1
  // is ticked, while row.check 0 is not.
  return (row.check >= 0 ? row.check : fill.check) == 1;
}

bool CListUIEx::Selected(const FillState& fill, const RowToCome& row) {
  return (row.select >= 0 ? row.select : fill.select) == 1;
}

// Built lazily once and kept until something clears indexed; it is const because it changes only
// the state that m_fill points to. Each folded key maps to the first and last record of a chain
// linked through next_same, and the records walked are added to m_rowsVisited.
void CListUIEx::IndexToCome() const {
  FillState& fill = *m_fill;
  if (fill.indexed) return;
  fill.at.clear();
  fill.at.reserve(static_cast<size_t>(fill.count - fill.next));
  for (int i = fill.next; i < fill.count; ++i) {
    RowToCome& row = fill.rows[static_cast<size_t>(i)];
    row.next_same = -1;
    if (row.removed) continue;
    auto entered = fill.at.try_emplace(Fold(row.key), KeyChain{i, i});
    if (entered.second) continue;
    // A key some rows share: the record joins the end of its key's chain.
    fill.rows[static_cast<size_t>(entered.first->second.last)].next_same = i;
    entered.first->second.last = i;
  }
  fill.indexed = true;
  m_rowsVisited += fill.count - fill.next;
}

int CListUIEx::ToComeAt(LPCTSTR data) const {
  if (!m_fill || !m_fill->keyed || !data) return -1;
  IndexToCome();
  auto it = m_fill->at.find(Fold(data));
  return it == m_fill->at.end() ? -1 : it->second.first;
}

// Does nothing while the lookup is not built; it is rebuilt from the remaining records when next
// needed. A before of -1 means at should lead its key's chain.
void CListUIEx::ForgetToCome(int at, int before) {
  FillState& fill = *m_fill;
  if (!fill.indexed) return;
  const auto it = fill.at.find(Fold(fill.rows[static_cast<size_t>(at)].key));
  if (it == fill.at.end()) return;
  if (before >= 0) {
    // Out of the middle or the end of its chain.
    const int next = fill.rows[static_cast<size_t>(at)].next_same;
    fill.rows[static_cast<size_t>(before)].next_same = next;
    if (it->second.last == at) it->second.last = before;
    return;
  }
  // Records leave in order (built from the first, removed as the first of
  // their key): the next of the key leads.
  if (it->second.first != at) {
    fill.indexed = false;  // not expected: looked for afresh
    return;
  }
  const int next = fill.rows[static_cast<size_t>(at)].next_same;
  if (next < 0) fill.at.erase(it);
  else it->second.first = next;
}

int CListUIEx::ItemToCome(LPCTSTR data) const {
  const int at = ToComeAt(data);
  return at < 0 ? -1 : m_fill->rows[static_cast<size_t>(at)].item;
}

// The position counts shown rows and records to come; positions among the shown rows are refused.
bool CListUIEx::InsertRowToCome(int position, const std::u16string& key, int item) {
  if (!m_fill || !m_fill->keyed || position <= GetCount()) return false;
  FillState& fill = *m_fill;
  RowToCome row;
  row.key = key;
  row.item = item;
  row.check = 0;  // a new row comes unticked and unselected
  row.select = 0;
  // TotalCount is passed, so the record goes after every row to come. If the lookup is built, the
  // record is linked onto its key's chain in place.
  if (position >= TotalCount()) {
    // After every row to come: the lookup keeps its places.
    const int at = fill.count;
    if (fill.indexed) {
      auto entered = fill.at.try_emplace(Fold(row.key), KeyChain{at, at});
      if (!entered.second) {
        fill.rows[static_cast<size_t>(entered.first->second.last)].next_same = at;
        entered.first->second.last = at;
      }
    }
    fill.rows.push_back(std::move(row));
    ++fill.count;
    return true;
  }
  // After `position - GetCount()` rows to come (the removed ones are none).
  const int before = position - GetCount();
  int at = fill.next;
  // Counts live records from next, skipping removed ones. For example, with 5 shown rows and
  // position 7, before is 2; records [live, removed, live, live] stop at the fourth, so the new
  // record lands between the second and third live ones.
  for (int live = 0; at < fill.count; ++at) {
    if (fill.rows[static_cast<size_t>(at)].removed) continue;
    if (live == before) break;
    ++live;
  }
  fill.rows.insert(fill.rows.begin() + at, std::move(row));
  ++fill.count;
  fill.indexed = false;  // the records after it moved
  return true;
}

bool CListUIEx::RemoveRowToCome(LPCTSTR data) {
  const int at = ToComeAt(data);
  if (at < 0) return false;
  DropToCome(at);
  return true;
}

// Walks the key's chain for the record carrying item, keeping its predecessor so DropToCome can
// unlink it from the middle.
bool CListUIEx::RemoveRowToCome(LPCTSTR data, int item) {
  int at = ToComeAt(data);  // the lookup is built from here on
  int before = -1;
  for (; at >= 0 && m_fill->rows[static_cast<size_t>(at)].item != item;
       at = m_fill->rows[static_cast<size_t>(at)].next_same)
    before = at;
  if (at < 0) return false;
  DropToCome(at, before);
  return true;
}

// The record is marked current, so when it arrives AddFillRows makes it the list's current row and
// sends the selection notice. With check, ticks and records follow the selection.
bool CListUIEx::SelectRowToCome(LPCTSTR data, bool check) {
  const int at = ToComeAt(data);
  if (at < 0) return false;
  // As a selection without Ctrl: every other row left out.
  for (int i = 0; i < GetCount(); ++i) SetRowSelected(GetItemAt(i), false);
  m_iCurSel = -1;
  ForgetOwnSelections();
  m_fill->select = 0;
  RowToCome& row = m_fill->rows[static_cast<size_t>(at)];
  row.select = 1;
  row.current = true;
  if (check) SyncCheckBoxes(-1);
  return true;
}

// Shown rows first; an unkeyed fill has only its fill-wide selection, and a keyed fill is walked
// record by record.
bool CListUIEx::HasSelectedRow() const {
  if (m_iCurSel >= 0 || FirstSelectedRow()) return true;
  if (!m_fill || PendingRows() == 0) return false;
  if (!m_fill->keyed) return m_fill->select == 1;
  for (int i = m_fill->next; i < m_fill->count; ++i) {
    const RowToCome& row = m_fill->rows[static_cast<size_t>(i)];
    if (!row.removed && Selected(*m_fill, row)) return true;
  }
  return false;
}

std::u16string CListUIEx::FirstCheckedUserData() const {
  std::vector<CControlUI*> rows;
  GetCheckedRows(rows);  // cheap with a kept count; a fill without names adds its checked rows first
  if (!rows.empty()) return rows.front()->GetUserData().str();
  if (!m_fill || !m_fill->keyed) return std::u16string();
  for (int i = m_fill->next; i < m_fill->count; ++i) {
    const RowToCome& row = m_fill->rows[static_cast<size_t>(i)];
    if (!row.removed && Checked(*m_fill, row)) return row.key;
  }
  return std::u16string();
}

// The record stays in the vector so that indices stay valid; it counts in fill.removed until
// AddFillRows passes it. While rows are being added, the fill is not ended here, because
// AddFillRows ends it itself once all records are consumed.
void CListUIEx::DropToCome(int at, int before) {
  FillState& fill = *m_fill;
  RowToCome& row = fill.rows[static_cast<size_t>(at)];
  if (Checked(fill, row)) --fill.checked;
  ForgetToCome(at, before);
  row.removed = true;
  ++fill.removed;
  if (!m_addingFillRows && PendingRows() == 0) EndFill();
}

void CListUIEx::ForgetOwnChecks() {
  if (!m_fill || !m_fill->keyed) return;
  // Every record from next on follows the fill-wide tick again.
  for (int i = m_fill->next; i < m_fill->count; ++i) m_fill->rows[static_cast<size_t>(i)].check = -1;
}

void CListUIEx::ForgetOwnSelections() {
  if (!m_fill || !m_fill->keyed) return;
  for (int i = m_fill->next; i < m_fill->count; ++i) {
    RowToCome& row = m_fill->rows[static_cast<size_t>(i)];
    row.select = -1;
    row.current = false;
  }
}

int CListUIEx::CheckedToCome() const {
  if (!m_fill) return 0;
  if (m_fill->keyed) return m_fill->checked;
  // Unkeyed records share the fill-wide tick, so either every pending row is ticked or none is.
  return m_fill->check == 1 ? PendingRows() : 0;
}

// ---------------- the kept checked count ----------------

void CListUIEx::SetCheckedCountKept(bool kept) {
  m_checkedKept = kept;
  // Turning the count on fills the set from the shown ticks; turning it off leaves the set empty.
  RecountChecked();
}

void CListUIEx::NoteChecked(CControlUI* row, bool checked) {
  if (!m_checkedKept) return;
  // A set of row pointers, so reporting the same row twice changes nothing.
  if (checked) m_checkedRows.insert(row);
  else m_checkedRows.erase(row);
}

void CListUIEx::RecountChecked() {
  m_checkedRows.clear();
  if (!m_checkedKept) return;
  for (int i = 0; i < GetCount(); ++i) {
    CCheckBoxUI* box = RowCheckBox(GetItemAt(i));
    if (box && box->GetCheck()) m_checkedRows.insert(GetItemAt(i));
  }
}

void CListUIEx::FinishFill() {
  // Inside AddFillRows this does nothing, which keeps a row's handler from adding rows within
  // another row's slice.
  if (!m_addingFillRows) AddFillRows(PendingRows());
}

void CListUIEx::DropRowsToCome(int rows) {
  if (!m_fill || m_fill->keyed || rows <= 0) return;
  // Clamped to the pending rows, so a large count cannot take back rows already added.
  m_fill->count -= std::min(rows, PendingRows());
  if (!m_addingFillRows && m_fill->next >= m_fill->count) EndFill();
}

void CListUIEx::AddFillRows(int limit, bool budgeted) {
  std::shared_ptr<FillState> fill = m_fill;  // a row's handler may drop the fill
  if (!fill) return;
  // The budget runs on the window's clock, as its timers do.
  const uint64_t end = GetTickCount64() + static_cast<uint64_t>(m_fillBudgetMs);
  m_addingFillRows = true;
  CControlUI* arrived = nullptr;  // the row of the current record, if it came
  for (int n = 0; n < limit && fill->next < fill->count && m_fill == fill;) {
    // The first row of a slice is added whatever the time, so each slice moves the fill on by at
    // least one row.
    if (budgeted && m_fillBudgetMs > 0 && n > 0 && GetTickCount64() >= end) break;
    // next moves on before add_row runs, so the record already counts as consumed while the
    // callback works.
    const int at = fill->next++;
    int item = at, check = fill->check, select = fill->select;
    bool current = false;
    if (fill->keyed) {
      // Copied out: add_row may place more rows to come.
      const RowToCome& to_come = fill->rows[static_cast<size_t>(at)];
      if (to_come.removed) {
        // A removed record leaves the pending range here and does not count towards the slice's
        // limit.
        --fill->removed;
        continue;
      }
      if (Checked(*fill, to_come)) --fill->checked;
      ForgetToCome(at);
      item = to_come.item;
      if (to_come.check >= 0) check = to_come.check;
      if (to_come.select >= 0) select = to_come.select;
      current = to_come.current;
    }
    ++n;
    const int before = GetCount();
    fill->add_row(item);
    // The new row is taken to be the list's last item; a callback that added nothing leaves
    // nothing to tick or select.
    if (GetCount() <= before) continue;
    CControlUI* row = GetItemAt(GetCount() - 1);
    CCheckBoxUI* box = RowCheckBox(row);
    // A tick value of -1 leaves the tick as the layout built it.
    if (check >= 0 && box) box->SetCheck(check != 0, false);
    if (select >= 0) SetRowSelected(row, select != 0);
    if (current) {
      m_iCurSel = GetCount() - 1;
      arrived = row;
    }
    // Whatever the tick shows now, the kept set agrees with it.
    NoteChecked(row, box && box->GetCheck());
    OnFillRowAdded(row);
  }
  m_addingFillRows = false;
  // Ended only if this fill is still the list's fill; a handler may have replaced it.
  if (m_fill == fill && fill->next >= fill->count) EndFill();
  // Once the slice is in (what the notice's handler does meets a list in order).
  if (arrived) SelectArrivedRow(arrived);
}

void CListUIEx::SelectArrivedRow(CControlUI* row) {
  const int index = PlaceOfRow(row);
  if (index < 0 || index != m_iCurSel) return;  // gone, or another row taken since
  EnsureVisible(index);
  // The notice carries -1 as the previous selection.
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), -1);
}

void CListUIEx::EndFill() {
  if (!m_fill) return;
  m_fill.reset();
  // Ending the fill kills the timer unless removed rows still wait for deletion.
  ArmTimer();
}

void CListUIEx::DeleteRemovedRows(size_t limit, bool budgeted) {
  // Rows are taken from the back; a budgeted call deletes at least one row before the clock is
  // checked.
  const size_t n = std::min(limit, m_removed.size());
  const uint64_t end = GetTickCount64() + static_cast<uint64_t>(kDeleteBudgetMs);
  for (size_t i = 0; i < n; ++i) {
    if (budgeted && m_fillBudgetMs > 0 && i > 0 && GetTickCount64() >= end) break;
    CControlUI* row = m_removed.back();
    m_removed.pop_back();
    // Out of the window first, so its controls do not each look for
    // references to them as they go.
    row->SetManager(nullptr, nullptr, false);
    delete row;
  }
}

bool CListUIEx::ArmTimer() {
  // false tells callers there is no timer, so they do the work now.
  if (!m_pManager) return false;
  // Due a moment from now, not after the last due time: the loop goes round
  // (input, painting) between two slices.
  if (m_fill || !m_removed.empty()) return m_pManager->SetTimer(this, kFillTimer, 1);
  m_pManager->KillTimer(this, kFillTimer);
  return false;
}

void CListUIEx::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kFillTimer) {
    // Each tick deletes a slice of removed rows, then adds a slice of fill rows, then arms or
    // kills the timer for the next turn.
    DeleteRemovedRows(kDeleteSlice, true);
    AddFillRows(m_fillSlice, true);
    ArmTimer();
    return;
  }
  CListUI::DoEvent(event);
}

// ---------------- rows ----------------

void CListUIEx::RemoveAll() {
  EndFill();
  m_checkedRows.clear();
  DropRowIndex();
  ++m_emptied;  // the rows' ticks tell nothing more, without a walk over them
  // The rows leave the list and the window now; detaching and deleting
  // thousands of them (every control of every row) at once would hold the
  // window, so the list's timer does it a slice per turn. Rows removed while
  // an event is handled go the library's way (deleted when it is done, and
  // seen as removed meanwhile).
  CContainerUI* body = GetList();
  // Deletion is deferred only with a window, outside event dispatch, and when the body owns its
  // rows.
  const bool later = m_pManager && !m_pManager->IsDispatching() && body->IsAutoDestroy();
  if (later) {
    std::vector<CControlUI*> rows = body->TakeAllItems();
    m_removed.insert(m_removed.end(), rows.begin(), rows.end());
  }
  CListUI::RemoveAll();  // the body holds no row taken above
  // Without a timer to run the slices, the taken rows are deleted at once.
  if (later && !ArmTimer()) DeleteRemovedRows(m_removed.size());
  if (CScrollBarUI* bar = GetVerticalScrollBar()) {
    // The scroll bar is reset to the top with no range, since the body is now empty.
    bar->SetScrollRange(0);
    bar->SetScrollPos(0);
  }
}

// Uses the index when indexing is on, otherwise a case-insensitive walk. Either way, an unkeyed
// fill is then completed and its new rows searched. Records of a keyed fill have no place in the
// list, so they give -1.
int CListUIEx::IndexOfUserData(LPCTSTR data) const {
  if (m_rowsIndexed) {
    if (CControlUI* row = IndexedRow(Fold(data ? data : u""))) return PlaceOfRow(row);
  } else {
    for (int i = 0; i < GetCount(); ++i) {
      ++m_rowsVisited;
      if (CompareNoCase(GetItemAt(i)->GetUserData(), data) == 0) return i;
    }
  }
  if (!m_fill || m_fill->keyed || m_addingFillRows) return -1;
  const int from = GetCount();
  CompleteFill();
  for (int i = from; i < GetCount(); ++i) {
    ++m_rowsVisited;
    if (CompareNoCase(GetItemAt(i)->GetUserData(), data) == 0) return i;
  }
  return -1;
}

CControlUI* CListUIEx::FindRowByUserData(LPCTSTR data) const {
  if (m_rowsIndexed)
    if (CControlUI* row = IndexedRow(Fold(data ? data : u""))) return row;
  return GetItemAt(IndexOfUserData(data));
}

bool CListUIEx::RemoveRowByUserData(LPCTSTR data) {
  int i = IndexOfUserData(data);
  // A shown row is removed first; only when none matches is a record to come removed.
  if (i >= 0) return RemoveAt(i);
  return RemoveRowToCome(data);
}

bool CListUIEx::RemoveAt(int iIndex, bool bDoNotDestroy) {
  CControlUI* row = GetItemAt(iIndex);
  if (!row) return false;
  // The tick is detached and the index updated while the row is still in the list.
  ForgetRow(row);
  return CListUI::RemoveAt(iIndex, bDoNotDestroy);
}

CListTickUI* CListUIEx::TickOf(CControlUI* row) const {
  CCheckBoxUI* box = RowCheckBox(row);
  return box ? static_cast<CListTickUI*>(box->GetInterface(u"ListTick")) : nullptr;
}

void CListUIEx::AttachTick(CControlUI* row) {
  // Only direct rows of the body get a tick attached, and only when the list names its check box.
  if (m_sCheckBoxName.IsEmpty() || row->GetParent() != GetList()) return;
  if (CListTickUI* tick = TickOf(row)) {
    tick->Attach(this, row);
    NoteChecked(row, tick->GetCheck());
  }
}

void CListUIEx::ForgetRow(CControlUI* row, bool index) {
  if (!m_sCheckBoxName.IsEmpty())
    if (CListTickUI* tick = TickOf(row)) tick->Detach();
  if (m_checkedKept) m_checkedRows.erase(row);
  // index is false when the row already left the index, as in RemoveRowsByUserData.
  if (index) ForgetIndexedRow(row);
  RowLeaving(row);
}

bool CListUIEx::Add(CControlUI* pControl) {
  if (!CListUI::Add(pControl)) return false;
  // Once the index is built, new rows are queued and entered in list order on the next lookup
  // rather than one by one here.
  if (m_rowIndexBuilt && pControl->GetParent() == GetList()) m_rowsToEnter.insert(pControl);
  AttachTick(pControl);
  return true;
}

bool CListUIEx::AddAt(CControlUI* pControl, int iIndex) {
  if (!CListUI::AddAt(pControl, iIndex)) return false;
  if (m_rowIndexBuilt && pControl->GetParent() == GetList()) m_rowsToEnter.insert(pControl);
  AttachTick(pControl);
  return true;
}

// ---------------- rows found by user data ----------------

void CListUIEx::SetRowsIndexed(bool indexed) {
  m_rowsIndexed = indexed;
  // The index is rebuilt from the rows at the next lookup.
  DropRowIndex();
}

void CListUIEx::DropRowIndex() const {
  if (!m_rowByData.empty()) m_rowByData.clear();
  if (!m_indexSlot.empty()) m_indexSlot.clear();
  m_rowsToEnter.clear();
  m_rowIndexBuilt = false;
}

void CListUIEx::FreshenItemIndexes() {
  // While PlaceOfRow reads a row's held number, renumbering through this override is skipped, so
  // the number is read as it stands.
  if (!m_readingNumber) CListUI::FreshenItemIndexes();
}

int CListUIEx::PlaceOfRow(CControlUI* row) const {
  IListItemUI* item = AsItem(row);
  // Rows of another owner are found by the base class's search.
  if (!item || item->GetOwner() != static_cast<const IListOwnerUI*>(this)) return GetItemIndex(row);
  // The number the row holds, as it is: good when it lies before the rows
  // whose numbers went stale.
  m_readingNumber = true;
  const int held = item->GetIndex();
  m_readingNumber = false;
  // The held number is used only if it lies before the stale rows and the row really sits at that
  // place.
  if (held >= 0 && (m_iStaleFrom < 0 || held < m_iStaleFrom) && GetItemAt(held) == row) return held;
  // The stale rows numbered again up to this one only: a run of removals
  // one by one, from the top or the bottom, numbers about a row each.
  auto* self = const_cast<CListUIEx*>(this);
  for (int i = std::max(m_iStaleFrom, 0); i < GetCount(); ++i) {
    CControlUI* at = GetItemAt(i);
    if (IListItemUI* numbered = AsItem(at)) numbered->SetIndex(i);
    ++self->m_rowsNumbered;
    if (at != row) continue;
    // For example, with stale rows from 3 and the row at 5, rows 3 to 5 are numbered and the stale
    // part starts at 6.
    self->m_iStaleFrom = i + 1 < GetCount() ? i + 1 : -1;
    return i;
  }
  self->m_iStaleFrom = -1;  // every row numbered: it is none of them
  return GetItemIndex(row);
}

namespace {

// Drops the nulls at either end of a data's rows.
template <typename Rows>
void TrimGone(Rows& rows) {
  // Each data's rows sit in a deque whose front carries the number base, with nulls for rows taken
  // out. Popping the front raises base, so every remaining row keeps its number, and a row's
  // position is its number less base.
  while (!rows.rows.empty() && rows.rows.front() == nullptr) {
    rows.rows.pop_front();
    ++rows.base;
    --rows.gone;
  }
  while (!rows.rows.empty() && rows.rows.back() == nullptr) {
    rows.rows.pop_back();
    --rows.gone;
  }
}

}  // namespace

void CListUIEx::EnterRow(CControlUI* row) const {
  ++m_rowsVisited;
  RowsOfData& rows = m_rowByData[Fold(row->GetUserData().str())];
  TrimGone(rows);
  int64_t number;
  // Rows go at the back if they come after the last one, and at the front, with base lowered, if
  // they come before the first. For example, with rows at 2 and 7, a row at 9 goes at the back, a
  // row at 0 goes at the front, and a row at 5 goes at the back with the order marked broken.
  if (rows.rows.empty() || (rows.ordered && PlaceOfRow(row) > PlaceOfRow(rows.rows.back()))) {
    number = rows.base + static_cast<int64_t>(rows.rows.size());
    rows.rows.push_back(row);
  } else if (rows.ordered && PlaceOfRow(row) < PlaceOfRow(rows.rows.front())) {
    number = --rows.base;
    rows.rows.push_front(row);
  } else {
    // Among the others: put in order when the first is next wanted.
    number = rows.base + static_cast<int64_t>(rows.rows.size());
    rows.rows.push_back(row);
    rows.ordered = false;
  }
  // The slot keeps the deque and the row's number, so removal needs no search.
  m_indexSlot[row] = IndexSlot{&rows, number};
}

void CListUIEx::IndexRows() const {
  if (!m_rowIndexBuilt) {
    DropRowIndex();
    m_rowByData.reserve(static_cast<size_t>(GetCount()));
    m_indexSlot.reserve(static_cast<size_t>(GetCount()));
    // In list order: each data's rows in order.
    for (int i = 0; i < GetCount(); ++i) {
      // The first build walks the list once, so each data's rows are numbered from 0 in list
      // order.
      CControlUI* row = GetItemAt(i);
      RowsOfData& rows = m_rowByData[Fold(row->GetUserData().str())];
      m_indexSlot[row] = IndexSlot{&rows, rows.base + static_cast<int64_t>(rows.rows.size())};
      rows.rows.push_back(row);
    }
    m_rowsVisited += GetCount();
    m_rowIndexBuilt = true;
    return;
  }
  if (m_rowsToEnter.empty()) return;
  // In list order, so that rows added after the others of their data (a
  // fill's rows) keep each data's rows in order.
  std::vector<std::pair<int, CControlUI*>> entering;
  entering.reserve(m_rowsToEnter.size());
  for (CControlUI* row : m_rowsToEnter) entering.emplace_back(PlaceOfRow(row), row);
  m_rowsToEnter.clear();
  // Sorted by place, so the rows are entered in list order.
  std::sort(entering.begin(), entering.end());
  for (const auto& [place, row] : entering) EnterRow(row);
}

CControlUI* CListUIEx::FirstOfData(RowsOfData& rows) const {
  TrimGone(rows);
  if (rows.rows.empty()) return nullptr;
  if (!rows.ordered) {
    // Once after rows came among the others: the rows in list order,
    // numbered again.
    std::vector<std::pair<int, CControlUI*>> placed;
    placed.reserve(rows.rows.size() - rows.gone);
    for (CControlUI* row : rows.rows)
      if (row != nullptr) placed.emplace_back(PlaceOfRow(row), row);
    m_rowsVisited += static_cast<int64_t>(rows.rows.size());
    std::sort(placed.begin(), placed.end());
    rows.rows.clear();
    rows.base = 0;
    rows.gone = 0;
    for (const auto& [place, row] : placed) {
      // After sorting, the rows are numbered again from 0, with base and the null count reset.
      m_indexSlot[row].number = static_cast<int64_t>(rows.rows.size());
      rows.rows.push_back(row);
    }
    rows.ordered = true;
  }
  ++m_rowsVisited;
  return rows.rows.front();
}

CControlUI* CListUIEx::IndexedRow(const std::u16string& folded) const {
  IndexRows();
  const auto it = m_rowByData.find(folded);
  if (it == m_rowByData.end()) return nullptr;
  return FirstOfData(it->second);
}

bool CListUIEx::TakeOutOfIndex(CControlUI* row) {
  const auto slot = m_indexSlot.find(row);
  if (slot == m_indexSlot.end()) return false;
  ++m_rowsVisited;
  RowsOfData& rows = *slot->second.of;
  // The row's place in the deque is its number less base; it becomes a null until trimmed or
  // closed up.
  rows.rows[static_cast<size_t>(slot->second.number - rows.base)] = nullptr;
  ++rows.gone;
  m_indexSlot.erase(slot);
  TrimGone(rows);
  if (rows.rows.empty()) {
    const auto entry = m_rowByData.find(Fold(row->GetUserData().str()));
    // The entry is erased only if it is still the deque this slot points to.
    if (entry != m_rowByData.end() && &entry->second == &rows) m_rowByData.erase(entry);
  } else if (rows.gone > rows.rows.size() - rows.gone) {
    // More nulls than rows: the rows close up (a step for each null they
    // passed, each null passed once).
    std::deque<CControlUI*> kept;
    for (CControlUI* r : rows.rows)
      if (r != nullptr) {
        m_indexSlot[r].number = static_cast<int64_t>(kept.size());
        kept.push_back(r);
      }
    m_rowsVisited += static_cast<int64_t>(rows.rows.size());
    rows.rows.swap(kept);
    rows.base = 0;
    rows.gone = 0;
  }
  return true;
}

void CListUIEx::ForgetIndexedRow(CControlUI* row) {
  if (!m_rowIndexBuilt) return;
  // A row still waiting to be entered only leaves the queue.
  if (m_rowsToEnter.erase(row) > 0) return;
  TakeOutOfIndex(row);
}

int CListUIEx::RemoveRowsByUserData(const std::vector<std::u16string>& data) {
  std::unordered_map<std::u16string, int> wanted;  // folded data -> rows still to remove
  // Counts per folded data: "A", "a" and "b" give a 2 and b 1, so two rows carrying a are removed.
  for (const std::u16string& d : data) ++wanted[Fold(d)];
  const auto take = [&wanted](const std::u16string& d) {
    auto it = wanted.find(Fold(d));
    if (it == wanted.end()) return false;
    if (--it->second == 0) wanted.erase(it);
    return true;
  };
  std::vector<int> found;
  const auto look = [&](int from) {
    for (int i = from; i < GetCount() && !wanted.empty(); ++i) {
      ++m_rowsVisited;
      if (take(GetItemAt(i)->GetUserData().str())) found.push_back(i);
    }
  };
  size_t out_of_index = 0;  // the first rows of `found` left the index already
  if (m_rowsIndexed) {
    // The rows of each data through the index, the first ones in the list
    // when it names fewer times than rows carry it: a step per row taken.
    IndexRows();
    for (auto it = wanted.begin(); it != wanted.end();) {
      const auto entry = m_rowByData.find(it->first);
      int& left = it->second;
      // TakeOutOfIndex drops the entry with its last row.
      for (RowsOfData* rows = entry == m_rowByData.end() ? nullptr : &entry->second; rows && left > 0; --left) {
        CControlUI* row = FirstOfData(*rows);
        if (row == nullptr) break;
        found.push_back(PlaceOfRow(row));
        // Checked before TakeOutOfIndex, which erases the entry with its last row and would leave
        // rows pointing at nothing.
        const bool last = rows->rows.size() - rows->gone == 1;
        TakeOutOfIndex(row);
        if (last) rows = nullptr;
      }
      if (left == 0) it = wanted.erase(it);
      else ++it;
    }
    // These rows are already out of the index, so ForgetRow below skips the index for them; rows
    // found after a fill is completed go through it.
    out_of_index = found.size();
  } else {
    look(0);
  }
  if (!wanted.empty() && m_fill && !m_fill->keyed && !m_addingFillRows) {
    const int from = GetCount();
    FinishFill();
    look(from);
  }
  for (size_t i = 0; i < found.size(); ++i) ForgetRow(GetItemAt(found[i]), i >= out_of_index);
  // Rows are forgotten while they are still in the list, then removed together by their places.
  int removed = RemoveRowsAt(found);
  for (auto it = wanted.begin(); it != wanted.end(); it = wanted.erase(it)) {
    for (int n = it->second; n > 0; --n) {
      // What the shown rows could not supply is taken from keyed records to come, as many as each
      // data still wants.
      const int at = ToComeAt(it->first.c_str());
      if (at < 0) break;
      DropToCome(at);
      ++removed;
    }
  }
  return removed;
}

CDuiString CListUIEx::GetRowUserData(int index) const {
  CControlUI* row = GetItemAt(index);
  // An index outside the list gives empty user data.
  return row ? row->GetUserData() : CDuiString();
}

CControlUI* CListUIEx::FirstSelectedRow() const {
  for (int i = 0; i < GetCount(); ++i) {
    IListItemUI* li = AsItem(GetItemAt(i));
    if (li && li->IsSelected()) return GetItemAt(i);
  }
  return nullptr;
}

CCheckBoxUI* CListUIEx::RowCheckBox(CControlUI* row) const {
  return m_sCheckBoxName.IsEmpty() ? nullptr : SubCheckBox(row, m_sCheckBoxName);
}

int CListUIEx::CheckedCount() const {
  int n = CheckedToCome();
  // With the kept set, the count needs no walk over the rows.
  if (m_checkedKept) return n + static_cast<int>(m_checkedRows.size());
  m_rowsVisited += GetCount();
  for (int i = 0; i < GetCount(); ++i) {
    CCheckBoxUI* box = RowCheckBox(GetItemAt(i));
    if (box && box->GetCheck()) ++n;
  }
  return n;
}

void CListUIEx::GetCheckedRows(std::vector<CControlUI*>& rows) const {
  // An unkeyed fill ticking every row is completed first, since its ticked rows would otherwise
  // not be rows yet. Results are appended to rows, which is not cleared.
  if (m_fill && !m_fill->keyed && m_fill->check == 1) CompleteFill();
  if (m_checkedKept && m_checkedRows.empty()) return;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* row = GetItemAt(i);
    if (m_checkedKept) {
      if (m_checkedRows.count(row) > 0) rows.push_back(row);
    } else if (CCheckBoxUI* box = RowCheckBox(row); box && box->GetCheck()) {
      rows.push_back(row);
    }
  }
}

void CListUIEx::GetCheckedIds(std::vector<long long>& ids) const {
  std::vector<CControlUI*> rows;
  GetCheckedRows(rows);
  for (CControlUI* row : rows) ids.push_back(ParseInt(row->GetUserData()));
  if (!m_fill || !m_fill->keyed || m_fill->checked == 0) return;
  for (int i = m_fill->next; i < m_fill->count; ++i) {
    const RowToCome& row = m_fill->rows[static_cast<size_t>(i)];
    // Keys of ticked records are parsed as ids like the user data of shown rows.
    if (!row.removed && Checked(*m_fill, row)) ids.push_back(ParseInt(row.key.c_str()));
  }
}

void CListUIEx::CheckAll(bool checked) {
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* row = GetItemAt(i);
    CCheckBoxUI* box = RowCheckBox(row);
    // Every shown row is ticked and selected alike, without click notices; records to come follow
    // through the fill-wide values.
    if (box) box->SetCheck(checked, false);
    SetRowSelected(row, checked);
    NoteChecked(row, box && checked);
  }
  if (m_fill) {
    ForgetOwnChecks();
    ForgetOwnSelections();
    m_fill->check = m_fill->select = checked ? 1 : 0;
    m_fill->checked = checked ? PendingRows() : 0;
  }
  // One selection notice for the whole change, with 0 as the previous selection.
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), 0);
}

void CListUIEx::OnCheckBoxClicked(CControlUI* checkBox) {
  auto* box = checkBox ? static_cast<CCheckBoxUI*>(checkBox->GetInterface(u"CheckBox")) : nullptr;
  // The row is taken from the box's tag.
  auto* row = box ? reinterpret_cast<CControlUI*>(box->GetTag()) : nullptr;
  IListItemUI* li = AsItem(row);
  // The row's selection follows its tick.
  if (li && li->IsSelected() != box->GetCheck()) li->Select(box->GetCheck(), false);
  if (li && li->GetOwner() == static_cast<IListOwnerUI*>(this)) NoteChecked(row, box->GetCheck());
}

CCheckBoxUI* CListUIEx::SyncCheckBoxes(int index) {
  CCheckBoxUI* answer = nullptr;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* row = GetItemAt(i);
    CCheckBoxUI* box = RowCheckBox(row);
    IListItemUI* li = AsItem(row);
    // Ticks follow the selection. The index's box is returned for ActivateItem's click notice, or
    // null for -1.
    if (box && li) box->SetCheck(li->IsSelected(), false);
    NoteChecked(row, box && box->GetCheck());
    if (i == index) answer = box;
  }
  if (m_fill && !m_sCheckBoxName.IsEmpty()) {
    FillState& fill = *m_fill;
    fill.check = fill.select == 1 ? 1 : 0;
    if (fill.keyed) {
      fill.checked = 0;
      for (int i = fill.next; i < fill.count; ++i) {
        RowToCome& row = fill.rows[static_cast<size_t>(i)];
        // Each record's tick copies its selection, -1 included, so a record without its own value
        // follows the fill-wide tick, itself set from the fill-wide selection.
        row.check = row.select;
        if (!row.removed && Checked(fill, row)) ++fill.checked;
      }
    }
  }
  return answer;
}

// Setting the same position runs SetPos again, so the column widths are copied again.
void CListUIEx::Relayout() { SetPos(GetPos()); }

CControlUI* CListUIEx::AddRowFromLayout(CDialogBuilder& builder, bool& parsed, LPCTSTR layout, int position) {
  // Any rows to come are added first, so the position counts rows that are really in the list.
  if (position > GetCount()) FinishFill();  // the position counts every row
  CControlUI* row = nullptr;
  if (!parsed) {
    // The first call parses the layout and marks it parsed; later calls build from what the
    // builder already holds.
    row = builder.Create(layout, nullptr, this, m_pManager);
    parsed = row != nullptr;
  } else {
    row = builder.Create(this, m_pManager);
  }
  if (!row) return nullptr;
  if (!(position < 0 ? Add(row) : AddAt(row, position))) {
    // A row the list refused is deleted here, so the caller never sees it.
    delete row;
    return nullptr;
  }
  return row;
}

bool CListUIEx::SelectItem(int iIndex, bool bTakeFocus) {
  int old = m_iCurSel;
  // Without Ctrl, every other row and every record to come is deselected, even if the index then
  // turns out not to be selectable.
  if (!CtrlHeld()) {
    for (int i = 0; i < GetCount(); ++i)
      if (i != iIndex) SetRowSelected(GetItemAt(i), false);
    ForgetOwnSelections();
    if (m_fill) m_fill->select = 0;
    m_iCurSel = -1;
  }
  CControlUI* row = GetItemAt(iIndex);
  if (iIndex < 0 || !row || !row->IsEnabled() || !AsItem(row)) return false;
  m_iCurSel = iIndex;
  if (bTakeFocus) {
    // With focus taken, the row is selected and activated, so ticks follow the selection.
    SetRowSelected(row, true);
    ActivateItem(iIndex);
  }
  EnsureVisible(iIndex);
  if (bTakeFocus) row->SetFocus();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), old);
  return true;
}

bool CListUIEx::SelectRange(int iIndex, bool bTakeFocus) {
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  CControlUI* row = GetItemAt(iIndex);
  IListItemUI* li = AsItem(row);
  // A failed select leaves no current row.
  if (!row || !li || !row->IsVisible() || !row->IsEnabled() || !li->Select(true, false)) {
    m_iCurSel = -1;
    return false;
  }
  m_iCurSel = iIndex;
  EnsureVisible(iIndex);
  if (bTakeFocus) row->SetFocus();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), old);
  RowRange range = SelectionRange(old, iIndex);
  // Every shown row between the old current row and the new one is selected, and every other shown
  // row deselected.
  for (int i = 0; i < GetCount(); ++i) SetRowSelected(GetItemAt(i), i >= range.first && i <= range.last);
  ForgetOwnSelections();
  if (m_fill) m_fill->select = 0;  // the rows to come lie past the range
  return true;
}

bool CListUIEx::ActivateItem(int iIndex) {
  if (m_sCheckBoxName.IsEmpty()) return true;
  CCheckBoxUI* box = SyncCheckBoxes(iIndex);
  // The click notice comes from the activated row's tick, as if the user had clicked it.
  if (box && m_pManager) m_pManager->SendNotify(box, DUI_MSGTYPE_CLICK);
  return true;
}

void CListUIEx::SetPos(RECT rc, bool bNeedInvalidate) {
  CListUI::SetPos(rc, bNeedInvalidate);
  if (!m_pHeader || !m_pHeader->IsVisible()) return;
  int columns = std::min(m_pHeader->GetCount(), kMaxColumns);
  HWND wnd = m_pManager ? m_pManager->GetPaintWindow() : 0;
  // Nothing is copied without a visible header of at least two columns, or while the window is
  // minimized.
  if (columns < 2 || (wnd && IsIconic(wnd))) return;
  for (int i = 0; i < GetCount(); ++i) {
    CContainerUI* row = AsContainer(GetItemAt(i));
    CContainerUI* cells = row ? AsContainer(row->GetItemAt(0)) : nullptr;
    if (!cells || cells->GetCount() <= 1) continue;
    for (int j = 0; j < columns && j < cells->GetCount(); ++j) {
      const RECT& col = m_pHeader->GetItemAt(j)->GetPos();
      // Each row's first child holds its cells; each cell takes the width of its header column, up
      // to kMaxColumns.
      cells->GetItemAt(j)->SetFixedWidth(static_cast<int>(col.right - col.left));
    }
  }
}
