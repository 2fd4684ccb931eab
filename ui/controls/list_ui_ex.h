// The program's list base and its row classes.
//
// CListUIEx is the list every page derives: several rows can be selected
// (Ctrl toggles a row, Shift selects a range), each row may carry a check box
// (named by SetCheckBoxName) that follows the row's selection, rows are found
// by their user data (the decimal id of the record they show), and the cells
// of the rows take the widths of the header's columns.
//
// Row classes (all CListContainerElementUI):
//   CListContainerElementMultSelectUI  "ListContainerElementMultSelectUI": the
//       selection rules above, a "mouseenter" notification on hover;
//   CListContainerElementMultUI        made by the pages' own builders: shows
//       "checkbox" and "titlelabel" while hovered, a click toggles "checkbox";
//   CListContainerElementUIEx          "ListContainerElementUIEx": the hover
//       layer "titlelabel" is shown while the mouse is over the row or any
//       of its controls (the layer's buttons among them).
// The last two show their "selectlabel" while selected.
//
// A long list is filled a slice of rows at a time (FillInSlices): the
// first slice at once, the others from the UI loop, so the window paints,
// scrolls and answers input while the rest comes. Once filled, the list is
// what adding every row at once gives, whatever the user did meanwhile:
// operations on every row (check all, a selection that leaves the other
// rows out, check boxes following the selection) also apply to the rows
// still to come. A fill that names its rows still to come by the user data
// they will carry (FillKeyedInSlices) is never forced whole: what reaches
// a row still to come (a lookup, a removal, the checked ids, a selection,
// a row added among them) acts on its record, and the row is built with
// it when its turn comes; the row to come made the current one is brought
// into view, with "itemselect", once built. A fill without names adds the
// rest first for what needs every row (an insert among the rows to come, a
// row looked for by its user data and not there yet, the checked rows): a
// list the phone fills is keyed. Rows removed all at once (RemoveAll)
// leave the list at once and are deleted a slice per turn as well.
//
// The checked count: a list whose rows' boxes tell it of each change
// themselves (a CListTickUI, "ListTick" in a row layout, whoever changes
// it: a click, the list, the page) keeps the count as rows come, change
// and go (SetCheckedCountKept), so it costs nothing however long the list;
// other lists count by walking the rows.
//
// Rows found by user data: a list whose rows get their user data as they
// are made and keep it (SetRowsIndexed) finds them through an index, built
// on the first lookup, rows added since entered at the next, rows removed
// taken out; a row's place is its own number (the rows after a removal are
// numbered again only when a number is next read), so a run of removals
// one by one costs no walk over the rows. Other lists compare the rows'
// data one by one. User data may repeat (a phone's ids are not trusted to
// be unique): the index, and the lookup of a keyed fill's rows to come,
// hold every row of a data, the first in the list being the one found, so
// taking one out is a step whatever the data.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qenui/UIlib.h"

// Builds the controls that row layouts name by class: "ButtonState".
class CListElementBuilderCallback : public DuiLib::IDialogBuilderCallback {
 public:
  DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;
};

// What the three row classes share: selection that follows the Ctrl and
// Shift keys when the user selects (trigger flag set). A selection made by
// the program (no trigger) always takes the given value.
class CListRowUIBase : public DuiLib::CListContainerElementUI {
 public:
  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;

 protected:
  // Shows the sub-control "selectlabel" while selected (the rows that have one).
  void ShowSelectMark();
};

class CListContainerElementMultSelectUI : public CListRowUIBase {
 public:
  DuiLib::LPCTSTR GetClass() const override { return u"ListContainerElementMultSelectUI"; }
  void DoEvent(DuiLib::TEventUI& event) override;
};

class CListContainerElementMultUI : public CListRowUIBase {
 public:
  DuiLib::LPCTSTR GetClass() const override { return u"ListContainerElementMultUI"; }
  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
  void DoEvent(DuiLib::TEventUI& event) override;
};

class CListContainerElementUIEx : public CListRowUIBase {
 public:
  DuiLib::LPCTSTR GetClass() const override { return u"ListContainerElementUIEx"; }
  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
  void DoEvent(DuiLib::TEventUI& event) override;
};

class CListUIEx;

