/*
 * Runs the month page and the picture viewer of the pictures page. CPictureSubDlg finds its grid,
 * date and count in "pic_month_view" and fills the grid from the phone a batch of ids at a time;
 * it also adds, removes and refreshes single tiles as the phone reports them. CPictureShowDlg
 * finds its controls in "pic_viewer" and keeps the shown id as the image control's user data. Show
 * asks the phone for that picture; ShowLoaded decodes it on a picture worker, and ShowDecoded
 * shows it only if that id is still the one shown. Init must run first, and every control pointer
 * may stay null, so each use is checked.
 */
#include "ui/pages/picture_sub_dlg.h"

#include "foundation/base/log.h"
#include "ui/pages/media_phone.h"
#include "ui/pages/media_text.h"
#include "ui/pages/picture_lists.h"
#include "ui/pages/picture_view.h"

using namespace DuiLib;

namespace {

bool Is(const CDuiString& a, const char16_t* b) { return a.CompareNoCase(b) == 0; }

// Looks for `name` only inside the container of the control `view`; it answers null and logs a
// warning when the manager, the view, its container interface or the control is missing.
CControlUI* InView(CPaintManagerUI* pm, const char16_t* view, const char16_t* name) {
  CControlUI* v = pm ? pm->FindControl(view) : nullptr;
  auto* c = v ? static_cast<CContainerUI*>(v->GetInterface(u"Container")) : nullptr;
  CControlUI* found = c ? c->FindSubControl(name) : nullptr;
  if (!found) PD_LOG_WARNING("pictures page: control %s missing", CDuiString(name).ToUtf8().c_str());
  return found;
}

}  // namespace

// ---------------- CPictureSubDlg ----------------

void CPictureSubDlg::Init() {
  // The dynamic_cast gives null when the control is not a CPictureSubList, and then every grid
  // method here does nothing.
  grid_ = dynamic_cast<CPictureSubList*>(InView(pm_, u"pic_month_view", u"picsub_list"));
  count_ = InView(pm_, u"pic_month_view", u"pic_count");
  date_ = InView(pm_, u"pic_month_view", u"pic_date");
}

void CPictureSubDlg::ShowAlbum(const std::u16string& key_text) {
  IMediaPhone* phone = MediaPhone();
  if (!grid_ || !phone->IsConnected()) return;
  // The grid is emptied before the month is looked up, so a month not found leaves an empty grid
  // that still carries the previous key as user data.
  grid_->RemoveAll();
  const int64_t key = picture_grid::KeyOf(key_text.c_str());
  std::optional<AlbumHead> album = phone->FindAlbumHead(key, 0);
  if (!album) return;
  // The key must be the grid's user data before LoadMore, which reads the month through
  // grid_->Key().
  grid_->SetUserData(key_text.c_str());
  LoadMore();
  if (date_) date_->SetText(media_text::FormatMonth(key).c_str());
  ShowCount(album->count);
}

void CPictureSubDlg::Reload() {
  if (grid_) ShowAlbum(grid_->GetUserData().str());
}

void CPictureSubDlg::LoadMore() {
  if (!grid_) return;
  // The month's next batch of pictures: only their ids, from the place
  // after the rows there.
  const int rows = grid_->GetCount();
  // The offset is the row count: with 40 rows it asks for up to 20 ids from position 40 of the
  // month.
  const std::vector<int32_t> batch =
      MediaPhone()->GetAlbumIds(grid_->Key(), static_cast<size_t>(rows), picture_grid::kMonthPageBatch);
  PD_LOG_TRACE("m_list_subpic start GetCount= %d", rows);
  // The pictures come unticked: only the user ticks, and 全选 follows the
  // ticks there are (the page's UpdateCheckState after this).
  std::vector<int32_t> ids;
  for (const int32_t id : batch) {
    std::optional<ImageRecord> record = MediaPhone()->FindImageById(id);
    // An id without a record, or whose row is not added, is skipped and left out of the details
    // request, so the grid grows by fewer than 20.
    if (!record || !grid_->AddImage(*record, -1)) continue;
    ids.push_back(id);
  }
  PD_LOG_TRACE("m_list_subpic end GetCount= %d", grid_->GetCount());
  // One request covers the whole batch; nothing is asked when no row was added.
  if (!ids.empty()) MediaPhone()->RequestImageInfo(ids);
}

void CPictureSubDlg::LoadMoreAtEnd() {
  if (!grid_) return;
  // Without this layout pass IsNearEnd would judge from a scroll range that leaves out the rows
  // just added.
  if (pm_) pm_->UpdateLayout();  // rows added since the last layout count in the scroll range
  if (grid_->IsNearEnd()) LoadMore();
}

