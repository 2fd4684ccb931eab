// The two lists of the pictures page.
//
// CPictureSubList ("PictureSubList"): a grid of thumbnails, used inside each
// month row of the month list and as the month page. Rows come from
// "wnd_xml\picsublist_item.xml" (a CListContainerElementMultUI named
// "pic_container" holding the CThumbnailImageUI "pic_img_lbl" and the hover
// layer "titlelabel" with its tick "checkbox", a CTileCheckBoxUI). A row's
// user data is the picture id, its tag the grid; "pic_img_lbl" carries the
// id too. The grid's own user data is its month's key. Its tiles are found
// by id through the list's index.
//
// Ticked counts: each tick tells its grid when it changes, and a grid in the
// month list tells the list, so the grids and the month list keep their
// ticked counts (TickedCount: what GetChecked and GetCheckedPictures would
// count) as ticks change, tiles go and months come, are redone or go; the
// buttons that follow the ticks never walk the months.
//
// CPictureList ("PictureList"): the month list. Rows come from
// "wnd_xml\pichomelist_item.xml" ("pic_container", 206 pixels high) and
// carry the month's key: "pic_date" (year and month), "pic_count" (the
// badge), "picsub_list" (the first five thumbnails) and "pic_show_more"
// (shown when the month holds more than five; its user data the key, its
// tag the row).
//
// A long month list fills a slice of rows at a time (FillWithMonths). The
// months still to come are kept as records (the month's key, its count and
// what is ticked in it) until their turn, when the row reads the month's
// first pictures from the phone (a month gone or emptied by then gets no
// row): ticking every picture, the ticked ids, a month redone, dropped or
// found by its key reach those records and add no row before its turn; a
// month added on top goes before them all. Rows there are found by key
// through an index kept in step with them.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/data/picture_record.h"
#include "ui/controls/list_ui_ex.h"

namespace picture_grid {
constexpr int kMonthThumbnails = 5;   // thumbnails in a month row
constexpr int kHomeBatch = 30;        // rows a month row's grid adds at once
constexpr int kMonthPageBatch = 20;   // rows the month page adds at once
constexpr double kNearEnd = 0.97;     // scrolled this far, the month page loads more

// The rows to add to a grid that holds `rows` of `total` records: [rows, end).
int BatchEnd(int rows, int total, int batch);
// The key as the rows and grids carry it ("%I64d").
std::u16string KeyText(int64_t key);
int64_t KeyOf(const DuiLib::CDuiString& text);
}  // namespace picture_grid

// The tick of a thumbnail ("TileCheckBox"): a check box that tells its grid
// each change.
class CTileCheckBoxUI : public DuiLib::CCheckBoxUI {
 public:
  void Selected(bool bSelected, bool bTriggerEvent = true) override;
};

class CPictureSubList : public CListUIEx {
 public:
  CPictureSubList();
  DuiLib::LPCTSTR GetClass() const override { return u"PictureSubListUI"; }
  DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;

  bool AddImage(const ImageRecord& record, int index);
  void SetRowData(DuiLib::CControlUI* row, const ImageRecord& record);
  static void FillImage(DuiLib::CControlUI* row, const ImageRecord& record);
  // Fills the row of `id` again from the phone's record; true when the row
  // was found and a phone answered.
  bool RefreshImage(int32_t id);
  // Ticks (or unticks) every picture; the tick layer shows exactly on the
  // ticked ones. Answers the row count.
  int CheckAll(bool checked);
  // Ticks (or unticks) one picture's row, its tick layer with it.
  void CheckRow(DuiLib::CControlUI* row, bool checked);
  void GetChecked(std::vector<int32_t>& ids) const;
  // The ticked pictures, counted as ticks change and tiles go.
  int TickedCount() const { return m_ticked; }
  // A tile's tick changed by `delta` (its CTileCheckBoxUI).
  void NoteTicked(int delta);
  int64_t Key() { return picture_grid::KeyOf(GetUserData()); }
  // Scrolled to the end (0.97 of the range), and the details of the
  // second-to-last row's picture (a lone row's own) already arrived; a grid
  // without rows is at its end.
  bool IsNearEnd();
  // A scrolling grid whose size changed tells it as a scroll does ("scroll",
  // once the layout is done): it may now show its last row, or have nothing
  // left to scroll.
  void SetPos(DuiLib::RECT rc, bool bNeedInvalidate = true) override;
  void RemoveAll() override;