// A row's check box ("ListTick" in a row layout) that tells the list of its
// row of every change, whoever makes it, from the time the row is in the
// list until it leaves; the list attaches it as the row comes in.
class CListTickUI : public DuiLib::CCheckBoxUI {
 public:
  DuiLib::LPCTSTR GetClass() const override { return u"ListTickUI"; }
  void* GetInterface(DuiLib::LPCTSTR pstrName) override;
  void Selected(bool bSelected, bool bTriggerEvent = true) override;
  // The list hears of the box's row from now on (until the row leaves it
  // or the list is emptied); Detach: no more.
  void Attach(CListUIEx* list, DuiLib::CControlUI* row);
  void Detach() { list_ = nullptr; }

 private:
  CListUIEx* list_ = nullptr;
  DuiLib::CControlUI* row_ = nullptr;
  uint32_t emptied_ = 0;  // the list's count of RemoveAll when attached
};

class CListUIEx : public DuiLib::CListUI, public CListElementBuilderCallback {
 public:
  static constexpr int kMaxColumns = 32;

  CListUIEx();
  ~CListUIEx() override;

  // The name of the check box inside each row; empty: rows have none.
  void SetCheckBoxName(DuiLib::LPCTSTR name) { m_sCheckBoxName = name; }
  const DuiLib::CDuiString& GetCheckBoxName() const { return m_sCheckBoxName; }

  // The row classes and "ListTick" by layout name (case-insensitive); other
  // names: null.
  DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;

  // Fills the list: `add_row(i)` appends the row of item i, for i from 0
  // to count - 1; a slice of rows now (or, when not `first_slice_now`, on
  // the next turn: the turn that emptied a long list has had its share),
  // the rest a slice per turn of the UI loop (the list's timer). RemoveAll
  // and the next fill drop the rows still to come.
  void FillInSlices(int count, std::function<void(int)> add_row, bool first_slice_now = true);
  // A fill of the rows named by `keys` (the user data each row will carry),
  // in order: add_row(item) appends the row of item `item` (its index in
  // `keys`, or the item given to InsertRowToCome).
  void FillKeyedInSlices(std::vector<std::u16string> keys, std::function<void(int)> add_row,
                         bool first_slice_now = true);
  bool IsFilling() const { return m_fill != nullptr; }
  // Whether a row with this user data is still to come (keyed fills).
  bool IsRowToCome(DuiLib::LPCTSTR data) const { return ToComeAt(data) >= 0; }
  // The item of the row to come with this user data; -1 when none is.
  int ItemToCome(DuiLib::LPCTSTR data) const;
  // Places a row among those still to come of a keyed fill: `position`
  // counts every row, those there and those to come; add_row(item) builds
  // it in its turn. False when no keyed fill runs or the position lies
  // among the rows there (insert those at once).
  bool InsertRowToCome(int position, const std::u16string& key, int item);
  // Drops the first row to come with this user data (keyed fills); false
  // when none is to come.
  bool RemoveRowToCome(DuiLib::LPCTSTR data);
  // Drops the row to come of item `item` among those with this user data
  // (one step for each row to come of the data before it); false when it
  // is not to come.
  bool RemoveRowToCome(DuiLib::LPCTSTR data, int item);
  // Makes the row to come with this user data the list's only selected row
  // (the current one once it is built), its box ticked when `check`, as
  // SelectItem does for a row there; false when no such row is to come.
  // When its row is built it is brought into view and "itemselect" is sent,
  // as SelectItem does.
  bool SelectRowToCome(DuiLib::LPCTSTR data, bool check);
  // A selected row, there or to come.
  bool HasSelectedRow() const;
  // The user data of the first checked row, there or to come; empty when none is.
  std::u16string FirstCheckedUserData() const;
  // The fill has `rows` more rows to add, after those to come (an owner
  // feeding rows from a queue of its own appended to them); nothing without
  // a fill or for a keyed one (place its rows with InsertRowToCome).
  void AppendRowsToCome(int rows);
  // The rows the fill has still to add; the rows there and those to come.
  int PendingRows() const;
  int TotalCount() const { return GetCount() + PendingRows(); }
  // Adds the rows still to come now.
  void FinishFill();
  // The fill has `rows` rows fewer to add (the owner dropped rows still to
  // come: its add_row takes its rows from a queue of its own).
  void DropRowsToCome(int rows);
  // Keyed fills: the items of the checked rows still to come, in order.
  std::vector<int> CheckedItemsToCome() const;
  // Keyed fills: the checked rows still to come lose their ticks (they come
  // unticked, as an operation on the checked rows leaves them); their items
  // in order.
  std::vector<int> UncheckRowsToCome();
  // A slice adds at most `rows` rows and, with a budget, no further row
  // once it has taken `budget_ms` (a slice holds the window about that
  // long whatever a row costs on this machine); kFillSlice rows and
  // kFillBudgetMs unless set, 0 for no budget.
  void SetFillSlice(int rows, int budget_ms = kFillBudgetMs) {
    m_fillSlice = rows > 0 ? rows : 1;
    m_fillBudgetMs = budget_ms > 0 ? budget_ms : 0;
  }
  static constexpr int kFillSlice = 200;
  static constexpr int kFillBudgetMs = 8;
  // Rows deleted per turn after a RemoveAll: at most kDeleteSlice, and with
  // the fill's budget set none more once kDeleteBudgetMs have passed (rows
  // of many controls cost more each).
  static constexpr size_t kDeleteSlice = 1000;
  static constexpr int kDeleteBudgetMs = 4;

