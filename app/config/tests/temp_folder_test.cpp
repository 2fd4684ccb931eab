// The per-user temporary folder: made 0700 when missing, kept (narrowed to
// 0700) when it is the user's own; when another user's folder, a link or a
// file stands in its place, the user's own folder in the cache folder is used
// instead, and only when that cannot be had either is there none.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/config/config_mgr.h"
#include "app/config/tests/user_home.h"
#include "foundation/base/code_page.h"

namespace {

class TempFolderTest : public config_test::TempUser {
 public:
  std::string Folder() const { return home_ + "/tmp/qentemp-" + std::to_string(getuid()); }
  std::string Own() const { return home_ + "/cache/Shelfhub/temp"; }
  void File() { WriteFile("tmp/qentemp-" + std::to_string(getuid()), "x"); }
  void CacheFile() { WriteFile("cache", "x"); }
};

TEST_F(TempFolderTest, OnlyTheUsersOwnFolderIsUsed) {
  enum Used { kShared, kOwn, kNone };
  struct Case {
    const char* name;
    void (*plant)(TempFolderTest* t);
    Used used;
  } cases[] = {
      {"missing", [](TempFolderTest*) {}, kShared},
      {"the user's own, open to all",
       [](TempFolderTest* t) {
         ASSERT_EQ(mkdir(t->Folder().c_str(), 0700), 0);
         ASSERT_EQ(chmod(t->Folder().c_str(), 0777), 0);
       },
       kShared},
      {"another user's",
       [](TempFolderTest* t) {
         ASSERT_EQ(mkdir(t->Folder().c_str(), 0700), 0);
         ASSERT_EQ(chown(t->Folder().c_str(), 4242, 4242), 0);
       },
       kOwn},
      {"a link to a folder",
       [](TempFolderTest* t) {
         ASSERT_EQ(mkdir((t->Folder() + "-real").c_str(), 0700), 0);
         ASSERT_EQ(symlink((t->Folder() + "-real").c_str(), t->Folder().c_str()), 0);
       },
       kOwn},
      {"a file", [](TempFolderTest* t) { t->File(); }, kOwn},
      {"a file, and the cache folder a file too",
       [](TempFolderTest* t) {
         t->File();
         t->CacheFile();
       },
       kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system(("rm -rf '" + Folder() + "' '" + Folder() + "-real' '" + home_ + "/cache'").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(c.plant(this));
    CConfigMgr config;
    config.Init();
    const std::string expected = c.used == kShared ? Folder() : c.used == kOwn ? Own() : "";
    EXPECT_EQ(WStringToAnsi(config.GetTempDir()), expected);
    if (!expected.empty()) {
      struct stat st;
      ASSERT_EQ(lstat(expected.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
}

}  // namespace
