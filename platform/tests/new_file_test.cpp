#include "platform/new_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "testing/umask_scope.h"

namespace {

using platform::NewFileMode;
using testing_support::PermissionsOf;
using testing_support::UmaskScope;

class NewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pd-new-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { (void)!system(("rm -rf '" + folder_ + "'").c_str()); }
  std::string folder_;
};

// A file for the user has the mode any program's new file has under the
// umask; a private one 0600 whatever the umask.
TEST_F(NewFileTest, ModeFollowsTheUmaskForTheUserOnly) {
  struct Case {
    mode_t umask;
    NewFileMode mode;
    int expected;
  } cases[] = {
      {022, NewFileMode::kUser, 0644},           {077, NewFileMode::kUser, 0600},
      {027, NewFileMode::kUser, 0640},           {002, NewFileMode::kUser, 0664},
      {022, NewFileMode::kUserExecutable, 0755}, {077, NewFileMode::kUserExecutable, 0700},
      {022, NewFileMode::kPrivate, 0600},        {000, NewFileMode::kPrivate, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " mode " << static_cast<int>(c.mode));
    std::string name = folder_ + "/a.XXXXXX";
    int fd;
    {
      UmaskScope scope(c.umask);
      fd = platform::CreateUniqueFile(&name, c.mode);
    }
    ASSERT_GE(fd, 0) << errno;
    EXPECT_EQ(write(fd, "x", 1), 1);
    close(fd);
    EXPECT_EQ(PermissionsOf(name), c.expected);
    unlink(name.c_str());
  }
}

// Each call makes a new name in the template's folder; a template that does
// not end in six X, or a folder that is missing, makes none.
TEST_F(NewFileTest, NamesAreNewAndTemplatesEndInSixX) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string name = folder_ + "/b.XXXXXX";
    const int fd = platform::CreateUniqueFile(&name, NewFileMode::kPrivate);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(name.rfind(folder_ + "/b.", 0), 0u) << name;
    EXPECT_EQ(name.find("XXXXXX"), std::string::npos) << name;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  for (const char* bad : {"", "XXXXX", "c.XXXXXX.tmp", "c.XXXXXx"}) {
    std::string name = bad;
    errno = 0;
    EXPECT_EQ(platform::CreateUniqueFile(&name, NewFileMode::kUser), -1) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
  }
  EXPECT_EQ(platform::CreateUniqueFile(nullptr, NewFileMode::kUser), -1);
  std::string missing = folder_ + "/no/such/folder/c.XXXXXX";
  EXPECT_EQ(platform::CreateUniqueFile(&missing, NewFileMode::kUser), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
