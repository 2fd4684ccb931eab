// The picture manager against a stand-in agent on loopback: the list
// newest first, albums by month in local time (TZ fixed), details asked
// only for what is missing, photos added and deleted with their whole
// album keys, the busy rule of the thumbnails, an import whose upload
// fails. Fetches over FTP are in media_e2e_test.cpp (the simulated phone).
#include "app/data/picture_mgr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <tuple>

#include "app/adb/tests/closed_port.h"
#include "app/agent/buffer_t.h"
#include "app/config/config_mgr.h"
#include "app/data/tests/data_test_support.h"
#include "app/data/tests/scripted_agent.h"
#include "app/data/sms_utility.h"
#include "app/ftp/ftpcmd_tool.h"
#include "foundation/base/code_page.h"
#include "foundation/xml/xml_reader.h"

namespace {

using data_test::AgentAnswer;
using Posted = std::vector<std::pair<uintptr_t, intptr_t>>;

constexpr int64_t kHour = 3600;

// A UTC time, from its calendar fields.
int64_t Utc(int year, int month, int day, int hour) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  return static_cast<int64_t>(timegm(&t));
}

// China Standard Time (UTC+8, no daylight saving) for every test here.
class FixedZone {
 public:
  FixedZone() {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  ~FixedZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Local times in UTC+8.
int64_t Local(int year, int month, int day, int hour) { return Utc(year, month, day, hour) - 8 * kHour; }

std::string Entry(int id, int64_t modtm, int64_t addtm = 0) {
  return "<p id=\"" + std::to_string(id) + "\" addtm=\"" + std::to_string(addtm) + "\" modtm=\"" +
         std::to_string(modtm) + "\"/>";
}

std::string Details(int id, int64_t modtm) {
  return "<p id=\"" + std::to_string(id) + "\" addtm=\"1\" modtm=\"" + std::to_string(modtm) +
         "\" size=\"2048\" file=\"/storage/sdcard0/DCIM/Camera/IMG " + std::to_string(id) +
         ".jpg\" thumb=\"/storage/sdcard0/DCIM/.thumbnails/" + std::to_string(id) +
         ".jpg\" bucket=\"Camera\" width=\"64\" height=\"48\"/>";
}

std::vector<int32_t> Ids(const std::vector<ImageRecord>& records) {
  std::vector<int32_t> ids;
  for (const ImageRecord& r : records) ids.push_back(r.id);
  return ids;
}

TEST(AlbumKeyTest, MonthStartInLocalTime) {
  FixedZone zone;
  struct Case {
    const char* name;
    int64_t modtm;
    int64_t addtm;
    int64_t key;
  } cases[] = {
      {"2 March 10:00 -> 1 March 00:00", Local(2026, 3, 2, 10), 0, Local(2026, 3, 1, 0)},
      {"1 March 00:00 is its own month", Local(2026, 3, 1, 0), 0, Local(2026, 3, 1, 0)},
      {"the last hour of February", Local(2026, 3, 1, 0) - 1, 0, Local(2026, 2, 1, 0)},
      {"1 March 02:00 local is still February in UTC", Utc(2026, 2, 28, 18), 0, Local(2026, 3, 1, 0)},
      {"beyond 32 bits", Local(2200, 7, 9, 12), 0, Local(2200, 7, 1, 0)},
      {"before 1970", Local(1969, 5, 20, 0), 0, Local(1969, 5, 1, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(AlbumKeyOf(c.modtm, c.addtm), c.key) << c.name;
}

// The albums of a list: one per month, larger key first, each with its
// photos in the list's order (whatever their times); a photo whose modtm
// has no month takes the month of its addtm, one with neither goes into
// the album of key -1, which sorts like any other key.
TEST(BuildAlbumsTest, MonthsLargerKeyFirstPhotosInListOrder) {
  FixedZone zone;
  const int64_t none = INT64_MAX;  // past any local calendar
  auto photo = [](int32_t id, int64_t modtm, int64_t addtm = 0) {
    ImageRecord r;
    r.id = id;
    r.modtm = modtm;
    r.addtm = addtm;
    return r;
  };
  const int64_t march = Local(2026, 3, 1, 0), february = Local(2026, 2, 1, 0), march_before = Local(2025, 3, 1, 0),
                january_1970 = Local(1970, 1, 1, 0), may_1969 = Local(1969, 5, 1, 0);
  ASSERT_LT(january_1970, -1);  // local midnight east of Greenwich, before the epoch
  using Albums = std::vector<std::pair<int64_t, std::vector<int32_t>>>;
  struct Case {
    const char* name;
    std::vector<ImageRecord> list;
    Albums albums;
  } cases[] = {
      {"no photos", {}, {}},
      {"newest first over months",
       {photo(5, Local(2026, 3, 31, 23)), photo(4, Local(2026, 3, 2, 10)), photo(3, Local(2026, 2, 28, 23)),
        photo(2, Local(2026, 2, 1, 0)), photo(1, Local(1970, 1, 5, 0))},
       {{march, {5, 4}}, {february, {3, 2}}, {january_1970, {1}}}},
      {"the list's order within a month, the keys' between them",
       {photo(1, Local(2026, 2, 3, 0)), photo(2, Local(2026, 3, 2, 0)), photo(3, Local(2026, 2, 20, 0)),
        photo(4, Local(2026, 3, 25, 0))},
       {{march, {2, 4}}, {february, {1, 3}}}},
      {"months from addtm, and none at all",
       {photo(1, none, Local(2026, 2, 10, 0)), photo(2, Local(2026, 3, 2, 0)), photo(3, none, none),
        photo(4, Local(2026, 2, 1, 0)), photo(5, none, Local(1970, 1, 3, 0)), photo(6, Local(1969, 5, 20, 0)),
        photo(7, none, none)},
       {{march, {2}}, {february, {1, 4}}, {-1, {3, 7}}, {january_1970, {5}}, {may_1969, {6}}}},
      {"one month of two years, and an id listed twice",
       {photo(8, Local(2026, 3, 9, 0)), photo(9, Local(2025, 3, 9, 0)), photo(8, Local(2026, 3, 9, 0))},
       {{march, {8, 8}}, {march_before, {9}}}},
  };
  for (const Case& c : cases) {
    Albums got;
    for (const PictureAlbum& album : BuildAlbums(c.list)) got.emplace_back(album.key, album.images);
    EXPECT_EQ(got, c.albums) << c.name;
  }
}

// A photo finds its album by key, not by a walk over the albums made so
// far: a list over a thousand months compares about one key a photo.
TEST(BuildAlbumsTest, EachPhotoFindsItsAlbumByKey) {
  FixedZone zone;
  constexpr int kMonths = 1000, kPhotos = 3 * kMonths;
  std::vector<ImageRecord> list(kPhotos);
  for (int i = 0; i < kPhotos; ++i) {
    const int month = (i * 7) % kMonths;  // the months interleaved
    list[static_cast<size_t>(i)].id = i + 1;
    list[static_cast<size_t>(i)].modtm = Local(1940 + month / 12, 1 + month % 12, 1 + i % 28, 12);
  }
  int64_t compares = -1;
  const std::vector<PictureAlbum> albums = BuildAlbums(list, &compares);
  ASSERT_EQ(albums.size(), static_cast<size_t>(kMonths));
  for (size_t a = 0; a < albums.size(); ++a) {
    EXPECT_EQ(albums[a].images.size(), 3u);
    if (a > 0) {
      EXPECT_LT(albums[a].key, albums[a - 1].key);
    }
  }
  EXPECT_LE(compares, 2 * kPhotos) << compares;
}

TEST(PictureCacheNameTest, Names) {
  EXPECT_EQ(ImageCacheFile(u"/c/photos/", u"/storage/sdcard0/DCIM/a.jpg"),
            u"/c/photos/" + MakeTextKey(u"/storage/sdcard0/DCIM/a.jpg") + u".jpg");
  EXPECT_EQ(ThumbnailCacheFile(u"/c/thumbs/", u"/storage/sdcard0/DCIM/.thumbnails/7.jpg"), u"/c/thumbs/7.jpg");
  EXPECT_EQ(ThumbnailCacheFile(u"/c/thumbs/", u"/storage/sdcard0/DCIM/.thumbnails/.."), u"");
  EXPECT_EQ(ThumbnailCacheFile(u"/c/thumbs/", u""), u"");
}

class PictureMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { message_sink::Take(); }
  void TearDown() override { CSocketThreadMgr::Instance()->StopFor(pictures_.get()); }
  void Load(const std::string& payload) {
    posts_.Clear();
    agent_.Reply("image_list", payload);
    pictures_->RefreshImageList();
    ASSERT_TRUE(posts_.WaitForMessage(msg::kPictureCount));
  }
  void Info(std::vector<int32_t> ids, const std::string& payload) {
    posts_.Clear();
    agent_.Reply("image_info", payload);
    pictures_->RequestImageInfo(ids);
    ASSERT_TRUE(posts_.WaitFor([](const PostedMessage& m) {
      return m.message == msg::kPictureDetailReady || m.message == msg::kPictureCount;
    }));
  }

  FixedZone zone_;
  data_test::PrivateFolders folders_;
  data_test::ScriptedAgent agent_;
  data_test::Posts posts_;
  std::unique_ptr<CPictureMgr> pictures_ = std::make_unique<CPictureMgr>();
};

TEST_F(PictureMgrTest, ListNewestFirstInMonthAlbums) {
  const int64_t march = Local(2026, 3, 1, 0);
  const int64_t february = Local(2026, 2, 1, 0);
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, Local(2026, 2, 10, 9)) + Entry(2, Local(2026, 3, 2, 10)) +
                               Entry(3, Local(2026, 3, 31, 23)) + Entry(4, Local(2026, 2, 28, 23))));
  EXPECT_EQ(posts_.Of(msg::kPictureBusy), (Posted{{1, 0}, {0, 0}}));
  EXPECT_EQ(posts_.Of(msg::kPictureListLoaded).size(), 1u);
  EXPECT_EQ(posts_.Of(msg::kPictureCount), (Posted{{4, 0}}));
  const std::vector<PictureAlbum> albums = pictures_->GetAlbumList();
  ASSERT_EQ(albums.size(), 2u);
  EXPECT_EQ(albums[0].key, march);
  EXPECT_EQ(albums[0].images, (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(albums[1].key, february);
  EXPECT_EQ(albums[1].images, (std::vector<int32_t>{4, 1}));
  EXPECT_EQ(Ids(pictures_->GetAlbumImages(february)), (std::vector<int32_t>{4, 1}));
  EXPECT_EQ(pictures_->GetAlbumImageCount(march), 2);
  EXPECT_EQ(pictures_->GetAlbumImageCount(march + 1), 0);
  EXPECT_FALSE(pictures_->FindAlbum(march + 1).has_value());
  EXPECT_TRUE(pictures_->NeedsDetails(2));
  EXPECT_TRUE(pictures_->NeedsDetails(99));
  EXPECT_EQ(pictures_->GetCount(), 4);
  pictures_->LoadImageList();  // listed: nothing is sent
  EXPECT_EQ(agent_.Count("image_list"), 1);
}

TEST_F(PictureMgrTest, DetailsAreAskedOnlyForWhatIsMissing) {
  const int64_t when = Local(2026, 3, 2, 10);
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, when) + Entry(2, when - 10) + Entry(3, when - 20) + Entry(4, when - 30)));
  ASSERT_NO_FATAL_FAILURE(Info({1, 3}, Details(1, when) + Details(3, when - 20)));
  ASSERT_TRUE(posts_.WaitFor(msg::kPictureDetailReady, 3));
  const ImageRecord one = *pictures_->FindImageById(1);
  EXPECT_EQ(one.stale, 0);
  EXPECT_EQ(one.file, u"/storage/sdcard0/DCIM/Camera/IMG 1.jpg");
  EXPECT_EQ(one.bucket, u"Camera");
  EXPECT_EQ(one.width, 64);
  EXPECT_EQ(one.height, 48);
  EXPECT_EQ(one.size, 2048);
  // 1 and 3 are known: answered at once and taken out of the list; 2 and
  // 4 are asked for, in their order.
  std::vector<int32_t> ids{1, 2, 3, 4};
  posts_.Clear();
  agent_.Reply("image_info", Details(2, when - 10) + Details(4, when - 30));
  pictures_->RequestImageInfo(ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 4}));
  ASSERT_TRUE(posts_.WaitFor(msg::kPictureDetailReady, 4));
  EXPECT_EQ(posts_.Of(msg::kPictureDetailReady), (Posted{{1, 0}, {3, 0}, {2, 0}, {4, 0}}));
  ASSERT_EQ(agent_.Requests("image_info").size(), 2u);
  EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("image_info")[1]).find("<p id=\"2\"/><p id=\"4\"/></cmd>"),
            std::string::npos)
      << agent_.Requests("image_info")[1];
  // Only known ids: nothing is sent, the list ends empty.
  ids = {2, 1};
  pictures_->RequestImageInfo(ids);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(agent_.Requests("image_info").size(), 2u);
}

