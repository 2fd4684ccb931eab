/*
 * Keeps a list of month rows, each holding a grid of picture tiles, and keeps tick counts current
 * as tiles are ticked, added or removed. A tile whose tick changes reports to the nearest grid
 * above it, which adds to its own count and passes the change to the nearest month list above
 * that. The month list fills in slices: months first become pending entries, each keeping its
 * ticks until its row is made, and those ticks are counted in m_pendingTicked. Rows are found by
 * month key through m_rows, and pending months through an index built on first lookup. Picture
 * details are requested from the phone only for tiles actually added.
 */
#include "ui/pages/picture_lists.h"

#include <algorithm>

#include "ui/controls/button_state.h"
#include "ui/pages/media_phone.h"
#include "ui/pages/media_text.h"

using namespace DuiLib;

namespace {

// CompareNoCase answers 0 when the names match with case ignored.
bool Is(LPCTSTR a, LPCTSTR b) { return CompareNoCase(a, b) == 0; }

// A null row, or a row without the container interface, gives null instead of a search.
CControlUI* Sub(CControlUI* row, LPCTSTR name) {
  auto* c = row ? static_cast<CContainerUI*>(row->GetInterface(u"Container")) : nullptr;
  return c ? c->FindSubControl(name) : nullptr;
}

// Ids are stored as decimal text in user data; FindRowByUserData and GetChecked read them back in
// that form.
CDuiString IdText(int32_t id) {
  CDuiString s;
  s.Format(u"%d", id);
  return s;
}

}  // namespace

namespace picture_grid {

// The end index of the next batch never falls below the rows already there. Example: rows 8, total
// 20, batch 10 gives min(20, 18) = 18; rows 20, total 12 gives 20, so nothing is added.
int BatchEnd(int rows, int total, int batch) { return std::max(rows, std::min(total, rows + batch)); }

std::u16string KeyText(int64_t key) {
  CDuiString s;
  s.Format(u"%I64d", static_cast<long long>(key));
  return s.str();
}

int64_t KeyOf(const CDuiString& text) { return static_cast<int64_t>(ParseInt(text)); }

}  // namespace picture_grid

// The width comes from the measured text; with no paint manager a measured width of 0 goes to
// CountBadgeWidth, and a badge that is not a label is measured with font -1.
void ShowCountBadge(CControlUI* badge, int n) {
  if (!badge) return;
  const CDuiString text = IdText(n);
  badge->SetText(text);
  int width = 0;
  if (CPaintManagerUI* pm = badge->GetManager()) {
    auto* label = static_cast<CLabelUI*>(badge->GetInterface(u"Label"));
    width = pm->MeasureText(text.str(), label ? label->GetFont() : -1).cx;
  }
  badge->SetFixedWidth(media_text::CountBadgeWidth(width));
}

// ---------------- ticks ----------------

void CTileCheckBoxUI::Selected(bool bSelected, bool bTriggerEvent) {
  // The state is compared before and after, so selecting an already selected tile counts nothing.
  const bool was = IsSelected();
  CCheckBoxUI::Selected(bSelected, bTriggerEvent);
  if (IsSelected() == was) return;
  // Only the nearest grid above gets the change; a tile outside any grid is counted nowhere.
  for (CControlUI* up = GetParent(); up; up = up->GetParent()) {
    if (auto* grid = dynamic_cast<CPictureSubList*>(up)) {
      grid->NoteTicked(IsSelected() ? 1 : -1);
      return;
    }
  }
}

// The grid's count changes first, then the same delta goes to the enclosing month list, so that
// list's count follows the sum of its grids.
void CPictureSubList::NoteTicked(int delta) {
  if (delta == 0) return;
  m_ticked += delta;
  for (CControlUI* up = GetParent(); up; up = up->GetParent()) {
    if (auto* home = dynamic_cast<CPictureList*>(up)) {
      home->NoteTicked(delta);
      return;
    }
  }
}

bool CPictureSubList::IsTicked(CControlUI* row) const {
  CCheckBoxUI* box = RowCheckBox(row);
  return box && box->GetCheck();
}

