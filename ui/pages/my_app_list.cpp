/*
 * Keeps a list of the phone's installed apps whose rows are either already built or still to come
 * through a keyed fill, and lets events about an app reach its row in either state. Built rows are
 * indexed by key in m_rows: the first row of a key, plus the others that share it, each with its
 * serial. Rows still to come live in order in m_pending, with m_nextPending marking the next one
 * to build, and a by-key chain index that is built lazily on the first lookup. Changes that reach
 * a row still to come are queued on it and replayed through OnFillRowAdded once the fill has built
 * that row.
 */
#include "ui/pages/my_app_list.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "ui/pages/phone_page_texts.h"
#include "ui/pages/phone_pages_side.h"
#include "ui/task_windows/task_lists.h"

using namespace DuiLib;
using phone_pages::AppKeyText;

namespace {

void SetSubText(CControlUI* row, LPCTSTR name, const std::u16string& text) {
  if (CControlUI* c = CMyAppList::Sub(row, name)) c->SetText(text.c_str());
}

void SetSubVisible(CControlUI* row, LPCTSTR name, bool visible) {
  if (CControlUI* c = CMyAppList::Sub(row, name)) c->SetVisible(visible);
}

// A button of the row that acts on the app: its key and its row.
void BindToRow(CControlUI* row, LPCTSTR name, const std::u16string& key) {
  if (CControlUI* c = CMyAppList::Sub(row, name)) {
    c->SetUserData(key.c_str());
    // The tag holds the row pointer, so a click on this button can reach its row without a search;
    // ResetRowOperation reads it back.
    c->SetTag(reinterpret_cast<UINT_PTR>(row));
  }
}

}  // namespace

// This answers null for a null row, for a row that is not a container, or for a part the row
// lacks, so callers can simply skip absent parts.
CControlUI* CMyAppList::Sub(CControlUI* row, LPCTSTR name) {
  auto* c = row ? static_cast<CContainerUI*>(row->GetInterface(u"Container")) : nullptr;
  return c ? c->FindSubControl(name) : nullptr;
}

uint32_t CMyAppList::RowKey(CControlUI* row) {
  if (!row) return 0;
  // A row whose user data does not parse as a key gives 0, the same answer as a null row.
  return phone_pages::ParseAppKey(row->GetUserData().str()).value_or(0);
}

CControlUI* CMyAppList::FindRow(uint32_t key) const {
  auto it = m_rows.find(key);
  // Only the first built row of the key is answered, not the others that share it.
  return it == m_rows.end() ? nullptr : it->second.first.row;
}

const CMyAppList::ShownRow* CMyAppList::Shown(uint32_t key,
                                              const std::function<bool(const ShownRow&)>& which) const {
  auto it = m_rows.find(key);
  if (it == m_rows.end()) return nullptr;
  // The first row of the key is checked first, then the others in the order they were added; the
  // first match is answered.
  if (which(it->second.first)) return &it->second.first;
  for (const ShownRow& shown : it->second.more)
    if (which(shown)) return &shown;
  return nullptr;
}

CControlUI* CMyAppList::FindRow(const AppKey& app) const {
  // Several rows can share a key, so the serial picks out this very app among them.
  const ShownRow* shown = Shown(app.key, [&app](const ShownRow& r) { return r.serial == app.serial; });
  return shown ? shown->row : nullptr;
}

std::optional<AppKey> CMyAppList::RowApp(CControlUI* row) const {
  if (!row) return std::nullopt;
  const uint32_t key = RowKey(row);
  // Matching on the row pointer rather than the serial ties the row to its own entry, even where
  // several rows share the key.
  const ShownRow* shown = Shown(key, [row](const ShownRow& r) { return r.row == row; });
  if (!shown) return std::nullopt;
  return AppKey{key, shown->serial};
}

std::vector<AppKey> CMyAppList::RowApps() const {
  std::vector<AppKey> apps;
  // Built rows come first, in list order, then the rows still to come from m_nextPending on,
  // skipping any that were taken out of the fill.
  apps.reserve(static_cast<size_t>(GetCount()) + m_pending.size());
  for (int i = 0; i < GetCount(); ++i)
    if (std::optional<AppKey> app = RowApp(GetItemAt(i))) apps.push_back(*app);
  for (size_t i = m_nextPending; i < m_pending.size(); ++i)
    if (!m_pending[i].gone) apps.push_back(AppKey{m_pending[i].key, m_pending[i].serial});
  return apps;
}

// ---------------- adding and removing rows ----------------