void CPictureSubDlg::OnScroll(CControlUI* sender) {
  if (grid_ && sender == grid_) LoadMoreAtEnd();
}

void CPictureSubDlg::AddImage(int64_t key, int32_t id) {
  // Only a picture of the month shown is added, and it goes on top (index 0); the badge shows the
  // phone's count rather than adding one.
  if (!grid_ || key != grid_->Key()) return;
  IMediaPhone* phone = MediaPhone();
  std::optional<ImageRecord> record = phone->FindImageById(id);
  if (!record) return;
  grid_->AddImage(*record, 0);
  ShowCount(phone->GetAlbumImageCount(key));
  std::vector<int32_t> ids{id};
  phone->RequestImageInfo(ids);
}

void CPictureSubDlg::RemoveImage(int32_t id) {
  if (!grid_) return;
  // Rows carry the picture id in the KeyText form, so the row is found by that same text.
  grid_->RemoveRowByUserData(picture_grid::KeyText(id).c_str());
  if (MediaPhone()->IsConnected()) ShowCount(MediaPhone()->GetAlbumImageCount(grid_->Key()));
}

void CPictureSubDlg::UpdateThumbnail(int32_t id) {
  if (grid_) grid_->RefreshImage(id);
}

void CPictureSubDlg::CheckAll(bool checked) {
  if (grid_) grid_->CheckAll(checked);
}

bool CPictureSubDlg::GetChecked(std::vector<int32_t>& ids) const {
  if (!grid_) return false;
  std::vector<int32_t> mine;
  grid_->GetChecked(mine);
  ids.insert(ids.end(), mine.begin(), mine.end());
  // Appends to `ids` without clearing it; an empty grid answers true (0 rows, 0 ticked).
  return grid_->GetCount() == static_cast<int>(mine.size());
}

int CPictureSubDlg::TickedCount() const { return grid_ ? grid_->TickedCount() : 0; }

// Like GetChecked's answer but from the kept count, so no tile is walked; an empty grid counts as
// all ticked.
bool CPictureSubDlg::AllTicked() const { return grid_ && grid_->GetCount() == grid_->TickedCount(); }

void CPictureSubDlg::ShowCount(int n) { ShowCountBadge(count_, n); }

void CPictureSubDlg::Clear() {
  if (grid_) grid_->RemoveAll();
}

// ---------------- CPictureShowDlg ----------------

void CPictureShowDlg::Init() {
  CControlUI* image = InView(pm_, u"pic_viewer", u"image_lbl");
  // GetInterface gives null when the control is not of that kind, leaving the member null.
  image_ = image ? static_cast<CPngImageUI*>(image->GetInterface(u"PngImage")) : nullptr;
  CControlUI* loading = InView(pm_, u"pic_viewer", u"image_loading");
  loading_ = loading ? static_cast<CAnimationUI*>(loading->GetInterface(u"Animation")) : nullptr;
  front_ = InView(pm_, u"pic_viewer", u"pic_show_front");
  next_ = InView(pm_, u"pic_viewer", u"pic_show_next");
  CControlUI* tab = InView(pm_, u"pic_viewer", u"tab_show_pic_loading");
  tab_ = tab ? static_cast<CTabLayoutUI*>(tab->GetInterface(u"TabLayout")) : nullptr;
  layout_ = InView(pm_, u"pic_viewer", u"image_show_verlayout");
  title_ = InView(pm_, u"pic_viewer", u"pic_viewer_title");
}

int32_t CPictureShowDlg::ShownId() const {
  return image_ ? static_cast<int32_t>(ParseInt(image_->GetUserData())) : 0;
}

void CPictureShowDlg::Open(TNotifyUI& msg) {
  if (!msg.pSender) return;
  // The sender row's user data is the picture id and its tag the grid it sits in.
  const auto id = static_cast<int32_t>(ParseInt(msg.pSender->GetUserData()));
  Show(id);
  // The id list is cleared after Show and refilled from the month's album only when the tag is a
  // CPictureSubList and a phone is connected; otherwise both arrows end up disabled.
  ids_.clear();
  auto* grid = reinterpret_cast<CControlUI*>(msg.pSender->GetTag());
  auto* sub = grid ? dynamic_cast<CPictureSubList*>(grid) : nullptr;
  if (sub && MediaPhone()->IsConnected())
    if (std::optional<PictureAlbum> album = MediaPhone()->FindAlbum(sub->Key())) ids_ = album->images;
  UpdateNavigation(picture_view::IndexOf(ids_, id));
}

