// The program's private folders when other users got to the shared names
// first: the user's own folder in the cache folder is used instead, and only
// when that cannot be had either is there no folder (with the reasons).
#include "platform/program_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

class ProgramFoldersTest : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/program_folders_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("TMPDIR", (root_ + "/shared").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/home/.cache").c_str(), 1);  // made by the rule when needed
    unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0);
  }
  void Reset() {
    ASSERT_EQ(system(("rm -rf '" + root_ + "'/*").c_str()), 0);
    ASSERT_EQ(mkdir((root_ + "/shared").c_str(), 0777), 0);
  }
  std::string Shared(const std::string& name) const { return root_ + "/shared/" + name; }
  std::string Own(const char* name) const { return root_ + "/home/.cache/Shelfhub/" + name; }
  // A folder of another user's at `path` (the tests run as root).
  static void Foreign(const std::string& path, mode_t mode = 0700) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0);
    ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
  }
  static void Link(const std::string& path) {
    ASSERT_EQ(mkdir((path + "-real").c_str(), 0700), 0);
    ASSERT_EQ(symlink((path + "-real").c_str(), path.c_str()), 0);
  }
  static void File(const std::string& path) { std::ofstream(path) << "x"; }
  static void ExpectPrivate(const std::string& path) {
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
    EXPECT_EQ(st.st_uid, getuid()) << path;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
  }

  std::string root_;
};

TEST_F(ProgramFoldersTest, TemporaryFolderFallsBackToTheUsersOwnWhenTheSharedNameIsTaken) {
  const std::string name = "qentemp-" + std::to_string(getuid());
  struct Case {
    const char* name;
    void (*plant)(ProgramFoldersTest* t, const std::string& shared);
    bool shared;        // the shared name is used
    const char* error;  // no folder at all: the reason contains this
  } cases[] = {
      {"nothing there", [](ProgramFoldersTest*, const std::string&) {}, true, nullptr},
      {"the user's own, open to all", [](ProgramFoldersTest*, const std::string& s) { mkdir(s.c_str(), 0777); },
       true, nullptr},
      {"another user's folder", [](ProgramFoldersTest*, const std::string& s) { Foreign(s); }, false, nullptr},
      {"another user's folder open to all", [](ProgramFoldersTest*, const std::string& s) { Foreign(s, 0777); },
       false, nullptr},
      {"a link to a folder", [](ProgramFoldersTest*, const std::string& s) { Link(s); }, false, nullptr},
      {"a file", [](ProgramFoldersTest*, const std::string& s) { File(s); }, false, nullptr},
      {"taken, and the cache folder is a file",
       [](ProgramFoldersTest* t, const std::string& s) {
         Foreign(s);
         ASSERT_EQ(mkdir((t->root_ + "/home").c_str(), 0700), 0);
         File(t->root_ + "/home/.cache");
       },
       false, "owned by uid 4242"},
      {"taken, and the user's own folder is another user's",
       [](ProgramFoldersTest* t, const std::string& s) {
         Link(s);
         ASSERT_EQ(system(("mkdir -p '" + t->root_ + "/home/.cache/Shelfhub'").c_str()), 0);
         Foreign(t->Own("temp"));
       },
       false, "Shelfhub/temp: owned by uid 4242"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Reset());
    ASSERT_NO_FATAL_FAILURE(c.plant(this, Shared(name)));
    std::string error;
    const std::string folder = platform::PrivateTempFolder(&error);
    if (c.error != nullptr) {
      EXPECT_EQ(folder, "");
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(folder, c.shared ? Shared(name) : Own("temp")) << error;
    ExpectPrivate(folder);
  }
}

// The runtime folder never lies in a shared folder: a second start and every
// user of a lock come to the same folder, which no other user can plant.
TEST_F(ProgramFoldersTest, RuntimeFolderIsTheSessionsOrInsideTheUsersCacheFolder) {
  struct Case {
    const char* name;
    const char* runtime;  // XDG_RUNTIME_DIR, under the root ("" unset)
    void (*plant)(ProgramFoldersTest* t);
    bool session;       // XDG_RUNTIME_DIR is used
    const char* error;  // no folder at all: the reason contains this
  } cases[] = {
      {"the session's own folder", "/run", [](ProgramFoldersTest* t) { mkdir((t->root_ + "/run").c_str(), 0700); },
       true, nullptr},
      {"no session folder, another user planted the old shared name", "",
       [](ProgramFoldersTest* t) { Foreign(t->Shared("phonedeck-" + std::to_string(getuid()))); }, false, nullptr},
      {"a session folder open to others", "/run",
       [](ProgramFoldersTest* t) {
         mkdir((t->root_ + "/run").c_str(), 0700);
         chmod((t->root_ + "/run").c_str(), 0755);
       },
       false, nullptr},
      {"another user's session folder", "/run", [](ProgramFoldersTest* t) { Foreign(t->root_ + "/run"); }, false,
       nullptr},
      {"a link as session folder", "/run", [](ProgramFoldersTest* t) { Link(t->root_ + "/run"); }, false, nullptr},
      {"no session folder and the cache folder is a file", "",
       [](ProgramFoldersTest* t) {
         ASSERT_EQ(mkdir((t->root_ + "/home").c_str(), 0700), 0);
         File(t->root_ + "/home/.cache");
       },
       false, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Reset());
    if (c.runtime[0] != '\0') {
      setenv("XDG_RUNTIME_DIR", (root_ + c.runtime).c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    ASSERT_NO_FATAL_FAILURE(c.plant(this));
    std::string error;
    const std::string folder = platform::PrivateRuntimeFolder(&error);
    if (c.error != nullptr) {
      EXPECT_EQ(folder, "");
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(folder, c.session ? root_ + c.runtime : Own("run")) << error;
    ExpectPrivate(folder);
  }
  // The session's folder is taken as it is, never made.
  ASSERT_NO_FATAL_FAILURE(Reset());
  setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  std::string error;
  EXPECT_EQ(platform::PrivateRuntimeFolder(&error), Own("run")) << error;
  struct stat st;
  EXPECT_NE(lstat((root_ + "/run").c_str(), &st), 0);
}

}  // namespace