CControlUI* CMyAppList::BuildRow(const AppRecord& record) {
  CControlUI* row = BuildListRow(this, m_builder, m_bParsed, u"wnd_xml\\applist_item.xml");
  if (!row) return nullptr;
  // A row added while the list is hidden keeps its own visibility too, so
  // showing the list finds nothing to walk.
  if (!m_pList->IsVisible()) row->SetInternVisible(true);
  row->SetUserData(AppKeyText(record.key).c_str());
  // The first row of a key becomes its entry; a later row with the same key is appended to that
  // entry's others, which keeps them in build order.
  auto entered = m_rows.try_emplace(record.key, RowsOfKey{ShownRow{row, record.serial}, {}});
  if (!entered.second) entered.first->second.more.push_back(ShownRow{row, record.serial});
  FillRow(row, record);
  return row;
}

bool CMyAppList::AddApp(const AppRecord* record) {
  if (!record) return false;
  // While a fill runs, the app is queued behind everything still to come, and its record is kept
  // in m_joinedApps to be used as is when the row is built, instead of a fresh lookup.
  if (IsFilling()) {
    // After every row still to come: it joins the fill, unticked and
    // unselected.
    PendingRow joined;
    joined.key = record->key;
    joined.serial = record->serial;
    joined.joined = m_joinedApps.size();
    m_joinedApps.push_back(*record);
    m_pending.push_back(std::move(joined));
    const size_t at = m_pending.size() - 1;
    // The item number given to the fill is the entry's index in m_pending, and that is how the
    // fill later hands the row back to AddPendingRow.
    if (InsertRowToCome(TotalCount(), AppKeyText(record->key), static_cast<int>(at))) {
      // The by-key index exists only once something has looked up a row still to come; if it does,
      // the new entry joins its key's chain now, otherwise IndexPending chains it later.
      if (m_pendingIndexed) Chain(at);
      return true;
    }
    // If the fill will not take the row, both queues are rolled back and the row is built at once
    // instead.
    m_pending.pop_back();
    m_joinedApps.pop_back();
  }
  return BuildRow(*record) != nullptr;
}

std::vector<AppKey> CMyAppList::CheckedApps() const {
  std::vector<CControlUI*> rows;
  GetCheckedRows(rows);  // the rows there: a keyed fill builds none
  std::vector<AppKey> apps;
  apps.reserve(rows.size());
  for (CControlUI* row : rows)
    if (std::optional<AppKey> app = RowApp(row)) apps.push_back(*app);
  // Ticked rows still to come have no control yet, so their keys come from m_pending by the item
  // number the fill reports.
  for (int item : CheckedItemsToCome()) {
    const PendingRow& pending = m_pending[static_cast<size_t>(item)];
    apps.push_back(AppKey{pending.key, pending.serial});
  }
  return apps;
}

std::vector<AppKey> CMyAppList::MarkCheckedUninstalling() {
  std::vector<CControlUI*> rows;
  GetCheckedRows(rows);
  std::vector<AppKey> apps;
  apps.reserve(rows.size());
  for (CControlUI* row : rows) {
    std::optional<AppKey> app = RowApp(row);
    if (!app) continue;
    SetRowStatus(row, phone_pages::kRowUninstalling);
    apps.push_back(*app);
  }
  for (int item : UncheckRowsToCome()) {
    PendingRow& pending = m_pending[static_cast<size_t>(item)];
    // A row still to come gets the uninstalling status queued, and it is applied when that row is
    // built.
    pending.changes.push_back({RowChange::kStatus, phone_pages::kRowUninstalling});
    apps.push_back(AppKey{pending.key, pending.serial});
  }
  return apps;
}

void CMyAppList::FillWithApps(std::vector<AppKey> keys) {
  // Starting a fill drops every queued row, every joined record and the index, so nothing from an
  // earlier fill can reach the new rows.
  m_pending.clear();
  m_joinedApps.clear();
  std::vector<std::u16string> names;
  names.reserve(keys.size());
  for (const AppKey& key : keys) {
    m_pending.emplace_back();
    m_pending.back().key = key.key;
    m_pending.back().serial = key.serial;
    // The names are given to the fill in the same order as m_pending, so the fill's item i is
    // m_pending[i].
    names.push_back(AppKeyText(key.key));
  }
  m_nextPending = 0;
  m_pendingByKey.clear();
  m_pendingIndexed = false;
  // The first slice in the turn that emptied the list before it: the page
  // goes from its rows, or its loading view, to the new rows with no empty
  // list between (emptying a long list costs little: its rows are deleted
  // a slice per turn).
  FillKeyedInSlices(std::move(names), [this](int item) { AddPendingRow(static_cast<size_t>(item)); });
}