void CPictureSubList::RowLeaving(CControlUI* row) {
  if (IsTicked(row)) NoteTicked(-1);
}

// The grid's tally is read before the rows go and taken off in one call, so the enclosing list
// loses exactly this grid's ticks.
void CPictureSubList::RemoveAll() {
  const int ticked = m_ticked;
  CListUIEx::RemoveAll();
  NoteTicked(-ticked);
}

// ---------------- CPictureSubList ----------------

CPictureSubList::CPictureSubList() {
  SetCheckBoxName(u"checkbox");
  SetRowsIndexed(true);  // a tile gets its id as it is made
}

// Unknown class names give null.
CControlUI* CPictureSubList::CreateControl(LPCTSTR cls) {
  if (Is(cls, u"ListContainerElementMultUI")) return new CListContainerElementMultUI;
  if (Is(cls, u"ThumbnailImage")) return new CThumbnailImageUI;
  if (Is(cls, u"TileCheckBox")) return new CTileCheckBoxUI;
  return nullptr;
}

bool CPictureSubList::AddImage(const ImageRecord& record, int index) {
  CControlUI* row = AddRowFromLayout(m_builder, m_bParsed, u"wnd_xml\\picsublist_item.xml", index);
  if (!row) return false;
  SetRowData(row, record);
  FillImage(row, record);
  return true;
}

// The tag keeps a pointer to the grid that owns the row.
void CPictureSubList::SetRowData(CControlUI* row, const ImageRecord& record) {
  if (!row) return;
  row->SetUserData(IdText(record.id));
  row->SetTag(reinterpret_cast<UINT_PTR>(this));
}

void CPictureSubList::FillImage(CControlUI* row, const ImageRecord& record) {
  CControlUI* image = Sub(row, u"pic_img_lbl");
  if (!image) return;
  // An empty cache path leaves the current background image in place.
  if (!record.thumbnail_cache_path.empty()) image->SetBkImage(record.thumbnail_cache_path.c_str());
  image->SetUserData(IdText(record.id));
}

// False when no tile shows the id, the phone is not connected, or the phone no longer has the
// picture.
bool CPictureSubList::RefreshImage(int32_t id) {
  CControlUI* row = FindRowByUserData(IdText(id));
  if (!row || !MediaPhone()->IsConnected()) return false;
  std::optional<ImageRecord> record = MediaPhone()->FindImageById(id);
  if (!record) return false;
  SetRowData(row, *record);
  FillImage(row, *record);
  return true;
}

// A tile's tick, its box's visibility and the "titlelabel" layer change together, so an unticked
// tile shows neither.
void CPictureSubList::CheckRow(CControlUI* row, bool checked) {
  if (CCheckBoxUI* box = RowCheckBox(row)) {
    box->SetCheck(checked);
    box->SetVisible(checked);
  }
  if (CControlUI* layer = Sub(row, u"titlelabel")) layer->SetVisible(checked);
}

// Answers the number of rows, not the number newly ticked.
int CPictureSubList::CheckAll(bool checked) {
  for (int i = 0; i < GetCount(); ++i) CheckRow(GetItemAt(i), checked);
  return GetCount();
}

// Ids are appended and the vector is not cleared, so GetCheckedPictures can gather every grid into
// one vector.
void CPictureSubList::GetChecked(std::vector<int32_t>& ids) const {
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* row = GetItemAt(i);
    CCheckBoxUI* box = RowCheckBox(row);
    if (box && box->GetCheck()) ids.push_back(static_cast<int32_t>(ParseInt(row->GetUserData())));
  }
}

bool CPictureSubList::IsNearEnd() {
  const SIZE range = GetScrollRange();
  const SIZE pos = GetScrollPos();
  // Not near the end until the scroll position reaches the kNearEnd share of the range.
  if (pos.cy < picture_grid::kNearEnd * range.cy) return false;
  // The second-to-last row's details have arrived (a lone row's own): the
  // batch before is in. A grid without rows waits for nothing: every picture
  // it showed was deleted, and no details will come to load the next ones.
  const int n = GetCount();
  if (n == 0) return true;
  // With n = 5 the row at index 3 is checked; with n = 1 the row at index 0.
  std::optional<ImageRecord> record =
      MediaPhone()->FindImageById(static_cast<int32_t>(ParseInt(GetItemAt(std::max(0, n - 2))->GetUserData())));
  return record && record->stale == 0;
}

