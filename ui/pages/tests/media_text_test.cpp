// The pure parts of the music, video and pictures pages: the texts of a
// row, the batches of the picture grids, the viewer's fit, turn and arrows,
// and the batch walk against a box that closes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "app/core/message_ids.h"
#include "app/image/jpeg_exif.h"
#include "ui/pages/batch_run.h"
#include "ui/pages/media_text.h"
#include "ui/pages/picture_lists.h"
#include "ui/pages/picture_view.h"
#include "ui/pages/tests/test_pictures.h"
#include "ui/tests/temp_user_fixture.h"

namespace {

using namespace media_text;

struct TextCase {
  int64_t in;
  const char16_t* out;
};

// Durations are in seconds. 3725 splits into 1 h, 2 min and 5 s, giving "01:02:05". Below 3600 the
// hour field is left out. Hours are not capped at two digits (360000 gives "100:00:00"), and a
// negative input gives "00:00".
TEST(MediaText, Durations) {
  const TextCase cases[] = {
      {0, u"00:00"},        {59, u"00:59"},          {3599, u"59:59"},          {3600, u"01:00:00"},
      {3725, u"01:02:05"},  {36000, u"10:00:00"},    {360000, u"100:00:00"},    {-5, u"00:00"},
      // Larger than 32 bits: the hours are computed on 64 bits.
      {int64_t(1) << 33, u"2386092:56:32"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(FormatDuration(c.in), c.out) << c.in;
}

// Music sizes change from K to M only above 1048576 bytes, so exactly 1024 K stays "1024.00K".
// They never reach a G unit: 5 << 30 bytes shows as "5120.00M".
TEST(MediaText, Sizes) {
  const TextCase music[] = {
      {0, u"0.00K"}, {1536, u"1.50K"}, {1048576, u"1024.00K"}, {1048577, u"1.00M"}, {int64_t(5) << 30, u"5120.00M"},
  };
  for (const TextCase& c : music) EXPECT_EQ(FormatMusicSize(c.in), c.out) << c.in;
  // Video sizes add a G step with the same rule: 1 << 30 bytes stays "1024.00M", and one byte more
  // gives "1.00G".
  const TextCase video[] = {
      {1048576, u"1024.00K"},          {1048577, u"1.00M"},         {int64_t(1) << 30, u"1024.00M"},
      {(int64_t(1) << 30) + 1, u"1.00G"}, {int64_t(3) << 30, u"3.00G"},
  };
  for (const TextCase& c : video) EXPECT_EQ(FormatVideoSize(c.in), c.out) << c.in;
}

// Names split at the last dot only, and the extension is upper-cased. A leading dot leaves an
// empty base, while a trailing dot or no dot at all leaves an empty extension.
TEST(MediaText, NamesSplitAtTheLastDot) {
  struct Case {
    const char16_t* name;
    const char16_t* base;
    const char16_t* ext;
  } cases[] = {
      {u"song.mp3", u"song", u"MP3"}, {u"a.b.mp3", u"a.b", u"MP3"}, {u"noext", u"noext", u""},
      {u"晴天.Mp4", u"晴天", u"MP4"},   {u".hidden", u"", u"HIDDEN"}, {u"end.", u"end", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameWithoutExtension(c.name), c.base);
    EXPECT_EQ(ExtensionUpper(c.name), c.ext);
  }
}

// TZ is process-wide state, so it is set for the month checks and put back (or unset) before the
// badge checks. This keeps later tests in the zone they started with.
TEST(MediaText, MonthsInLocalTimeAndBadges) {
  const char* old_tz = getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "Asia/Shanghai", 1);
  // localtime reads TZ again only after tzset, so without this call the month could be computed in
  // the earlier zone.
  tzset();
  // 2026-03-01 00:00 local is 2026-02-28 16:00 UTC: still March here.
  EXPECT_EQ(FormatMonth(1772294400), u"2026年3月");
  // One second before the March boundary falls in February.
  EXPECT_EQ(FormatMonth(1772294399), u"2026年2月");
  if (old_tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  // The badge keeps 18 for counts 7 and 13 and widens to 25 by 20.
  EXPECT_EQ(CountBadgeWidth(7), 18);
  EXPECT_EQ(CountBadgeWidth(13), 18);
  EXPECT_EQ(CountBadgeWidth(20), 25);
}

// BatchEnd returns rows + batch capped at total. For example, 40 + 20 is capped at 45, and an
// empty total gives 0. When rows already exceeds total (50 of 10), rows comes back unchanged and
// is never lowered.
TEST(PictureGrid, BatchesAndKeys) {
  struct Case {
    int rows, total, batch, end;
  } cases[] = {
      {0, 45, 20, 20}, {20, 45, 20, 40}, {40, 45, 20, 45}, {45, 45, 20, 45}, {0, 3, 30, 3}, {0, 0, 30, 0}, {50, 10, 20, 50},
  };
  for (const Case& c : cases) EXPECT_EQ(picture_grid::BatchEnd(c.rows, c.total, c.batch), c.end);
  // KeyText and KeyOf round-trip the month key as decimal text, and KeyOf also takes a leading
  // minus.
  EXPECT_EQ(picture_grid::KeyText(1772294400), u"1772294400");
  EXPECT_EQ(picture_grid::KeyOf(u"1772294400"), 1772294400);
  EXPECT_EQ(picture_grid::KeyOf(u"-3600"), -3600);
}

// The box is 760 x 570. Height is fitted first, then width if still too wide. For 4000 x 3000,
// height 570 gives width 760. For 3000 x 1000, width 760 gives height 253.33. Pictures already
// inside the box keep their size.
TEST(PictureViewer, FitsHeightThenWidthInSinglePrecision) {
  struct Case {
    float w, h;
    int width, height;
  } cases[] = {
      {4000, 3000, 760, 570}, {1000, 3000, 190, 570}, {400, 300, 400, 300}, {3000, 1000, 760, 253},
      {760, 570, 760, 570},   {1, 10000, 0, 570},
  };
  for (const Case& c : cases) {
    const picture_view::Fit fit = picture_view::FitPicture(c.w, c.h, 760, 570);
    EXPECT_TRUE(fit.ok);
    // The int cast truncates, so 253.33 becomes 253, and the 1 x 10000 picture's width of about
    // 0.057 becomes 0 while ok stays true.
    EXPECT_EQ(static_cast<int>(fit.width), c.width) << c.w << "x" << c.h;
    EXPECT_EQ(static_cast<int>(fit.height), c.height) << c.w << "x" << c.h;
  }
  // A zero picture side or a zero box side makes the fit fail rather than divide by zero.
  EXPECT_FALSE(picture_view::FitPicture(0, 10, 760, 570).ok);
  EXPECT_FALSE(picture_view::FitPicture(10, 10, 0, 570).ok);
}

// previous is on only when i > 0, and next only when i < n - 1. Out-of-range positions follow the
// same tests: 3 of 3 shows only previous, and -1 shows only next.
TEST(PictureViewer, ArrowsAndPositions) {
  struct Case {
    int i, n;
    bool previous, next;
  } cases[] = {
      {0, 1, false, false}, {0, 0, false, false}, {0, 3, false, true}, {1, 3, true, true},
      {2, 3, true, false},  {3, 3, true, false},  {-1, 3, false, true},
  };
  for (const Case& c : cases) {
    const picture_view::Arrows a = picture_view::ArrowsFor(c.i, c.n);
    EXPECT_EQ(a.previous, c.previous) << c.i << "/" << c.n;
    EXPECT_EQ(a.next, c.next) << c.i << "/" << c.n;
  }
  // IndexOf falls back to 0 for an id not in the list, the same answer as the first id. IdAt gives
  // 0 for any position outside the list.
  const std::vector<int32_t> ids{7, 9, 11};
  EXPECT_EQ(picture_view::IndexOf(ids, 9), 1);
  EXPECT_EQ(picture_view::IndexOf(ids, 5), 0);
  EXPECT_EQ(picture_view::IdAt(ids, 2), 11);
  EXPECT_EQ(picture_view::IdAt(ids, 3), 0);
  EXPECT_EQ(picture_view::IdAt(ids, -1), 0);
}

// The pixel values 1 to 6 are the letters a to f, row by row. One clockwise turn makes 3 x 2 into
// 2 x 3 with top row d a, i.e. {4, 1}. Turns wrap modulo 4, so 5 gives the same result as 1.
TEST(PictureViewer, TurnsMovePixelsClockwise) {
  DuiLib::TImageInfo image;  // 3 x 2: a b c / d e f
  image.nX = 3;
  image.nY = 2;
  image.pixels = {1, 2, 3, 4, 5, 6};
  struct Case {
    int turns, w, h;
    std::vector<uint32_t> pixels;
  } cases[] = {
      {0, 3, 2, {1, 2, 3, 4, 5, 6}},
      {1, 2, 3, {4, 1, 5, 2, 6, 3}},
      {2, 3, 2, {6, 5, 4, 3, 2, 1}},
      {3, 2, 3, {3, 6, 2, 5, 1, 4}},
      {5, 2, 3, {4, 1, 5, 2, 6, 3}},
  };
  for (const Case& c : cases) {
    auto out = picture_view::RotateClockwise(image, c.turns);
    EXPECT_EQ(out->nX, c.w) << c.turns;
    EXPECT_EQ(out->nY, c.h) << c.turns;
    EXPECT_EQ(out->pixels, c.pixels) << c.turns;
  }
}

// After the EXIF is stripped, the 16 x 8 JPEG is shorter, still parses with orientation 0 and
// width 16, and decodes. A JPEG built with orientation 0 comes back unchanged.
TEST(PictureViewer, DecodersGetTheJpegWithoutItsExif) {
  const std::string six = media_test::HalvesJpeg(16, 8, 6);
  const std::string bare = picture_view::WithoutExif(six);
  EXPECT_LT(bare.size(), six.size());
  const JpegReadResult read = ReadJpegSections(reinterpret_cast<const uint8_t*>(bare.data()), bare.size());
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.info.orientation, 0);
  EXPECT_EQ(read.info.width, 16);
  std::string why;
  ASSERT_NE(DuiLib::DecodeImage(bare, 0, &why), nullptr) << why;
  EXPECT_EQ(picture_view::WithoutExif(media_test::HalvesJpeg(16, 8, 0)), media_test::HalvesJpeg(16, 8, 0));
  // Not a JPEG, or a head cut short: what is there comes back.
  for (const std::string& odd : {std::string("\x89PNG...."), std::string("\xFF\xD8\xFF\xE1\x00\xFF" "Exif", 10),
                                 std::string("\xFF\xD8\xFF")})
    EXPECT_EQ(picture_view::WithoutExif(odd), odd);
}

// Each picture is stored as 64 x 32 with a red left half and a blue right half, and is written
// into a fresh mkdtemp folder that is removed at the end.
TEST(PictureViewer, LoadsFilesUprightByTheirExifOrientationAtTheSizeShown) {
  char folder[] = "/tmp/media_text_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  // 64 x 32 pictures as stored, shown in an area of W x H.
  struct Case {
    const char* name;
    // Orientation 6 turns the picture a quarter clockwise, so 64 x 32 shows as 32 x 64 with red on
    // top. Orientation 3 turns it half way and keeps the size.
    int orientation;
    float W, H;
    int w, h;  // decoded: the size shown
    bool red_on_top;  // else red on the left
  } cases[] = {
      {"plain.jpg", 0, 760, 570, 64, 32, false},
      {"six.jpg", 6, 760, 570, 32, 64, true},
      {"three.jpg", 3, 760, 570, 64, 32, false},
      {"plain_small.jpg", 0, 16, 16, 16, 8, false},
      {"six_small.jpg", 6, 16, 16, 8, 16, true},  // fitted once turned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(media_test::WriteFile(dir + "/" + c.name, media_test::HalvesJpeg(64, 32, c.orientation)));
    std::string error;
    DuiLib::SIZE natural;
    // The UTF-8 path goes to UTF-16 with its byte length given explicitly.
    auto image = picture_view::LoadUpright(unicode::Utf8ToUtf16((dir + "/" + c.name).c_str(),
                                                                 std::strlen((dir + "/" + c.name).c_str())),
                                           c.W, c.H, &natural, &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->nX, c.w);
    EXPECT_EQ(image->nY, c.h);
    // natural is the upright full size whatever the box is. In the 16 x 16 box, the plain picture
    // fits height first to 32 x 16, is still too wide, and ends at 16 x 8. The turned 32 x 64 fits
    // to 8 x 16.
    EXPECT_EQ(natural.cx, c.orientation == 6 ? 32 : 64);
    EXPECT_EQ(natural.cy, c.orientation == 6 ? 64 : 32);
    const uint32_t first = image->pixels.front();  // top-left
    const uint32_t last = image->pixels.back();    // bottom-right
    // After half a turn, the red left half is on the right, so the top-left pixel is blue and the
    // bottom-right pixel is red.
    if (c.orientation == 3) {
      EXPECT_GT(media_test::Blue(first), media_test::Red(first));  // turned half way: blue now on the left
      EXPECT_GT(media_test::Red(last), media_test::Blue(last));
    } else if (c.red_on_top) {
      EXPECT_GT(media_test::Red(first), media_test::Blue(first));
      EXPECT_GT(media_test::Blue(last), media_test::Red(last));
      // The top row is all red, the bottom row all blue.
      EXPECT_GT(media_test::Red(image->pixels[static_cast<size_t>(c.w - 1)]), 150);
    } else {
      EXPECT_GT(media_test::Red(first), media_test::Blue(first));
      EXPECT_GT(media_test::Blue(last), media_test::Red(last));
      // Unturned, the top-right pixel at index w - 1 lies in the blue half.
      EXPECT_GT(media_test::Blue(image->pixels[static_cast<size_t>(c.w - 1)]), 150);
    }
  }
  std::string error;
  // A missing file gives nullptr and a non-empty error, and natural may be passed as null.
  EXPECT_EQ(picture_view::LoadUpright(u"/nonexistent/x.jpg", 760, 570, nullptr, &error), nullptr);
  EXPECT_FALSE(error.empty());
  // A file that is not a picture must also give nullptr.
  ASSERT_TRUE(media_test::WriteFile(dir + "/junk.jpg", "not a picture"));
  EXPECT_EQ(picture_view::LoadUpright(unicode::Utf8ToUtf16((dir + "/junk.jpg").c_str(), (dir + "/junk.jpg").size()),
                                      760, 570, nullptr, &error),
            nullptr);
  // The folder is removed through the shell, and a zero exit status shows the removal ran.
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
