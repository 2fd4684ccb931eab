/*
 * Implements the program's media seam: one object whose every method fetches the phone of the
 * moment through PagePhone, runs a single phone call on it and lets the reference go when that
 * call returns. Calls whose result is not used go through Do, which answers false when there is no
 * phone and true once the call has run. Calls with a result go through Ask, which answers the
 * given fallback (false, 0, empty or nullopt) when there is no phone. MediaPhone hands out the
 * seam in use, and SetMediaPhone swaps it for another.
 */
#include "ui/pages/media_phone.h"

#include <memory>

#include "app/data/phone.h"
#include "ui/pages/page_phone.h"

namespace {

// Each call takes the phone of the moment and holds it for that call only.
class CProgramMediaPhone : public IMediaPhone {
 public:
  // Connected means only that PagePhone gives a phone at this instant; the next call may still
  // find none.
  bool IsConnected() override { return PagePhone() != nullptr; }

  void LoadMusicList() override { Do([](CPhone& p) { p.LoadMusicList(); }); }
  void RefreshMusicList() override { Do([](CPhone& p) { p.RefreshMusicList(); }); }
  // Do throws away anything p.DeleteMusic might return, so true here says only that a phone took
  // the call, and RunBatchItem counts that as a success.
  bool DeleteMusic(int32_t id, PhoneJobControl* job) override { return Do([&](CPhone& p) { p.DeleteMusic(id, job); }); }
  bool ExportMusic(const std::u16string& folder, int32_t id, PhoneJobControl* job) override {
    // Ask's fallback false is the same value a failed export gives, so this result alone cannot
    // tell no phone from failure; RunBatchItem checks IsConnected first to tell them apart.
    return Ask(false, [&](CPhone& p) { return p.ExportMusic(folder, id, job); });
  }
  bool UploadMusic(const std::u16string& path, FtpTransferContext* context, PhoneJobControl* job) override {
    return Ask(false, [&](CPhone& p) { return p.UploadMusic(path, context, job); });
  }
  std::optional<MusicRecord> FindMusicById(int32_t id) override {
    // The record comes back in an optional, which is empty when there is no phone and also when
    // the phone does not find the id.
    return Ask(std::optional<MusicRecord>(), [id](CPhone& p) { return p.FindMusicById(id); });
  }
  std::vector<RecordKey> GetMusicKeys() override {
    return Ask(std::vector<RecordKey>(), [](CPhone& p) { return p.GetMusicKeys(); });
  }
  std::optional<MusicRecord> FindMusic(const RecordKey& key) override {
    // Capturing the key by reference is enough because Ask runs the lambda before it returns.
    return Ask(std::optional<MusicRecord>(), [&key](CPhone& p) { return p.FindMusic(key); });
  }

  void LoadVideoList() override { Do([](CPhone& p) { p.LoadVideoList(); }); }
  void RefreshVideoList() override { Do([](CPhone& p) { p.RefreshVideoList(); }); }
  bool DeleteVideo(int32_t id, PhoneJobControl* job) override { return Do([&](CPhone& p) { p.DeleteVideo(id, job); }); }
  bool ExportVideo(const std::u16string& folder, int32_t id, FtpTransferContext* context,
                   PhoneJobControl* job) override {
    return Ask(false, [&](CPhone& p) { return p.ExportVideo(folder, id, context, job); });
  }
  bool UploadVideo(const std::u16string& path, FtpTransferContext* context, PhoneJobControl* job) override {
    return Ask(false, [&](CPhone& p) { return p.UploadVideo(path, context, job); });
  }
  std::optional<VideoRecord> FindVideoById(int32_t id) override {
    return Ask(std::optional<VideoRecord>(), [id](CPhone& p) { return p.FindVideoById(id); });
  }
  std::vector<RecordKey> GetVideoKeys() override {
    return Ask(std::vector<RecordKey>(), [](CPhone& p) { return p.GetVideoKeys(); });
  }
  std::optional<VideoRecord> FindVideo(const RecordKey& key) override {
    return Ask(std::optional<VideoRecord>(), [&key](CPhone& p) { return p.FindVideo(key); });
  }

