/*
 * Ties the shared media page to the phone's videos through one spec table. The table holds the
 * control names, message ids, dialog texts, file filters and per-item callbacks, and each callback
 * runs one phone call inside RunBatchItem. Show loads the list. A full fill reads the keys first
 * and then fetches each record as its row is built, appending rows at -1, while a single new id is
 * inserted at position 0.
 */
#include "ui/pages/video_dlg.h"

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "ui/pages/media_lists.h"
#include "ui/pages/media_phone.h"
#include "ui/pages/records_to_come.h"
#include "ui/task_windows/message_box_dlg.h"

namespace {

const MediaPageSpec kVideoPage = {
    u"myvideolist", u"video_checkbox", u"video_chk", u"addvideo_btn", u"delvideo_btn", u"exportvideo_btn",
    u"refreshvideo_btn", u"tab_video_load", u"video_loading",
    msg::kVideoListLoaded, msg::kVideoAdded, msg::kVideoDeleted, msg::kVideoBusy,
    401, 402, 403, 404, 405,
    u"选择视频文件", u"视频文件(*.mp4;*.flv;*.3gp;*.avi;*.mpeg;*.wmv;*.rmvb;*.mov;*.mkv)",
    u"*.mp4;*.flv;*.3gp;*.avi;*.mpeg;*.wmv;*.rmvb;*.mov;*.mkv",
    u"选择视频文件夹:", u"您确定删除这%d个视频吗？", 4,
    kAddVideos, kExportVideos, kDeleteVideos,
    [] { return CConfigMgr::Instance()->GetVideoTips(); },
    [](int32_t id, PhoneJobControl* job) {
      // Deletes one video by id through the phone, so a batch delete runs this once per selected
      // id.
      return RunBatchItem([&](IMediaPhone& p) { return p.DeleteVideo(id, job); });
    },
    // The box's bar follows each file's download.
    [](const std::u16string& folder, int32_t id, FtpTransferContext* context, ExportedNames* names,
       PhoneJobControl* job) {
      return RunBatchItem([&](IMediaPhone& p) {
        // The record is looked up before the export so its file name can be handed to the
        // exported-names helper.
        const std::optional<VideoRecord> record = p.FindVideoById(id);
        // When no record matches the id, the name passed on is an empty string, and the phone
        // export is still given as the callback.
        return names->Export(record ? record->file : u"", [&] { return p.ExportVideo(folder, id, context, job); });
      });
    },
    [](const std::u16string& path, FtpTransferContext* context, PhoneJobControl* job) {
      return RunBatchItem([&](IMediaPhone& p) { return p.UploadVideo(path, context, job); });
    },
    ChooserKind::kVideos,
};

}  // namespace

// All page behaviour comes from CMediaPage driven by kVideoPage, and only the hooks below are
// video-specific.
CVideoDlg::CVideoDlg(DuiLib::CPaintManagerUI* pm) : CMediaPage(pm, kVideoPage) {}

void CVideoDlg::Show() {
  CPageController::Show();
  // Loading follows the base Show, so every time the page is shown it asks the phone for its list.
  Load();
}

void CVideoDlg::Load() { MediaPhone()->LoadVideoList(); }

void CVideoDlg::Refresh() { MediaPhone()->RefreshVideoList(); }

void CVideoDlg::AddAllRows() {
  auto* list = static_cast<CVideoList*>(List());
  // Without the list control nothing is filled.
  if (!list) return;
  // The keys now; each record read from the phone as its row is built.
  FillFromSource<VideoRecord>(
      *list, MediaPhone()->GetVideoKeys(), [](const RecordKey& key) { return MediaPhone()->FindVideo(key); },
      [list](const VideoRecord& r) { list->AddVideo(&r, -1); });
}

void CVideoDlg::InsertRow(int32_t id) {
  auto* list = static_cast<CVideoList*>(List());
  if (!list) return;
  // An id with no record adds no row; a found one goes to index 0, the top of the list.
  if (std::optional<VideoRecord> r = MediaPhone()->FindVideoById(id)) list->AddVideo(&*r, 0);
}