void CPictureSubList::SetPos(RECT rc, bool bNeedInvalidate) {
  const RECT old = GetPos();
  CListUIEx::SetPos(rc, bNeedInvalidate);
  if (!GetVerticalScrollBar() || !m_pManager) return;
  // A change of size alone also sends a scroll notification from this grid, so a grid that grows
  // or shrinks without scrolling is still checked.
  if (rc.Width() != old.Width() || rc.Height() != old.Height())
    m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL, 0, 0, true);
}

// ---------------- CPictureList ----------------

CControlUI* CPictureList::CreateControl(LPCTSTR cls) {
  return Is(cls, u"PictureSubList") ? new CPictureSubList : nullptr;
}

// Null when the row has no "picsub_list" child or that child is not a CPictureSubList.
CPictureSubList* CPictureList::GridOf(CControlUI* row) { return dynamic_cast<CPictureSubList*>(Sub(row, u"picsub_list")); }

bool CPictureList::AddAlbum(const AlbumHead& album, int index) {
  constexpr LPCTSTR kLayout = u"wnd_xml\\pichomelist_item.xml";
  CControlUI* row = nullptr;
  // Index -1, or any index past the end, appends.
  if (index < 0 || index > GetCount()) {
    row = AddRowFromLayout(m_builder, m_bParsed, kLayout);
  } else {
    // Among the rows there: before every month still to come, which need
    // not be added first.
    row = m_bParsed ? m_builder.Create(this, m_pManager) : m_builder.Create(kLayout, nullptr, this, m_pManager);
    m_bParsed = m_bParsed || row != nullptr;
    // A row the list refuses is deleted here, so nothing is left behind.
    if (row && !AddAt(row, index)) {
      delete row;
      row = nullptr;
    }
  }
  if (!row) return false;
  FillRow(row, album);
  // A second row with the same key replaces the first in m_rows.
  m_rows[album.key] = row;
  return true;
}

void CPictureList::FillRow(CControlUI* row, const AlbumHead& album) {
  if (!row) return;
  const std::u16string key_text = picture_grid::KeyText(album.key);
  row->SetUserData(key_text.c_str());
  if (CControlUI* date = Sub(row, u"pic_date")) date->SetText(media_text::FormatMonth(album.key).c_str());
  const int n = album.count;
  ShowCountBadge(Sub(row, u"pic_count"), n);
  if (CControlUI* more = Sub(row, u"pic_show_more")) {
    more->SetUserData(key_text.c_str());
    more->SetTag(reinterpret_cast<UINT_PTR>(row));
    // "Show more" carries the key and its row and shows only when the month has more pictures than
    // its grid shows.
    more->SetVisible(n > picture_grid::kMonthThumbnails);
  }
  CPictureSubList* grid = GridOf(row);
  if (!grid) return;
  // Emptying the grid first takes its ticks off the totals; ids the phone no longer knows are
  // skipped, so fewer than kMonthThumbnails tiles can show.
  grid->RemoveAll();
  std::vector<ImageRecord> first;
  for (int32_t id : album.first) {
    if (static_cast<int>(first.size()) == picture_grid::kMonthThumbnails) break;
    if (std::optional<ImageRecord> record = MediaPhone()->FindImageById(id)) first.push_back(std::move(*record));
  }
  FillGrid(grid, album.key, first);
}

void CPictureList::FillGrid(CPictureSubList* grid, int64_t key, const std::vector<ImageRecord>& records) {
  if (!grid) return;
  grid->SetUserData(picture_grid::KeyText(key).c_str());
  const int rows = grid->GetCount();
  // Only the next kHomeBatch records after the rows already there are added.
  const int end = picture_grid::BatchEnd(rows, static_cast<int>(records.size()), picture_grid::kHomeBatch);
  std::vector<int32_t> ids;
  for (int i = rows; i < end; ++i)
    if (grid->AddImage(records[static_cast<size_t>(i)], -1)) ids.push_back(records[static_cast<size_t>(i)].id);
  // No request is sent when nothing was added.
  if (!ids.empty()) MediaPhone()->RequestImageInfo(ids);
}