TEST_F(PictureMgrTest, NewPhotoJoinsItsAlbumWithTheWholeKey) {
  const int64_t far = Local(2200, 7, 9, 12);
  const int64_t far_key = Local(2200, 7, 1, 0);
  ASSERT_GT(far_key, int64_t{1} << 32);
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, Local(2026, 3, 2, 10))));
  ASSERT_NO_FATAL_FAILURE(Info({5}, Details(5, far)));
  EXPECT_EQ(posts_.Of(msg::kPictureAdded), (Posted{{5, static_cast<intptr_t>(far_key)}}));
  EXPECT_EQ(posts_.Of(msg::kPictureCount), (Posted{{2, 0}}));
  const std::vector<PictureAlbum> albums = pictures_->GetAlbumList();
  ASSERT_EQ(albums.size(), 2u);
  EXPECT_EQ(albums[0].key, far_key);  // larger key first
  EXPECT_EQ(albums[0].images, (std::vector<int32_t>{5}));
  // A second one of the same month goes before the older one.
  ASSERT_NO_FATAL_FAILURE(Info({6}, Details(6, far + kHour)));
  EXPECT_EQ(pictures_->FindAlbum(far_key)->images, (std::vector<int32_t>{6, 5}));
}

// One reply with known photos, new ones (one of them twice) and new ones
// in new months: the posts in the reply's order, each new photo counted,
// the albums larger key first, each newest first (a new photo after a known
// one of the same time).
TEST_F(PictureMgrTest, AMixedReplyIsTakenInWholeInTheReplysOrder) {
  const int64_t april = Local(2026, 4, 1, 0), march = Local(2026, 3, 1, 0), february = Local(2026, 2, 1, 0),
                january = Local(2026, 1, 1, 0), december = Local(2025, 12, 1, 0);
  const int64_t t1 = Local(2026, 3, 10, 9), t2 = Local(2026, 2, 20, 8), t3 = Local(2026, 3, 2, 10);
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, t1) + Entry(2, t2) + Entry(3, t3) + Entry(4, Local(2026, 1, 5, 7))));
  posts_.Clear();
  agent_.Reply("image_info", Details(10, Local(2026, 3, 15, 12)) + Details(2, t2) + Details(11, Local(2025, 12, 2, 1)) +
                                 Details(12, Local(2026, 2, 25, 6)) + Details(13, Local(2026, 4, 1, 0)) + Details(1, t1) +
                                 Details(14, Local(2026, 3, 1, 0) + 1800) + Details(15, t3) +
                                 Details(10, Local(2026, 3, 15, 12)));
  std::vector<int32_t> ids{10, 2, 11, 12, 13, 1, 14, 15};
  pictures_->RequestImageInfo(ids);
  ASSERT_TRUE(posts_.WaitFor(msg::kPictureDetailReady, 10));
  auto added = [](uintptr_t id, int64_t key) { return std::make_tuple(msg::kPictureAdded, id, static_cast<intptr_t>(key)); };
  auto count = [](uintptr_t n) { return std::make_tuple(msg::kPictureCount, n, intptr_t{0}); };
  auto detail = [](uintptr_t id) { return std::make_tuple(msg::kPictureDetailReady, id, intptr_t{0}); };
  std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> seen;
  for (const PostedMessage& m : posts_.All()) seen.emplace_back(m.message, m.wParam, m.lParam);
  EXPECT_EQ(seen, (std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>>{
                      added(10, march), count(5), detail(2), added(11, december), count(6), added(12, february),
                      count(7), added(13, april), count(8), detail(1), added(14, march), count(9), added(15, march),
                      count(10), detail(10)}));
  const std::vector<PictureAlbum> albums = pictures_->GetAlbumList();
  std::vector<std::pair<int64_t, std::vector<int32_t>>> got;
  for (const PictureAlbum& a : albums) got.emplace_back(a.key, a.images);
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, std::vector<int32_t>>>{{april, {13}},
                                                                         {march, {10, 1, 3, 15, 14}},
                                                                         {february, {12, 2}},
                                                                         {january, {4}},
                                                                         {december, {11}}}));
  EXPECT_EQ(Ids(pictures_->GetAlbumImages(march)), (std::vector<int32_t>{10, 1, 3, 15, 14}));
  EXPECT_EQ(pictures_->GetCount(), 10);
  EXPECT_EQ(pictures_->FindImageById(10)->stale, 0);
  EXPECT_EQ(pictures_->FindImageById(2)->file, u"/storage/sdcard0/DCIM/Camera/IMG 2.jpg");
  EXPECT_TRUE(pictures_->NeedsDetails(3));
  EXPECT_TRUE(pictures_->NeedsDetails(4));
}