void CMyAppList::IndexPending() {
  // The index is built once, over the rows not yet built or taken; after that, Chain keeps it
  // current as apps join the fill.
  if (m_pendingIndexed) return;
  m_pendingIndexed = true;
  for (size_t i = m_nextPending; i < m_pending.size(); ++i)
    if (!m_pending[i].gone) Chain(i);
}

void CMyAppList::Chain(size_t at) {
  PendingRow& row = m_pending[at];
  // Each key's chain is singly linked through next_same, with its first and last entries kept so
  // that appending takes one step. For example, entries 3 and 7 of one key give first 3, last 7,
  // and m_pending[3].next_same equal to 7.
  row.next_same = kNone;
  auto entered = m_pendingByKey.try_emplace(row.key, PendingKey{at, at});
  if (entered.second) return;
  m_pending[entered.first->second.last].next_same = at;
  entered.first->second.last = at;
}

CMyAppList::PendingRow CMyAppList::TakePending(size_t at) {
  PendingRow& taken = m_pending[at];
  // The slot stays in m_pending, only marked gone, so the indexes of later entries and the fill's
  // item numbers keep their meaning.
  taken.gone = true;
  auto it = m_pendingIndexed ? m_pendingByKey.find(taken.key) : m_pendingByKey.end();
  if (it != m_pendingByKey.end()) {
    // Out of its key's chain: the rows are built in order, so it leads its
    // chain but when a removal takes a later one.
    PendingKey& chain = it->second;
    size_t before = kNone;
    size_t i = chain.first;
    // This walks the chain to find the entry and the one before it; when the entry is not in the
    // chain, the index is left as it is.
    for (; i != at && i != kNone; i = m_pending[i].next_same) before = i;
    if (i == at) {
      if (before == kNone) chain.first = taken.next_same;
      else m_pending[before].next_same = taken.next_same;
      // If the last entry was taken, the one before it becomes last; when the chain empties, the
      // key leaves the index, so later lookups find nothing still to come for it.
      if (chain.last == at) chain.last = before;
      if (chain.first == kNone) m_pendingByKey.erase(it);
    }
  }
  return {taken.key, taken.serial, true, std::move(taken.changes), taken.joined, kNone};
}

void CMyAppList::AddPendingRow(size_t at) {
  // An index past the end, or an entry already taken before its turn, builds nothing.
  if (at >= m_pending.size() || m_pending[at].gone) return;
  // Every entry before this one now counts as built, so RowApps, IndexPending and the other walks
  // start after it.
  m_nextPending = at + 1;  // the list builds its records in order
  PendingRow pending = TakePending(at);
  std::optional<AppRecord> app;
  if (pending.joined != kNotJoined) {
    app = std::move(m_joinedApps[pending.joined]);  // as AddApp was given it
  } else {
    // The app as it is now, read by its key and serial: this very app, even
    // where several share the key.
    app = PhonePagesSide()->FindApp(AppKey{pending.key, pending.serial});
    if (!app) return;  // gone meanwhile
  }
  CControlUI* row = BuildRow(*app);
  if (!row || pending.changes.empty()) return;
  // Applied once the list has given the row what it sets for every row to come.
  m_replayRow = row;
  m_replay = std::move(pending.changes);
  m_replayApp = std::move(*app);
}

void CMyAppList::OnFillRowAdded(CControlUI* row) {
  // The held row, changes and record are moved out and cleared before they are applied, so each
  // change is applied once.
  if (row != m_replayRow) return;
  std::vector<RowChange> changes = std::move(m_replay);
  m_replay.clear();
  m_replayRow = nullptr;
  const AppRecord app = std::move(m_replayApp);
  m_replayApp = AppRecord();
  // Changes are applied in the order they were queued, so a later status overrides an earlier one.
  for (const RowChange& change : changes) Apply(row, change, app);
}

CMyAppList::PendingRow* CMyAppList::PendingFor(uint32_t key) {
  // A key that already has a built row, or a fill with nothing left to build, answers null here,
  // even when a row still to come shares the key.
  if (FindRow(key) || m_nextPending >= m_pending.size()) return nullptr;
  IndexPending();
  auto it = m_pendingByKey.find(key);
  // This answers the first row still to come for the key, whatever its serial.
  return it == m_pendingByKey.end() ? nullptr : &m_pending[it->second.first];
}

