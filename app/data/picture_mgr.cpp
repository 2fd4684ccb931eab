#include "app/data/picture_mgr.h"

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <memory>
#include <unordered_set>

#include "app/agent/cmd_package.h"
#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/data/phone_job.h"
#include "app/data/phone_transfer.h"
#include "foundation/base/cache_folder.h"
#include "foundation/base/code_page.h"
#include "foundation/base/file_util.h"
#include "foundation/base/log.h"
#include "foundation/xml/xml_document.h"
#include "foundation/xml/xml_reader.h"

namespace {

constexpr char16_t kImportFolder[] = u"sdcard/DCIM/Camera/";

// The size of a regular file; -1 for none.
int64_t RegularFileSize(const std::u16string& path) {
  struct stat info {};
  if (path.empty() || stat(WStringToAnsi(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

// Cache names are the CRC-32 of the phone path, which two photos may share,
// so a cached full picture is told apart by its size: a photo's own is
// the file fetched for its record in this listing, still of the size it
// had then (the other photo's fetch has not replaced it).
bool CachedImageOf(const ImageRecord& record) {
  return record.image_cache_size >= 0 && RegularFileSize(record.image_cache_path) == record.image_cache_size;
}

// The names the caches give files: a full picture's is the decimal CRC-32
// of its phone path and ".jpg"; a thumbnail's is the phone's own name for
// it (any plain name; one starting with '.' is never taken for one).
bool IsPhotoCacheName(const std::string& name) {
  if (name.size() < 5 || name.size() > 14 || name.compare(name.size() - 4, 4, ".jpg") != 0) return false;
  const size_t digits = name.size() - 4;
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digits),
                     [](char c) { return c >= '0' && c <= '9'; });
}
bool IsThumbnailCacheName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

// The cache file names of a photo with details (none without).
std::string ThumbnailNameOf(const ImageRecord& record) {
  return record.stale != 0 ? std::string() : WStringToAnsi(ThumbnailCacheFile(u"", record.thumb));
}
std::string PhotoNameOf(const ImageRecord& record) {
  return record.stale != 0 || record.file.empty() ? std::string() : WStringToAnsi(ImageCacheFile(u"", record.file));
}

// The name of the file `path` in `folder` (with its trailing '/'); empty
// when the file lies elsewhere.
std::string NameIn(const std::u16string& folder, const std::u16string& path) {
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return std::string();
  return WStringToAnsi(path.substr(folder.size()));
}

// How a pass sees an entry of a cache folder named as `is_name` says.
base::CacheEntry CacheEntryOf(const std::string& name, bool (*is_name)(const std::string&),
                              const std::unordered_set<std::string>& listed,
                              const std::unordered_set<std::string>& dropped) {
  if (base::IsTemporaryName(name, is_name)) return base::CacheEntry::kTemporary;
  if (!is_name(name)) return base::CacheEntry::kForeign;
  if (listed.count(name) != 0) return base::CacheEntry::kListed;
  return dropped.count(name) != 0 ? base::CacheEntry::kUnlisted : base::CacheEntry::kUnknown;
}

}  // namespace

// --- the image job ---------------------------------------------------------------

void CLoadImageTask::Run() {
  if (owner_ == nullptr) return;
  if (owner_->IsBusy()) {  // the list is being replaced: nothing to fetch for
    owner_->ForgetFetch(kind_, image_id_);
    return;
  }
  std::u16string local;
  const bool ok =
      kind_ == kThumbnail ? owner_->DownloadThumbnail(image_id_, path_, local)
                          : owner_->DownloadImage(image_id_, path_, local);
  result_ = ok ? 1 : 0;
  path_ = local;
  owner_->OnImageLoaded(*this);
}

// --- the caches -------------------------------------------------------------------

void CPictureMgr::SetCacheCaps(uint64_t thumbnail_bytes, uint64_t photo_bytes) {
  thumbnail_cap_ = thumbnail_bytes;
  photo_cap_ = photo_bytes;
}

void CPictureMgr::DropCacheFilesOf(const ImageRecord& record) {
  const std::string thumbnail = ThumbnailNameOf(record);
  const std::string photo = PhotoNameOf(record);
  if (!thumbnail.empty()) dropped_thumbnails_.insert(thumbnail);
  if (!photo.empty()) dropped_photos_.insert(photo);
}

void CPictureMgr::SortCacheFilesBy(const std::unordered_set<int32_t>& listed) {
  images_.ForEach([&](const ImageRecord& record) {
    if (record.stale != 0) return;
    if (listed.count(record.id) == 0) {
      DropCacheFilesOf(record);
      return;
    }
    const std::string thumbnail = ThumbnailNameOf(record);
    const std::string photo = PhotoNameOf(record);
    if (!thumbnail.empty()) kept_thumbnails_.insert(thumbnail);
    if (!photo.empty()) kept_photos_.insert(photo);
  });
}

// The folders are taken now: those of the phone whose list or deletion
// asked for the pass.
void CPictureMgr::QueueCachePass(bool whole) {
  if ((whole ? whole_pass_queued_ : dropped_pass_queued_).exchange(true)) return;
  CConfigMgr* config = CConfigMgr::Instance();
  queue_->AddTask(new CCallTask([this, whole, thumbnails = config->GetThumbnailCachePath(),
                                 photos = config->GetPhotoCachePath()] {
    PassOverCaches(whole, thumbnails, photos);
  }));
}

void CPictureMgr::PassOverCaches(bool whole, const std::u16string& thumbnail_folder,
                                 const std::u16string& photo_folder) {
  if (whole) whole_pass_queued_ = false;
  else dropped_pass_queued_ = false;
  std::unordered_set<std::string> listed_thumbnails, listed_photos, dropped_thumbnails, dropped_photos;
  // When each file of the folders was last used in this run, by name.
  std::unordered_map<std::string, uint64_t> used_thumbnails, used_photos;
  {
    base::CSingleLock hold(&DataLock());
    for (const auto& [path, file] : cached_files_) {
      std::string name = NameIn(thumbnail_folder, path);
      if (!name.empty()) used_thumbnails.emplace(std::move(name), file.used);
      name = NameIn(photo_folder, path);
      if (!name.empty()) used_photos.emplace(std::move(name), file.used);
    }
    dropped_thumbnails.swap(dropped_thumbnails_);
    dropped_photos.swap(dropped_photos_);
    // The photos with details name their files: wanted while listed.
    if (whole) {
      listed_thumbnails.swap(kept_thumbnails_);
      listed_photos.swap(kept_photos_);
      images_.ForEach([&](const ImageRecord& record) {
        const std::string thumbnail = ThumbnailNameOf(record);
        const std::string photo = PhotoNameOf(record);
        if (!thumbnail.empty()) listed_thumbnails.insert(thumbnail);
        if (!photo.empty()) listed_photos.insert(photo);
      });
    }
  }
  struct Cache {
    const char* what;
    const std::u16string& folder;
    bool (*is_name)(const std::string&);
    const std::unordered_set<std::string>& listed;
    const std::unordered_set<std::string>& dropped;
    const std::unordered_map<std::string, uint64_t>& used;
    uint64_t cap;
    uint64_t& held;
  } caches[] = {
      {"thumbnail", thumbnail_folder, &IsThumbnailCacheName, listed_thumbnails, dropped_thumbnails, used_thumbnails,
       thumbnail_cap_, thumbnail_bytes_},
      {"photo", photo_folder, &IsPhotoCacheName, listed_photos, dropped_photos, used_photos, photo_cap_,
       photo_bytes_},
  };
  for (Cache& cache : caches) {
    const std::string folder = WStringToAnsi(cache.folder);
    std::unordered_set<std::string> present;  // the cache's files the pass found
    base::CachePrunePlan plan;
    plan.classify = [&cache, &present](const std::string& name) {
      const base::CacheEntry kind = CacheEntryOf(name, cache.is_name, cache.listed, cache.dropped);
      if (kind != base::CacheEntry::kForeign && kind != base::CacheEntry::kTemporary) present.insert(name);
      return kind;
    };
    plan.used_at = [&cache](const std::string& name) {
      const auto it = cache.used.find(name);
      return it == cache.used.end() ? uint64_t{0} : it->second;
    };
    plan.cap_bytes = cache.cap;
    plan.target_bytes = cache.cap / 4 * 3;
    base::CachePruneResult pass;
    if (whole) {
      pass = base::PruneCacheFolder(folder, plan);
      if (pass.read) cache.held = pass.kept_bytes;
    } else if (!cache.dropped.empty()) {
      // A file another listed photo shares goes too: it is fetched again when shown.
      const std::vector<std::string> names(cache.dropped.begin(), cache.dropped.end());
      pass = base::RemoveCacheFiles(folder, names, plan);
      cache.held -= std::min(cache.held, pass.removed_bytes);
    }
    if (!pass.removed.empty()) {
      PD_LOG_INFO("%s cache %s: %zu files removed (%llu bytes)", cache.what, folder.c_str(), pass.removed.size(),
                  static_cast<unsigned long long>(pass.removed_bytes));
    }
    if (!pass.read) continue;
    // What is gone from the folder is no longer there to be shown: fetched
    // again when asked for.
    for (const std::string& name : pass.removed) present.erase(name);
    base::CSingleLock hold(&DataLock());
    for (const std::string& name : pass.removed) cached_files_.erase(cache.folder + AnsiToWString(name));
    if (!whole) continue;
    for (auto it = cached_files_.begin(); it != cached_files_.end();) {
      const std::string name = NameIn(cache.folder, it->first);
      if (!name.empty() && present.count(name) == 0) it = cached_files_.erase(it);
      else ++it;
    }
  }
}

void CPictureMgr::NoteCachedFile(int32_t id, const std::u16string& local) {
  base::CSingleLock hold(&DataLock());
  cached_files_[local] = CachedFile{++use_ticks_, id};
}

void CPictureMgr::CountFetched(int32_t kind, uint64_t bytes) {
  const bool thumbnail = kind == CLoadImageTask::kThumbnail;
  uint64_t& held = thumbnail ? thumbnail_bytes_ : photo_bytes_;
  held += bytes;
  if (held <= (thumbnail ? thumbnail_cap_ : photo_cap_)) return;
  CConfigMgr* config = CConfigMgr::Instance();
  PassOverCaches(true, config->GetThumbnailCachePath(), config->GetPhotoCachePath());
}

// --- the manager --------------------------------------------------------------------

CPictureMgr::CPictureMgr() : CDataMgr(msg::kPictureBusy, kListLimits), queue_(new CSingleTaskMgr()) { queue_->Start(); }

CPictureMgr::~CPictureMgr() {
  // The queue first: a running job uses the records and the caches. Its
  // fetch is cut short, so the stop never waits on the phone. A reply may
  // queue a job and a job may send a command: the commands are stopped
  // before the queue and after it.
  StopCommands();
  closing_.store(true);
  queue_.reset();
  StopCommands();
  base::CSingleLock hold(&DataLock());
  albums_.clear();
  images_.Clear();
}

// --- requests -------------------------------------------------------------------------

void CPictureMgr::LoadImageList() {
  {
    base::CSingleLock hold(&DataLock());
    if (!images_.empty()) return;
  }
  if (!BeginLoad()) return;
  AskList();
}

void CPictureMgr::RefreshImageList() {
  if (!BeginLoad()) return;
  AskList();
}

void CPictureMgr::AskList() { AskJournaledList(journal_, u"image_list"); }

void CPictureMgr::RequestImageCount() { SendGet(u"image_count"); }

void CPictureMgr::RequestImageInfo(std::vector<int32_t>& ids) {
  if (IsBusy()) return;
  CXmlDocument request;
  BuildRequestXml(request, u"image_info", u"GET");
  {
    base::CSingleLock hold(&DataLock());
    // The ids still to ask for close up in place, in their order.
    size_t missing = 0;
    for (const int32_t id : ids) {
      const ImageRecord* record = images_.Find(id);
      if (record != nullptr && record->stale == 0) {
        PostPhoneMessage(msg::kPictureDetailReady, static_cast<uintptr_t>(id), 0);
        continue;
      }
      request.AddChildElement(u"p");
      request.SetChildAttribute(u"id", id);
      ids[missing++] = id;
    }
    ids.resize(missing);
  }
  if (!ids.empty()) SendRequest(u"image_info", request, std::u16string(), false);
}

void CPictureMgr::DeleteImage(int32_t id, PhoneJobControl* job) {
  CXmlDocument request;
  BuildRequestXml(request, u"image_del", u"POST");
  request.AddChildElement(u"p");
  request.SetChildAttribute(u"id", id);
  SendJobRequest(u"image_del", request, DecimalText(id), CommandsOf(job));
}

void CPictureMgr::AddImage(const std::u16string& phone_path, PhoneJobControl* job) {
  CXmlDocument request;
  BuildRequestXml(request, u"image_add", u"POST");
  request.AddChildElement(u"file");
  request.SetChildAttribute(u"path", phone_path);
  // The file is on the phone: registered even when the job was let go.
  SendJobRequest(u"image_add", request, std::u16string(), CommandsOf(job), true);
}

// --- transfers ------------------------------------------------------------------------------

bool CPictureMgr::AdbCopyFile(const std::u16string& local_path, PhoneJobControl* job) {
  const std::u16string phone_path = kImportFolder + FileNameOf(local_path);
  if (!UploadToPhone(local_path, phone_path, nullptr, TransferCancelOf(job))) return false;
  PD_LOG_INFO("AdbCopyFile Sucess, sdcard image_path:%s", WStringToAnsi(phone_path).c_str());
  AddImage(phone_path, job);
  return true;
}

bool CPictureMgr::ExportImage(const std::u16string& local_folder, int32_t id, PhoneJobControl* job) {
  const std::optional<ImageRecord> record = FindImageById(id);  // a copy: a reply may rebuild the list meanwhile
  if (!record) return false;
  const std::u16string name = FileNameOf(record->file);
  if (!IsExportFileName(name)) {
    PD_LOG_ERROR("export refused: the phone file %s has no plain file name, or a hidden one",
                 WStringToAnsi(record->file).c_str());
    return false;
  }
  const std::u16string target = local_folder + u"/" + name;
  if (CachedImageOf(*record)) {
    return CopyFileReplacing(record->image_cache_path, target, platform::NewFileMode::kUser);
  }
  DownloadLimits limits = ListedFileLimits(record->size);
  limits.cancel = TransferCancelOf(job);
  return DownloadFromPhone(record->file, target, nullptr, false, limits);
}

void CPictureMgr::LoadThumbnail(int32_t id) {
  if (IsBusy()) return;
  LoadCached(CLoadImageTask::kThumbnail, id);
}

void CPictureMgr::LoadImage(int32_t id) { LoadCached(CLoadImageTask::kImage, id); }

void CPictureMgr::LoadCached(int32_t kind, int32_t id) {
  const bool thumbnail = kind == CLoadImageTask::kThumbnail;
  bool cached = false;
  bool stale = false;
  std::u16string phone_path;
  {
    base::CSingleLock hold(&DataLock());
    const ImageRecord* record = images_.Find(id);
    if (record == nullptr) return;
    // The worker's record of the file, not the file itself: the UI thread
    // touches no file. A full image shared by two photos' names is this
    // photo's while the worker last fetched or found it for this one.
    const std::u16string& cached_path = thumbnail ? record->thumbnail_cache_path : record->image_cache_path;
    const auto file = cached_path.empty() ? cached_files_.end() : cached_files_.find(cached_path);
    cached = file != cached_files_.end() && (thumbnail || (record->image_cache_size >= 0 && file->second.id == id));
    if (cached) file->second.used = ++use_ticks_;  // used again: the cap takes it last
    phone_path = thumbnail ? record->thumb : record->file;
    stale = record->stale != 0;
  }
  if (cached) {
    PostPhoneMessage(thumbnail ? msg::kThumbnailReady : msg::kImageReady, static_cast<uintptr_t>(id), 0);
  } else if (!phone_path.empty()) {
    QueueFetch(kind, id, phone_path);
  } else if (stale) {
    // The phone path comes with the details: 1275 follows them, and the
    // page asks again.
    std::vector<int32_t> ids{id};
    RequestImageInfo(ids);
  }
  // Details without that file: the phone has none to show.
}

void CPictureMgr::QueueFetch(int32_t kind, int32_t id, const std::u16string& phone_path) {
  {
    base::CSingleLock hold(&DataLock());
    if (!queued_.insert({kind, id}).second) return;  // already on its way
  }
  // Outside the data lock: the queue's worker takes it when a job ends.
  queue_->AddTask(new CLoadImageTask(this, kind, id, phone_path));
}

bool CPictureMgr::DownloadThumbnail(int32_t id, const std::u16string& phone_path, std::u16string& local) {
  local = ThumbnailCacheFile(CConfigMgr::Instance()->GetThumbnailCachePath(), phone_path);
  if (local.empty()) {
    PD_LOG_ERROR("thumbnail %s has no plain file name", WStringToAnsi(phone_path).c_str());
    return false;
  }
  if (FileExists(local)) {
    NoteCachedFile(id, local);
    return true;
  }
  DownloadLimits limits = ThumbnailLimits();
  limits.cancel = &closing_;
  if (!DownloadFromPhone(phone_path, local, nullptr, true, limits)) return false;
  NoteCachedFile(id, local);
  CountFetched(CLoadImageTask::kThumbnail, static_cast<uint64_t>(std::max<int64_t>(RegularFileSize(local), 0)));
  return true;
}

bool CPictureMgr::DownloadImage(int32_t id, const std::u16string& phone_path, std::u16string& local) {
  local = ImageCacheFile(CConfigMgr::Instance()->GetPhotoCachePath(), phone_path);
  const std::optional<ImageRecord> record = FindImageById(id);
  if (!record) return false;  // gone from the list: no size to hold the phone to
  // A file fetched before this listing is the photo's when it has the
  // listed size; else (another photo's file under the same name, the photo
  // changed since, or a size the agent did not know) it is fetched again.
  if (record->size > 0 && RegularFileSize(local) == record->size) {
    NoteCachedFile(id, local);
    return true;
  }
  DownloadLimits limits = ListedFileLimits(record->size);
  limits.cancel = &closing_;
  if (!DownloadFromPhone(phone_path, local, nullptr, true, limits)) return false;
  NoteCachedFile(id, local);
  CountFetched(CLoadImageTask::kImage, static_cast<uint64_t>(std::max<int64_t>(RegularFileSize(local), 0)));
  return true;
}

void CPictureMgr::ForgetFetch(int32_t kind, int32_t id) {
  base::CSingleLock hold(&DataLock());
  queued_.erase({kind, id});
}

void CPictureMgr::OnImageLoaded(const CLoadImageTask& task) {
  const int32_t id = task.image_id();
  const bool thumbnail = task.kind() == CLoadImageTask::kThumbnail;
  const char* what = thumbnail ? "thumb_down" : "img_down";
  // Only this queue writes the cache: the file is still the one the job fetched.
  const int64_t fetched_size = thumbnail || task.result() != 1 ? -1 : RegularFileSize(task.path());
  base::CSingleLock hold(&DataLock());
  queued_.erase({task.kind(), id});
  ImageRecord* record = images_.Find(id);
  if (record == nullptr) return;
  if (task.result() == 1) {
    if (thumbnail) {
      record->thumbnail_cache_path = task.path();
    } else {
      record->image_cache_path = task.path();
      record->image_cache_size = fetched_size;
    }
    PD_LOG_INFO("%s image_id:%d", what, id);
  } else {
    // No cache path: the page finds no file, and a later request fetches again.
    PD_LOG_ERROR("%s image_id:%d failed", what, id);
  }
  PostPhoneMessage(thumbnail ? msg::kThumbnailReady : msg::kImageReady, static_cast<uintptr_t>(id), 0);
}

// --- copies for the pages ----------------------------------------------------------------

std::optional<ImageRecord> CPictureMgr::FindImageById(int32_t id) {
  base::CSingleLock hold(&DataLock());
  const ImageRecord* record = images_.Find(id);
  if (record == nullptr) return std::nullopt;
  return *record;
}

bool CPictureMgr::NeedsDetails(int32_t id) {
  base::CSingleLock hold(&DataLock());
  const ImageRecord* record = images_.Find(id);
  return record == nullptr || record->stale != 0;
}

std::optional<PictureAlbum> CPictureMgr::FindAlbum(int64_t key) {
  base::CSingleLock hold(&DataLock());
  const Album* album = FindAlbumLocked(key);
  if (album == nullptr) return std::nullopt;
  return CopyOf(*album);
}

std::vector<AlbumHead> CPictureMgr::GetAlbumCounts() {
  base::CSingleLock hold(&DataLock());
  std::vector<AlbumHead> out;
  out.reserve(albums_.size());
  for (const Album& album : albums_) out.push_back(AlbumHead{album.key, static_cast<int32_t>(album.images.size()), {}});
  return out;
}

std::optional<AlbumHead> CPictureMgr::FindAlbumHead(int64_t key, size_t limit) {
  base::CSingleLock hold(&DataLock());
  const Album* album = FindAlbumLocked(key);
  if (album == nullptr) return std::nullopt;
  return AlbumHead{album->key, static_cast<int32_t>(album->images.size()), album->images.Slice(0, limit)};
}

std::vector<int32_t> CPictureMgr::GetAlbumIds(int64_t key, size_t from, size_t limit) {
  base::CSingleLock hold(&DataLock());
  const Album* album = FindAlbumLocked(key);
  return album == nullptr ? std::vector<int32_t>() : album->images.Slice(from, limit);
}

std::vector<ImageRecord> CPictureMgr::GetAlbumImages(int64_t key) {
  base::CSingleLock hold(&DataLock());
  std::vector<ImageRecord> out;
  const Album* album = FindAlbumLocked(key);
  if (album == nullptr) return out;
  album->images.ForEach([&](int32_t id) {
    const ImageRecord* record = images_.Find(id);
    if (record != nullptr) out.push_back(*record);
  });
  return out;
}

int32_t CPictureMgr::GetAlbumImageCount(int64_t key) {
  base::CSingleLock hold(&DataLock());
  const Album* album = FindAlbumLocked(key);
  return album == nullptr ? 0 : static_cast<int32_t>(album->images.size());
}

std::vector<PictureAlbum> CPictureMgr::GetAlbumList() {
  base::CSingleLock hold(&DataLock());
  std::vector<PictureAlbum> out;
  out.reserve(albums_.size());
  for (const Album& album : albums_) out.push_back(CopyOf(album));
  return out;
}

int32_t CPictureMgr::GetCount() {
  base::CSingleLock hold(&DataLock());
  return count_;
}

void CPictureMgr::WaitForQueuedJobs() {
  // The queue runs its jobs in order: once this one ran, so did those before it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  queue_->AddTask(new CCallTask([done] { done->set_value(); }));
  ran.wait();
}

int CPictureMgr::ListSorts() {
  base::CSingleLock hold(&DataLock());
  return list_sorts_;
}

int64_t CPictureMgr::ListSteps() {
  base::CSingleLock hold(&DataLock());
  return counters_.steps + albums_.Visits();
}

int64_t CPictureMgr::AlbumKeyCompares() {
  base::CSingleLock hold(&DataLock());
  return album_key_compares_;
}

// --- replies ----------------------------------------------------------------------------------

void CPictureMgr::OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
                          const CBufferT<unsigned char>&) {
  if (command == u"image_list") {
    OnImageList(reader, param);
  } else if (command == u"image_info") {
    OnImageInfo(reader);
  } else if (command == u"image_count") {
    int32_t count = 0;
    {
      base::CSingleLock hold(&DataLock());
      if (ReadCountElement(reader, count_)) PD_LOG_TRACE("photo_count: %d", count_);
      count = count_;
    }
    PostPhoneMessage(msg::kPictureCount, static_cast<uintptr_t>(count), 0);
  } else if (command == u"image_add") {
    if (!reader.FindElement(u"p")) return;
    std::vector<int32_t> ids{ReadDecimal(reader.GetAttribute(u"id"))};
    PD_LOG_INFO("Add Image Sucess, image_id:%d ", ids[0]);
    RequestImageInfo(ids);
  } else if (command == u"image_del") {
    base::CSingleLock hold(&DataLock());
    const int32_t id = ReadDecimal(param);
    journal_.Record(id, std::nullopt);
    RemoveImage(id);
    UpdatePictureCount();
    QueueCachePass(false);  // the deleted photo's files leave the caches
  }
}

void CPictureMgr::OnFailed(const std::u16string& command, const std::u16string& param) {
  if (command != u"image_list") return;
  DropListTicket(journal_, param);
}

void CPictureMgr::OnImageList(CXmlReader& reader, const std::u16string& param) {
  const PictureJournal::Ticket ticket = AdoptListTicket(journal_, param);
  const size_t limit = CurrentListLimits().records;
  // Read, sorted and grouped outside the lock; swapped in under it.
  std::vector<ImageRecord> images;
  size_t left_out = 0;
  while (reader.FindElement(u"p")) {
    if (images.size() >= limit) {
      ++left_out;
      continue;
    }
    images.push_back(ReadImageListEntry(reader));
  }
  LogLeftOut("image_list", "photos", left_out, limit);
  images.shrink_to_fit();  // a list grown by doubling holds up to twice its records
  std::unordered_set<int32_t> listed_ids;  // the photos with details the list no longer holds leave the caches
  listed_ids.reserve(images.size());
  for (const ImageRecord& image : images) listed_ids.insert(image.id);
  std::stable_sort(images.begin(), images.end(), ImageNewerFirst);
  std::vector<PictureAlbum> built = BuildAlbums(images);
  std::vector<Album> albums;
  albums.reserve(built.size());
  for (PictureAlbum& album : built)
    albums.push_back(Album{album.key, IdList<int32_t>(std::move(album.images), &counters_)});
  base::CSingleLock hold(&DataLock());
  // What changed since the list was asked, each photo named once: a photo
  // brought meanwhile keeps its cache files, one deleted is taken out again.
  PictureJournal::Changes changes = journal_.Close(ticket);
  for (const auto& [id, change] : changes)
    if (change) listed_ids.insert(id);
  SortCacheFilesBy(listed_ids);
  QueueCachePass(true);
  images_.Assign(std::move(images));
  ++list_sorts_;
  images_.Reindex();
  albums_.Assign(std::move(albums));
  IndexAlbums();
  holders_found_ = false;
  std::vector<ImageRecord> brought;
  for (auto& [id, change] : changes) {
    if (change) {
      brought.push_back(std::move(*change));
    } else {
      RemoveImage(id, false);
    }
  }
  if (!brought.empty()) {
    size_t brought_left_out = 0;
    TakeInDetails(brought, limit, brought_left_out, false);
    LogLeftOut("image_list", "photos", brought_left_out, limit);
  }
  SetBusy(false);
  PostPhoneMessage(msg::kPictureListLoaded, 0, 0);
  UpdatePictureCount();
}

void CPictureMgr::OnImageInfo(CXmlReader& reader) {
  // Read first, outside the lock; then taken in with one sort of the list,
  // one index and one regrouping of the albums that grew.
  const size_t limit = CurrentListLimits().records;
  std::vector<ImageRecord> details;
  size_t left_out = 0;
  while (reader.FindElement(u"p")) {
    if (details.size() >= limit) {  // more than the list may hold, known or not
      ++left_out;
      continue;
    }
    ImageRecord record;
    record.id = ReadDecimal(reader.GetAttribute(u"id"));
    ReadImageDetails(reader, record);
    details.push_back(std::move(record));
  }
  base::CSingleLock hold(&DataLock());
  if (journal_.Recording()) {
    for (const ImageRecord& entry : details) journal_.Record(entry.id, entry);
  }
  TakeInDetails(details, limit, left_out, true);
  LogLeftOut("image_info", "photos", left_out, limit);
}

void CPictureMgr::TakeInDetails(std::vector<ImageRecord>& details, size_t limit, size_t& left_out, bool announce) {
  // The entries up to the last one that adds a photo are taken in before
  // the sort; after it come only known photos, whose details change no
  // order (as for every known photo, its album stays where it was).
  size_t adding_end = 0;
  {
    std::unordered_set<int32_t> adding;
    for (size_t i = 0; i < details.size(); ++i)
      if (images_.Find(details[i].id) == nullptr && adding.insert(details[i].id).second) adding_end = i + 1;
  }
  std::set<int64_t> grown;  // keys of the albums new photos joined
  for (size_t i = 0; i < adding_end; ++i) {
    ImageRecord& entry = details[i];
    if (TakeKnownDetails(entry, announce)) continue;
    if (images_.size() >= limit) {
      ++left_out;
      continue;
    }
    const int32_t id = entry.id;
    const int64_t key = AlbumKeyOf(entry.modtm, entry.addtm);
    images_.Append(std::move(entry));  // a repeat of the id in this reply finds it
    const auto at = album_at_.emplace(key, albums_.size());
    if (at.second) albums_.emplace_back(Album{key, IdList<int32_t>(&counters_)});
    albums_[at.first->second].images.Append(id);
    grown.insert(key);
    if (!announce) continue;
    // The key travels whole: message parameters are pointer-sized.
    PostPhoneMessage(msg::kPictureAdded, static_cast<uintptr_t>(id), static_cast<intptr_t>(key));
    UpdatePictureCount();
  }
  if (adding_end > 0) {
    SortList();
    std::stable_sort(albums_.begin(), albums_.end(), [](const Album& a, const Album& b) { return a.key > b.key; });
    IndexAlbums();
    OrderAlbums(grown);
    holders_found_ = false;
  }
  for (size_t i = adding_end; i < details.size(); ++i) TakeKnownDetails(details[i], announce);
}

bool CPictureMgr::TakeKnownDetails(ImageRecord& details, bool announce) {
  ImageRecord* known = images_.Find(details.id);
  if (known == nullptr) return false;
  // Everything but what the PC keeps of its own: the cache files.
  details.image_cache_path = std::move(known->image_cache_path);
  details.image_cache_size = known->image_cache_size;
  details.thumbnail_cache_path = std::move(known->thumbnail_cache_path);
  *known = std::move(details);
  if (announce) PostPhoneMessage(msg::kPictureDetailReady, static_cast<uintptr_t>(known->id), 0);
  return true;
}

void CPictureMgr::OrderAlbums(const std::set<int64_t>& keys) {
  // Each album gets every entry of the list whose id it holds, in the
  // list's order: one pass over the list for all of them.
  std::unordered_map<int32_t, std::vector<std::vector<int32_t>*>> holders;
  for (Album& album : albums_) {
    if (keys.count(album.key) == 0) continue;
    std::vector<int32_t>& ids = album.images.Edit();
    for (int32_t id : ids) {
      std::vector<std::vector<int32_t>*>& of_id = holders[id];
      if (of_id.empty() || of_id.back() != &ids) of_id.push_back(&ids);  // an id twice in one album counts once
    }
    ids.clear();
  }
  images_.ForEach([&holders](const ImageRecord& image) {
    const auto it = holders.find(image.id);
    if (it == holders.end()) return;
    for (std::vector<int32_t>* ids : it->second) ids->push_back(image.id);
  });
}

// --- under the data lock ------------------------------------------------------------------------

void CPictureMgr::SortList() {
  std::vector<ImageRecord>& images = images_.Edit();
  std::stable_sort(images.begin(), images.end(), ImageNewerFirst);
  ++list_sorts_;
  images_.Reindex();
}

void CPictureMgr::IndexAlbums() {
  album_at_.clear();
  album_at_.reserve(albums_.size());
  for (size_t a = 0; a < albums_.size(); ++a) album_at_.emplace(albums_[a].key, a);
}

const CPictureMgr::Album* CPictureMgr::FindAlbumLocked(int64_t key) {
  const auto it = album_at_.find(key);
  return it == album_at_.end() ? nullptr : &albums_[it->second];
}

PictureAlbum CPictureMgr::CopyOf(const Album& album) { return PictureAlbum{album.key, album.images.Copy()}; }

void CPictureMgr::FindHolders() {
  holders_.clear();
  std::unordered_map<int32_t, uint32_t> last;  // id -> the last album entered for it
  for (uint32_t a = 0; a < albums_.size(); ++a) {
    albums_[a].images.ForEach([&](int32_t id) {
      const auto seen = last.emplace(id, a);
      if (!seen.second && seen.first->second == a) return;  // an id twice in one album: one entry
      seen.first->second = a;
      holders_.emplace(id, a);
    });
  }
  holders_found_ = true;
}

void CPictureMgr::RemoveImage(int32_t id, bool announce) {
  if (const ImageRecord* gone = images_.Find(id)) DropCacheFilesOf(*gone);
  images_.Remove(id);
  if (!holders_found_) FindHolders();
  // The first entry of the id goes from every album holding it; the key
  // named is the last such album's (an album may stay empty until the
  // next load).
  int64_t key = 0;
  const auto range = holders_.equal_range(id);
  if (range.first != range.second) {
    std::vector<uint32_t> held;
    for (auto it = range.first; it != range.second; ++it) held.push_back(it->second);
    std::sort(held.begin(), held.end());
    holders_.erase(range.first, range.second);
    for (const uint32_t a : held) {
      Album& album = albums_[a];
      album.images.Remove(id);
      key = album.key;
      if (album.images.Find(id) != nullptr) holders_.emplace(id, a);  // it held the id more than once
    }
  }
  if (announce) PostPhoneMessage(msg::kPictureDeleted, static_cast<uintptr_t>(id), static_cast<intptr_t>(key));
}

void CPictureMgr::UpdatePictureCount() {
  count_ = static_cast<int32_t>(images_.size());
  PostPhoneMessage(msg::kPictureCount, static_cast<uintptr_t>(count_), 0);
}