// Many new photos in one reply cost one sort of the list, not one each.
TEST_F(PictureMgrTest, ManyNewPhotosAreTakenInWithOneSort) {
  constexpr int kNew = 1500;  // its posts fit the test sink
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, Local(2026, 3, 2, 10))));
  const int sorts = pictures_->ListSorts();
  std::string reply;
  std::vector<int32_t> ids;
  for (int i = 0; i < kNew; ++i) {
    // Over some hundred months, out of order.
    reply += Details(100 + i, Local(2000 + (i * 7919) % 26, 1 + (i * 31) % 12, 1 + i % 28, i % 24));
    ids.push_back(100 + i);
  }
  posts_.Clear();
  agent_.Reply("image_info", reply);
  pictures_->RequestImageInfo(ids);
  ASSERT_TRUE(posts_.WaitFor(msg::kPictureCount, kNew + 1));
  EXPECT_EQ(pictures_->ListSorts(), sorts + 1);
  EXPECT_EQ(posts_.Of(msg::kPictureAdded).size(), static_cast<size_t>(kNew));
  // Every photo in the album of its month, newest first; albums larger key first.
  size_t held = 0;
  int64_t last_key = INT64_MAX;
  for (const PictureAlbum& album : pictures_->GetAlbumList()) {
    EXPECT_LT(album.key, last_key);
    last_key = album.key;
    int64_t last_time = INT64_MAX;
    for (const ImageRecord& image : pictures_->GetAlbumImages(album.key)) {
      EXPECT_EQ(AlbumKeyOf(image.modtm, image.addtm), album.key);
      EXPECT_LE(image.modtm, last_time);
      last_time = image.modtm;
      ++held;
    }
  }
  EXPECT_EQ(held, static_cast<size_t>(kNew + 1));
}

