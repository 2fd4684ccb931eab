// Pictures from outside decoded at the size they are drawn: hostile
// pictures that declare far more pixels than they hold, the limit on the
// declared size, the area averaging that makes them small, and the
// process-wide cache that keeps only a budget of them while the skin's
// pictures stay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qenui/core/PictureCodecs.h"
#include "qenui/core/PictureReduce.h"
#include "qenui/tests/hostile_pictures.h"
#include "qenui/tests/test_window.h"

namespace qenui_test {
namespace {

using hostile_pictures::kTileHeight;
using hostile_pictures::kTileWidth;

PictureSize Stretched(int W, int H) {
  return [W, H](int w, int h) { return StretchedSize(w, h, W, H); };
}

TEST(PictureDecode, HostilePicturesForATileAreDecodedAtItsSizeOrRefused) {
  SetPictureDecoder(nullptr);  // the library's own decoders, as the headless back end has them
  for (const hostile_pictures::TileCase& c : hostile_pictures::TileCases()) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto image = DecodePicture(c.bytes, Stretched(kTileWidth, kTileHeight), 0, &why);
    if (c.w == 0) {
      EXPECT_EQ(image, nullptr);
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_NE(image, nullptr) << why;
    EXPECT_EQ(image->nX, c.w);
    EXPECT_EQ(image->nY, c.h);
    EXPECT_EQ(image->pixels.size(), static_cast<size_t>(c.w) * c.h);  // what stays is the drawn size
  }
}

// w x h of pixel(x, y), straight ARGB.
template <typename Pixel>
TImageInfo Picture(int w, int h, Pixel pixel) {
  TImageInfo image;
  image.nX = w;
  image.nY = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.pixels.push_back(pixel(x, y));
  return image;
}

TEST(PictureDecode, EachPixelIsTheMeanOfWhatItCoversWeightedByAlpha) {
  struct Case {
    const char* name;
    TImageInfo from;
    int tw, th;
    std::vector<uint32_t> want;
  } cases[] = {
      // Two by two blocks: black and white average to grey.
      {"halves", Picture(4, 2, [](int x, int) { return x % 2 ? 0xFFFFFFFFu : 0xFF000000u; }), 2, 1,
       {0xFF808080u, 0xFF808080u}},
      // Three columns into two: the middle one counts half for each.
      {"thirds", Picture(3, 1, [](int x, int) { return x == 1 ? 0xFF0000FFu : 0xFFFF0000u; }), 2, 1,
       {0xFFAA0055u, 0xFFAA0055u}},
      // A transparent pixel lends no colour, only its transparency.
      {"alpha", Picture(2, 1, [](int x, int) { return x ? 0x0000FF00u : 0xFFFF0000u; }), 1, 1, {0x80FF0000u}},
      // Nothing smaller asked: the same pixels.
      {"same", Picture(2, 2, [](int x, int y) { return 0xFF000000u | (x << 8) | y; }), 2, 2,
       {0xFF000000u, 0xFF000100u, 0xFF000001u, 0xFF000101u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = ReducePicture(c.from, c.tw, c.th);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->nX, c.tw);
    EXPECT_EQ(out->nY, c.th);
    EXPECT_EQ(out->pixels, c.want);
  }
}

TEST(PictureDecode, AnInterlacedPngGivesThePixelsOfTheSamePlainOne) {
  auto detail = [](int x, int y) { return hostile_pictures::Detail(x, y, 37, 29); };
  const std::string plain = hostile_pictures::Png(37, 29, detail);
  const std::string interlaced = hostile_pictures::Png(37, 29, detail, true);
  for (const SIZE& at : {SIZE{37, 29}, SIZE{10, 7}}) {
    SCOPED_TRACE(at.cx);
    auto a = DecodePicture(plain, Stretched(at.cx, at.cy), 0, nullptr);
    auto b = DecodePicture(interlaced, Stretched(at.cx, at.cy), 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->nX, at.cx);
    ASSERT_EQ(a->pixels.size(), b->pixels.size());
    auto channel = [](uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); };
    for (size_t i = 0; i < a->pixels.size(); ++i)
      for (int shift : {0, 8, 16, 24})  // the same but for rounding
        ASSERT_NEAR(channel(a->pixels[i], shift), channel(b->pixels[i], shift), 1) << i;
  }
}

// A photo comes out upright as its EXIF orientation says, decoded at the
// size asked for it upright (not for it as stored): a picture stored 160 x
// 80 whose quarters are red, green (top) and blue, white (bottom).
TEST(PictureDecode, AJpegComesOutUprightAtTheSizeAskedForItUpright) {
  auto quarters = [](int x, int y) {
    return y < 40 ? (x < 80 ? 0xE01010u : 0x10E010u) : (x < 80 ? 0x1010E0u : 0xF0F0F0u);
  };
  // The colour of the upright picture's top-left, top-right, bottom-left and bottom-right corners.
  const uint32_t R = 0xE01010, G = 0x10E010, B = 0x1010E0, W = 0xF0F0F0;
  struct Case {
    int orientation;
    uint32_t corners[4];
  } cases[] = {
      {0, {R, G, B, W}}, {1, {R, G, B, W}}, {2, {G, R, W, B}}, {3, {W, B, G, R}},
      {4, {B, W, R, G}}, {5, {R, B, G, W}}, {6, {B, R, W, G}}, {7, {W, G, B, R}}, {8, {G, W, R, B}},
  };
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 24) return false;
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string jpeg = hostile_pictures::Jpeg(160, 80, quarters, 95, c.orientation);
    const bool across = c.orientation >= 5;
    std::string why;
    auto image = DecodePicture(jpeg, Stretched(across ? 40 : 80, across ? 80 : 40), 0, &why);
    ASSERT_NE(image, nullptr) << why;
    EXPECT_EQ(image->nX, across ? 40 : 80);
    EXPECT_EQ(image->nY, across ? 80 : 40);
    const int w = image->nX, h = image->nY;
    const uint32_t got[4] = {image->pixels[0], image->pixels[static_cast<size_t>(w) - 1],
                             image->pixels[static_cast<size_t>(h - 1) * w], image->pixels.back()};
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(near(got[k], c.corners[k])) << k << ": " << std::hex << got[k];
  }
}