void CPictureShowDlg::Show(int32_t id) {
  // The earlier decode is dropped, and the new id becomes ShownId before the request, so late
  // results for the previous picture are ignored by ShowLoaded and ShowDecoded.
  decoding_.Drop();
  if (tab_) tab_->SelectItem(1);
  if (loading_) loading_->StartAnimation(100);
  if (image_) {
    image_->SetImage(nullptr);
    image_->SetBkImage(u"");
    CDuiString text;
    text.Format(u"%d", id);
    image_->SetUserData(text);
  }
  if (title_) title_->SetText(u"");
  std::vector<int32_t> ids{id};
  MediaPhone()->RequestImageInfo(ids);
}

void CPictureShowDlg::ShowLoaded(int32_t id) {
  IMediaPhone* phone = MediaPhone();
  if (!image_ || !phone->IsConnected()) return;
  std::optional<ImageRecord> record = phone->FindImageById(id);
  // A loaded picture that is not the one shown now is ignored.
  if (!record || id != ShownId()) return;
  const float W = static_cast<float>(image_->GetMaxWidth());
  const float H = static_cast<float>(image_->GetMaxHeight());
  decoding_ = PostPictureJob(
      pm_->GetPaintWindow(),
      [path = record->image_cache_path, W, H](const std::atomic<bool>& stop) {
        TPictureResult decoded;
        decoded.image = picture_view::LoadUpright(path, W, H, &decoded.size, &decoded.error, &stop);
        return decoded;
      },
      [this, id, file = record->file](TPictureResult& decoded) { ShowDecoded(id, file, decoded); });
  // When no worker takes the job, the loading view stays up for this picture.
  if (!decoding_.IsWaiting()) PD_LOG_WARNING("picture %d: not decoded, the picture workers are full", id);
}

void CPictureShowDlg::ShowDecoded(int32_t id, const std::u16string& file, TPictureResult& decoded) {
  // Checked again because the user may have moved to another picture while this one was decoding.
  if (id != ShownId()) return;
  if (loading_) loading_->StopAnimation();
  if (tab_) tab_->SelectItem(0);
  // On a failed decode the loading view is left for an empty picture view, and only the reason is
  // logged.
  if (!decoded.image) {
    PD_LOG_WARNING("picture %d: %s", id, decoded.error.c_str());
    return;
  }
  const float W = static_cast<float>(image_->GetMaxWidth());
  const float H = static_cast<float>(image_->GetMaxHeight());
  const float w = static_cast<float>(decoded.size.cx);
  const float h = static_cast<float>(decoded.size.cy);
  // Sized from the picture's upright size: 4000x3000 in 800x600 gives r=5, so 800x600, and then
  // m=1 leaves it there.
  const picture_view::Fit fit = picture_view::FitPicture(w, h, W, H);
  if (!fit.ok) return;
  PD_LOG_TRACE("img_width:%f img_height:%f zoom_width:%f zoom_height%f", w, h, fit.width, fit.height);
  if (layout_) layout_->SetFixedWidth(static_cast<int>(fit.width));
  image_->SetFixedWidth(static_cast<int>(fit.width));
  image_->SetFixedHeight(static_cast<int>(fit.height));
  image_->SetImage(decoded.image);
  if (title_) {
    // The title is the part after the last '/', or the whole name when there is none.
    const size_t slash = file.rfind(u'/');
    title_->SetText(slash == std::u16string::npos ? file.c_str() : file.c_str() + slash + 1);
  }
}

void CPictureShowDlg::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (Is(name, u"pic_show_next")) Next();
  else if (Is(name, u"pic_show_front")) Previous();
}

void CPictureShowDlg::Next() {
  // IndexOf gives 0 for an id not in the list, so Next then goes to index 1; an index outside the
  // list gives id 0 and nothing is shown, though the arrows are still updated.
  const int i = picture_view::IndexOf(ids_, ShownId()) + 1;
  UpdateNavigation(i);
  if (const int32_t id = picture_view::IdAt(ids_, i); id > 0) Show(id);
}

void CPictureShowDlg::Previous() {
  const int i = picture_view::IndexOf(ids_, ShownId()) - 1;
  UpdateNavigation(i);
  if (const int32_t id = picture_view::IdAt(ids_, i); id > 0) Show(id);
}

void CPictureShowDlg::UpdateNavigation(int i) {
  const picture_view::Arrows arrows = picture_view::ArrowsFor(i, static_cast<int>(ids_.size()));
  if (front_) front_->SetEnabled(arrows.previous);
  if (next_) next_->SetEnabled(arrows.next);
}