TEST_F(PictureMgrTest, DeletingTheLastPhotoOfAMonthLeavesItsAlbum) {
  const int64_t far_key = Local(2200, 7, 1, 0);
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, Local(2026, 3, 2, 10)) + Entry(2, Local(2200, 7, 2, 0))));
  posts_.Clear();
  pictures_->DeleteImage(2);  // synchronous
  EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("image_del").at(0)).find("method=\"POST\""), std::string::npos);
  EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("image_del").at(0)).find("<p id=\"2\"/>"), std::string::npos);
  EXPECT_EQ(posts_.Of(msg::kPictureDeleted), (Posted{{2, static_cast<intptr_t>(far_key)}}));
  EXPECT_EQ(posts_.Of(msg::kPictureCount), (Posted{{1, 0}}));
  ASSERT_TRUE(pictures_->FindAlbum(far_key).has_value());
  EXPECT_TRUE(pictures_->FindAlbum(far_key)->images.empty());
  EXPECT_FALSE(pictures_->FindImageById(2).has_value());
  // An id no album holds: key 0.
  posts_.Clear();
  pictures_->DeleteImage(42);
  EXPECT_EQ(posts_.Of(msg::kPictureDeleted), (Posted{{42, 0}}));
}

// A photo deleted and one brought by "image_info" while a list is on its
// way (the phone made it before those changes; the agent holds it back):
// the list swapped in keeps both, the new one with its details in its
// album, and its count is the page's.
TEST_F(PictureMgrTest, PhotosAddedOrDeletedWhileAListComesStaySo) {
  const int64_t march = Local(2026, 3, 1, 0);
  const int64_t when = Local(2026, 3, 2, 10);
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, when) + Entry(2, when - 10)));
  posts_.Clear();
  agent_.Hold("image_info");
  agent_.Reply("image_info", Details(9, when + 10));
  std::vector<int32_t> ids{9};
  pictures_->RequestImageInfo(ids);  // asked before the list, answered while it comes
  ASSERT_TRUE(agent_.WaitHeld("image_info"));
  agent_.Hold("image_list");
  pictures_->RefreshImageList();
  ASSERT_TRUE(agent_.WaitHeld("image_list"));
  pictures_->DeleteImage(1);  // synchronous: handled on return
  agent_.Release("image_info");
  ASSERT_TRUE(posts_.WaitFor(msg::kPictureAdded, 9));
  agent_.Release("image_list");
  ASSERT_TRUE(data_test::WaitUntil(
      [&] { return posts_.FirstAfter(msg::kPictureListLoaded, msg::kPictureCount).has_value(); }));
  EXPECT_EQ(posts_.FirstAfter(msg::kPictureListLoaded, msg::kPictureCount), 2u) << "the count that follows the list";
  EXPECT_FALSE(pictures_->FindImageById(1).has_value()) << "deleted meanwhile";
  const std::optional<ImageRecord> added = pictures_->FindImageById(9);
  ASSERT_TRUE(added.has_value()) << "added meanwhile";
  EXPECT_EQ(added->stale, 0);
  EXPECT_EQ(added->file, u"/storage/sdcard0/DCIM/Camera/IMG 9.jpg");
  ASSERT_TRUE(pictures_->FindAlbum(march).has_value());
  EXPECT_EQ(pictures_->FindAlbum(march)->images, (std::vector<int32_t>{9, 2}));
  EXPECT_EQ(pictures_->GetCount(), 2);
}