size_t CMyAppList::PendingOf(const AppKey& app) {
  if (m_nextPending >= m_pending.size()) return kNone;
  IndexPending();
  auto it = m_pendingByKey.find(app.key);
  if (it == m_pendingByKey.end()) return kNone;
  // This follows the key's chain to the entry with that serial; for example, a chain 3 then 7 with
  // serials 1 and 2 answers 7 for serial 2.
  for (size_t i = it->second.first; i != kNone; i = m_pending[i].next_same)
    if (m_pending[i].serial == app.serial) return i;
  return kNone;
}

bool CMyAppList::Shows(const AppKey& app) { return FindRow(app) != nullptr || PendingOf(app) != kNone; }

bool CMyAppList::RemoveRow(CControlUI* row) {
  // The row's own index is tried first and checked against the list; GetItemIndex searches only
  // when that index is stale.
  auto* item = static_cast<IListItemUI*>(row->GetInterface(u"ListItem"));
  int index = item ? item->GetIndex() : -1;
  if (GetItemAt(index) != row) index = GetItemIndex(row);
  return index >= 0 && RemoveAt(index);
}

bool CMyAppList::RemoveGoneApp(uint32_t key) {
  IPhonePagesSide* side = PhonePagesSide();
  // An app counts as gone when the phone side no longer finds it by its key and serial.
  const auto gone = [&](uint32_t serial) { return !side->FindApp(AppKey{key, serial}); };
  // A built row whose app is gone is removed first, and only one row is removed per call.
  if (const ShownRow* shown = Shown(key, [&gone](const ShownRow& r) { return gone(r.serial); }))
    return RemoveRow(shown->row);
  if (m_nextPending >= m_pending.size()) return false;
  IndexPending();
  auto it = m_pendingByKey.find(key);
  if (it == m_pendingByKey.end()) return false;
  for (size_t i = it->second.first; i != kNone; i = m_pending[i].next_same) {
    if (!gone(m_pending[i].serial)) continue;
    // That row to come here and in the list's fill alike (its item is its
    // index here).
    TakePending(i);
    // The row is dropped from both places: TakePending updates this list's queue, and
    // RemoveRowToCome drops the fill's entry by its key text and item.
    return RemoveRowToCome(AppKeyText(key).c_str(), static_cast<int>(i));
  }
  return false;
}

bool CMyAppList::RemoveAt(int iIndex, bool bDoNotDestroy) {
  CControlUI* row = GetItemAt(iIndex);
  // The key is read before the base removal, which may destroy the row.
  const uint32_t key = RowKey(row);
  if (!CListUIEx::RemoveAt(iIndex, bDoNotDestroy)) return false;
  // Only after the base removal succeeds does the row leave the uninstalling set and the by-key
  // index.
  m_uninstalling.erase(row);
  auto it = m_rows.find(key);
  if (it == m_rows.end()) return true;
  RowsOfKey& rows = it->second;
  if (rows.first.row == row) {
    if (rows.more.empty()) {
      m_rows.erase(it);
      return true;
    }
    // The first of the others takes the key's first place, so FindRow(key) still finds a built
    // row.
    rows.first = rows.more.front();
    rows.more.erase(rows.more.begin());
    return true;
  }
  rows.more.erase(std::remove_if(rows.more.begin(), rows.more.end(), [row](const ShownRow& r) { return r.row == row; }),
                  rows.more.end());
  return true;
}

void CMyAppList::RemoveAll() {
  // Every index and queue is emptied along with the rows, so no pointer to a removed row is left
  // behind.
  CListUIEx::RemoveAll();
  m_rows.clear();
  m_uninstalling.clear();
  m_pending.clear();
  m_joinedApps.clear();
  m_nextPending = 0;
  m_pendingByKey.clear();
  m_pendingIndexed = false;
  m_replayRow = nullptr;
  m_replay.clear();
  m_replayApp = AppRecord();
}

// ---------------- visibility ----------------

void CMyAppList::SetVisible(bool bVisible) {
  // Setting the same visibility again returns at once, without walking the rows.
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  PassVisibilityDown();
}

void CMyAppList::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  PassVisibilityDown();
}

