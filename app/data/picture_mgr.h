// CPictureMgr: the photos of the connected phone. "image_list" gives ids
// and times (newest first), "image_info" the details of the photos a page
// shows; photos are grouped into albums by calendar month. Thumbnails and
// full images are fetched on demand over the FTP channel by jobs that run
// one at a time on the manager's own queue, into the per-phone caches, so
// that a photo is fetched once. Imports go into "sdcard/DCIM/Camera/".
//
// Posts: 1280 busy, 1274 list loaded, 1275 details ready (id), 1276 photo
// added (id / album key), 1277 photo deleted (id / album key or 0), 1278
// thumbnail ready (id), 1279 full image ready (id), 1234 count. Album keys
// travel whole in lParam (pointer-sized).
//
// Pages read a piece at a time: the months with their counts (GetAlbumCounts),
// a month's first few photos (FindAlbumHead) or the next batch of them
// (GetAlbumIds), a photo by id (FindImageById); workers and tests may copy
// whole albums (GetAlbumList, FindAlbum, GetAlbumImages). A cache
// file is fetched to a temporary name and renamed, so a file at the cache
// name is always whole; a failed fetch leaves no file and no cache path
// (its ready message still follows, so the page stops waiting). Full
// images are cached under the CRC-32 of their phone path, which two photos
// may share, and a photo may change on the phone after it was listed: a
// full image cached before the list was loaded is used only when its size
// is the listed one (never for a listed size of 0, which is unknown), else
// it is fetched again; one fetched for the photo since is used while it
// keeps the size it arrived with.
//
// A reply keeps at most kListLimits.records photos in the list (a list
// reply its first ones, a details reply new ones while the list holds
// fewer); the rest stay on the phone untouched (logged): what a reply makes
// the manager keep is bounded whatever its elements.
//
// The two caches stay within bounds. A cache file of a photo is known to
// belong to it only once the photo's details came (they name its files):
// the files of such a photo that a new list no longer holds, or that was
// deleted, are removed; the rest, of photos not looked at in this run,
// cannot be told apart and stay. Each cache has a cap: over it, its least
// recently used files go (fetched or found in the cache and shown), those of
// photos with details last. When a file was used is kept in memory, never
// written to the file: the files used in this run go after every other, in
// the order of their use, and the rest by their times. A picture shown from
// the cache costs the UI thread no file operation: the manager knows which
// files its worker fetched or found and which passes removed. The passes
// run on the queue's worker, which alone writes the caches: the whole
// folders after each list load and when fetches take a cache over its cap,
// and only the files of deleted photos after a deletion. Folders are one
// phone's, as the app manager's icons.
//
// A list reply is read off the data lock and swapped in; what was deleted
// or brought by "image_info" since the list was asked (on other threads,
// meanwhile) is taken into the new list first (list_journal.h), so no photo
// added meanwhile goes missing and none deleted comes back.
//
// Photos and the ids of each album are found by id through indexes, and
// albums by key through a map; a deletion takes its photo out of the list
// and out of each album that holds it in constant time (amortised,
// id_list.h), so deleting every photo one by one costs about their number
// in all.
//
// Threading: calls from the UI thread and page workers; replies on socket
// threads (or the caller's, for synchronous commands); jobs on the queue's
// worker. The data lock guards the records, the albums, their indexes and
// counters, the count, the cache paths and the set of queued fetches. The
// queue is stopped before anything it uses goes away.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/data/data_mgr.h"
#include "app/data/id_list.h"
#include "app/data/list_journal.h"
#include "app/data/picture_record.h"
#include "app/data/visited.h"
#include "foundation/base/single_task_mgr.h"

class CPictureMgr;
class PhoneJobControl;

// The most the caches of one phone hold; a pass leaves at most three
// quarters of a cache's cap.
constexpr uint64_t kThumbnailCacheCapBytes = uint64_t{128} << 20;
constexpr uint64_t kPhotoCacheCapBytes = uint64_t{512} << 20;

// One fetch of a thumbnail (kind 0) or a full image (kind 1).
class CLoadImageTask : public CBaseTask {
 public:
  static constexpr int32_t kThumbnail = 0;
  static constexpr int32_t kImage = 1;

  CLoadImageTask(CPictureMgr* owner, int32_t kind, int32_t image_id, std::u16string phone_path)
      : kind_(kind), path_(std::move(phone_path)), image_id_(image_id), owner_(owner) {}
  void Run() override;

  int32_t result() const { return result_; }
  int32_t kind() const { return kind_; }
  int32_t image_id() const { return image_id_; }
  // The phone path before the job ran, the local cache file after.
  const std::u16string& path() const { return path_; }

 private:
  int32_t result_ = 0;
  int32_t kind_;
  std::u16string path_;
  int32_t image_id_;
  CPictureMgr* owner_;
};

class CPictureMgr : public CDataMgr {
 public:
  // Far above any real phone's photos.
  static constexpr ListLimits kListLimits{200000, 0};

  CPictureMgr();
  ~CPictureMgr() override;

