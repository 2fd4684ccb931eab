/*
 * Runs the pictures page. CPictureDlg owns the month list (CPictureHomeDlg), the month page
 * (CPictureSubDlg) and the viewer (CPictureShowDlg), and forwards clicks and picture messages to
 * whichever of them is showing. It keeps delete, export and select-all in step with the ticked
 * count. Month changes arrive one picture at a time: CPictureHomeDlg gathers their keys and redoes
 * them in one posted call, month by month or, past kMonthsRedoneOneByOne keys, by refilling the
 * list with places and ticks kept. It then calls OnMonthsRedone, which settles any check state a
 * deletion left due. Adding, exporting and deleting run as batch jobs, one item per index.
 */
#include "ui/pages/picture_dlg.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "foundation/base/log.h"
#include "ui/frame/frame_backend.h"
#include "ui/message_box/message_wnd.h"
#include "ui/pages/batch_run.h"
#include "ui/pages/chooser_folders.h"
#include "ui/pages/media_page.h"
#include "ui/pages/media_phone.h"
#include "ui/pages/picture_lists.h"

using namespace DuiLib;

namespace {

// Case-blind control-name match.
bool Is(const CDuiString& a, const char16_t* b) { return a.CompareNoCase(b) == 0; }

}  // namespace

// ---------------- CPictureHomeDlg ----------------

void CPictureHomeDlg::Init() {
  // Null unless the control is a CPictureList, and every method below tests list_ before use.
  list_ = dynamic_cast<CPictureList*>(FindPageControl<CControlUI>(pm_, u"picturehomelist", u"Control"));
}

void CPictureHomeDlg::Fill() {
  if (!list_ || !MediaPhone()->IsConnected()) return;
  // The months and their counts now; each row reads its month's first
  // pictures as it is built, a month row per turn of the loop's slices: a
  // phone of many months would hold the window while every row and its
  // first pictures are made.
  std::vector<CPictureList::Month> months;
  // Months the phone reports with no pictures get no row.
  for (const AlbumHead& album : MediaPhone()->GetAlbumCounts())
    if (album.count > 0) months.push_back({album.key, album.count, false, {}});
  list_->FillWithMonths(std::move(months));
}

void CPictureHomeDlg::UpdateAlbum(int64_t key) {
  if (!list_ || !MediaPhone()->IsConnected()) return;
  std::optional<AlbumHead> album = MediaPhone()->FindAlbumHead(key, picture_grid::kMonthThumbnails);
  if (!album) return;
  // An existing row has its grid emptied first; the row is then removed when the month has no
  // pictures left, or refilled from the new head.
  if (CControlUI* row = list_->MonthRow(key)) {
    if (CPictureSubList* grid = CPictureList::GridOf(row)) grid->RemoveAll();
    if (album->count <= 0) list_->RemoveMonth(key);
    else list_->FillRow(row, *album);
    return;
  }
  // With no row yet, RedoMonthToCome gets the first chance to take the month, and true ends here.
  // Otherwise only a month with pictures is added through AddAlbum.
  if (list_->RedoMonthToCome(*album)) return;
  if (album->count > 0) list_->AddAlbum(*album, 0);
}

void CPictureHomeDlg::AlbumChanged(int64_t key) {
  // A call is pending exactly when changed_ is non-empty. The set drops repeats: three deletions
  // in one month queue its key once. Only the first key of a batch posts the call.
  const bool posted = !changed_.empty();
  if (changed_keys_.insert(key).second) changed_.push_back(key);
  if (posted) return;
  // The posted call holds a weak copy of alive_, so it does nothing once alive_ has been released.
  std::weak_ptr<int> alive = alive_;
  const HWND window = pm_ ? pm_->GetPaintWindow() : HWND{};
  // If posting fails the batch runs at once. Otherwise changed_ would stay non-empty and every
  // later change would wait on a call that never comes.
  if (!PostCall(window, [this, alive] {
        if (alive.lock()) UpdateChangedAlbums();
      }))
    UpdateChangedAlbums();
}

