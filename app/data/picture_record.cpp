/*
 * Turns the agent's photo replies into ImageRecords, groups them into one album per local calendar
 * month, and names their files in the local caches. A record starts from an image_list entry,
 * stale and holding only its id and times; ReadImageDetails later fills in the rest and clears the
 * flag. BuildAlbums keys each photo by AlbumKeyOf, finds or opens its album through a hash map
 * from key to position in the album vector, and then sorts the albums by key, largest first.
 */
#include "app/data/picture_record.h"

#include <time.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "app/data/data_mgr.h"
#include "app/data/phone_transfer.h"
#include "app/data/sms_utility.h"
#include "foundation/xml/xml_reader.h"

namespace {

// Local midnight of day 1 of the month of `t` (daylight flag 0), or -1.
int64_t MonthStart(int64_t t) {
  // Only the year and month of `t` survive: day 1 with zeroed hours, minutes and seconds gives
  // local midnight, and mktime's own -1 on failure passes straight back to the caller.
  const time_t when = static_cast<time_t>(t);
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) return -1;
  struct tm start {};
  start.tm_year = local.tm_year;
  start.tm_mon = local.tm_mon;
  start.tm_mday = 1;
  start.tm_isdst = 0;
  return static_cast<int64_t>(mktime(&start));
}

// Key equality that counts its calls.
struct CountedEqual {
  int64_t* count;
  bool operator()(int64_t a, int64_t b) const {
    ++*count;
    return a == b;
  }
};

}  // namespace

ImageRecord ReadImageListEntry(const CXmlReader& reader) {
  ImageRecord record;
  // Set explicitly so a list entry reads as lacking details even if the struct's default changes;
  // ReadImageDetails clears it last.
  record.stale = 1;
  record.id = ReadDecimal(reader.GetAttribute(u"id"));
  record.addtm = ReadDecimal64(reader.GetAttribute(u"addtm"));
  record.modtm = ReadDecimal64(reader.GetAttribute(u"modtm"));
  return record;
}

void ReadImageDetails(const CXmlReader& reader, ImageRecord& record) {
  record.addtm = ReadDecimal64(reader.GetAttribute(u"addtm"));
  record.modtm = ReadDecimal64(reader.GetAttribute(u"modtm"));
  record.size = ReadDecimal64(reader.GetAttribute(u"size"));
  record.file = reader.GetAttribute(u"file");
  record.thumb = reader.GetAttribute(u"thumb");
  record.bucket = reader.GetAttribute(u"bucket");
  record.width = ReadDecimal(reader.GetAttribute(u"width"));
  record.height = ReadDecimal(reader.GetAttribute(u"height"));
  record.stale = 0;
}

bool ImageNewerFirst(const ImageRecord& a, const ImageRecord& b) { return a.modtm > b.modtm; }

int64_t AlbumKeyOf(int64_t modtm, int64_t addtm) {
  const int64_t key = MonthStart(modtm);
  // When neither time converts, the key is -1, so all such photos share one album.
  return key != -1 ? key : MonthStart(addtm);
}

std::vector<PictureAlbum> BuildAlbums(const std::vector<ImageRecord>& images, int64_t* key_compares) {
  int64_t compares = 0;
  // An album's key: position in `albums`, until they are sorted.
  std::unordered_map<int64_t, size_t, std::hash<int64_t>, CountedEqual> album_at(0, std::hash<int64_t>(),
                                                                               CountedEqual{&compares});
  std::vector<PictureAlbum> albums;
  for (const ImageRecord& image : images) {
    const int64_t key = AlbumKeyOf(image.modtm, image.addtm);
    // A new key maps to albums.size(), the index of the album pushed on the next line; for keys A,
    // B, A the map holds A:0 and B:1, and the third photo joins albums[0].
    const auto at = album_at.emplace(key, albums.size());
    if (at.second) albums.push_back(PictureAlbum{key, {}});
    // Ids keep the order of `images`, so an album lists newest first only when `images` was
    // already sorted by ImageNewerFirst.
    albums[at.first->second].images.push_back(image.id);
  }
  // Keys are unique: the order is the keys' alone.
  std::sort(albums.begin(), albums.end(), [](const PictureAlbum& a, const PictureAlbum& b) { return a.key > b.key; });
  // The count is written only when the caller passed somewhere to put it.
  if (key_compares != nullptr) *key_compares = compares;
  return albums;
}

std::u16string ImageCacheFile(const std::u16string& folder, const std::u16string& phone_path) {
  return folder + MakeTextKey(phone_path) + u".jpg";
}

std::u16string ThumbnailCacheFile(const std::u16string& folder, const std::u16string& thumb_path) {
  const std::u16string name = FileNameOf(thumb_path);
  // An empty result means the thumbnail gets no cache file.
  return IsPlainFileName(name) ? folder + name : std::u16string();
}