void CPictureList::FillWithMonths(std::vector<Month> months) {
  RemoveAll();
  m_pending.reserve(months.size());
  for (Month& month : months) {
    m_pendingTicked += TicksOf(month);
    m_pending.push_back({std::move(month), false});
  }
  // AddNextPendingMonth is given one call per pending month.
  FillInSlices(static_cast<int>(m_pending.size()), [this](int) { AddNextPendingMonth(); });
}

void CPictureList::AddNextPendingMonth() {
  while (m_nextPending < m_pending.size() && m_pending[m_nextPending].gone) ++m_nextPending;
  if (m_nextPending >= m_pending.size()) return;
  PendingMonth& pending = m_pending[m_nextPending++];
  // The month leaves the index and the pending tick count before its row exists, so its ticks are
  // not counted twice once the row's tiles are ticked.
  TakePending(pending);
  const Month month = std::move(pending.month);
  pending.month = {};
  // The month as the phone has it now: gone or emptied meanwhile, no row.
  const std::optional<AlbumHead> album = MediaPhone()->FindAlbumHead(month.key, picture_grid::kMonthThumbnails);
  if (!album || album->count <= 0 || !AddAlbum(*album, -1)) return;
  // The ticks go to the row just appended, the last one.
  ApplyTicks(GetItemAt(GetCount() - 1), month);
}

int CPictureList::TicksOf(const Month& month) {
  if (!month.all_ticked) return static_cast<int>(month.ticked.size());
  // A fully ticked month counts only what its row shows. Example: count 30 gives kMonthThumbnails
  // if that is smaller; a negative count gives 0.
  return std::max(0, std::min(month.count, picture_grid::kMonthThumbnails));
}

void CPictureList::ApplyTicks(CControlUI* row, const Month& month) {
  CPictureSubList* grid = GridOf(row);
  if (!grid) return;
  if (month.all_ticked) {
    grid->CheckAll(true);
    return;
  }
  // Only ids the grid still shows get ticked.
  for (int32_t id : month.ticked)
    if (CControlUI* tile = grid->FindRowByUserData(IdText(id))) grid->CheckRow(tile, true);
}

void CPictureList::IndexPending() {
  if (m_pendingIndexed) return;
  m_pendingIndexed = true;
  // Built once, from m_nextPending on and without gone months; with duplicate keys emplace keeps
  // the first index.
  for (size_t i = m_nextPending; i < m_pending.size(); ++i)
    if (!m_pending[i].gone) m_pendingByKey.emplace(m_pending[i].month.key, i);
}

CPictureList::PendingMonth* CPictureList::PendingOf(int64_t key) {
  // When every pending month is taken no index is built.
  if (m_nextPending >= m_pending.size()) return nullptr;
  IndexPending();
  auto it = m_pendingByKey.find(key);
  return it == m_pendingByKey.end() ? nullptr : &m_pending[it->second];
}

void CPictureList::TakePending(PendingMonth& pending) {
  m_pendingTicked -= TicksOf(pending.month);
  pending.gone = true;
  if (m_pendingIndexed) {
    auto it = m_pendingByKey.find(pending.month.key);
    // The entry is erased only when it points at this very month, since a duplicate key can point
    // elsewhere.
    if (it != m_pendingByKey.end() && &m_pending[it->second] == &pending) m_pendingByKey.erase(it);
  }
}

CControlUI* CPictureList::MonthRow(int64_t key) const {
  auto it = m_rows.find(key);
  return it == m_rows.end() ? nullptr : it->second;
}

bool CPictureList::IsMonthToCome(int64_t key) { return PendingOf(key) != nullptr; }

bool CPictureList::RedoMonthToCome(const AlbumHead& album) {
  PendingMonth* pending = PendingOf(album.key);
  if (!pending) return false;
  // A month emptied on the phone is dropped instead of redone.
  if (album.count <= 0) return RemoveMonth(album.key);
  m_pendingTicked -= TicksOf(pending->month);
  // The redone month starts with no ticks, so only its old ticks are taken off and nothing is
  // added.
  pending->month = {album.key, album.count, false, {}};
  return true;
}