// Swapping first empties the queue, so a change that arrives during the update starts a new batch
// instead of joining this one.
void CPictureHomeDlg::UpdateChangedAlbums() {
  std::vector<int64_t> keys;
  keys.swap(changed_);
  changed_keys_.clear();
  // More keys than kMonthsRedoneOneByOne are redone by one refill rather than row by row.
  if (keys.size() > kMonthsRedoneOneByOne) RebuildForChanges(keys);
  else
    for (int64_t key : keys) UpdateAlbum(key);
  // The callback runs after either path, so OnMonthsRedone sees the rows as they now stand.
  if (redone_) redone_();
}

// Builds the complete new month order and hands it to FillWithMonths in one go.
void CPictureHomeDlg::RebuildForChanges(const std::vector<int64_t>& keys) {
  if (!list_ || !MediaPhone()->IsConnected()) return;
  // The phone's months and their counts, found by key; a month it no
  // longer lists (a reload is under way, and its 1274 refills the list), or
  // lists without pictures, gets no row. Each row reads its month's first
  // pictures as it is built.
  std::unordered_map<int64_t, int32_t> count_of;
  for (const AlbumHead& album : MediaPhone()->GetAlbumCounts())
    if (album.count > 0) count_of.emplace(album.key, album.count);
  std::vector<CPictureList::Month> listed = list_->Months();
  std::unordered_set<int64_t> in_list;
  in_list.reserve(listed.size());
  for (const CPictureList::Month& month : listed) in_list.insert(month.key);
  const std::unordered_set<int64_t> changed(keys.begin(), keys.end());
  std::vector<CPictureList::Month> months;
  months.reserve(listed.size() + keys.size());
  // New months go on top one by one: the last named ends first.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    const auto count = count_of.find(*it);
    if (!in_list.count(*it) && count != count_of.end()) months.push_back({*it, count->second, false, {}});
  }
  // The months listed keep their places: one redone loses its ticks, one
  // left without pictures goes.
  for (CPictureList::Month& month : listed) {
    const auto count = count_of.find(month.key);
    if (count == count_of.end()) continue;
    const bool redone = changed.count(month.key) != 0;
    months.push_back({month.key, count->second, !redone && month.all_ticked,
                      redone ? std::vector<int32_t>() : std::move(month.ticked)});
  }
  list_->FillWithMonths(std::move(months));
}

void CPictureHomeDlg::UpdateThumbnail(int32_t id) {
  if (!list_) return;
  // The first grid that refreshes the id ends the walk.
  for (int i = 0; i < list_->GetCount(); ++i)
    if (CPictureSubList* grid = CPictureList::GridOf(list_->GetItemAt(i)); grid && grid->RefreshImage(id)) return;
}

void CPictureHomeDlg::CheckAll(bool checked) {
  if (list_) list_->CheckAllPictures(checked);
}

void CPictureHomeDlg::GetChecked(std::vector<int32_t>& ids) const {
  if (list_) list_->GetCheckedPictures(ids);
}

// 0 while the list control is missing.
int CPictureHomeDlg::TickedCount() const { return list_ ? list_->TickedCount() : 0; }

void CPictureHomeDlg::Clear() {
  if (list_) list_->RemoveAll();
}

// ---------------- CPictureDlg ----------------

CPictureDlg::CPictureDlg(CPaintManagerUI* pm)
    : CPageController(pm, {{msg::kPictureListLoaded, msg::kPictureBusy}}),
      home_(std::make_unique<CPictureHomeDlg>(pm)),
      sub_(std::make_unique<CPictureSubDlg>(pm)),
      show_(std::make_unique<CPictureShowDlg>(pm)) {
  // Captures this; home_ is owned by this page and cannot outlive it.
  home_->SetOnRedone([this] { OnMonthsRedone(); });
}

CPictureDlg::~CPictureDlg() = default;

