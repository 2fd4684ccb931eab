/*
 * Tests of the packwell exports. A fixture builds a temporary APK-style ZIP with an icon, entries
 * of exactly the size limit and one byte past it, and a manifest. The tests check that unZipFile
 * extracts entries, returns the expected code for each failure, and leaves neither a destination
 * nor a temporary file behind. A second archive with patched size fields checks that the streamed
 * byte count, not the header, enforces the limit. A last test round-trips QENCompress and
 * QENDecompress and checks their error codes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "packwell.h"
#include "testing/umask_scope.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PackwellZip : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so pattern then holds the real folder name.
    char pattern[] = "/tmp/packwell_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    archive_ = dir_ + "/app.apk";
    int error = 0;
    zip_t* zip = zip_open(archive_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    icon_.assign(200000, '\0');
    // A repeating byte pattern, so a wrong extraction shows up in the comparison.
    for (size_t i = 0; i < icon_.size(); ++i) icon_[i] = static_cast<char>(i * 31 % 251);
    zip_source_t* icon = zip_source_buffer(zip, icon_.data(), icon_.size(), 0);
    ASSERT_GE(zip_file_add(zip, "res/drawable/icon.png", icon, ZIP_FL_ENC_UTF_8), 0);
    // An icon one byte past the limit (it packs into a few KB) and one of
    // exactly the limit.
    huge_.assign(kPackwellMaxEntryBytes + 1, 'h');
    zip_source_t* huge = zip_source_buffer(zip, huge_.data(), huge_.size(), 0);
    ASSERT_GE(zip_file_add(zip, "res/drawable/huge.png", huge, ZIP_FL_ENC_UTF_8), 0);
    zip_source_t* edge = zip_source_buffer(zip, huge_.data(), kPackwellMaxEntryBytes, 0);
    ASSERT_GE(zip_file_add(zip, "res/drawable/edge.png", edge, ZIP_FL_ENC_UTF_8), 0);
    // 8 is the length of "manifest" without its terminating zero.
    zip_source_t* manifest = zip_source_buffer(zip, "manifest", 8, 0);
    ASSERT_GE(zip_file_add(zip, "AndroidManifest.xml", manifest, ZIP_FL_ENC_UTF_8), 0);
    // libzip reads the added buffers only at zip_close, so icon_ and huge_ are members that
    // outlive this call.
    ASSERT_EQ(zip_close(zip), 0);
  }
  void TearDown() override {
    // Removes the whole temporary folder, including any file a test left behind.
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string dir_, archive_, icon_, huge_;
};

// An archive whose only entry streams `real` bytes while both its headers
// say it holds 1000.
void WriteLyingArchive(const std::string& path, size_t real) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  const std::string body(real, '\0');
  ASSERT_GE(zip_file_add(zip, "res/drawable/icon.png", zip_source_buffer(zip, body.data(), body.size(), 0),
                         ZIP_FL_ENC_UTF_8),
            0);
  ASSERT_EQ(zip_close(zip), 0);
  std::string bytes = ReadFile(path);
  const uint32_t said = 1000;
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // Byte 22 of the local header comes after the 4-byte signature, 2 version, 2 flags, 2 method, 4
  // time and date, 4 CRC and 4 compressed-size bytes. A central directory entry has 2 more version
  // bytes, so the same field sits at 24.
  memcpy(&bytes[22], &said, 4);            // the local header's uncompressed size
  memcpy(&bytes[central + 24], &said, 4);  // the central directory's
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(PackwellZip, ExtractsAnEntryOfAnApk) {
  const std::string out = dir_ + "/icon.png";
  { std::ofstream(out) << "old content"; }
  {
    testing_support::UmaskScope umask(027);
    EXPECT_EQ(unZipFile(archive_.c_str(), "res/drawable/icon.png", out.c_str()), kPackwellOk);
  }
  EXPECT_EQ(ReadFile(out), icon_);
  // Under umask 027, a file created with 0666 ends up 0640.
  EXPECT_EQ(testing_support::PermissionsOf(out), 0640);  // as any new file under that umask
  EXPECT_EQ(unZipFile(archive_.c_str(), "res/drawable/edge.png", out.c_str()), kPackwellOk);
  // An entry of exactly the limit is accepted; one more byte fails.
  EXPECT_EQ(ReadFile(out).size(), kPackwellMaxEntryBytes);
}

TEST_F(PackwellZip, FailuresLeaveNoDestination) {
  struct Case {
    std::string archive, entry, destination;
    int result;
  };
  const std::string out = dir_ + "/out.png";
  { std::ofstream(dir_ + "/broken.apk") << "PK\x03\x04 not really a zip"; }
  // The entry streams twice the limit while its headers claim 1000 bytes, so the size check passes
  // and only the streamed count can catch it.
  ASSERT_NO_FATAL_FAILURE(WriteLyingArchive(dir_ + "/lying.apk", 2 * kPackwellMaxEntryBytes));
  const Case cases[] = {
      {archive_, "res/missing.png", out, kPackwellNoEntry},
      {archive_, "RES/DRAWABLE/ICON.PNG", out, kPackwellNoEntry},  // names are exact
      {dir_ + "/missing.apk", "AndroidManifest.xml", out, kPackwellArchiveError},
      {dir_ + "/broken.apk", "AndroidManifest.xml", out, kPackwellArchiveError},
      {archive_, "AndroidManifest.xml", dir_ + "/no/such/folder/out", kPackwellWriteError},
      {archive_, "", out, kPackwellBadArgument},
      {archive_, "res/drawable/huge.png", out, kPackwellTooLarge},  // a small apk with an endless icon
      {dir_ + "/lying.apk", "res/drawable/icon.png", out, kPackwellTooLarge},  // headers that understate it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + " " + c.entry + " " + c.destination);
    EXPECT_EQ(unZipFile(c.archive.c_str(), c.entry.c_str(), c.destination.c_str()), c.result);
    // The destination appears only after a successful rename, so every failing case must leave it
    // absent.
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
  EXPECT_EQ(unZipFile(nullptr, "a", "b"), kPackwellBadArgument);
  // Only the archives are left: no temporary files.
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir_)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  // A ".partXXXXXX" file left by any failure would show up here next to the three archives.
  EXPECT_EQ(names, (std::vector<std::string>{"app.apk", "broken.apk", "lying.apk"}));
}

TEST(Packwell, CompressRoundTripAndSmallBuffers) {
  const std::string text(10000, 'z');
  std::vector<unsigned char> packed(20000);
  unsigned long packed_length = packed.size();
  ASSERT_EQ(QENCompress(reinterpret_cast<const unsigned char*>(text.data()), text.size(), packed.data(),
                        &packed_length),
            kPackwellOk);
  // 10000 identical bytes pack into far fewer, so this confirms the data was actually compressed.
  EXPECT_LT(packed_length, text.size());

  std::vector<unsigned char> plain(text.size());
  unsigned long plain_length = plain.size();
  ASSERT_EQ(QENDecompress(packed.data(), packed_length, plain.data(), &plain_length), kPackwellOk);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + plain_length), text);

  // 10 bytes of room cannot hold the 10000 restored bytes.
  unsigned long small = 10;
  EXPECT_EQ(QENDecompress(packed.data(), packed_length, plain.data(), &small), kPackwellBufferTooSmall);
  unsigned char garbage[] = {1, 2, 3, 4};
  unsigned long length = plain.size();
  // Four bytes that do not form a zlib stream.
  EXPECT_EQ(QENDecompress(garbage, sizeof garbage, plain.data(), &length), kPackwellDataError);
  EXPECT_EQ(QENCompress(nullptr, 5, plain.data(), &length), kPackwellBadArgument);
}

}  // namespace