  // Nothing while busy or when photos are listed / nothing while busy.
  void LoadImageList();
  void RefreshImageList();
  void RequestImageCount();
  // Ids whose details are known are answered at once (1275) and removed
  // from `ids`; one "image_info" asks for the rest. Nothing while busy.
  void RequestImageInfo(std::vector<int32_t>& ids);
  // "image_del" / "image_add", on the calling thread. A page's batch
  // gives its job control (phone_job.h): every exchange and transfer of the
  // call answers to it (a cancel ends the wait; the reply, or a reload when
  // none comes, still reaches the list: CDataMgr::SendJobRequest). The
  // registration of a file on the phone is sent even after a cancel.
  void DeleteImage(int32_t id, PhoneJobControl* job = nullptr);
  void AddImage(const std::u16string& phone_path, PhoneJobControl* job = nullptr);
  // Uploads the local file into "sdcard/DCIM/Camera/" and registers it;
  // the upload's result.
  bool AdbCopyFile(const std::u16string& local_path, PhoneJobControl* job = nullptr);
  // Copies the photo into `local_folder` under its phone file name, from
  // the cache when the full image is there, else straight from the phone.
  bool ExportImage(const std::u16string& local_folder, int32_t id, PhoneJobControl* job = nullptr);
  // 1278 / 1279 when the cached file is there; else queue its fetch (once:
  // a fetch already queued for the photo is not queued again). A photo
  // whose details have not arrived has them asked for first (1275 follows);
  // nothing is posted until there is a file. LoadThumbnail does nothing
  // while busy.
  void LoadThumbnail(int32_t id);
  void LoadImage(int32_t id);

  std::optional<ImageRecord> FindImageById(int32_t id);
  // True when the photo's details are missing (or no record has the id).
  bool NeedsDetails(int32_t id);
  std::optional<PictureAlbum> FindAlbum(int64_t key);
  // The months in order (larger key first) with their photo counts, none
  // of their ids; a month with its count and the ids of its first `limit`
  // photos, none for an unknown key; the ids of a month's photos from place
  // `from` on, at most `limit` of them (newest first).
  std::vector<AlbumHead> GetAlbumCounts();
  std::optional<AlbumHead> FindAlbumHead(int64_t key, size_t limit);
  std::vector<int32_t> GetAlbumIds(int64_t key, size_t from, size_t limit);
  // Copies of the album's photos, newest first; empty for an unknown key.
  std::vector<ImageRecord> GetAlbumImages(int64_t key);
  int32_t GetAlbumImageCount(int64_t key);
  std::vector<PictureAlbum> GetAlbumList();
  int32_t GetCount();
  // How often the photo list was sorted (tests: once per reply, however
  // many photos it brings).
  int ListSorts();
  // Returns once the jobs queued so far (fetches, passes over the caches)
  // have run (tests: what they walk is then done).
  void WaitForQueuedJobs();
  // How many photos, album entries or albums were visited, moved or entered
  // into an index so far (tests: about one each for a load, a reply or a
  // run of deletions, never the list's size for each deletion).
  int64_t ListSteps();
  // How many album keys were compared to find albums by key so far (tests:
  // about one a lookup, however many albums there are).
  int64_t AlbumKeyCompares();

  // For the queue's jobs (on its worker): fetch into the cache for photo
  // `id`; the cache file through `local`. A full image already cached counts
  // only with the listed size of the record of `id`.
  bool DownloadThumbnail(int32_t id, const std::u16string& phone_path, std::u16string& local);
  bool DownloadImage(int32_t id, const std::u16string& phone_path, std::u16string& local);
  // A job's end: on success the cache path is set; either way 1278 / 1279
  // follows (after a failure the record has no cache path, so the page
  // finds no file).
  void OnImageLoaded(const CLoadImageTask& task);
  // A job that did not run (the list was loading).
  void ForgetFetch(int32_t kind, int32_t id);
  // On the queue's worker, after a fetch of `bytes` into a cache: a pass
  // over the caches when that one went over its cap.
  void CountFetched(int32_t kind, uint64_t bytes);

  // The caps of the caches (kThumbnailCacheCapBytes, kPhotoCacheCapBytes
  // unless set); the next pass applies them.
  void SetCacheCaps(uint64_t thumbnail_bytes, uint64_t photo_bytes);

