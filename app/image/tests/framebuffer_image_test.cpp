// Framebuffer pixels to a bitmap and to a PNG file.
#include "app/image/framebuffer_image.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/image/tests/png_read.h"
#include "foundation/base/code_page.h"

namespace {

// 2 x 2 frames: red, green / blue, white.
const uint8_t kBgra[] = {0x00, 0x00, 0xFF, 0x7F, 0x00, 0xFF, 0x00, 0x00,
                         0xFF, 0x00, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0xFF};
// The same four colours as kBgra in RGB565; the full 5- and 6-bit channels must widen to 0xFF for
// the shared expectations to match.
const uint8_t kRgb565[] = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
// Alpha is 0xFF in every pixel whatever the fourth byte of each kBgra pixel holds, which shows
// that byte is ignored.
const uint32_t kExpected[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

TEST(FramebufferImage, BitmapFromEachDepth) {
  for (int bpp : {32, 16}) {
    SCOPED_TRACE(bpp);
    const uint8_t* pixels = bpp == 32 ? kBgra : kRgb565;
    const size_t length = bpp == 32 ? sizeof kBgra : sizeof kRgb565;
    std::unique_ptr<ScreenBitmap> bitmap = FramebufferToBitmap(2, 2, pixels, length, bpp);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 2);
    EXPECT_EQ(bitmap->height, 2);
    EXPECT_EQ(bitmap->pixels, std::vector<uint32_t>(kExpected, kExpected + 4));
  }
}

// Each case trips a different check: depth 24, 15 bytes where 16 are needed, zero width, negative
// height, a side of 16385, and 16384 x 4097 pixels beyond the 64 Mi limit.
TEST(FramebufferImage, UnusableFramesGiveNothing) {
  struct Case {
    const char* name;
    int width, height, bpp;
    size_t length;
  } cases[] = {
      {"24 bpp", 2, 2, 24, 12},
      {"short data", 2, 2, 32, 15},
      {"zero width", 0, 2, 32, 16},
      {"negative height", 2, -2, 32, 16},
      {"oversized side", kMaxFrameSide + 1, 1, 16, 1u << 20},
      {"too many pixels", kMaxFrameSide, 4097, 16, 1u << 20},
  };
  // The zeroed 1 MiB buffer stands behind every case, so only the stated length and shape decide
  // the result.
  std::vector<uint8_t> data(1u << 20, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FramebufferToBitmap(c.width, c.height, data.data(), c.length, c.bpp), nullptr);
  }
  // The exact pixel limit is still accepted: 16384 x 4096 pixels x 4 bytes.
  EXPECT_EQ(FramebufferBytes(kMaxFrameSide, 4096, 32), 268435456u) << "the largest frame";
  EXPECT_EQ(FramebufferBytes(kMaxFrameSide, 4097, 32), 0u) << "past the pixel limit";
}

TEST(FramebufferImage, PngIsWrittenOnlyWhenComplete) {
  char folder[] = "/tmp/framebuffer_image_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (int bpp : {32, 16}) {
    SCOPED_TRACE(bpp);
    // The non-ASCII name exercises the UTF-16 to UTF-8 path conversion inside SaveFramebufferPng.
    const std::string path = std::string(folder) + "/截屏" + std::to_string(bpp) + ".png";
    const uint8_t* pixels = bpp == 32 ? kBgra : kRgb565;
    const size_t length = bpp == 32 ? sizeof kBgra : sizeof kRgb565;
    ASSERT_EQ(SaveFramebufferPng(MultiByteToWString(path, CP_UTF8), 2, 2, pixels, length, bpp), 1);
    image_test::Picture picture;
    ASSERT_TRUE(image_test::ReadPng(path, &picture));
    EXPECT_EQ(picture.width, 2);
    EXPECT_EQ(picture.pixels, std::vector<uint32_t>(kExpected, kExpected + 4));
    // Removing the picture empties the folder so the rmdir at the end can succeed.
    unlink(path.c_str());
  }
  const std::string missing_folder = std::string(folder) + "/no/such/folder/shot.png";
  // No temporary file can be created in a folder that does not exist, so the save fails.
  EXPECT_EQ(SaveFramebufferPng(MultiByteToWString(missing_folder, CP_UTF8), 2, 2, kBgra, sizeof kBgra, 32), 0);
  const std::string short_data = std::string(folder) + "/short.png";
  // Eight bytes are too few for 2 x 2 x 4, so the save is refused before any file is made, which
  // the stat below confirms.
  EXPECT_EQ(SaveFramebufferPng(MultiByteToWString(short_data, CP_UTF8), 2, 2, kBgra, 8, 32), 0);
  struct stat st;
  EXPECT_NE(stat(short_data.c_str(), &st), 0) << "no file for a frame that was not written";
  rmdir(folder);
}

// A save that fails while writing (here: past the file size the process may
// write) keeps the file already at the chosen name and leaves nothing else.
TEST(FramebufferImage, AFailedSaveKeepsTheFileThatWasThere) {
  char folder[] = "/tmp/framebuffer_image_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/shot.png";
  const std::string before = "the user's earlier picture";
  std::ofstream(path) << before;
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // A 16-byte file size limit makes the PNG write fail partway through.
  small.rlim_cur = 16;  // far below any PNG
  // Without ignoring SIGXFSZ, exceeding the limit would kill the test process instead of making
  // the write fail with an error.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int saved = SaveFramebufferPng(MultiByteToWString(path, CP_UTF8), 2, 2, kBgra, sizeof kBgra, 32);
  // The limit and handler are restored before any assertion, so a failing check cannot leave them
  // in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(saved, 0);
  std::ifstream in(path);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), before);
  DIR* dir = opendir(folder);
  ASSERT_NE(dir, nullptr);
  int entries = 0;
  while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.';
  closedir(dir);
  EXPECT_EQ(entries, 1) << "only the user's file";
  unlink(path.c_str());
  rmdir(folder);
}

}  // namespace