// The page's own controls are found first, then each subpage looks up its own.
void CPictureDlg::Init() {
  CPageController::Init();
  tab_pic_ = FindPageControl<CTabLayoutUI>(pm_, u"tab_pic", u"TabLayout");
  tab_load_ = FindPageControl<CTabLayoutUI>(pm_, u"tab_pic_load", u"TabLayout");
  tab_pages_ = FindPageControl<CTabLayoutUI>(pm_, u"tab_pic_pages", u"TabLayout");
  all_ = FindPageControl<CCheckBoxUI>(pm_, u"selallpic_chk", u"CheckBox");
  del_ = FindPageControl<CControlUI>(pm_, u"delpic_btn", u"Control");
  export_ = FindPageControl<CControlUI>(pm_, u"exportpic_btn", u"Control");
  add_ = FindPageControl<CControlUI>(pm_, u"addpic_btn", u"Control");
  refresh_ = FindPageControl<CControlUI>(pm_, u"refreshpic_btn", u"Control");
  loading_ = FindPageControl<CAnimationUI>(pm_, u"pic_loading", u"Animation");
  home_->Init();
  sub_->Init();
  show_->Init();
}

void CPictureDlg::LoadList() {
  if (MediaPhone()->IsConnected()) MediaPhone()->LoadImageList();
}

// Tab index 1 of tab_pages_ is the month page, and index 1 of tab_pic_ is the viewer.
bool CPictureDlg::MonthPageShown() const { return tab_pages_ && tab_pages_->GetCurSel() == 1; }
bool CPictureDlg::ViewerShown() const { return tab_pic_ && tab_pic_->GetCurSel() == 1; }

// Each action reports its user-action number, then acts. Every click, matched or not, is also
// passed to the viewer's OnClick at the end.
void CPictureDlg::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (Is(name, u"addpic_btn")) {
    FrameBackend()->ReportUserAction(272);
    Add();
  } else if (Is(name, u"exportpic_btn")) {
    FrameBackend()->ReportUserAction(273);
    Export();
  } else if (Is(name, u"delpic_btn")) {
    FrameBackend()->ReportUserAction(274);
    Delete();
  } else if (Is(name, u"refreshpic_btn")) {
    FrameBackend()->ReportUserAction(275);
    if (MediaPhone()->IsConnected()) MediaPhone()->RefreshImageList();
  } else if (Is(name, u"selallpic_chk")) {
    FrameBackend()->ReportUserAction(271);
    // Select-all ticks or unticks only the view that is showing: the month page or the month list.
    const bool on = all_ && all_->GetCheck();
    if (MonthPageShown()) sub_->CheckAll(on);
    else home_->CheckAll(on);
    UpdateCheckState();
  } else if (Is(name, u"pic_show_back")) {
    // Going back to the month list unticks and disables select-all, which only acts on the month
    // page.
    if (tab_pages_) tab_pages_->SelectItem(0);
    if (all_) {
      all_->SetCheck(false);
      all_->SetEnabled(false);
    }
    UpdateCheckState();
  } else if (Is(name, u"pic_show_more")) {
    FrameBackend()->ReportUserAction(276);
    if (tab_pages_) tab_pages_->SelectItem(1);
    EnableControl(all_, true);
    // The "more" button carries its month's key in its user data.
    sub_->ShowAlbum(msg.pSender->GetUserData().str());
    UpdateCheckState();
  } else if (Is(name, u"pic_img_lbl") || Is(name, u"checkbox")) {
    UpdateCheckState();
  } else if (Is(name, u"pic_show_close")) {
    if (tab_pic_) tab_pic_->SelectItem(0);
  }
  show_->OnClick(msg);
}

void CPictureDlg::OnItemClick(TNotifyUI& msg) {
  if (msg.pSender && Is(msg.pSender->GetName(), u"pic_container")) UpdateCheckState();
}

void CPictureDlg::OnItemDoubleClick(TNotifyUI& msg) {
  // Only a container whose tag points at a CPictureSubList opens the viewer.
  if (!msg.pSender || !Is(msg.pSender->GetName(), u"pic_container") || !msg.pSender->GetTag()) return;
  if (!dynamic_cast<CPictureSubList*>(reinterpret_cast<CControlUI*>(msg.pSender->GetTag()))) return;
  if (tab_pic_) tab_pic_->SelectItem(1);
  show_->Open(msg);
}

void CPictureDlg::OnScroll(TNotifyUI& msg) {
  sub_->OnScroll(msg.pSender);
  if (MonthPageShown()) UpdateCheckState();  // the pictures loaded come unticked
}

