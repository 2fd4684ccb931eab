// The server cache in a folder every user shares: only a file of the user's
// own, in the user's private folder, of a sane size and not through a link,
// is read; a rewrite never follows a planted link.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "server_table.h"

namespace relaylink {
namespace {

// Handing files to this uid with chown works only when the test may change owners, as root may;
// otherwise those steps fail their assertions.
constexpr uid_t kOtherUser = 4242;

class CacheSafetyTest : public ::testing::Test {
 public:
  // Each test gets its own mkdtemp root, and TMPDIR and XDG_CACHE_HOME point the cache path's
  // search into it. folder_ is the shared-folder name the header gives: <temporary
  // folder>/qentemp-<uid>.
  void SetUp() override {
    char pattern[] = "/tmp/pd-relaylink-cache-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("TMPDIR", root_.c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    folder_ = root_ + "/qentemp-" + std::to_string(getuid());
  }
  void TearDown() override {
    // rm -rf removes the planted links themselves, not their targets, along with the files given
    // to the other user.
    unsetenv("XDG_CACHE_HOME");
    (void)!std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // A good cache with one server of type 1, written by a table.
  std::vector<uint8_t> GoodCache() {
    // Type 1, a nonzero port0 and a dotted IPv4 host, so EncodeCache keeps this entry rather than
    // leaving it out.
    ServerEntry entry;
    entry.host = "10.0.0.1";
    entry.type = 1;
    entry.port0 = 100;
    return EncodeCache({entry}, 1);
  }
  static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Follows links when it writes. The cases only call it on plain paths and plant their links
    // afterwards.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string root_, folder_;
};

TEST_F(CacheSafetyTest, TheCacheLivesInThePrivateFolder) {
  ServerTable table;
  ASSERT_TRUE(table.AddOrUpdate("10.0.0.1", 1, 100, 0, 0));
  ASSERT_TRUE(table.SaveCache());
  EXPECT_EQ(CacheFilePath(), folder_ + "/relaylink.cache");
  struct stat st;
  // lstat, not stat, so a link standing at folder_ would not pass as the directory.
  ASSERT_EQ(lstat(folder_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ServerTable loaded;
  EXPECT_TRUE(loaded.LoadCache());
  EXPECT_EQ(loaded.Size(), 1u);
}

// Another user who took the shared folder's name first does not cost the
// cache: it lives in the user's own folder instead.
TEST_F(CacheSafetyTest, APlantedFolderMovesTheCacheToTheUsersOwn) {
  // The shared name is taken first by a folder that belongs to another user.
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  ASSERT_EQ(chown(folder_.c_str(), kOtherUser, kOtherUser), 0);
  ServerTable table;
  ASSERT_TRUE(table.AddOrUpdate("10.0.0.1", 1, 100, 0, 0));
  ASSERT_TRUE(table.SaveCache());
  // CacheFilePath then falls back to the user's own folder under XDG_CACHE_HOME.
  EXPECT_EQ(CacheFilePath(), root_ + "/cache/Shelfhub/temp/relaylink.cache");
  ServerTable loaded;
  EXPECT_TRUE(loaded.LoadCache());
  EXPECT_EQ(loaded.Size(), 1u);
  struct stat st;
  // Nothing is written into the other user's folder.
  EXPECT_NE(lstat((folder_ + "/relaylink.cache").c_str(), &st), 0);
}

TEST_F(CacheSafetyTest, ACacheThatIsNotTheUsersOwnIsNotRead) {
  struct Case {
    const char* name;
    void (*plant)(CacheSafetyTest* t);
  } cases[] = {
      {"a link to /dev/zero",
       [](CacheSafetyTest* t) { ASSERT_EQ(symlink("/dev/zero", (t->folder_ + "/relaylink.cache").c_str()), 0); }},
      {"a link to a good cache elsewhere",
       [](CacheSafetyTest* t) {
         Write(t->root_ + "/elsewhere", t->GoodCache());
         ASSERT_EQ(symlink((t->root_ + "/elsewhere").c_str(), (t->folder_ + "/relaylink.cache").c_str()), 0);
       }},
      {"a cache of another user",
       [](CacheSafetyTest* t) {
         Write(t->folder_ + "/relaylink.cache", t->GoodCache());
         ASSERT_EQ(chown((t->folder_ + "/relaylink.cache").c_str(), kOtherUser, kOtherUser), 0);
       }},
      {"an oversized cache",
       [](CacheSafetyTest* t) {
         std::vector<uint8_t> bytes = t->GoodCache();
         // The entry's bytes are everything after the 16-byte header. The loop repeats them until
         // the file is just over kMaxCacheBytes, so every entry would still decode but the size
         // alone refuses the file.
         const std::vector<uint8_t> entry(bytes.begin() + kCacheHeaderSize, bytes.end());
         while (bytes.size() <= kMaxCacheBytes) bytes.insert(bytes.end(), entry.begin(), entry.end());
         Write(t->folder_ + "/relaylink.cache", bytes);
       }},
      {"a private folder of another user",
       [](CacheSafetyTest* t) {
         Write(t->folder_ + "/relaylink.cache", t->GoodCache());
         ASSERT_EQ(chown(t->folder_.c_str(), kOtherUser, kOtherUser), 0);
       }},
      {"a private folder that is a link",
       [](CacheSafetyTest* t) {
         ASSERT_EQ(mkdir((t->root_ + "/planted").c_str(), 0700), 0);
         Write(t->root_ + "/planted/relaylink.cache", t->GoodCache());
         // The real folder is swapped for a link to a folder whose cache is otherwise good.
         ASSERT_EQ(rmdir(t->folder_.c_str()), 0);
         ASSERT_EQ(symlink((t->root_ + "/planted").c_str(), t->folder_.c_str()), 0);
       }},
  };
  // Every case plants into a new empty folder_ and must leave LoadCache false with nothing added.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)!std::system(
        ("rm -rf '" + folder_ + "' '" + root_ + "/planted' '" + root_ + "/elsewhere' '" + root_ + "/cache'").c_str());
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_NO_FATAL_FAILURE(c.plant(this));
    ServerTable table;
    EXPECT_FALSE(table.LoadCache());
    EXPECT_EQ(table.Size(), 0u);
  }
}

TEST_F(CacheSafetyTest, ARewriteNeverFollowsAPlantedTemporary) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  const std::string victim = root_ + "/victim";
  std::ofstream(victim) << "keep me";
  // Links at every name a writer of this process could pick next.
  for (int serial = 0; serial < 64; ++serial) {
    // One link for each name of the form <cache>.tmp.<pid>.<serial>, every one aimed at the
    // victim.
    const std::string name = folder_ + "/relaylink.cache.tmp." + std::to_string(getpid()) + "." + std::to_string(serial);
    ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
  }
  ServerTable table;
  ASSERT_TRUE(table.AddOrUpdate("10.0.0.1", 1, 100, 0, 0));
  // The result is not checked, because the save may fail when every such name is taken. What must
  // hold is that the victim is untouched, and that any cache left behind is a regular file rather
  // than a link.
  table.SaveCache();
  EXPECT_EQ(Read(victim), "keep me");
  struct stat st;
  if (lstat((folder_ + "/relaylink.cache").c_str(), &st) == 0) {
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
}

}  // namespace
}  // namespace relaylink