// A decoding whose job was dropped stops at its next row or scan.
TEST(PictureDecode, ADecodingStopsOnceAskedTo) {
  const std::atomic<bool> stop{true};
  auto detail = [](int x, int y) { return hostile_pictures::Detail(x, y, 64, 64); };
  for (const std::string& bytes : {hostile_pictures::Png(64, 64, detail), hostile_pictures::Jpeg(64, 64, detail),
                                   hostile_pictures::Jpeg(64, 64, detail, 90, 0, true)}) {
    std::string why;
    EXPECT_EQ(DecodePicture(bytes, Stretched(32, 32), 0, &why, &stop), nullptr);
    EXPECT_NE(why.find("stopped"), std::string::npos) << why;
    EXPECT_NE(DecodePicture(bytes, Stretched(32, 32), 0, &why), nullptr);
  }
}

class OutsidePicturesTest : public QenuiTest {
 protected:
  void SetUp() override {
    QenuiTest::SetUp();
    char pattern[] = "/tmp/outside_pictures_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::u16string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return CDuiString::FromUtf8(dir + "/" + name).str();
  }
  std::string dir;
};

// The first paint draws the control's empty state and asks a picture
// worker; once the picture is there the window is repainted where it goes,
// and it is drawn at the size it is drawn at.
TEST_F(OutsidePicturesTest, ABackgroundFromOutsideArrivesAtTheSizeItIsDrawn) {
  TestWindow w;
  HWND h = w.Create(0, u"t", WS_POPUP, 0);
  auto* logo = new CControlUI;
  logo->SetFloat(true);
  logo->SetAttribute(u"pos", u"10,100,58,148");  // 48 x 48, as an app's icon
  static_cast<CContainerUI*>(w.PM().GetRoot())->Add(logo);
  logo->SetBkImage(Write("icon.png", hostile_pictures::FlatPng(8192, 4096, 0x40A0E0)).c_str());
  w.PM().NeedUpdate();
  auto drawnThere = [&] {
    CRecordingRenderTarget rt;
    PaintWindow(h, &rt, RECT());
    std::vector<uint32_t> sizes;
    for (auto& op : rt.Ops())
      if (op.kind == 'I' && op.rc.left == 10 && op.rc.top == 100) sizes.push_back(op.color);
    return sizes;
  };
  const size_t kept = CPaintManagerUI::GetOutsideImageBytes();
  EXPECT_TRUE(drawnThere().empty());
  const int before = host->Native(h)->invalidations;
  host->Advance(0);  // decoded on a worker, handed over
  EXPECT_GT(host->Native(h)->invalidations, before);
  EXPECT_EQ(drawnThere(), std::vector<uint32_t>{48u * 65536 + 48u});  // the picture drawn is 48 x 48
  EXPECT_EQ(CPaintManagerUI::GetOutsideImageBytes() - kept, 48u * 48 * 4);
  DestroyWindow(h);
}