LRESULT CPictureDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  CPageController::HandleMessage(uMsg, wParam, lParam, bHandled);
  if (!bHandled) return 0;
  // Picture messages carry a picture id in wParam and a month key in lParam.
  const auto id = static_cast<int32_t>(wParam);
  const auto key = static_cast<int64_t>(lParam);
  switch (uMsg) {
    // A fresh list has nothing ticked, so select-all is unticked and delete and export are
    // disabled; the showing view is refilled.
    case msg::kPictureListLoaded:
      if (all_) all_->SetCheck(false);
      if (MonthPageShown()) sub_->Reload();
      else home_->Fill();
      ShowEmptyState();
      EnableControl(del_, false);
      EnableControl(export_, false);
      break;
    case msg::kPictureDetailReady: {
      // The viewer needs the full image; any other view needs only the thumbnail.
      if (ViewerShown()) MediaPhone()->LoadImage(id);
      else MediaPhone()->LoadThumbnail(id);
      // A month page that shows its end (or cannot scroll) gets no scroll
      // notice: the next batch follows the details of this one.
      if (MonthPageShown() && !ViewerShown()) {
        sub_->LoadMoreAtEnd();
        UpdateCheckState();
      }
      break;
    }
    case msg::kPictureAdded:
      // The month list updates through the batched AlbumChanged, while an open month page adds the
      // picture at once.
      home_->AlbumChanged(key);
      if (MonthPageShown()) sub_->AddImage(key, id);
      ShowEmptyState();
      break;
    case msg::kPictureDeleted:
      if (MonthPageShown()) sub_->RemoveImage(id);
      // The buttons follow the rows as they are once the months are redone.
      check_due_ = true;
      home_->AlbumChanged(key);
      ShowEmptyState();
      break;
    case msg::kThumbnailReady:
      home_->UpdateThumbnail(id);
      sub_->UpdateThumbnail(id);
      show_->ShowLoaded(id);
      break;
    case msg::kImageReady:
      show_->ShowLoaded(id);
      break;
    case msg::kPictureBusy:
      // A non-zero wParam means busy.
      OnBusy(wParam != 0);
      break;
    default:
      break;
  }
  return 0;
}

// Busy disables all five controls and shows the loading tab. Idle re-enables only refresh and add:
// delete and export wait for ticks, and select-all comes back only on the month page.
void CPictureDlg::OnBusy(bool busy) {
  if (busy) {
    for (CControlUI* c : {refresh_, add_, export_, del_, static_cast<CControlUI*>(all_)}) EnableControl(c, false);
    if (tab_load_) tab_load_->SelectItem(1);
    if (loading_) loading_->StartAnimation(100);
  } else {
    EnableControl(refresh_, true);
    EnableControl(add_, true);
    if (tab_load_) tab_load_->SelectItem(0);
    if (MonthPageShown()) EnableControl(all_, true);
    if (loading_) loading_->StopAnimation();
  }
}

// Does nothing unless a deletion marked the check state due, and clears the mark so one redo
// settles it once.
void CPictureDlg::OnMonthsRedone() {
  if (!check_due_) return;
  check_due_ = false;
  // A month page whose pictures shown were all deleted shows the next ones
  // (their details may have come long before, and nothing else loads them).
  if (MonthPageShown() && !ViewerShown()) sub_->LoadMoreAtEnd();
  UpdateCheckState();
  ShowEmptyState();
}

void CPictureDlg::Clear() {
  CPageController::Clear();
  if (tab_pic_) tab_pic_->SelectItem(0);
  if (tab_pages_) tab_pages_->SelectItem(0);
  home_->Clear();
  sub_->Clear();
}

// Only the month page's answer is passed back; the month list always answers false.
bool CPictureDlg::GetCheckedIds(std::vector<int32_t>& ids) const {
  if (MonthPageShown()) return sub_->GetChecked(ids);
  home_->GetChecked(ids);
  return false;
}

void CPictureDlg::UpdateCheckState() {
  // The ticked counts are kept as ticks change: no walk over the months.
  int ticked = 0;
  bool all = false;
  if (MonthPageShown()) {
    ticked = sub_->TickedCount();
    all = sub_->AllTicked();
  } else {
    ticked = home_->TickedCount();
  }
  EnableControl(del_, ticked > 0);
  EnableControl(export_, ticked > 0);
  // The box is touched only while it is enabled, and shows checked only when everything is ticked
  // and at least one picture is ticked.
  if (all_ && all_->IsEnabled()) all_->SetCheck(all && ticked > 0);
}