// A page reads the months a piece at a time: their keys and counts, a
// month's first photos, the next batch of them; photos deleted meanwhile
// are passed over as the whole album leaves them out.
TEST_F(PictureMgrTest, AMonthIsReadAPieceAtATime) {
  const int64_t march = Local(2026, 3, 1, 0), february = Local(2026, 2, 1, 0);
  std::string list = Entry(100, Local(2026, 2, 3, 9));
  for (int id = 1; id <= 12; ++id) list += Entry(id, Local(2026, 3, 20, 0) - id * 60);
  ASSERT_NO_FATAL_FAILURE(Load(list));
  for (int32_t id : {2, 3, 9}) pictures_->DeleteImage(id);
  const std::vector<AlbumHead> counts = pictures_->GetAlbumCounts();
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].key, march);
  EXPECT_EQ(counts[0].count, 9);
  EXPECT_TRUE(counts[0].first.empty()) << "the months are named without their photos";
  EXPECT_EQ(counts[1].key, february);
  EXPECT_EQ(counts[1].count, 1);
  const std::optional<AlbumHead> head = pictures_->FindAlbumHead(march, 5);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->count, 9);
  EXPECT_EQ(head->first, (std::vector<int32_t>{1, 4, 5, 6, 7}));
  EXPECT_FALSE(pictures_->FindAlbumHead(march + 1, 5).has_value());
  struct Batch {
    size_t from, limit;
    std::vector<int32_t> ids;
  } batches[] = {
      {0, 3, {1, 4, 5}}, {3, 4, {6, 7, 8, 10}}, {7, 20, {11, 12}}, {9, 5, {}}, {2, 0, {}},
  };
  for (const Batch& b : batches)
    EXPECT_EQ(pictures_->GetAlbumIds(march, b.from, b.limit), b.ids) << b.from << "+" << b.limit;
  EXPECT_TRUE(pictures_->GetAlbumIds(march + 1, 0, 5).empty());
}

// Deletions where ids repeat (a phone may list a photo twice, in two
// months or in one): each takes the first photo of its id from the list
// and the first of its id from every album holding it, and names the last
// such album (0 when none holds it any more); albums left empty stay.
TEST_F(PictureMgrTest, DeletionsTakeTheFirstOfAnIdFromTheListAndEachAlbum) {
  const int64_t march = Local(2026, 3, 1, 0), february = Local(2026, 2, 1, 0), january = Local(2026, 1, 1, 0);
  const int64_t feb20 = Local(2026, 2, 20, 9), feb5 = Local(2026, 2, 5, 9);
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, Local(2026, 3, 10, 9)) + Entry(2, Local(2026, 3, 5, 9)) + Entry(1, feb20) +
                               Entry(3, Local(2026, 2, 10, 9)) + Entry(3, feb5) + Entry(4, Local(2026, 1, 1, 9))));
  using Albums = std::vector<std::pair<int64_t, std::vector<int32_t>>>;
  auto albums = [this] {
    Albums got;
    for (const PictureAlbum& a : pictures_->GetAlbumList()) got.emplace_back(a.key, a.images);
    return got;
  };
  ASSERT_EQ(albums(), (Albums{{march, {1, 2}}, {february, {1, 3, 3}}, {january, {4}}}));
  struct Step {
    int32_t id;
    int64_t key;  // posted with the deletion
    Albums after;
    int64_t next_modtm;  // of the photo now found by the id; -1: none
  } steps[] = {
      {1, february, {{march, {2}}, {february, {3, 3}}, {january, {4}}}, feb20},
      {3, february, {{march, {2}}, {february, {3}}, {january, {4}}}, feb5},
      {1, 0, {{march, {2}}, {february, {3}}, {january, {4}}}, -1},  // listed once more, in no album
      {3, february, {{march, {2}}, {february, {}}, {january, {4}}}, -1},
      {2, march, {{march, {}}, {february, {}}, {january, {4}}}, -1},
  };
  int32_t left = 6;
  for (const Step& s : steps) {
    posts_.Clear();
    pictures_->DeleteImage(s.id);  // synchronous
    --left;
    EXPECT_EQ(posts_.Of(msg::kPictureDeleted), (Posted{{s.id, static_cast<intptr_t>(s.key)}})) << s.id;
    EXPECT_EQ(posts_.Of(msg::kPictureCount), (Posted{{left, 0}})) << s.id;
    EXPECT_EQ(albums(), s.after) << s.id;
    const std::optional<ImageRecord> next = pictures_->FindImageById(s.id);
    EXPECT_EQ(next ? next->modtm : -1, s.next_modtm) << s.id;
    EXPECT_EQ(pictures_->GetAlbumImageCount(february),
              static_cast<int32_t>(pictures_->FindAlbum(february)->images.size()));
  }
  EXPECT_EQ(Ids(pictures_->GetAlbumImages(january)), (std::vector<int32_t>{4}));
  // A photo that arrives after joins its album as before; deleted, it leaves it.
  ASSERT_NO_FATAL_FAILURE(Info({5}, Details(5, Local(2026, 3, 20, 0))));
  EXPECT_EQ(posts_.Of(msg::kPictureAdded), (Posted{{5, static_cast<intptr_t>(march)}}));
  EXPECT_EQ(albums(), (Albums{{march, {5}}, {february, {}}, {january, {4}}}));
  posts_.Clear();
  pictures_->DeleteImage(5);
  EXPECT_EQ(posts_.Of(msg::kPictureDeleted), (Posted{{5, static_cast<intptr_t>(march)}}));
  EXPECT_EQ(albums(), (Albums{{march, {}}, {february, {}}, {january, {4}}}));
  EXPECT_EQ(pictures_->GetCount(), 1);
  EXPECT_TRUE(pictures_->FindImageById(4).has_value());
}

// The manager with its replies handed in as the transport hands them.
class HandFedPictures : public CPictureMgr {
 public:
  void Hand(const char16_t* command, const std::u16string& param, const std::string& payload) {
    CXmlReader document(AnsiToWString("<response result=\"1\">" + payload + "</response>"));
    document.FindElement(u"response");
    document.IntoElement();
    OnReply(command, param, document, CBufferT<unsigned char>(1));
  }
};

