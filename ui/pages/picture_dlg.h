// CPictureDlg: the pictures page. Its first view is the month list
// (CPictureHomeDlg over the CPictureList "picturehomelist"); a month opens
// as the month page (CPictureSubDlg), a double-clicked thumbnail in the
// viewer (CPictureShowDlg). The user adds pictures from the computer,
// exports the ticked pictures into a folder, deletes them (after a question
// the user can turn off) and reloads the list; the batches run behind the
// batch box (batch_run.h). The picture manager's messages 1274-1280 keep
// the views.
//
// Views: "tab_pic" (0 browsing, 1 the viewer), "tab_pic_pages" (0 the month
// list, 1 the month page), "tab_pic_load" (0 the lists, 1 loading, 2 empty).
//
// Threading: UI thread only; the ids and paths of a batch are collected
// before the box opens and the box's worker touches nothing of the page.
#pragma once

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "ui/pages/page_controller.h"
#include "ui/pages/picture_sub_dlg.h"

class CPictureList;

class CPictureHomeDlg {
 public:
  explicit CPictureHomeDlg(DuiLib::CPaintManagerUI* pm) : pm_(pm) {}

  void Init();
  // Rebuilds the month list from the phone's albums.
  void Fill();
  // Refreshes, adds (at the top) or removes the row of one month (a row
  // still to come: its record).
  void UpdateAlbum(int64_t key);
  // A photo of the month `key` came or went (1276, 1277). Its row is redone
  // once the messages already queued have been taken: a reply of many new
  // photos, or a batch deleted at once, posts a message for each, and each
  // row is redone once for them all, not once per photo. The rows come out
  // as redoing them one by one in the order the months were first named
  // gives (new months on top, the last named first), ticks kept in the
  // months not redone; then `redone` runs.
  void AlbumChanged(int64_t key);
  void SetOnRedone(std::function<void()> redone) { redone_ = std::move(redone); }
  // The thumbnail of `id` in the first grid that shows it.
  void UpdateThumbnail(int32_t id);
  // Every picture of every month, those still to come included.
  void CheckAll(bool checked);
  void GetChecked(std::vector<int32_t>& ids) const;
  // As many as GetChecked answers, kept as ticks change.
  int TickedCount() const;
  void Clear();

  CPictureList* List() const { return list_; }

 private:
  // More changed months than this at once rebuild the whole list (a slice
  // per turn) instead of finding, adding or removing each row.
  static constexpr size_t kMonthsRedoneOneByOne = 16;

  // Redoes the rows of the months changed since the last time.
  void UpdateChangedAlbums();
  // Refills the list with the rows `keys` (in the order first named) leave:
  // what redoing them one by one gives, each month's ticks kept unless it
  // is redone.
  void RebuildForChanges(const std::vector<int64_t>& keys);

  DuiLib::CPaintManagerUI* pm_;
  CPictureList* list_ = nullptr;
  // Months whose rows wait to be redone, in the order first named (a call
  // is posted while not empty).
  std::vector<int64_t> changed_;
  std::unordered_set<int64_t> changed_keys_;
  std::function<void()> redone_;
  std::shared_ptr<int> alive_ = std::make_shared<int>();  // the posted call runs only while this page lives
};

class CPictureDlg : public CPageController {
 public:
  explicit CPictureDlg(DuiLib::CPaintManagerUI* pm);
  ~CPictureDlg() override;

  void Init() override;
  // The page option was chosen: load the list.
  void Show() override { CPageController::Show(); LoadList(); }
  void LoadList();
  void OnClick(DuiLib::TNotifyUI& msg) override;
  void OnItemClick(DuiLib::TNotifyUI& msg);
  void OnItemDoubleClick(DuiLib::TNotifyUI& msg);
  void OnScroll(DuiLib::TNotifyUI& msg);
  DuiLib::LRESULT HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                bool& bHandled) override;
  void Clear() override;

  // The ticked ids of the view that shows; true when every picture of the
  // month page is ticked.
  bool GetCheckedIds(std::vector<int32_t>& ids) const;
  // The delete and export buttons (and the month page's 全选) follow the
  // ticks, from the kept counts.
  void UpdateCheckState();
  void ShowEmptyState();

  CPictureHomeDlg& Home() { return *home_; }
  CPictureSubDlg& Month() { return *sub_; }
  CPictureShowDlg& Viewer() { return *show_; }

 private:
  bool MonthPageShown() const;
  bool ViewerShown() const;
  // The month rows a burst of messages named are redone: after a deletion,
  // the buttons follow the ticks that are left.
  void OnMonthsRedone();
  void OnBusy(bool busy);
  void Add();
  void Export();
  void Delete();

  std::unique_ptr<CPictureHomeDlg> home_;
  std::unique_ptr<CPictureSubDlg> sub_;
  std::unique_ptr<CPictureShowDlg> show_;
  DuiLib::CTabLayoutUI* tab_pic_ = nullptr;
  DuiLib::CTabLayoutUI* tab_load_ = nullptr;
  DuiLib::CTabLayoutUI* tab_pages_ = nullptr;
  DuiLib::CCheckBoxUI* all_ = nullptr;
  DuiLib::CControlUI* del_ = nullptr;
  DuiLib::CControlUI* export_ = nullptr;
  DuiLib::CControlUI* add_ = nullptr;
  DuiLib::CControlUI* refresh_ = nullptr;
  DuiLib::CAnimationUI* loading_ = nullptr;
  bool check_due_ = false;  // a picture was deleted: the check state waits for the month rows
};