  void LoadImageList() override { Do([](CPhone& p) { p.LoadImageList(); }); }
  void RefreshImageList() override { Do([](CPhone& p) { p.RefreshImageList(); }); }
  // The caller's own vector is passed by reference into the phone's call, so whatever that call
  // does to it shows in the caller's vector.
  void RequestImageInfo(std::vector<int32_t>& ids) override { Do([&](CPhone& p) { p.RequestImageInfo(ids); }); }
  bool DeleteImage(int32_t id, PhoneJobControl* job) override { return Do([&](CPhone& p) { p.DeleteImage(id, job); }); }
  bool ImportImage(const std::u16string& path, PhoneJobControl* job) override {
    return Ask(false, [&](CPhone& p) { return p.ImportImage(path, job); });
  }
  bool ExportImage(const std::u16string& folder, int32_t id, PhoneJobControl* job) override {
    return Ask(false, [&](CPhone& p) { return p.ExportImage(folder, id, job); });
  }
  void LoadThumbnail(int32_t id) override { Do([id](CPhone& p) { p.LoadThumbnail(id); }); }
  void LoadImage(int32_t id) override { Do([id](CPhone& p) { p.LoadImage(id); }); }
  std::optional<ImageRecord> FindImageById(int32_t id) override {
    return Ask(std::optional<ImageRecord>(), [id](CPhone& p) { return p.FindImageById(id); });
  }
  std::optional<PictureAlbum> FindAlbum(int64_t key) override {
    return Ask(std::optional<PictureAlbum>(), [key](CPhone& p) { return p.FindAlbum(key); });
  }
  int32_t GetAlbumImageCount(int64_t key) override {
    // Without a phone this answers 0, so an empty album and a missing phone look alike to the
    // caller.
    return Ask(0, [key](CPhone& p) { return p.GetAlbumImageCount(key); });
  }
  std::vector<AlbumHead> GetAlbumCounts() override {
    return Ask(std::vector<AlbumHead>(), [](CPhone& p) { return p.GetAlbumCounts(); });
  }
  std::optional<AlbumHead> FindAlbumHead(int64_t key, size_t limit) override {
    return Ask(std::optional<AlbumHead>(), [key, limit](CPhone& p) { return p.FindAlbumHead(key, limit); });
  }
  std::vector<int32_t> GetAlbumIds(int64_t key, size_t from, size_t limit) override {
    return Ask(std::vector<int32_t>(), [=](CPhone& p) { return p.GetAlbumIds(key, from, limit); });
  }
  int32_t GetPictureCount() override { return Ask(0, [](CPhone& p) { return p.GetPictureCount(); }); }

 private:
  template <typename F>
  static bool Do(F&& f) {
    // The shared_ptr keeps the phone alive until f returns, even if the phone is removed in the
    // meantime; it is dropped at the end, so the next call fetches the phone anew.
    std::shared_ptr<CPhone> phone = PagePhone();
    if (!phone) return false;
    f(*phone);
    return true;
  }
  template <typename T, typename F>
  static T Ask(T none, F&& f) {
    std::shared_ptr<CPhone> phone = PagePhone();
    // T is deduced from `none` alone, so callers spell the fallback with its full type, and f's
    // result is converted to T.
    return phone ? f(*phone) : none;
  }
};

// The seam keeps no state of its own, so this one static instance serves the UI thread and the
// batch workers alike.
CProgramMediaPhone g_program_phone;
IMediaPhone* g_phone = &g_program_phone;  // set before the pages start

}  // namespace

IMediaPhone* MediaPhone() { return g_phone; }
// Null puts back the program's seam, so MediaPhone never hands out null.
void SetMediaPhone(IMediaPhone* phone) { g_phone = phone ? phone : &g_program_phone; }