// Every photo deleted one by one (as the page's batch deletes them), with
// the page's lookups of the month each deletion names: in a month each,
// all in one month, and every id listed twice in two months. The photos,
// album entries and albums the deletions visited, moved or indexed stay
// within a few times their number in all, and the album keys compared
// about one a lookup (a walk over the albums or the photos for each
// deletion or lookup, and the list indexed again for each deletion, made
// them the list's size for each).
TEST(PictureDeletionTest, DeletingEveryPhotoOneByOneCostsAboutTheirNumber) {
  FixedZone zone;
  data_test::PrivateFolders folders;  // the posts reach the sink
  constexpr int kPhotos = 3000;
  constexpr int64_t kStart = 946684800;  // 2000-01-01
  constexpr int64_t kDay = 86400;
  struct Case {
    const char* name;
    int64_t (*time)(int place);
    int (*id)(int place);
  } cases[] = {
      {"a month each", [](int place) { return kStart + (kPhotos - place) * 40 * kDay; },
       [](int place) { return place + 1; }},
      {"one month", [](int place) { return kStart + kDay + (kPhotos - place) * 60; },
       [](int place) { return place + 1; }},
      {"ids twice", [](int place) { return kStart + (kPhotos - place) * 20 * kDay; },
       [](int place) { return 1 + place % (kPhotos / 2); }},
  };
  for (const Case& c : cases) {
    HandFedPictures pictures;
    std::string list;
    std::vector<int32_t> order;  // newest first: the list's order
    for (int place = 0; place < kPhotos; ++place) {
      list += Entry(c.id(place), c.time(place));
      order.push_back(c.id(place));
    }
    pictures.Hand(u"image_list", u"", list);
    pictures.WaitForQueuedJobs();  // the pass over the caches a list load queues walks the photos once
    message_sink::Take();
    ASSERT_EQ(pictures.GetCount(), kPhotos) << c.name;
    int64_t steps = 0;  // the deletions' own: the page's copy of a month walks that month
    const int64_t compares = pictures.AlbumKeyCompares();
    int lookups = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const int64_t before = pictures.ListSteps();
      pictures.Hand(u"image_del", DecimalText(order[i]), "");
      steps += pictures.ListSteps() - before;
      int64_t key = 0;
      for (const PostedMessage& m : message_sink::Take())
        if (m.message == msg::kPictureDeleted) key = static_cast<int64_t>(m.lParam);
      // The second deletion of an id listed in two months finds it in none:
      // the first took it out of both.
      if (key == 0 && i >= static_cast<size_t>(kPhotos / 2) && c.id(0) == c.id(kPhotos / 2)) continue;
      ASSERT_NE(key, 0) << c.name << " " << i;
      pictures.GetAlbumImageCount(key);  // the month page's count
      ASSERT_TRUE(pictures.FindAlbum(key).has_value()) << c.name;  // the month row redone
      lookups += 2;
    }
    EXPECT_EQ(pictures.GetCount(), 0) << c.name;
    for (const PictureAlbum& album : pictures.GetAlbumList()) EXPECT_TRUE(album.images.empty()) << c.name;
    EXPECT_LE(steps, 8 * kPhotos) << c.name << ": photos, album entries and albums visited, moved or indexed";
    EXPECT_LE(pictures.AlbumKeyCompares() - compares, 2 * lookups) << c.name << ": album keys compared";
  }
}

TEST_F(PictureMgrTest, DetailsWaitForTheListAndAddAsksForThem) {
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, 100)));
  agent_.Set("image_list", {AgentAnswer::kHang, ""});
  pictures_->RefreshImageList();
  ASSERT_TRUE(pictures_->IsBusy());
  posts_.Clear();
  std::vector<int32_t> ids{1};
  pictures_->RequestImageInfo(ids);
  EXPECT_EQ(agent_.Count("image_info"), 0);
  CSocketThreadMgr::Instance()->StopFor(pictures_.get());
  pictures_->SetBusy(false);
  // image_add: the new id's details are asked for.
  agent_.Reply("image_add", "<p id=\"8\"/>");
  agent_.Reply("image_info", Details(8, 200));
  pictures_->AddImage(u"sdcard/DCIM/Camera/新 图.jpg");
  ASSERT_TRUE(posts_.WaitForMessage(msg::kPictureAdded));
  EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("image_add").at(0)).find("<file path=\"sdcard/DCIM/Camera/新 图.jpg\"/>"),
            std::string::npos);
  EXPECT_EQ(pictures_->FindImageById(8)->stale, 0);
}

