// A phone for the media pages' tests: records in memory, and a log of the
// calls that change something or send something (workers call it too, so
// the log has its own lock). Albums are kept as the picture manager keeps
// them: ids newest first, one per month key. A record gets its serial the
// first time its list's keys are read (a test sets none); the counts of
// what the UI thread read are kept as a manager would hand them out.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ftp/ftpcmd_tool.h"
#include "ui/pages/media_phone.h"

namespace media_test {

// A fake IMediaPhone that tests fill through the public record vectors and then inspect through
// the call log and the lookup counters. Lookups do not change the records, except that reading a
// list's keys gives serials.
class FakeMediaPhone : public IMediaPhone {
 public:
  bool connected = true;
  std::vector<MusicRecord> music;
  std::vector<VideoRecord> videos;
  std::vector<ImageRecord> images;
  std::vector<PictureAlbum> albums;
  int album_lookups = 0;   // FindAlbum and FindAlbumHead calls (UI thread)
  std::map<int64_t, int> month_lookups;  // the same, by month key
  std::atomic<int> records_copied{0};  // music and video records handed out (exports' workers too)
  int album_ids_copied = 0;  // album ids handed out (UI thread)

  struct Call {
    std::string what;
    std::u16string text;
    int32_t id = 0;
    uintptr_t wnd = 0;  // the progress window handed with the call
    std::thread::id thread;
    PhoneJobControl* job = nullptr;  // the job control handed with the call
  };
  // Returns a copy taken under the lock, so a test can walk it while workers keep logging.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  // Ids of the calls named `what`, in logged order. Calls made without an id (list loads, uploads,
  // imports) give 0.
  std::vector<int32_t> IdsOf(const std::string& what) {
    std::vector<int32_t> ids;
    for (const Call& c : Calls())
      if (c.what == what) ids.push_back(c.id);
    return ids;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }

  // A picture with details, in the album of `key` (newest first: appended).
  void AddPicture(int32_t id, int64_t key, const std::u16string& cache = u"") {
    // The file name ends in the id's last digit, so id 23 gives p3.jpg, and ids 3 and 13 share a
    // name.
    ImageRecord r;
    r.stale = 0;
    r.id = id;
    r.file = u"/storage/sdcard0/DCIM/Camera/p" + std::u16string(1, u'0' + id % 10) + u".jpg";
    r.image_cache_path = cache;
    images.push_back(r);
    auto it = std::find_if(albums.begin(), albums.end(), [&](const PictureAlbum& a) { return a.key == key; });
    // A new key is inserted and the albums re-sorted by key, highest first. Adding keys 5 then 7
    // gives albums [7, 5]. The album is found again because the sort moves elements.
    if (it == albums.end()) {
      albums.push_back({key, {}});
      std::sort(albums.begin(), albums.end(), [](const PictureAlbum& a, const PictureAlbum& b) { return a.key > b.key; });
      it = std::find_if(albums.begin(), albums.end(), [&](const PictureAlbum& a) { return a.key == key; });
    }
    it->images.push_back(id);
  }
  // Removes the picture and its id from every album. An album left empty stays listed, and
  // GetAlbumCounts reports it with 0.
  void RemovePicture(int32_t id) {
    images.erase(std::remove_if(images.begin(), images.end(), [&](const ImageRecord& r) { return r.id == id; }),
                 images.end());
    for (PictureAlbum& a : albums) a.images.erase(std::remove(a.images.begin(), a.images.end(), id), a.images.end());
  }
  // A pointer into `images`; adding or removing a picture can invalidate it.
  ImageRecord* Image(int32_t id) {
    for (ImageRecord& r : images)
      if (r.id == id) return &r;
    return nullptr;
  }

  // `connected` is also what each logged job call returns.
  bool IsConnected() override { return connected; }

  void LoadMusicList() override { Log("LoadMusicList"); }
  void RefreshMusicList() override { Log("RefreshMusicList"); }
  bool DeleteMusic(int32_t id, PhoneJobControl* job) override { return Log("DeleteMusic", id, u"", nullptr, job); }
  bool ExportMusic(const std::u16string& folder, int32_t id, PhoneJobControl* job) override {
    return Log("ExportMusic", id, folder, nullptr, job);
  }
  bool UploadMusic(const std::u16string& path, FtpTransferContext* c, PhoneJobControl* job) override {
    return Log("UploadMusic", 0, path, c, job);
  }
  // Lookups by id and by key bump records_copied only when a record is found.
  std::optional<MusicRecord> FindMusicById(int32_t id) override { return Counted(Find(music, id)); }
  std::vector<RecordKey> GetMusicKeys() override { return KeysOf(music); }
  std::optional<MusicRecord> FindMusic(const RecordKey& key) override { return Counted(FindKey(music, key)); }

  void LoadVideoList() override { Log("LoadVideoList"); }
  void RefreshVideoList() override { Log("RefreshVideoList"); }
  bool DeleteVideo(int32_t id, PhoneJobControl* job) override { return Log("DeleteVideo", id, u"", nullptr, job); }
  bool ExportVideo(const std::u16string& folder, int32_t id, FtpTransferContext* c, PhoneJobControl* job) override {
    return Log("ExportVideo", id, folder, c, job);
  }
  bool UploadVideo(const std::u16string& path, FtpTransferContext* c, PhoneJobControl* job) override {
    return Log("UploadVideo", 0, path, c, job);
  }
  std::optional<VideoRecord> FindVideoById(int32_t id) override { return Counted(Find(videos, id)); }
  std::vector<RecordKey> GetVideoKeys() override { return KeysOf(videos); }
  std::optional<VideoRecord> FindVideo(const RecordKey& key) override { return Counted(FindKey(videos, key)); }

