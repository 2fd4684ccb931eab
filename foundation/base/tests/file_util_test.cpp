/*
 * Exercises the file helpers against a real temporary folder. Each test builds files, folders,
 * symlinks or modes with POSIX calls, runs one helper on UTF-8 paths widened to UTF-16 by Wide,
 * then checks the disk through the lstat-based Exists or ReadFile. Tables of cases drive
 * CopyFileReplacing and RenameByLink, and SCOPED_TRACE or streamed names label each failing case.
 * Undeletable pins one file in place for a scope so that DeleteDirectoryTree's failure path can be
 * reached, and that test skips when the file system cannot do this.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/base/code_page.h"
#include "foundation/base/file_util.h"
#include "temp_dir.h"
#include "testing/umask_scope.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// CP_UTF8 is used because the helpers take UTF-16, while every path here, the non-ASCII names
// included, is built as a UTF-8 string.
std::u16string Wide(const std::string& s) { return MultiByteToWString(s, CP_UTF8); }
// lstat rather than stat reports a symlink itself and never its target, so the tests can tell a
// removed link from a removed target.
bool Exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

TEST(FileUtilTest, FileExists) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  EXPECT_TRUE(FileExists(Wide(dir.path())));
  EXPECT_TRUE(FileExists(Wide(dir / "f")));
  EXPECT_FALSE(FileExists(Wide(dir / "missing")));
  // An empty path counts as missing.
  EXPECT_FALSE(FileExists(u""));
}

TEST(FileUtilTest, PrepareDirectoryTable) {
  TempDir dir;
  const std::string folder = dir / "数据";
  // The non-ASCII folder name sends creation through the UTF-8 to UTF-16 conversion as well.
  EXPECT_TRUE(PrepareDirectory(Wide(folder), false));  // created
  WriteFile(folder + "/keep", "x");
  // With false, an existing folder is accepted as it is, and its contents survive.
  EXPECT_TRUE(PrepareDirectory(Wide(folder), false));  // exists: untouched
  EXPECT_TRUE(Exists(folder + "/keep"));
  ::mkdir((folder + "/sub").c_str(), 0755);
  WriteFile(folder + "/sub/ro", "x");
  ::chmod((folder + "/sub/ro").c_str(), 0444);
  // With true, a nested subfolder holding a 0444 file is removed too, and the folder itself is
  // left in place, empty.
  EXPECT_TRUE(PrepareDirectory(Wide(folder), true));  // emptied, read-only files too, and there again
  EXPECT_TRUE(Exists(folder));
  EXPECT_FALSE(Exists(folder + "/keep"));
  EXPECT_FALSE(Exists(folder + "/sub"));
  // Only the last path part is created, so a missing parent makes the call fail.
  EXPECT_FALSE(PrepareDirectory(Wide(dir / "no/parent"), false));
}

TEST(FileUtilTest, DeleteTreeNeverFollowsLinks) {
  TempDir dir;
  const std::string outside = dir / "outside";
  ::mkdir(outside.c_str(), 0755);
  WriteFile(outside + "/precious", "x");
  const std::string tree = dir / "tree";
  ::mkdir(tree.c_str(), 0755);
  ::mkdir((tree + "/a").c_str(), 0755);
  WriteFile(tree + "/a/f", "x");
  // This link points to a folder outside the tree; if deletion followed it, precious would vanish,
  // which the checks after the call rule out.
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/a/link").c_str()), 0);
  // A link to a file is also removed as a link, and its target stays.
  ASSERT_EQ(::symlink((outside + "/precious").c_str(), (tree + "/filelink").c_str()), 0);
  EXPECT_TRUE(DeleteDirectoryTree(Wide(tree)));
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(Exists(outside + "/precious"));
  // A link given as the folder itself is refused.
  ASSERT_EQ(::symlink(outside.c_str(), (dir / "top").c_str()), 0);
  // A symlink passed as the root makes the call fail and touch nothing.
  EXPECT_FALSE(DeleteDirectoryTree(Wide(dir / "top")));
  EXPECT_TRUE(Exists(outside + "/precious"));
  // A missing root is reported as a failure, not as an empty success.
  EXPECT_FALSE(DeleteDirectoryTree(Wide(dir / "missing")));
}

// Makes one file undeletable for the life of the object: an immutable file
// for root (who ignores folder permissions), a read-only folder otherwise.
class Undeletable {
 public:
  // As root, FS_IMMUTABLE_FL is set through the ioctl pair; otherwise the folder is made 0555 so
  // its entries cannot be unlinked. ok_ reports whether the chosen lock took hold.
  explicit Undeletable(const std::string& folder) : folder_(folder), file_(folder + "/f") {
    WriteFile(file_, "x");
    if (::geteuid() == 0) {
      int fd = ::open(file_.c_str(), O_RDONLY);
      int flags = 0;
      // The && chain reaches the comma expression only with an open fd and flags already read, so
      // SETFLAGS writes the current flags plus the immutable one; file systems that reject these
      // ioctls leave ok_ false.
      immutable_ = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
      if (fd >= 0) ::close(fd);
      ok_ = immutable_;
    } else {
      ok_ = ::chmod(folder_.c_str(), 0555) == 0;
    }
  }
  // Undoes whichever lock was applied so TempDir can remove the folder afterwards; only the
  // immutable bit is cleared, and the other flags read back are kept.
  ~Undeletable() {
    if (immutable_) {
      int fd = ::open(file_.c_str(), O_RDONLY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    } else {
      ::chmod(folder_.c_str(), 0755);
    }
  }
  bool ok() const { return ok_; }

 private:
  std::string folder_, file_;
  // True only when the flag was actually set, so the destructor clears it only then and otherwise
  // restores the folder's mode.
  bool immutable_ = false;
  bool ok_ = false;
};

TEST(FileUtilTest, DeleteTreeStopsAtFirstFailure) {
  TempDir dir;
  const std::string tree = dir / "tree";
  ::mkdir(tree.c_str(), 0755);
  ::mkdir((tree + "/locked").c_str(), 0755);
  Undeletable stuck(tree + "/locked");
  // GTEST_SKIP returns from the test, so none of the later checks run against a file that can
  // still be deleted.
  if (!stuck.ok()) GTEST_SKIP() << "this file system cannot make a file undeletable";
  // The pinned file blocks removal of its folder, so both the file and the tree root must still be
  // there afterwards.
  EXPECT_FALSE(DeleteDirectoryTree(Wide(tree)));
  EXPECT_TRUE(Exists(tree + "/locked/f"));
  EXPECT_TRUE(Exists(tree));
}

TEST(FileUtilTest, CopyFileReplacingTable) {
  TempDir dir;
  const std::string big(200000, 'b');  // more than one block
  WriteFile(dir / "源.apk", big);
  WriteFile(dir / "other", "keep me");
  ::mkdir((dir / "folder").c_str(), 0755);
  ::symlink((dir / "other").c_str(), (dir / "link").c_str());
  // Under umask 027 a copy for the user is 0640, a private one 0600,
  // whatever the file it replaces had.
  const platform::NewFileMode kUser = platform::NewFileMode::kUser, kPrivate = platform::NewFileMode::kPrivate;
  // permissions is the expected mode of `to` after the call, and -1 goes with ok false, where `to`
  // must not exist at all.
  struct Case {
    const char* name;
    std::string from, to;
    platform::NewFileMode mode;
    bool ok;
    int permissions;
  } cases[] = {
      {"new file for the user", dir / "源.apk", dir / "copy", kUser, true, 0640},
      {"replaces a file, privately", dir / "源.apk", dir / "copy", kPrivate, true, 0600},
      {"replaces a file, for the user", dir / "源.apk", dir / "copy", kUser, true, 0640},
      {"replaces a link, not what it points to", dir / "源.apk", dir / "link", kUser, true, 0640},
      {"missing source", dir / "missing", dir / "copy2", kUser, false, -1},
      {"source is a folder", dir / "folder", dir / "copy3", kUser, false, -1},
      {"target folder missing", dir / "源.apk", dir / "no/such", kUser, false, -1},
  };
  // The first three cases share dir/copy, so order matters: the later two replace what the first
  // wrote, which shows the mode comes from the mode argument and the umask, not from the replaced
  // file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Scoped to the call only. Worked numbers: kUser gives 0666 & ~027 = 0640, and kPrivate
      // gives 0600 & ~027 = 0600.
      testing_support::UmaskScope umask(027);
      EXPECT_EQ(CopyFileReplacing(Wide(c.from), Wide(c.to), c.mode), c.ok);
    }
    EXPECT_EQ(testing_support::PermissionsOf(c.to), c.permissions);
    struct stat st {};
    if (c.ok) {
      ASSERT_EQ(::lstat(c.to.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      // Every successful case copies the same 200000-byte source.
      EXPECT_EQ(st.st_size, static_cast<off_t>(big.size()));
    } else {
      EXPECT_FALSE(Exists(c.to));
    }
  }
  struct stat other {};
  ASSERT_EQ(::stat((dir / "other").c_str(), &other), 0);
  // Seven is the length of "keep me": the link case replaced the link itself, not the file it
  // pointed to.
  EXPECT_EQ(other.st_size, 7);
  // No temporary file is left behind.
  int entries = 0;
  // Counts names that do not start with '.', which skips "." and "..".
  if (DIR* d = ::opendir(dir.path().c_str())) {
    while (dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
    ::closedir(d);
  }
  EXPECT_EQ(entries, 5);  // 源.apk, other, folder, link, copy
}

// A copy keeps the disk's floor of free space, as every download does: one
// that would go below it is refused before it writes, leaving no part and
// the file it would have replaced as it was.
TEST(FileUtilTest, CopyFileReplacingKeepsTheFreeSpaceFloor) {
  TempDir dir;
  const std::string apk(300000, 'a');
  WriteFile(dir / "big.apk", apk);
  WriteFile(dir / "copy.apk", "the earlier copy");
  struct Case {
    const char* name;
    const char* floor;  // PHONEDECK_XLDL_FREE_FLOOR; null: the default floor
    bool ok;
  } cases[] = {
      {"a floor no disk has room above", "18446744073709551615", false},
      {"no floor", "0", true},
      {"the default floor", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is rewritten each round so that a refused copy can be compared with known earlier
    // content.
    WriteFile(dir / "copy.apk", "the earlier copy");
    // A null floor leaves the variable unset, because it is removed after every call, so the
    // default floor applies.
    if (c.floor) ::setenv("PHONEDECK_XLDL_FREE_FLOOR", c.floor, 1);
    // errno is cleared so that a stale value cannot satisfy the ENOSPC check.
    errno = 0;
    const bool copied =
        CopyFileReplacing(Wide(dir / "big.apk"), Wide(dir / "copy.apk"), platform::NewFileMode::kPrivate);
    // errno is saved at once, before unsetenv gets a chance to change it.
    const int error = errno;
    ::unsetenv("PHONEDECK_XLDL_FREE_FLOOR");
    EXPECT_EQ(copied, c.ok);
    EXPECT_EQ(ReadFile(dir / "copy.apk"), c.ok ? apk : "the earlier copy");
    if (!c.ok) {
      EXPECT_EQ(error, ENOSPC);
    }
    int entries = 0;
    if (DIR* d = ::opendir(dir.path().c_str())) {
      while (dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
      ::closedir(d);
    }
    // Only big.apk and copy.apk remain, whether the copy was refused or finished.
    EXPECT_EQ(entries, 2) << "no part of the copy is left";
  }
}

// Two damaged files of one name in a row keep both: the second never
// replaces the first, and each takes its companion along.
TEST(FileUtilTest, MoveAsideDatedNeverReplaces) {
  TempDir dir;
  const std::string file = dir / "数据.db";
  std::string first_aside;
  // Both rounds use the same file name, so the second must choose a different aside name instead
  // of overwriting the first.
  for (const char* content : {"first damage", "second damage"}) {
    WriteFile(file, content);
    WriteFile(file + "-journal", std::string(content) + " journal");
    // Each companion suffix is moved from the file's name to the aside name; the returned UTF-16
    // path is turned back into UTF-8 for the comparisons.
    const std::string aside = WStringToMultiByte(MoveAsideDated(Wide(file), {u"-journal", u"-wal"}), CP_UTF8);
    ASSERT_FALSE(aside.empty()) << content;
    // rfind at position 0 is a starts-with test: the aside name is the file's path followed by
    // ".damaged-" and more.
    EXPECT_EQ(aside.rfind(file + ".damaged-", 0), 0u) << aside;
    EXPECT_NE(aside, first_aside);
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(file + "-journal"));
    EXPECT_FALSE(Exists(aside + "-wal"));  // a missing companion stays missing
    EXPECT_EQ(ReadFile(aside), content);
    EXPECT_EQ(ReadFile(aside + "-journal"), std::string(content) + " journal");
    if (first_aside.empty()) first_aside = aside;
  }
  EXPECT_EQ(ReadFile(first_aside), "first damage");
  // A missing file yields an empty path; this call relies on the default companion list.
  EXPECT_TRUE(MoveAsideDated(Wide(dir / "missing")).empty());
}

// The link-and-unlink rename: a removal that fails takes the new name back,
// so the file is never reported moved while it is still in place.
int FailRemoval(const char*) {
  // Fails every time with EBUSY, so RenameByLink has to remove the new link again and report that
  // errno.
  errno = EBUSY;
  return -1;
}

TEST(FileUtilTest, RenameByLinkTable) {
  struct Case {
    const char* name;
    bool taken;  // `to` exists already
    // The removal handed to RenameByLink; the cases that expect an ordinary outcome pass null.
    int (*remove_name)(const char*);
    bool moved;
    int error;
  } cases[] = {
      {"moved", false, nullptr, true, 0},
      {"name taken", true, nullptr, false, EEXIST},
      {"old name cannot go", false, FailRemoval, false, EBUSY},
  };
  for (const Case& c : cases) {
    // A fresh TempDir for each case keeps a name taken in one case out of the next.
    TempDir dir;
    const std::string from = dir / "数据.db";
    const std::string to = dir / "数据.db.damaged";
    WriteFile(from, "damaged");
    if (c.taken) WriteFile(to, "earlier");
    errno = 0;
    EXPECT_EQ(RenameByLink(from, to, c.remove_name), c.moved) << c.name;
    if (c.moved) {
      EXPECT_FALSE(Exists(from)) << c.name;
      EXPECT_EQ(ReadFile(to), "damaged") << c.name;
    } else {
      EXPECT_EQ(errno, c.error) << c.name;
      EXPECT_EQ(ReadFile(from), "damaged") << c.name;
      // After a failure, `to` exists only if it existed before, so the link made on the way was
      // taken back.
      EXPECT_EQ(Exists(to), c.taken) << c.name << ": only a name that was taken before is there";
      if (c.taken) {
        EXPECT_EQ(ReadFile(to), "earlier") << c.name;
      }
    }
  }
}

}  // namespace
