/*
 * Builds the music page on top of the shared media page. It does so with a table of its control
 * names, messages, texts and batch steps, and with three list steps that read music through the
 * media seam. Show loads the phone's music list after the base page has shown itself. AddAllRows
 * and InsertRow build rows from records fetched one at a time.
 */
#include "ui/pages/music_dlg.h"

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "ui/pages/media_lists.h"
#include "ui/pages/media_phone.h"
#include "ui/pages/records_to_come.h"
#include "ui/task_windows/message_box_dlg.h"

namespace {

// The fields follow MediaPageSpec's order one for one, so a field added there must be added here
// at the same place.
const MediaPageSpec kMusicPage = {
    u"mymusiclist", u"music_checkbox", u"music_chk", u"addmusic_btn", u"delmusic_btn", u"exportmusic_btn",
    u"refreshmusic_btn", u"tab_music_load", u"music_loading",
    msg::kMusicListLoaded, msg::kMusicAdded, msg::kMusicDeleted, msg::kMusicBusy,
    321, 322, 323, 324, 325,
    u"选择音乐文件", u"音乐文件(*.mp3;*.wav;*.wma)", u"*.mp3;*.wav;*.wma",
    u"选择音乐文件夹:", u"您确定删除这%d个音乐吗？", 3,
    kAddMusic, kExportMusic, kDeleteMusic,
    [] { return CConfigMgr::Instance()->GetMusicTips(); },
    [](int32_t id, PhoneJobControl* job) {
      return RunBatchItem([&](IMediaPhone& p) { return p.DeleteMusic(id, job); });
    },
    // A music export reports no progress of its own.
    [](const std::u16string& folder, int32_t id, FtpTransferContext*, ExportedNames* names, PhoneJobControl* job) {
      return RunBatchItem([&](IMediaPhone& p) {
        const std::optional<MusicRecord> record = p.FindMusicById(id);
        // When the id is not found, names->Export gets an empty file name; the phone's export is
        // handed to it as a lambda.
        return names->Export(record ? record->file : u"", [&] { return p.ExportMusic(folder, id, job); });
      });
    },
    [](const std::u16string& path, FtpTransferContext* context, PhoneJobControl* job) {
      return RunBatchItem([&](IMediaPhone& p) { return p.UploadMusic(path, context, job); });
    },
    ChooserKind::kMusic,
};

}  // namespace

CMusicDlg::CMusicDlg(DuiLib::CPaintManagerUI* pm) : CMediaPage(pm, kMusicPage) {}

void CMusicDlg::Show() {
  CPageController::Show();
  MediaPhone()->LoadMusicList();
}

void CMusicDlg::Refresh() { MediaPhone()->RefreshMusicList(); }

void CMusicDlg::AddAllRows() {
  // This cast assumes the page's list control is a CMusicList; List() is null when the layout
  // lacks the control.
  auto* list = static_cast<CMusicList*>(List());
  if (!list) return;
  // The keys now; each record read from the phone as its row is built.
  FillFromSource<MusicRecord>(
      *list, MediaPhone()->GetMusicKeys(), [](const RecordKey& key) { return MediaPhone()->FindMusic(key); },
      [list](const MusicRecord& r) { list->AddMusic(&r, -1); });
}

void CMusicDlg::InsertRow(int32_t id) {
  auto* list = static_cast<CMusicList*>(List());
  if (!list) return;
  // The new record goes in at index 0, the top of the list; when the id is no longer found,
  // nothing is added.
  if (std::optional<MusicRecord> r = MediaPhone()->FindMusicById(id)) list->AddMusic(&*r, 0);
}
