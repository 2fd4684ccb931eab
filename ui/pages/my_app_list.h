// CMyAppList: the apps page's list, one row per installed app, built from
// "wnd_xml\applist_item.xml". A row, its check box and its buttons carry
// the app key as user data (phone_pages::AppKeyText); the check box and the
// buttons hold their row in their tag.
//
// A row shows one record of the app manager, named by its key and serial
// (AppKey): package names whose CRC-32 collide share a key, so the key
// alone may name another app. What the user does on a row (RowApp) and to
// the ticked apps (CheckedApps, MarkCheckedUninstalling) names the rows'
// records. What the manager tells by key alone (its messages) reaches the
// row of the record it finds first for the key (UpdateApp: the row of that
// record), or the first row of the key (a status, an install failure); a
// removal takes the row of the key whose record is gone (RemoveGoneApp).
//
// A row's operation tab shows page 0 the buttons, page 1 a status label
// ("升级中..." / "卸载中...", the box unchecked and disabled) or page 2 the
// install failure view.
//
// A long list fills a slice of rows at a time, each row still to come
// named by its app key (FillWithApps, over CListUIEx::FillKeyedInSlices)
// and reading its app from the phone side by the app's key and serial as it
// is built: no copy of the whole list is made, and apps that share a key
// each show their own record.
// Rows are found by key through an index kept in step with the rows, so
// what reaches a row costs the same however long the list. What reaches a
// row still to come by its key (a refill, a status, an install failure, its
// removal) waits with it and is applied as it is built, after the check and
// selection that operations on every row set meanwhile: the list ends as
// appending every row at once gives, and nothing that reaches a row still
// to come builds it or the rows before it. The ticked apps (CheckedKeys,
// MarkCheckedUninstalling) are those of the ticked rows there and of the
// ticked records to come. An app added meanwhile joins the fill after the
// rows to come, as a row added after them all: unchecked and unselected,
// unless every row is checked after it joined.
//
// Hiding the list (its page, or the loading view of the apps page over it)
// stops at the list's body: its rows keep their own visibility meanwhile,
// rows added meanwhile included, as nothing inside a hidden body is
// painted, hit or reached by the keyboard. So hiding and showing a long
// list costs a look at each row, not a walk through every control of every
// row.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/data/app_record.h"
#include "qenui/UIlib.h"
#include "ui/controls/list_ui_ex.h"

class CMyAppList : public CListUIEx {
 public:
  static constexpr int kOperationButtons = 0;
  static constexpr int kOperationStatus = 1;
  static constexpr int kOperationFailure = 2;

  DuiLib::LPCTSTR GetClass() const override { return u"MyAppListUI"; }

  // Fills the list with a row per key in order, each built from the app's
  // record as the phone side has it when the row's turn comes (its icon
  // fetched meanwhile included); a key whose app is gone by then gets no
  // row. A slice of rows now (the list never shows empty between the rows
  // it had and the new ones), the rest a slice per turn of the UI loop.
  void FillWithApps(std::vector<AppKey> keys);
  // Appends a filled row, after every row a fill has still to add (it joins
  // the fill: built in its turn); false when it cannot be built or added
  // (a row that joined the fill: when the record is null).
  bool AddApp(const AppRecord* record);
  // Whether a row shows that record (there or still to come).
  bool Shows(const AppKey& app);
  // The ticked apps, the rows there then those still to come, in list
  // order; no row is built.
  std::vector<AppKey> CheckedApps() const;
  // Every ticked app shows "卸载中..." (status 13, its box unticked; a row
  // still to come once it is built, unticked); the apps, in list order.
  std::vector<AppKey> MarkCheckedUninstalling();
  // Fills the row of that very record (its key and serial) again and sets
  // its status from GetAppStatus; a row still to come is built from its app
  // as it is then, its status derived then; false when no row shows it.
  bool UpdateApp(const AppRecord& record);
  // The row shows its own record again (read from the phone side), its
  // status derived anew; false when the row is not the list's or its
  // record is gone.
  bool RefreshRow(DuiLib::CControlUI* row);
  // Every row shows its own record again, read by its key and serial (a row
  // still to come once it is built); a row whose record is gone stays.
  void UpdateAllApps();
  // An app of the key left the phone: removes the first row of the key
  // whose record is gone (a row there, else one still to come, which will
  // not be built); false when every row of the key still has its record.
  bool RemoveGoneApp(uint32_t key);
  void FillRow(DuiLib::CControlUI* row, const AppRecord& record);
  void ShowInstallFailure(uint32_t key, int code);
  void MarkUpdating(uint32_t key);
  // Status 10 or 13: the label on page 1, the box unchecked and disabled.
  // Any other status changes nothing.
  void SetRowStatus(DuiLib::CControlUI* row, int status);
  void SelectOperationPage(DuiLib::CControlUI* row, int page);
  // Page 0 on the row held in the sender's tag.
  void ResetRowOperation(DuiLib::CControlUI* sender);
  // The row status from the task manager, then the phone's queue.
  int GetAppStatus(uint32_t key);