void CMyAppList::PassVisibilityDown() {
  const bool shown = IsVisible();
  for (int i = 0; i < CContainerUI::GetCount(); ++i) {
    CControlUI* part = CContainerUI::GetItemAt(i);
    if (part != m_pList) {
      part->SetInternVisible(shown);
      continue;
    }
    // Only the body's own flag is set here; its rows are handled just below, and only when the
    // list is being shown.
    m_pList->CControlUI::SetInternVisible(shown);  // the body itself, not its rows
    if (!shown) continue;
    for (int row = 0; row < m_pList->GetCount(); ++row) {
      CControlUI* item = m_pList->GetItemAt(row);
      // Only rows that are not already visible are touched, so rows BuildRow added while the list
      // was hidden cost nothing here.
      if (!item->IsVisible()) item->SetInternVisible(true);  // hidden with the list by another way
    }
  }
}

// ---------------- what reaches a row ----------------

bool CMyAppList::UpdateApp(const AppRecord& record) {
  const AppKey app{record.key, record.serial};
  if (CControlUI* row = FindRow(app)) {
    // A built row is refilled and gets its status from the current task states at once.
    FillRow(row, record);
    SetRowStatus(row, GetAppStatus(record.key));
    return true;
  }
  const size_t at = PendingOf(app);
  if (at == kNone) return false;
  PendingRow& pending = m_pending[at];
  // An app that joined the fill is built from the record it was given: this
  // one now.
  if (pending.joined != kNotJoined) m_joinedApps[pending.joined] = record;
  // A row still to come gets a refresh queued, which runs with the record the row is later built
  // from.
  pending.changes.push_back({RowChange::kRefresh, 0});
  return true;
}

void CMyAppList::UpdateAllApps() {
  for (int i = 0; i < GetCount(); ++i) RefreshRow(GetItemAt(i));
  IPhonePagesSide* side = PhonePagesSide();
  for (size_t i = m_nextPending; i < m_pending.size(); ++i) {
    PendingRow& pending = m_pending[i];
    if (pending.gone) continue;
    // The few apps that joined the fill hold their records: read anew.
    if (pending.joined != kNotJoined)
      if (std::optional<AppRecord> record = side->FindApp(AppKey{pending.key, pending.serial}))
        m_joinedApps[pending.joined] = std::move(*record);
    // Every row still to come gets a refresh queued, so its task status is set when it is built.
    pending.changes.push_back({RowChange::kRefresh, 0});
  }
}

// This fails when the row carries no known app, or when the phone side no longer has that app; the
// row is then left as it was.
bool CMyAppList::RefreshRow(CControlUI* row) {
  std::optional<AppKey> app = RowApp(row);
  std::optional<AppRecord> record = app ? PhonePagesSide()->FindApp(*app) : std::nullopt;
  if (!record) return false;
  FillRow(row, *record);
  SetRowStatus(row, GetAppStatus(record->key));
  return true;
}

void CMyAppList::Apply(CControlUI* row, const RowChange& change, const AppRecord& app) {
  // kRefresh uses the record the row was built from; kStatus and kFailure use the queued value.
  switch (change.kind) {
    case RowChange::kRefresh:
      FillRow(row, app);
      SetRowStatus(row, GetAppStatus(app.key));
      break;
    case RowChange::kStatus:
      SetRowStatus(row, change.value);
      break;
    case RowChange::kFailure:
      ApplyFailure(row, RowKey(row), change.value);
      break;
  }
}

void CMyAppList::FillRow(CControlUI* row, const AppRecord& record) {
  if (!row) return;
  // The key text goes into the check box and the action buttons, so a click knows its app without
  // walking the rows.
  const std::u16string key = AppKeyText(record.key);
  if (CControlUI* box = Sub(row, u"app_checkbox")) {
    box->SetEnabled(true);
    box->SetUserData(key.c_str());
    box->SetTag(reinterpret_cast<UINT_PTR>(row));
  }
  if (CControlUI* logo = Sub(row, u"app_logo")) {
    if (!record.icon_path.empty()) logo->SetBkImage(record.icon_path.c_str());
    logo->SetTag(reinterpret_cast<UINT_PTR>(row));
  }
  SetSubText(row, u"app_name", record.app_name);
  SetSubText(row, u"app_size", record.size_text);
  const phone_pages::VersionTexts versions = phone_pages::RowVersionTexts(record);
  SetSubVisible(row, u"update_flag", versions.update_visible);
  SetSubVisible(row, u"update_version", versions.update_visible);
  if (versions.update_visible) SetSubText(row, u"update_version", versions.update_version);
  SetSubText(row, u"local_version", versions.local_version);
  // The hide button shows only when there is no update; the update and ignore buttons show only
  // when there is one.
  SetSubVisible(row, u"hide_btn", !record.has_update);
  BindToRow(row, u"app_update", key);
  SetSubVisible(row, u"app_update", record.has_update);
  BindToRow(row, u"app_uinstall", key);
  BindToRow(row, u"ignore", key);
  SetSubVisible(row, u"ignore", record.has_update);
  if (CControlUI* knowed = Sub(row, u"btn_failed_knowed")) knowed->SetTag(reinterpret_cast<UINT_PTR>(row));
  if (CControlUI* retry = Sub(row, u"btn_failed_retry")) retry->SetTag(reinterpret_cast<UINT_PTR>(row));
  // Each fill puts the row back on its buttons page, which also takes it out of the uninstalling
  // set.
  SelectOperationPage(row, kOperationButtons);
}