bool CPictureList::RemoveMonth(int64_t key) {
  if (CControlUI* row = MonthRow(key)) {
    auto* item = static_cast<IListItemUI*>(row->GetInterface(u"ListItem"));
    int index = item ? item->GetIndex() : -1;
    // The row's own index is checked against its real position; when they differ the row is
    // searched for.
    if (GetItemAt(index) != row) index = GetItemIndex(row);
    return index >= 0 && RemoveAt(index);
  }
  PendingMonth* pending = PendingOf(key);
  if (!pending) return false;
  TakePending(*pending);
  // The slot stays in m_pending, marked gone.
  pending->month = {};
  DropRowsToCome(1);
  return true;
}

std::vector<CPictureList::Month> CPictureList::Months() const {
  std::vector<Month> months;
  months.reserve(static_cast<size_t>(TotalCount()));
  // Rows come first, in list order, with their ticked ids listed; pending months follow as they
  // are kept.
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* row = GetItemAt(i);
    Month month;
    month.key = picture_grid::KeyOf(row->GetUserData());
    if (CPictureSubList* grid = GridOf(row)) grid->GetChecked(month.ticked);
    months.push_back(std::move(month));
  }
  for (size_t i = m_nextPending; i < m_pending.size(); ++i)
    if (!m_pending[i].gone) months.push_back(m_pending[i].month);
  return months;
}

void CPictureList::CheckAllPictures(bool checked) {
  for (int i = 0; i < GetCount(); ++i)
    if (CPictureSubList* grid = GridOf(GetItemAt(i))) grid->CheckAll(checked);
  // The pending tick count is recomputed from scratch rather than adjusted.
  m_pendingTicked = 0;
  for (size_t i = m_nextPending; i < m_pending.size(); ++i) {
    if (m_pending[i].gone) continue;
    m_pending[i].month.all_ticked = checked;
    m_pending[i].month.ticked.clear();
    m_pendingTicked += TicksOf(m_pending[i].month);
  }
}

void CPictureList::GetCheckedPictures(std::vector<int32_t>& ids) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (CPictureSubList* grid = GridOf(GetItemAt(i))) {
      // m_tilesRead adds up the tiles scanned.
      m_tilesRead += grid->GetCount();
      grid->GetChecked(ids);
    }
  }
  for (size_t i = m_nextPending; i < m_pending.size(); ++i) {
    const PendingMonth& pending = m_pending[i];
    if (pending.gone) continue;
    if (!pending.month.all_ticked) {
      ids.insert(ids.end(), pending.month.ticked.begin(), pending.month.ticked.end());
      continue;
    }
    // What its row will show: the month's first pictures as they are now.
    if (std::optional<AlbumHead> album = MediaPhone()->FindAlbumHead(pending.month.key, picture_grid::kMonthThumbnails))
      ids.insert(ids.end(), album->first.begin(), album->first.end());
  }
}

bool CPictureList::RemoveAt(int iIndex, bool bDoNotDestroy) {
  CControlUI* row = GetItemAt(iIndex);
  // Key and ticks are read before the base removal, which can destroy the row.
  const int64_t key = row ? picture_grid::KeyOf(row->GetUserData()) : 0;
  CPictureSubList* grid = GridOf(row);
  const int ticked = grid ? grid->TickedCount() : 0;
  if (!CListUIEx::RemoveAt(iIndex, bDoNotDestroy)) return false;
  m_ticked -= ticked;
  auto it = m_rows.find(key);
  // The m_rows entry is erased only when it still maps to this row.
  if (it != m_rows.end() && it->second == row) m_rows.erase(it);
  return true;
}

// The counts, the month map and all pending state start over, so a list refilled after this counts
// no ticks of the old rows.
void CPictureList::RemoveAll() {
  CListUIEx::RemoveAll();
  m_ticked = 0;
  m_pendingTicked = 0;
  m_rows.clear();
  m_pending.clear();
  m_nextPending = 0;
  m_pendingByKey.clear();
  m_pendingIndexed = false;
}