 protected:
  void OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
               const CBufferT<unsigned char>& reply) override;
  void ReloadList() override { RefreshImageList(); }
  void OnFailed(const std::u16string& command, const std::u16string& param) override;

 private:
  // A photo as the list's changes name it: the details an "image_info"
  // reply brought, or none once deleted.
  using PictureJournal = ListJournal<int32_t, std::optional<ImageRecord>>;

  // LoadThumbnail and LoadImage by the job kind.
  void LoadCached(int32_t kind, int32_t id);
  // "image_list", with a ticket of the journal.
  void AskList();
  void OnImageList(CXmlReader& reader, const std::u16string& param);
  void OnImageInfo(CXmlReader& reader);
  // Under the data lock: the details into the list, with one sort of it,
  // one index and one regrouping of the albums that grew; new photos only
  // while it holds fewer than `limit` (the others counted into `left_out`).
  // `announce`: the page is told of each photo added and each one's details.
  void TakeInDetails(std::vector<ImageRecord>& details, size_t limit, size_t& left_out, bool announce);
  // An album as kept: its key and its photos' ids, newest first.
  struct Album {
    int64_t key = 0;
    IdList<int32_t> images;
  };
  // Album key equality that counts its calls.
  struct CountedKeyEqual {
    int64_t* count;
    bool operator()(int64_t a, int64_t b) const {
      ++*count;
      return a == b;
    }
  };

  // Under the data lock. SortList sorts the list newest first (its index
  // built again); IndexAlbums finds the albums by key again after they
  // moved or came.
  void SortList();
  void IndexAlbums();
  const Album* FindAlbumLocked(int64_t key);
  static PictureAlbum CopyOf(const Album& album);
  // Which albums hold each id (one entry an album), built on the first
  // deletion after the albums changed.
  void FindHolders();
  // The details of a photo that has a record go into it (1275 follows when
  // `announce`); false when none has the id.
  bool TakeKnownDetails(ImageRecord& details, bool announce = true);
  // The albums of `keys` in the list's order: each gets every record of
  // the list whose id it holds.
  void OrderAlbums(const std::set<int64_t>& keys);
  // Takes the photo out of the list and its albums (1277 follows when `announce`).
  void RemoveImage(int32_t id, bool announce = true);
  void UpdatePictureCount();
  void QueueFetch(int32_t kind, int32_t id, const std::u16string& phone_path);
  // Under the data lock: the cache files of the photo are no longer wanted;
  // before a new list replaces the records, those of every photo with
  // details that it lacks, while those of the others stay wanted (their
  // new records have no details yet).
  void DropCacheFilesOf(const ImageRecord& record);
  void SortCacheFilesBy(const std::unordered_set<int32_t>& listed);
  // A pass over the caches on the queue's worker (one of each kind waits
  // at a time): `whole` reads both folders, else only the dropped files go.
  void QueueCachePass(bool whole);
  void PassOverCaches(bool whole, const std::u16string& thumbnail_folder, const std::u16string& photo_folder);
  // On the queue's worker: the cache file `local` is there for photo `id`,
  // used now.
  void NoteCachedFile(int32_t id, const std::u16string& local);

  // Guarded by the data lock: the counters of the photo list and of the albums' lists.
  IdListCounters counters_;
  Visited<std::vector<Album>> albums_;         // guarded by the data lock; larger key first
  IdList<ImageRecord> images_{&counters_};      // guarded by the data lock; newest first
  PictureJournal journal_;                      // guarded by the data lock: changes while a list is on its way
  int64_t album_key_compares_ = 0;              // guarded by the data lock
  // Guarded by the data lock: key -> place in albums_.
  std::unordered_map<int64_t, size_t, std::hash<int64_t>, CountedKeyEqual> album_at_{
      0, std::hash<int64_t>(), CountedKeyEqual{&album_key_compares_}};
  // Guarded by the data lock: id -> place in albums_ of each album holding
  // it; up to date while holders_found_.
  std::unordered_multimap<int32_t, uint32_t> holders_;
  bool holders_found_ = false;
  int32_t count_ = 0;                  // guarded by the data lock
  int list_sorts_ = 0;                 // guarded by the data lock
  std::set<std::pair<int32_t, int32_t>> queued_;  // guarded by the data lock: (kind, id) fetches queued
  // Guarded by the data lock: the names of cache files no longer wanted,
  // since the last pass; and those of photos still listed whose details
  // went with the list before, for the next whole pass.
  std::unordered_set<std::string> dropped_thumbnails_;
  std::unordered_set<std::string> dropped_photos_;
  std::unordered_set<std::string> kept_thumbnails_;
  std::unordered_set<std::string> kept_photos_;
  std::atomic<bool> whole_pass_queued_{false};
  std::atomic<bool> dropped_pass_queued_{false};
  std::atomic<uint64_t> thumbnail_cap_{kThumbnailCacheCapBytes};
  std::atomic<uint64_t> photo_cap_{kPhotoCacheCapBytes};
  // Guarded by the data lock: the cache files the worker fetched or found in
  // this run, by path, each with when it was last used (a value of
  // use_ticks_) and the photo it was fetched or found for. The worker enters
  // files and drops those its passes removed or no longer found; the UI
  // thread marks a file used when it shows it.
  struct CachedFile {
    uint64_t used = 0;
    int32_t id = 0;
  };
  std::unordered_map<std::u16string, CachedFile> cached_files_;
  uint64_t use_ticks_ = 0;
  // Only on the queue's worker: what each cache holds as far as known (the
  // last whole pass's count and what was fetched since).
  uint64_t thumbnail_bytes_ = 0;
  uint64_t photo_bytes_ = 0;
  std::unique_ptr<CSingleTaskMgr> queue_;         // stopped first by the destructor
  // Set by the destructor before it stops the queue: the fetch in progress
  // ends within about a second, later ones at once.
  std::atomic<bool> closing_{false};
};