void CMyAppList::ShowInstallFailure(uint32_t key, int code) {
  // Codes with no failure view are ignored before any lookup, so nothing is queued for them.
  if (!phone_pages::InstallFailureView(code)) return;
  if (CControlUI* row = FindRow(key)) ApplyFailure(row, key, code);
  else if (PendingRow* pending = PendingFor(key)) pending->changes.push_back({RowChange::kFailure, code});
}

void CMyAppList::ApplyFailure(CControlUI* row, uint32_t key, int code) {
  std::optional<phone_pages::FailureView> view = phone_pages::InstallFailureView(code);
  if (!view || !row) return;
  SelectOperationPage(row, kOperationFailure);
  // The reason label keeps its old text and height when the view has no reason.
  if (CControlUI* reason = Sub(row, u"lbl_failed_reason"); reason && !view->reason.empty()) {
    reason->SetText(view->reason.c_str());
    reason->SetFixedHeight(view->reason_height);
  }
  if (CControlUI* retry = Sub(row, u"btn_failed_retry")) {
    retry->SetVisible(view->retry_visible);
    // The retry button carries the key only while it is shown, and the acknowledge button shows
    // exactly when retry does not.
    if (view->retry_visible) retry->SetUserData(AppKeyText(key).c_str());
  }
  SetSubVisible(row, u"btn_failed_knowed", !view->retry_visible);
}

void CMyAppList::MarkUpdating(uint32_t key) {
  if (CControlUI* row = FindRow(key)) SetRowStatus(row, phone_pages::kRowUpdating);
  else if (PendingRow* pending = PendingFor(key))
    pending->changes.push_back({RowChange::kStatus, phone_pages::kRowUpdating});
}

void CMyAppList::SetRowStatus(CControlUI* row, int status) {
  // Only updating and uninstalling change the row; any other status leaves the row as FillRow set
  // it.
  if (!row || (status != phone_pages::kRowUpdating && status != phone_pages::kRowUninstalling)) return;
  SelectOperationPage(row, kOperationStatus);
  SetSubText(row, u"lbl_appstatus", phone_pages::StatusLabel(status));
  // m_uninstalling holds the rows now showing the uninstalling label, and a row that turns to
  // updating leaves it.
  if (status == phone_pages::kRowUninstalling) m_uninstalling.insert(row);
  else m_uninstalling.erase(row);
  if (CCheckBoxUI* box = RowCheckBox(row)) {
    // The tick is cleared without raising its event, and the box stays disabled while the
    // operation runs.
    box->SetCheck(false, false);
    box->SetEnabled(false);
  }
}

void CMyAppList::SelectOperationPage(CControlUI* row, int page) {
  // Any page other than the status page means the row is no longer uninstalling.
  if (page != kOperationStatus) m_uninstalling.erase(row);
  CControlUI* tab = Sub(row, u"tab_operate");
  if (auto* layout = tab ? static_cast<CTabLayoutUI*>(tab->GetInterface(u"TabLayout")) : nullptr)
    layout->SelectItem(page);
}

void CMyAppList::ResetRowOperation(CControlUI* sender) {
  if (!sender) return;
  auto* row = reinterpret_cast<CControlUI*>(sender->GetTag());
  // The tag holds the sender's row, as FillRow and BindToRow set it; the row is used only if it is
  // still in the list.
  if (row && GetItemIndex(row) >= 0) SelectOperationPage(row, kOperationButtons);
}

int CMyAppList::GetAppStatus(uint32_t key) {
  IPhonePagesSide* side = PhonePagesSide();
  // The status is derived from two of the phone side's states for this key: its online task state
  // and its app task state.
  return phone_pages::DeriveAppStatus(side->GetOnlineTaskState(key), side->GetAppTaskState(key));
}