void CPictureDlg::ShowEmptyState() {
  if (!tab_load_ || !MediaPhone()->IsConnected()) return;
  // Tab 2 is the empty view, shown when the phone reports no pictures; otherwise tab 0.
  tab_load_->SelectItem(MediaPhone()->GetPictureCount() <= 0 ? 2 : 0);
}

// A failed chooser is logged and ends here. The first path's folder is remembered, empty paths are
// dropped, and each batch index imports one path.
void CPictureDlg::Add() {
  TFileChooser request;
  request.sTitle = u"选择画像文件";
  request.sFilterName = u"Image Files (*.jpg;*.png;*.bmp)";
  request.sPattern = u"*.jpg;*.png;*.bmp";
  request.bMultiSelect = true;
  request.sFolder = ChooserFolder(ChooserKind::kPictures).c_str();
  std::vector<CDuiString> chosen;
  if (!GetOpenFileNames(PagesOwnerWindow(), request, &chosen)) {
    PD_LOG_ERROR("GetOpenFileName Failed!");
    return;
  }
  if (!chosen.empty()) RememberChosenFile(ChooserKind::kPictures, chosen.front().str());
  std::vector<std::u16string> paths;
  for (const CDuiString& p : chosen)
    if (!p.IsEmpty()) paths.push_back(p.str());
  if (paths.empty()) return;
  const int total = static_cast<int>(paths.size());
  RunBatchJob(PagesOwnerWindow(), kAddPictures, total, [paths = std::move(paths)](int i, const BatchJobControl& box) {
    return RunBatchItem([&](IMediaPhone& p) { return p.ImportImage(paths[static_cast<size_t>(i)], box.Phone()); });
  });
}

void CPictureDlg::Export() {
  std::vector<int32_t> ids;
  GetCheckedIds(ids);
  if (ids.empty()) return;
  CDuiString folder = ChooserFolder(ChooserKind::kPictures).c_str();
  // The browser starts in the remembered folder; a cancel or an empty folder stops the export.
  if (!BrowseForFolder(PagesOwnerWindow(), u"选择画像文件夹:", &folder) || folder.IsEmpty()) return;
  RememberChosenFolder(ChooserKind::kPictures, folder.str());
  const int total = static_cast<int>(ids.size());
  // One ExportedNames is shared by every item of the job. A picture with no record passes an empty
  // file name.
  RunBatchJob(PagesOwnerWindow(), kExportPictures, total,
              [ids = std::move(ids), dir = folder.str(), names = std::make_shared<ExportedNames>()](
                  int i, const BatchJobControl& box) {
                const int32_t id = ids[static_cast<size_t>(i)];
                return RunBatchItem([&](IMediaPhone& p) {
                  const std::optional<ImageRecord> record = p.FindImageById(id);
                  return names->Export(record ? record->file : u"",
                                       [&] { return p.ExportImage(dir, id, box.Phone()); });
                });
              });
}

void CPictureDlg::Delete() {
  if (!MediaPhone()->IsConnected()) return;
  std::vector<int32_t> ids;
  GetCheckedIds(ids);
  // Nothing ticked: no question at all (not "delete these 0 pictures?").
  if (ids.empty()) return;
  // The question is asked only when the config's picture tips are on, and the deletion goes ahead
  // only when the box returns 1.
  if (CConfigMgr::Instance()->GetPictureTips()) {
    CDuiString question;
    question.Format(u"您确定删除这%d张照片？", static_cast<int>(ids.size()));
    if (ShowMessageBox(PagesOwnerWindow(), question, nullptr, 36, 0, 5) != 1) return;
  }
  const int total = static_cast<int>(ids.size());
  RunBatchJob(PagesOwnerWindow(), kDeletePictures, total, [ids = std::move(ids)](int i, const BatchJobControl& box) {
    return RunBatchItem([&](IMediaPhone& p) { return p.DeleteImage(ids[static_cast<size_t>(i)], box.Phone()); });
  });
}
