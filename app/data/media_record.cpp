/*
 * Turns the agent's `music` and `video` reply elements into records and defines the orders the two
 * lists keep. Both readers take the current element's attributes and store durations in whole
 * seconds. The video reader also derives the folder from the path through VideoFolderOf, and
 * VideoBefore compares that folder, then the name, with case folded.
 */
#include "app/data/media_record.h"

#include "app/data/data_mgr.h"
#include "foundation/xml/xml_reader.h"

namespace {

constexpr char16_t kSdcardRoot[] = u"/storage/sdcard0/";

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

MusicRecord ReadMusicRecord(const CXmlReader& reader) {
  MusicRecord record;
  record.id = ReadDecimal(reader.GetAttribute(u"id"));
  record.file = reader.GetAttribute(u"file");
  record.name = reader.GetAttribute(u"name");
  record.size = ReadDecimal64(reader.GetAttribute(u"size"));
  // Integer division truncates: 1999 ms becomes 1 second, 2000 becomes 2.
  record.duration = ReadDecimal64(reader.GetAttribute(u"duration")) / 1000;
  record.artist = reader.GetAttribute(u"artist");
  record.albums = reader.GetAttribute(u"albums");
  record.mt = ReadDecimal64(reader.GetAttribute(u"mt"));
  return record;
}

VideoRecord ReadVideoRecord(const CXmlReader& reader) {
  VideoRecord record;
  record.id = ReadDecimal(reader.GetAttribute(u"id"));
  record.file = reader.GetAttribute(u"file");
  record.folder = VideoFolderOf(record.file);
  record.name = reader.GetAttribute(u"name");
  record.duration = ReadDecimal64(reader.GetAttribute(u"duration")) / 1000;
  record.size = ReadDecimal64(reader.GetAttribute(u"size"));
  record.mt = ReadDecimal64(reader.GetAttribute(u"mt"));
  return record;
}

std::u16string VideoFolderOf(const std::u16string& path) {
  std::u16string folder = path;
  const size_t root = folder.find(kSdcardRoot);
  // Skips the root's own characters, which is the array's size less its terminating zero, so
  // "/storage/sdcard0/Movies/a.mp4" leaves "Movies/a.mp4".
  if (root != std::u16string::npos) folder = folder.substr(root + (sizeof(kSdcardRoot) / sizeof(char16_t) - 1));
  folder = u"sdcard/" + folder;
  const size_t slash = folder.rfind(u'/');
  // After the prefix a slash is always found, and the cut keeps it: "sdcard/a.mp4" becomes
  // "sdcard/".
  if (slash != std::u16string::npos) folder.resize(slash + 1);
  return folder;
}

int CompareIgnoringCase(const std::u16string& a, const std::u16string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = Fold(a[i]);
    const char16_t y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one string is a prefix of the other, the shorter sorts first: "ab" before "aBc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Equal times are not before each other, so a stable sort keeps their incoming order.
bool MusicBefore(const MusicRecord& a, const MusicRecord& b) { return a.mt > b.mt; }

bool VideoBefore(const VideoRecord& a, const VideoRecord& b) {
  const int folder = CompareIgnoringCase(a.folder, b.folder);
  if (folder != 0) return folder < 0;
  return CompareIgnoringCase(a.name, b.name) < 0;
}