  // Every row leaves the list now; the rows are deleted a slice per turn.
  void RemoveAll() override;
  // Rows found by user data. A row still to come of a keyed fill is no row
  // yet (FindRowByUserData null, IndexOfUserData -1; IsRowToCome tells) and
  // its removal drops its record; with a fill without names a row not there
  // is looked for again once every row is in.
  bool RemoveRowByUserData(DuiLib::LPCTSTR data);
  DuiLib::CControlUI* FindRowByUserData(DuiLib::LPCTSTR data) const;
  int IndexOfUserData(DuiLib::LPCTSTR data) const;
  // Removes the rows (there or to come) of every user data given, in one
  // pass over the rows (a burst of removals costs one pass, not one per
  // row); the number removed.
  int RemoveRowsByUserData(const std::vector<std::u16string>& data);
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  bool Add(DuiLib::CControlUI* pControl) override;
  bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
  // See above: rows found by user data through an index (their data is set
  // as they are made, before the next lookup, and never changed).
  void SetRowsIndexed(bool indexed);
  // How many rows (and records of rows to come) the list's lookups by user
  // data and checked counts visited so far (tests: about one a lookup with
  // the index, and none for a kept count; every row's without).
  int64_t RowsVisited() const { return m_rowsVisited; }
  DuiLib::CDuiString GetRowUserData(int index) const;
  DuiLib::CControlUI* FirstSelectedRow() const;

  // The check box of a row (null when the name is empty or the row has none).
  DuiLib::CCheckBoxUI* RowCheckBox(DuiLib::CControlUI* row) const;
  // The checked rows, those a fill has still to add included.
  int CheckedCount() const;
  // The checked rows there; a fill without names adds its checked rows to
  // come first (a keyed fill's are no rows yet: GetCheckedIds has them).
  void GetCheckedRows(std::vector<DuiLib::CControlUI*>& rows) const;
  void GetCheckedIds(std::vector<long long>& ids) const;
  // See above: the list keeps the checked count (every box tells it).
  void SetCheckedCountKept(bool kept);
  // Checks (or unchecks) and selects (or unselects) every row, then sends
  // "itemselect" with the current selection.
  void CheckAll(bool checked);
  // A row's check box was clicked: the row (the box's tag) follows the box.
  void OnCheckBoxClicked(DuiLib::CControlUI* checkBox);
  // Every row's box follows the row's selection; answers the box of row `index`.
  DuiLib::CCheckBoxUI* SyncCheckBoxes(int index);
  // Lays the list out again at its current rectangle.
  void Relayout();
  // A row from a row layout file (from the file the first time, then from
  // the builder's cached markup), appended (position < 0) or inserted at the
  // position; a position among the rows a fill has still to add adds those
  // before it first (a keyed fill's owner places such a row with
  // InsertRowToCome instead). Null, with nothing added, when it could not
  // be built or added.
  DuiLib::CControlUI* AddRowFromLayout(DuiLib::CDialogBuilder& builder, bool& parsed, DuiLib::LPCTSTR layout,
                                       int position = -1);