  // The row of the key among the rows there (not those still to come), or
  // null; with several rows of one key, the first.
  DuiLib::CControlUI* FindRow(uint32_t key) const;
  // The row there that shows that record, or null.
  DuiLib::CControlUI* FindRow(const AppKey& app) const;
  // The record a row there shows; none for a control that is not a row of
  // the list (a row removed meanwhile).
  std::optional<AppKey> RowApp(DuiLib::CControlUI* row) const;
  // The apps of every row in order, those still to come included.
  std::vector<AppKey> RowApps() const;
  // The rows showing "卸载中..." (status 13 on page 1), in no order.
  const std::unordered_set<DuiLib::CControlUI*>& UninstallingRows() const { return m_uninstalling; }
  // The key a row carries; 0 for a row without a readable one.
  static uint32_t RowKey(DuiLib::CControlUI* row);
  // A named control inside a row, or null.
  static DuiLib::CControlUI* Sub(DuiLib::CControlUI* row, DuiLib::LPCTSTR name);

  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;

 protected:
  void OnFillRowAdded(DuiLib::CControlUI* row) override;

 private:
  // What reached a row still to come, applied in order once it is built.
  struct RowChange {
    // kRefresh: the row filled again from the app it was built from, its
    // status derived then (as a row there that UpdateApp reaches).
    enum Kind { kRefresh, kStatus, kFailure } kind;
    int value;  // the status (kStatus) or the install result (kFailure)
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static constexpr size_t kNotJoined = kNone;
  struct PendingRow {
    uint32_t key = 0;
    uint32_t serial = 0;
    bool gone = false;  // taken: built, or dropped
    std::vector<RowChange> changes;
    // An app that joined the fill (AddApp): its record in m_joinedApps.
    size_t joined = kNotJoined;
    size_t next_same = kNone;  // once indexed: the next row to come of the key
  };
  // The rows of a key still to come, chained through next_same in order.
  struct PendingKey {
    size_t first;
    size_t last;
  };
  // A row there and the serial of the record it shows.
  struct ShownRow {
    DuiLib::CControlUI* row;
    uint32_t serial;
  };
  // The rows there of a key in list order: the first, then the others
  // (only keys that several apps share have any).
  struct RowsOfKey {
    ShownRow first;
    std::vector<ShownRow> more;
  };
  // The first row there of the key that `which` picks, or null.
  const ShownRow* Shown(uint32_t key, const std::function<bool(const ShownRow&)>& which) const;

  DuiLib::CControlUI* BuildRow(const AppRecord& record);
  // The fill's row of the row still to come at `at` of m_pending.
  void AddPendingRow(size_t at);
  // The row still to come that a change by key reaches (the first of the
  // key, when no row of the key is there yet), or null.
  PendingRow* PendingFor(uint32_t key);
  // The index of the row still to come of that record; kNone when none is.
  size_t PendingOf(const AppKey& app);
  // Indexes the rows still to come by key (the first time a change by key
  // looks for one: most fills never need it).
  void IndexPending();
  // Enters the row still to come at `at` at the end of its key's chain.
  void Chain(size_t at);
  // Takes the row still to come at `at` out of the queue (it is added, or dropped).
  PendingRow TakePending(size_t at);
  // Removes the row there (through RemoveAt).
  bool RemoveRow(DuiLib::CControlUI* row);
  // A change that waited for the row built from `app`.
  void Apply(DuiLib::CControlUI* row, const RowChange& change, const AppRecord& app);
  // The list's header and body follow the list's visibility; the rows only
  // when they are to show and do not.
  void PassVisibilityDown();
  void ApplyFailure(DuiLib::CControlUI* row, uint32_t key, int code);

  DuiLib::CDialogBuilder m_builder;
  bool m_bParsed = false;
  // The rows there by key, with the serial of the record each shows.
  std::unordered_map<uint32_t, RowsOfKey> m_rows;
  // The rows still to come in order from m_nextPending (those gone
  // skipped), and each key's among them once indexed. A row's index here is
  // its item in the list's keyed fill.
  std::deque<PendingRow> m_pending;  // appended to while a fill runs: nothing moves
  std::vector<AppRecord> m_joinedApps;
  size_t m_nextPending = 0;
  std::unordered_map<uint32_t, PendingKey> m_pendingByKey;
  bool m_pendingIndexed = false;
  std::unordered_set<DuiLib::CControlUI*> m_uninstalling;
  // The row the fill has just built and what waited for it.
  DuiLib::CControlUI* m_replayRow = nullptr;
  std::vector<RowChange> m_replay;
  AppRecord m_replayApp;  // the app it was built from
};