 protected:
  void RowLeaving(DuiLib::CControlUI* row) override;

 private:
  bool IsTicked(DuiLib::CControlUI* row) const;

  DuiLib::CDialogBuilder m_builder;
  bool m_bParsed = false;
  int m_ticked = 0;  // the ticked tiles there
};

class CPictureList : public CListUIEx {
 public:
  // A month of the list (its key and how many pictures it holds) and what
  // is ticked in it: every picture its row shows, or the ids in `ticked`.
  struct Month {
    int64_t key = 0;
    int32_t count = 0;
    bool all_ticked = false;
    std::vector<int32_t> ticked;
  };

  DuiLib::LPCTSTR GetClass() const override { return u"PictureListUI"; }
  DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;

  // Empties the list and fills it with a row per month in order, each with
  // its ticks: a slice of rows now, the rest a slice per turn of the loop,
  // each row reading its month's first pictures from the phone as it is
  // built.
  void FillWithMonths(std::vector<Month> months);
  // Builds a month row (appended after the rows still to come when index <
  // 0, else inserted among the rows there, which come before them) and
  // fills it.
  bool AddAlbum(const AlbumHead& album, int index);
  // Shows the month in an existing row: date, count, "more", and the
  // pictures of its first five ids (the album's `first`).
  void FillRow(DuiLib::CControlUI* row, const AlbumHead& album);
  // Adds the next batch of `records` to `grid` and asks for their details.
  static void FillGrid(CPictureSubList* grid, int64_t key, const std::vector<ImageRecord>& records);
  static CPictureSubList* GridOf(DuiLib::CControlUI* row);

  // The row of a month among the rows there, or null.
  DuiLib::CControlUI* MonthRow(int64_t key) const;
  bool IsMonthToCome(int64_t key);
  // The month still to come shows the month as it is when its turn comes,
  // nothing ticked (as a row there redone), or, without pictures, gets no
  // row; false when no row of the month is to come.
  bool RedoMonthToCome(const AlbumHead& album);
  // Removes the row of a month, there or to come; false when it has none.
  bool RemoveMonth(int64_t key);
  // The months in the list's order, the rows there (their keys, no count)
  // and those still to come, with what is ticked in each.
  std::vector<Month> Months() const;

  // Ticks (or unticks) every picture of every month, those still to come too.
  void CheckAllPictures(bool checked);
  // The ticked ids, month by month in order; a month still to come answers
  // the pictures its row will show (the first five of the month as the
  // phone has it now) when every picture was ticked, else the ticks it kept.
  void GetCheckedPictures(std::vector<int32_t>& ids) const;
  // As many as GetCheckedPictures answers, counted as ticks change.
  int TickedCount() const { return m_ticked + m_pendingTicked; }
  // How many tiles GetCheckedPictures read so far (tests).
  int64_t TilesRead() const { return m_tilesRead; }
  // The ticks of a grid of a row there changed by `delta`.
  void NoteTicked(int delta) { m_ticked += delta; }

  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;

 private:
  struct PendingMonth {
    Month month;
    bool gone = false;  // taken: built, or dropped
  };

  // The fill's next row: the first month still to come.
  void AddNextPendingMonth();
  // Indexes the months still to come by key (the first time one is looked
  // for: most fills never need it).
  void IndexPending();
  PendingMonth* PendingOf(int64_t key);
  // Takes the month still to come out of the queue (built, or dropped).
  void TakePending(PendingMonth& pending);
  static void ApplyTicks(DuiLib::CControlUI* row, const Month& month);
  // What GetCheckedPictures answers for a month still to come.
  static int TicksOf(const Month& month);

  DuiLib::CDialogBuilder m_builder;
  bool m_bParsed = false;
  std::unordered_map<int64_t, DuiLib::CControlUI*> m_rows;  // the rows there by key
  // The months still to come in order from m_nextPending (those gone
  // skipped), and by key once indexed.
  std::vector<PendingMonth> m_pending;
  size_t m_nextPending = 0;
  std::unordered_map<int64_t, size_t> m_pendingByKey;
  bool m_pendingIndexed = false;
  int m_ticked = 0;         // in the grids of the rows there
  int m_pendingTicked = 0;  // in the months still to come (TicksOf)
  mutable int64_t m_tilesRead = 0;
};

// Shows `n` in a count badge, as wide as its text plus 5 pixels, at least 18.
void ShowCountBadge(DuiLib::CControlUI* badge, int n);