  // List-owner operations used by the rows.
  bool SelectItem(int iIndex, bool bTakeFocus = false) override;
  bool SelectRange(int iIndex, bool bTakeFocus = false) override;
  bool ActivateItem(int iIndex) override;
  bool HotItem(int) override { return true; }
  bool DoubleClickItem(int) override { return true; }

  void SetPos(DuiLib::RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(DuiLib::TEventUI& event) override;
  // The rows' numbers, freshened when one is read (not while PlaceOfRow
  // reads the number a row holds).
  void FreshenItemIndexes() override;

 protected:
  // Sets a row's selection without events.
  static void SetRowSelected(DuiLib::CControlUI* row, bool selected);
  // A row of the fill is in, with the check and selection that operations
  // on every row set meanwhile for the rows still to come.
  virtual void OnFillRowAdded(DuiLib::CControlUI* /*row*/) {}
  friend class CListTickUI;
  // A row's box as the kept count knows it (nothing unless the count is
  // kept), for a row of the list that is there.
  void NoteChecked(DuiLib::CControlUI* row, bool checked);
  // A row is about to leave the list one by one or in a burst (RemoveAt,
  // RemoveRowByUserData, RemoveRowsByUserData; not RemoveAll).
  virtual void RowLeaving(DuiLib::CControlUI* /*row*/) {}

  DuiLib::CDuiString m_sCheckBoxName;

 private:
  static constexpr DuiLib::UINT kFillTimer = 0x4649;  // the list's own timer (subclasses use small ids)

  // A row still to come of a keyed fill: its user data, its item, and
  // what was set for it alone (-1: what is set for every row to come).
  struct RowToCome {
    std::u16string key;
    int item = 0;
    int8_t check = -1;
    int8_t select = -1;
    bool current = false;  // the list's current row once built
    bool removed = false;
    int next_same = -1;  // the next record to come with the same folded key; -1: none
  };
  // The records to come of one folded key, chained through next_same in
  // order: the first is the one a lookup finds, and the next built or
  // removed of its key.
  struct KeyChain {
    int first;
    int last;
  };
  // A fill in progress: the rows still to come, and what operations on
  // every row have set for them (-1: as the row is built). A keyed fill
  // has a record per row (`next` and `count` index `rows`).
  struct FillState {
    int next = 0;
    int count = 0;
    std::function<void(int)> add_row;
    int check = -1;
    int select = -1;
    bool keyed = false;
    std::vector<RowToCome> rows;
    int removed = 0;  // records at or after `next` removed
    // Folded key -> the records to come of that key (every one of them, so
    // taking one out is one step whatever the keys); built on the first
    // lookup, dropped when a row is placed among the rows to come.
    mutable std::unordered_map<std::u16string, KeyChain> at;
    mutable bool indexed = false;
    int checked = 0;  // keyed: the checked records to come
  };
  void StartFill(bool first_slice_now);
  // Adds up to `limit` rows of the fill (within the slice's budget when
  // `budgeted`); ends it after its last row.
  void AddFillRows(int limit, bool budgeted = false);
  void EndFill();
  // Deletes up to `limit` of the rows RemoveAll took out (within
  // kDeleteBudgetMs when `budgeted` and the fill has a budget).
  void DeleteRemovedRows(size_t limit, bool budgeted = false);
  // The list's timer runs while rows are to be added or deleted; false when
  // it cannot run (no window).
  bool ArmTimer();
  // Lookups and every-row reads that need the rows still to come (fills
  // without names only).
  void CompleteFill() const { const_cast<CListUIEx*>(this)->FinishFill(); }
  // Index in the keyed fill's records of the row to come with the data; -1.
  int ToComeAt(DuiLib::LPCTSTR data) const;
  // Builds the lookup of the records to come by key (when not built).
  void IndexToCome() const;
  // The record at the index leaves the lookup (built or removed); `before`
  // is the record ahead of it in its data's chain, -1 when it leads it.
  void ForgetToCome(int at, int before = -1);
  // The record at the index is removed: its row never comes.
  void DropToCome(int at, int before = -1);
  // What is set for a record to come: its own mark, else every row's.
  static bool Checked(const FillState& fill, const RowToCome& row);
  static bool Selected(const FillState& fill, const RowToCome& row);
  // Operations on every row: the records to come lose their own marks.
  void ForgetOwnChecks();
  void ForgetOwnSelections();
  // The checked rows among those to come.
  int CheckedToCome() const;
  void RecountChecked();
  // The indexed row with the folded user data (the first such row there);
  // null when none. Enters the rows added since the last lookup first.
  DuiLib::CControlUI* IndexedRow(const std::u16string& folded) const;
  void IndexRows() const;
  // Enters a row there under its folded user data (rows entered in list
  // order after those of their data keep the rows of the data in order).
  void EnterRow(DuiLib::CControlUI* row) const;
  void DropRowIndex() const;
  struct RowsOfData;
  // The first row there of the data (null when none left), the rows put in
  // list order first when they are not.
  DuiLib::CControlUI* FirstOfData(RowsOfData& rows) const;
  // Takes an indexed row out of its data's rows; false when it is not in
  // the index.
  bool TakeOutOfIndex(DuiLib::CControlUI* row);
  // A row's place in the list, from its own number (good while it lies
  // before the rows whose numbers went stale; else the stale rows are
  // numbered up to it), not by looking for its pointer; -1 when it is not a
  // row of the list.
  int PlaceOfRow(DuiLib::CControlUI* row) const;
  // The record built with the list's current row came: as SelectItem, the
  // row is brought into view and "itemselect" sent.
  void SelectArrivedRow(DuiLib::CControlUI* row);
  // A row leaves the index (it is being removed).
  void ForgetIndexedRow(DuiLib::CControlUI* row);
  // A row leaves: out of the kept checked rows and the index (unless
  // `index` is false: taken out already), its box tells nothing more;
  // RowLeaving.
  void ForgetRow(DuiLib::CControlUI* row, bool index = true);
  // A row came in: its box (a CListTickUI) tells the list from now on.
  void AttachTick(DuiLib::CControlUI* row);
  CListTickUI* TickOf(DuiLib::CControlUI* row) const;

  std::shared_ptr<FillState> m_fill;
  bool m_rowsIndexed = false;  // SetRowsIndexed
  // With an index: folded user data -> every row there with it (built on
  // the first lookup), and the rows added since. A row that leaves leaves a
  // null in its place, so taking any row out is a step; the nulls at either
  // end go at once, and the rest once they outnumber the rows.
  struct RowsOfData {
    std::deque<DuiLib::CControlUI*> rows;  // in list order while `ordered`
    int64_t base = 0;                      // the number of rows.front(): a row's number less base is its place
    size_t gone = 0;                       // nulls in `rows`
    bool ordered = true;
  };
  struct IndexSlot {
    RowsOfData* of;  // the node of m_rowByData holding the row (nodes stay put)
    int64_t number;
  };
  mutable std::unordered_map<std::u16string, RowsOfData> m_rowByData;
  mutable std::unordered_map<DuiLib::CControlUI*, IndexSlot> m_indexSlot;  // every indexed row
  mutable std::unordered_set<DuiLib::CControlUI*> m_rowsToEnter;
  mutable bool m_rowIndexBuilt = false;
  mutable int64_t m_rowsVisited = 0;
  bool m_checkedKept = false;
  std::unordered_set<const DuiLib::CControlUI*> m_checkedRows;  // with a kept count: the checked rows there
  std::vector<DuiLib::CControlUI*> m_removed;  // out of the list, detached and deleted in slices
  bool m_addingFillRows = false;
  mutable bool m_readingNumber = false;  // PlaceOfRow reads a row's number as it is
  uint32_t m_emptied = 0;  // RemoveAll calls: the ticks of rows emptied out tell nothing more
  int m_fillSlice = kFillSlice;
  int m_fillBudgetMs = kFillBudgetMs;
};

// Fills `list` with a row per record, a slice at a time (FillInSlices):
// add_row(record) appends the row of one record. The records are held
// until the last row is in.
template <typename Record, typename AddRow>
void FillWithRecords(CListUIEx* list, std::vector<Record> records, AddRow add_row) {
  auto held = std::make_shared<std::vector<Record>>(std::move(records));
  list->FillInSlices(static_cast<int>(held->size()),
                     [held, add_row](int i) { add_row((*held)[static_cast<size_t>(i)]); });
}

// The rows a Shift selection covers, from the current selection `anchor`
// (-1 when none) to `index`, both included; with no current selection the
// range starts at the first row.
struct RowRange {
  int first;
  int last;
};
RowRange SelectionRange(int anchor, int index);