TEST_F(PictureMgrTest, ImportReportsAFailedUpload) {
  testing_support::ClosedPort ftp;
  ASSERT_NE(ftp.port(), 0);
  CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", ftp.port());
  const std::string local = folders_.folder().path() + "/a.jpg";
  FILE* f = fopen(local.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("jpeg", f);
  fclose(f);
  EXPECT_FALSE(pictures_->AdbCopyFile(AnsiToWString(local)));
  EXPECT_EQ(agent_.Count("image_add"), 0);
}

// A thumbnail or full image asked for before the photo's details: the
// details are asked for and nothing is posted; once they are there the file
// is fetched (here: found in the cache) and only then announced.
TEST_F(PictureMgrTest, APictureWithoutDetailsIsAnnouncedOnlyWithItsFile) {
  CConfigMgr::Instance()->SetPhonePaths(u"SER123");
  struct Case {
    const char* name;
    void (CPictureMgr::*load)(int32_t);
    uint32_t ready;
    std::u16string cache_file;
  } cases[] = {
      {"thumbnail", &CPictureMgr::LoadThumbnail, msg::kThumbnailReady,
       ThumbnailCacheFile(CConfigMgr::Instance()->GetThumbnailCachePath(), u"/storage/sdcard0/DCIM/.thumbnails/1.jpg")},
      {"image", &CPictureMgr::LoadImage, msg::kImageReady,
       ImageCacheFile(CConfigMgr::Instance()->GetPhotoCachePath(), u"/storage/sdcard0/DCIM/Camera/IMG 1.jpg")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Load(Entry(1, 100)));
    posts_.Clear();
    agent_.Reply("image_info", Details(1, 100));
    (pictures_.get()->*c.load)(1);
    ASSERT_TRUE(posts_.WaitFor(msg::kPictureDetailReady, 1));
    EXPECT_TRUE(posts_.Of(c.ready).empty()) << "announced without a file";
    EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("image_info").back()).find("<p id=\"1\"/>"),
              std::string::npos);
    const std::string file = WStringToAnsi(c.cache_file);
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr) << file;
    fputs("jpeg", f);
    fclose(f);
    (pictures_.get()->*c.load)(1);  // as the page does on 1275
    ASSERT_TRUE(posts_.WaitFor(c.ready, 1));
  }
  // Details that name no thumbnail: nothing to fetch, nothing announced.
  ASSERT_NO_FATAL_FAILURE(Info({2}, "<p id=\"2\" addtm=\"1\" modtm=\"50\" size=\"9\" file=\"/sdcard/b.jpg\"/>"));
  const size_t asked = agent_.Requests("image_info").size();
  posts_.Clear();
  pictures_->LoadThumbnail(2);
  EXPECT_EQ(agent_.Requests("image_info").size(), asked);
  EXPECT_TRUE(posts_.All().empty());
}

// The two caches of a phone, as the cache tests below see them.
struct PictureCache {
  const char* name;
  std::u16string (CConfigMgr::*folder)() const;
  std::u16string (*file_of)(const std::u16string& folder, int id);  // the cache file of a photo of Details()
  const char* unknown;  // a name of the cache's, of no photo with details
  const char* foreign;  // a name the cache never gives
};
const PictureCache kPictureCaches[] = {
    {"thumbnails", &CConfigMgr::GetThumbnailCachePath,
     [](const std::u16string& folder, int id) {
       return ThumbnailCacheFile(folder, u"/storage/sdcard0/DCIM/.thumbnails/" + AnsiToWString(std::to_string(id)) +
                                             u".jpg");
     },
     "777.jpg", ".hidden.jpg"},
    {"photos", &CConfigMgr::GetPhotoCachePath,
     [](const std::u16string& folder, int id) {
       return ImageCacheFile(folder, u"/storage/sdcard0/DCIM/Camera/IMG " + AnsiToWString(std::to_string(id)) +
                                         u".jpg");
     },
     "4242.jpg", "notes.txt"},
};

class PictureCacheTest : public PictureMgrTest {
 protected:
  void SetUp() override {
    PictureMgrTest::SetUp();
    CConfigMgr::Instance()->SetPhonePaths(u"SER9");
    // Fetches fail at once: a fetch queued after a pass ends (1278) after it.
    CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", ftp_.port());
  }
  std::string File(const PictureCache& cache, int id) const {
    return WStringToAnsi(cache.file_of((CConfigMgr::Instance()->*cache.folder)(), id));
  }
  std::string Named(const PictureCache& cache, const std::string& name) const {
    return WStringToAnsi((CConfigMgr::Instance()->*cache.folder)()) + name;
  }
  static void Write(const std::string& path, size_t bytes, time_t modified) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fputs(std::string(bytes, 'x').c_str(), f);
    fclose(f);
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static bool There(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  // Waits until the passes queued so far are over: a thumbnail fetch of
  // photo `id` (details known, no file) queued now runs after them.
  void AfterThePasses(int32_t id) {
    posts_.Clear();
    pictures_->LoadThumbnail(id);
    ASSERT_TRUE(posts_.WaitFor(msg::kThumbnailReady, static_cast<uintptr_t>(id)));
  }

  testing_support::ClosedPort ftp_;
};

// What "no longer listed" can mean for pictures: the files of a photo
// whose details came (they name its files) and that a new list lacks, or
// that was deleted, leave both caches; files of photos not looked at in
// this run, and what the caches never name, stay.
TEST_F(PictureCacheTest, TheFilesOfPhotosGoneFromTheListOrDeletedLeaveTheCaches) {
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, 100) + Entry(2, 200) + Entry(3, 300)));
  ASSERT_NO_FATAL_FAILURE(Info({1, 2, 3}, Details(1, 100) + Details(2, 200) + Details(3, 300)));
  for (const PictureCache& cache : kPictureCaches) {
    ASSERT_NO_FATAL_FAILURE(Write(File(cache, 1), 8, 1000));
    ASSERT_NO_FATAL_FAILURE(Write(File(cache, 2), 8, 1000));
    ASSERT_NO_FATAL_FAILURE(Write(Named(cache, cache.unknown), 8, 1000));
    ASSERT_NO_FATAL_FAILURE(Write(Named(cache, cache.foreign), 8, 1000));
  }
  ASSERT_NO_FATAL_FAILURE(Load(Entry(2, 200) + Entry(3, 300)));  // photo 1 is gone
  ASSERT_NO_FATAL_FAILURE(Info({3}, Details(3, 300)));
  ASSERT_NO_FATAL_FAILURE(AfterThePasses(3));
  for (const PictureCache& cache : kPictureCaches) {
    SCOPED_TRACE(cache.name);
    EXPECT_FALSE(There(File(cache, 1)));
    EXPECT_TRUE(There(File(cache, 2)));
    EXPECT_TRUE(There(Named(cache, cache.unknown)));
    EXPECT_TRUE(There(Named(cache, cache.foreign)));
  }
  ASSERT_NO_FATAL_FAILURE(Info({2}, Details(2, 200)));
  pictures_->DeleteImage(2);  // synchronous
  ASSERT_NO_FATAL_FAILURE(AfterThePasses(3));
  for (const PictureCache& cache : kPictureCaches) {
    SCOPED_TRACE(cache.name);
    EXPECT_FALSE(There(File(cache, 2)));
    EXPECT_TRUE(There(Named(cache, cache.unknown)));
    EXPECT_TRUE(There(Named(cache, cache.foreign)));
  }
}