TEST_F(OutsidePicturesTest, TheCacheKeepsABudgetOfOutsidePicturesAndTheSkinForGood) {
  TestWindow w;
  w.Create(0, u"t", WS_POPUP, 0);
  auto skin = w.PM().GetImageEx(u"png/dot.png");
  ASSERT_NE(skin, nullptr);
  const SIZE drawn{256, 256};
  auto arrived = [&](const std::u16string& path) {
    EXPECT_EQ(w.PM().GetImageEx(path.c_str(), 0, &drawn), nullptr);  // asked of a worker
    host->Advance(0);
    return w.PM().GetImageEx(path.c_str(), 0, &drawn);
  };
  const size_t each = 256 * 256 * 4;
  const int n = static_cast<int>(CPaintManagerUI::kOutsideImageBudget / each) * 2;
  std::u16string last;
  for (int i = 0; i < n; ++i) {
    last = Write("p" + std::to_string(i) + ".png", hostile_pictures::FlatPng(256, 256, 0x010101u * (i % 200)));
    ASSERT_NE(arrived(last), nullptr);
    ASSERT_LE(CPaintManagerUI::GetOutsideImageBytes(), CPaintManagerUI::kOutsideImageBudget) << i;
  }
  EXPECT_GE(CPaintManagerUI::GetOutsideImageBytes(), CPaintManagerUI::kOutsideImageBudget - each);
  // The last one drawn is kept; the skin's picture is the one decoded first.
  EXPECT_EQ(w.PM().GetImageEx(last.c_str(), 0, &drawn), w.PM().GetImageEx(last.c_str(), 0, &drawn));
  EXPECT_EQ(w.PM().GetImageEx(u"png/dot.png"), skin);
  // Removed by name, it is forgotten.
  w.PM().RemoveImage(last.c_str());
  EXPECT_LE(CPaintManagerUI::GetOutsideImageBytes(), CPaintManagerUI::kOutsideImageBudget - each);
  DestroyWindow(w.GetHWND());
}

// A picture that cannot be decoded (here cut short: a hostile one costs its
// whole inflating before it fails) is not decoded again at every paint,
// neither by the image cache nor by an image control; a file not there yet is.
TEST_F(OutsidePicturesTest, APictureThatCannotBeDecodedIsNotDecodedAgainAtEveryPaint) {
  TestWindow w;
  w.Create(0, u"t", WS_POPUP, 0);
  const std::string whole = hostile_pictures::FlatPng(64, 64, 0x336699);
  const std::string cut = whole.substr(0, whole.size() - 20);
  const SIZE drawn{48, 48};
  const std::u16string path = CDuiString::FromUtf8(dir + "/icon.png").str();
  // Asks, lets the worker answer, and asks again (which asks the worker
  // anew for a file it could not read: that answer too is in before the file changes).
  auto ask = [&] {
    w.PM().GetImageEx(path.c_str(), 0, &drawn);
    host->Advance(0);
    auto image = w.PM().GetImageEx(path.c_str(), 0, &drawn);
    host->Advance(0);
    return image;
  };
  EXPECT_EQ(ask(), nullptr);  // not there yet
  Write("icon.png", cut);
  EXPECT_EQ(ask(), nullptr);
  Write("icon.png", whole);
  EXPECT_EQ(ask(), nullptr);  // its failure is kept
  w.PM().RemoveImage(path.c_str());
  ASSERT_NE(ask(), nullptr);  // forgotten, read again

  auto* image = new CPngImageUI;
  image->SetFloat(true);
  image->SetAttribute(u"pos", u"0,0,48,48");
  static_cast<CContainerUI*>(w.PM().GetRoot())->Add(image);
  w.PM().UpdateLayout();
  auto load = [&] {
    image->LoadImageFile();
    host->Advance(0);
    const bool there = image->LoadImageFile();
    host->Advance(0);
    return there;
  };
  const std::u16string other = Write("other.png", cut);
  image->SetBkImage(other.c_str());
  EXPECT_FALSE(load());
  Write("other.png", whole);
  EXPECT_FALSE(load());
  image->SetAttribute(u"pos", u"0,0,40,40");  // drawn at another size: read again
  w.PM().UpdateLayout();
  ASSERT_TRUE(load());
  EXPECT_EQ(image->GetImage()->nX, 40);
  DestroyWindow(w.GetHWND());
}

}  // namespace
}  // namespace qenui_test