  void LoadImageList() override { Log("LoadImageList"); }
  void RefreshImageList() override { Log("RefreshImageList"); }
  // Logs one call per id, in order; an empty vector logs nothing.
  void RequestImageInfo(std::vector<int32_t>& ids) override {
    for (int32_t id : ids) Log("RequestImageInfo", id);
  }
  bool DeleteImage(int32_t id, PhoneJobControl* job) override { return Log("DeleteImage", id, u"", nullptr, job); }
  bool ImportImage(const std::u16string& path, PhoneJobControl* job) override {
    return Log("ImportImage", 0, path, nullptr, job);
  }
  bool ExportImage(const std::u16string& folder, int32_t id, PhoneJobControl* job) override {
    return Log("ExportImage", id, folder, nullptr, job);
  }
  void LoadThumbnail(int32_t id) override { Log("LoadThumbnail", id); }
  void LoadImage(int32_t id) override { Log("LoadImage", id); }
  // Unlike music and video, image lookups are not counted.
  std::optional<ImageRecord> FindImageById(int32_t id) override { return Find(images, id); }
  // Every call counts as a lookup, even for an unknown key. A found album is copied whole, and its
  // id count is added to album_ids_copied.
  std::optional<PictureAlbum> FindAlbum(int64_t key) override {
    ++album_lookups;
    ++month_lookups[key];
    const PictureAlbum* a = Album(key);
    if (!a) return std::nullopt;
    album_ids_copied += static_cast<int>(a->images.size());
    return *a;
  }
  // Not counted as a lookup; an unknown key gives 0.
  int32_t GetAlbumImageCount(int64_t key) override {
    const PictureAlbum* a = Album(key);
    return a ? static_cast<int32_t>(a->images.size()) : 0;
  }
  // In album order (highest key first), with empty id lists.
  std::vector<AlbumHead> GetAlbumCounts() override {
    std::vector<AlbumHead> out;
    for (const PictureAlbum& a : albums) out.push_back({a.key, static_cast<int32_t>(a.images.size()), {}});
    return out;
  }
  // Counts a lookup, then takes the first `limit` ids through GetAlbumIds, which counts what it
  // copies. An album of 5 ids with limit 3 gives count 5, the first 3 ids, and adds 3 to
  // album_ids_copied.
  std::optional<AlbumHead> FindAlbumHead(int64_t key, size_t limit) override {
    ++album_lookups;
    ++month_lookups[key];
    const PictureAlbum* a = Album(key);
    if (!a) return std::nullopt;
    return AlbumHead{key, static_cast<int32_t>(a->images.size()), GetAlbumIds(key, 0, limit)};
  }
  // Copies ids [from, min(size, from + limit)). With 5 ids, from 3 and limit 10, end is 5: ids at
  // positions 3 and 4 are returned and 2 is added. A `from` at or past the end returns nothing and
  // counts nothing.
  std::vector<int32_t> GetAlbumIds(int64_t key, size_t from, size_t limit) override {
    const PictureAlbum* a = Album(key);
    if (!a || from >= a->images.size()) return {};
    const size_t end = std::min(a->images.size(), from + limit);
    album_ids_copied += static_cast<int>(end - from);
    return std::vector<int32_t>(a->images.begin() + static_cast<ptrdiff_t>(from),
                                a->images.begin() + static_cast<ptrdiff_t>(end));
  }
  int32_t GetPictureCount() override { return static_cast<int32_t>(images.size()); }

 private:
  template <typename R>
  static std::optional<R> Find(const std::vector<R>& v, int32_t id) {
    for (const R& r : v)
      if (r.id == id) return r;
    return std::nullopt;
  }
  template <typename R>
  std::vector<RecordKey> KeysOf(std::vector<R>& v) {
    std::vector<RecordKey> keys;
    for (R& r : v) {
      if (r.serial == 0) r.serial = ++serials_;
      keys.push_back({r.id, r.serial});
    }
    return keys;
  }
  template <typename R>
  static std::optional<R> FindKey(const std::vector<R>& v, const RecordKey& key) {
    for (const R& r : v)
      if (r.id == key.id && r.serial == key.serial) return r;
    return std::nullopt;
  }
  template <typename R>
  std::optional<R> Counted(std::optional<R> record) {
    if (record) ++records_copied;
    return record;
  }
  const PictureAlbum* Album(int64_t key) const {
    for (const PictureAlbum& a : albums)
      if (a.key == key) return &a;
    return nullptr;
  }
  // Records the call with its calling thread and the progress window of `c` (0 without one). It
  // returns `connected`, so with the phone disconnected each job still logs its call but fails.
  bool Log(const std::string& what, int32_t id = 0, const std::u16string& text = u"",
           FtpTransferContext* c = nullptr, PhoneJobControl* job = nullptr) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back({what, text, id, c ? c->wnd : 0, std::this_thread::get_id(), job});
    return connected;
  }

  // Last serial handed out; touched only by KeysOf.
  uint32_t serials_ = 0;
  std::mutex lock_;  // guards calls_ (UI thread and batch workers)
  std::vector<Call> calls_;
};

}  // namespace media_test