// Over its cap a cache loses its least recently used files first (written,
// or found in the cache and shown), every file of no photo with details
// before those of photos with details, down to three quarters of the cap.
TEST_F(PictureCacheTest, EachCacheStaysWithinItsCapLeastRecentlyUsedFirst) {
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, 100) + Entry(2, 200) + Entry(3, 300)));
  ASSERT_NO_FATAL_FAILURE(Info({1, 2, 3}, Details(1, 100) + Details(2, 200) + Details(3, 300)));
  constexpr size_t kBytes = 2048;  // the size Details() lists: a cached full picture of that size is the photo's
  for (const PictureCache& cache : kPictureCaches) {
    ASSERT_NO_FATAL_FAILURE(Write(File(cache, 1), kBytes, 1000));
    ASSERT_NO_FATAL_FAILURE(Write(File(cache, 2), kBytes, 1001));
    // Of no photo with details, and newer than anything (an hour ahead).
    ASSERT_NO_FATAL_FAILURE(Write(Named(cache, cache.unknown), kBytes, time(nullptr) + 3600));
  }
  // Photo 1 is shown: found in both caches, used now.
  posts_.Clear();
  pictures_->LoadThumbnail(1);
  pictures_->LoadImage(1);
  ASSERT_TRUE(posts_.WaitFor(msg::kThumbnailReady, 1));
  ASSERT_TRUE(posts_.WaitFor(msg::kImageReady, 1));
  pictures_->SetCacheCaps(5000, 5000);  // three files of 2048 bytes go over it: down to 3750
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, 100) + Entry(2, 200) + Entry(3, 300)));
  ASSERT_NO_FATAL_FAILURE(Info({3}, Details(3, 300)));
  ASSERT_NO_FATAL_FAILURE(AfterThePasses(3));
  for (const PictureCache& cache : kPictureCaches) {
    SCOPED_TRACE(cache.name);
    EXPECT_FALSE(There(Named(cache, cache.unknown)));
    EXPECT_FALSE(There(File(cache, 2)));
    EXPECT_TRUE(There(File(cache, 1)));
  }
}

// Showing a picture writes nothing to its file (on a slow home folder a
// write per thumbnail shown would be a round trip each): the cap still
// takes the files least recently shown first, by what the manager
// remembers, and the files not shown in this run before them, whatever
// their times say.
TEST_F(PictureCacheTest, ShowingAPictureLeavesItsFileAloneAndTheCapTakesTheLeastRecentlyShownFirst) {
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, 100) + Entry(2, 200) + Entry(3, 300)));
  ASSERT_NO_FATAL_FAILURE(Info({1, 2, 3}, Details(1, 100) + Details(2, 200) + Details(3, 300)));
  constexpr size_t kBytes = 2048;  // the size Details() lists
  // By their times the cap would take 2, then 1, then 3 (an hour ahead).
  const time_t ahead = time(nullptr) + 3600;
  for (const PictureCache& cache : kPictureCaches) {
    ASSERT_NO_FATAL_FAILURE(Write(File(cache, 1), kBytes, 1001));
    ASSERT_NO_FATAL_FAILURE(Write(File(cache, 2), kBytes, 1000));
    ASSERT_NO_FATAL_FAILURE(Write(File(cache, 3), kBytes, ahead));
  }
  // Shown: 2, then 1 (both found in the caches), then 2 again (known to be
  // there); 3 never.
  for (const int32_t id : {2, 1, 2}) {
    posts_.Clear();
    pictures_->LoadThumbnail(id);
    pictures_->LoadImage(id);
    ASSERT_TRUE(posts_.WaitFor(msg::kThumbnailReady, static_cast<uintptr_t>(id)));
    ASSERT_TRUE(posts_.WaitFor(msg::kImageReady, static_cast<uintptr_t>(id)));
  }
  for (const PictureCache& cache : kPictureCaches) {
    SCOPED_TRACE(cache.name);
    for (const auto& [id, modified] : {std::make_pair(1, time_t{1001}), std::make_pair(2, time_t{1000})}) {
      struct stat info {};
      ASSERT_EQ(stat(File(cache, id).c_str(), &info), 0);
      EXPECT_EQ(info.st_mtim.tv_sec, modified) << "showing photo " << id << " wrote to its file";
    }
  }
  // Three files of 2048 bytes over a cap of 5000: two go, down to 3750.
  pictures_->SetCacheCaps(5000, 5000);
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, 100) + Entry(2, 200) + Entry(3, 300)));
  pictures_->WaitForQueuedJobs();
  for (const PictureCache& cache : kPictureCaches) {
    SCOPED_TRACE(cache.name);
    EXPECT_FALSE(There(File(cache, 3))) << "a file not shown in this run outlived the shown ones";
    EXPECT_FALSE(There(File(cache, 1)));
    EXPECT_TRUE(There(File(cache, 2))) << "the picture shown last went";
  }
}

TEST_F(PictureMgrTest, GoingAwayWithFetchesQueuedIsSafe) {
  ASSERT_NO_FATAL_FAILURE(Load(Entry(1, 100) + Entry(2, 200)));
  ASSERT_NO_FATAL_FAILURE(Info({1, 2}, Details(1, 100) + Details(2, 200)));
  testing_support::ClosedPort ftp;
  CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", ftp.port());
  for (int i = 0; i < 20; ++i) {
    pictures_->LoadImage(1 + i % 2);
    pictures_->LoadThumbnail(1 + i % 2);
  }
  CSocketThreadMgr::Instance()->StopFor(pictures_.get());
  pictures_.reset();  // the queue stops before the records go
}

}  // namespace
