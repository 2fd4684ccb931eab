// One pass over a cache folder: what it removes (the unlisted, stale
// temporaries, then what the cap takes, least recently used first, the
// listed last) and what it never touches (other names, links, files with a
// second name, folders, a folder reached through a link).
#include "foundation/base/cache_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using base::CacheEntry;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// lstat reports a link itself, so a link counts as present even when its target is gone.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Sets the file's modification time to `seconds` after the epoch (a link itself, not its target).
void SetModified(const std::string& path, time_t seconds) {
  // Access and modification times both get `seconds`.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Compared as sets, so these checks do not depend on the order of removal.
std::set<std::string> Names(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

// The naming of a cache of "*.png" files: `listed` by name, the other
// ".png" files unlisted; temporaries of them; anything else foreign.
base::CachePrunePlan PngPlan(std::set<std::string> listed, CacheEntry others = CacheEntry::kUnlisted) {
  base::CachePrunePlan plan;
  auto is_png = [](const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
  };
  // A ".png" name is never tested as a temporary, so only names with a suffix after ".png" can be
  // kTemporary.
  plan.classify = [listed, others, is_png](const std::string& name) {
    if (is_png(name)) return listed.count(name) != 0 ? CacheEntry::kListed : others;
    if (base::IsTemporaryName(name, is_png)) return CacheEntry::kTemporary;
    return CacheEntry::kForeign;
  };
  return plan;
}

TEST(CacheFolderTest, APassRemovesOnlyTheCachesOwnUnlistedFilesAndStaleTemporaries) {
  TempDir dir, outside;
  const std::string cache = dir / "cache";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  const std::string elsewhere = outside / "user.png";
  WriteFile(elsewhere, "the user's own");
  WriteFile(cache + "/listed.png", "kept");
  WriteFile(cache + "/gone.png", "unlisted");
  WriteFile(cache + "/notes.txt", "not a name of the cache");
  WriteFile(cache + "/gone.png.Ab3dE9", "a writer's leftover");
  // Left at the current time: too new to be stale, so the pass keeps it.
  WriteFile(cache + "/gone.png.Zz9zZ9", "a writer's file of now");
  // A five-letter suffix is no temporary's name, so this is foreign and kept.
  WriteFile(cache + "/gone.png.short", "no temporary's name");
  ASSERT_EQ(symlink(elsewhere.c_str(), (cache + "/link.png").c_str()), 0);
  // A hard link gives the file a second name, so the pass leaves "second-name.png" and the user's
  // file alone.
  ASSERT_EQ(link(elsewhere.c_str(), (cache + "/second-name.png").c_str()), 0);
  ASSERT_EQ(mkdir((cache + "/folder.png").c_str(), 0700), 0);
  const time_t now = time(nullptr);
  // Five seconds past the stale age: the only temporary old enough to go.
  SetModified(cache + "/gone.png.Ab3dE9", now - base::kStaleTemporaryS - 5);

  const base::CachePruneResult result = base::PruneCacheFolder(cache + "/", PngPlan({"listed.png"}));
  ASSERT_TRUE(result.read);
  EXPECT_EQ(Names(result.removed), (std::set<std::string>{"gone.png", "gone.png.Ab3dE9"}));
  // 8 bytes of "unlisted" plus 19 of "a writer's leftover".
  EXPECT_EQ(result.removed_bytes, 8u + 19u);
  // Only listed.png (4 bytes, "kept") is counted as kept; entries skipped for other reasons are
  // counted nowhere.
  EXPECT_EQ(result.kept, 1u);
  EXPECT_EQ(result.kept_bytes, 4u);
  for (const char* left : {"listed.png", "notes.txt", "gone.png.Zz9zZ9", "gone.png.short", "link.png",
                           "second-name.png", "folder.png"}) {
    EXPECT_TRUE(Exists(cache + "/" + left)) << left;
  }
  EXPECT_EQ(ReadFile(elsewhere), "the user's own");
}

TEST(CacheFolderTest, AFolderReachedThroughALinkOrMissingIsNotRead) {
  TempDir dir;
  const std::string real = dir / "real";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  WriteFile(real + "/gone.png", "x");
  ASSERT_EQ(symlink(real.c_str(), (dir / "cache").c_str()), 0);
  // The link to the folder, with and without a trailing slash, a missing folder and an empty path:
  // none of them is read.
  for (const std::string& folder : {dir / "cache", dir / "cache/", dir / "missing", std::string()}) {
    const base::CachePruneResult result = base::PruneCacheFolder(folder, PngPlan({}));
    EXPECT_FALSE(result.read) << folder;
    EXPECT_TRUE(result.removed.empty()) << folder;
  }
  EXPECT_TRUE(Exists(real + "/gone.png"));
}

// Over the cap the least recently used go first, every unknown file before
// any listed one, until what is left is within the target.
TEST(CacheFolderTest, TheCapTakesTheLeastRecentlyUsedUnknownFilesFirstAndTheListedLast) {
  struct File {
    const char* name;
    size_t bytes;
    time_t modified;
    bool listed;
  };
  // Five files of 10 bytes each, 50 in all.
  const File files[] = {
      {"old-listed.png", 10, 100, true},  {"new-listed.png", 10, 900, true}, {"oldest.png", 10, 50, false},
      {"middle.png", 10, 500, false},     {"newest.png", 10, 1000, false},
  };
  // With cap 49 and target 30 the 50 bytes are over the cap: oldest.png (time 50) brings them to
  // 40, middle.png (500) to 30, and the pass stops at the target; a target of 0 stops at the cap,
  // as in the 40 case, and a cap of 0 removes nothing.
  struct Case {
    const char* name;
    uint64_t cap, target;
    std::set<std::string> removed;
  } cases[] = {
      {"within the cap", 50, 0, {}},
      {"one over, target the cap", 40, 0, {"oldest.png"}},
      {"one over, target lower", 49, 30, {"oldest.png", "middle.png"}},
      {"every unknown, then the older listed", 15, 10, {"oldest.png", "middle.png", "newest.png", "old-listed.png"}},
      {"a target over the cap counts as the cap", 30, 45, {"oldest.png", "middle.png"}},
      {"no cap", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::set<std::string> listed;
    for (const File& f : files) {
      WriteFile(dir / f.name, std::string(f.bytes, 'x'));
      SetModified(dir / f.name, f.modified);
      if (f.listed) listed.insert(f.name);
    }
    // kUnknown files are removed only by the cap, unlike the kUnlisted one of the first test, so
    // "within the cap" removes none.
    base::CachePrunePlan plan = PngPlan(listed, CacheEntry::kUnknown);
    plan.cap_bytes = c.cap;
    plan.target_bytes = c.target;
    const base::CachePruneResult result = base::PruneCacheFolder(dir.path(), plan);
    EXPECT_EQ(Names(result.removed), c.removed);
    EXPECT_EQ(result.kept, std::size(files) - c.removed.size());
    EXPECT_EQ(result.kept_bytes, 10 * result.kept);
    for (const File& f : files) EXPECT_EQ(Exists(dir / f.name), c.removed.count(f.name) == 0) << f.name;
  }
}

// What the owner used in this run goes after every other file, in the order
// of its use, whatever the files' times; the rest by their times. The pass
// reads no file's time as a use, and writes none.
TEST(CacheFolderTest, FilesUsedInThisRunAreTakenLastInTheOrderOfTheirUse) {
  TempDir dir;
  // An hour ahead of now: the newest time, yet c.png still goes before the files used in this run.
  const time_t later = time(nullptr) + 3600;
  const struct {
    const char* name;
    time_t modified;
    uint64_t used;
  } files[] = {{"a.png", 100, 2}, {"b.png", 200, 1}, {"c.png", later, 0}, {"d.png", 300, 0}};
  std::map<std::string, uint64_t> used;
  for (const auto& f : files) {
    WriteFile(dir / f.name, "12345");
    SetModified(dir / f.name, f.modified);
    used[f.name] = f.used;
  }
  base::CachePrunePlan plan = PngPlan({}, CacheEntry::kUnknown);
  // at() throws for a name not in the map; every file written here is in it.
  plan.used_at = [&used](const std::string& name) { return used.at(name); };
  plan.cap_bytes = 5;
  EXPECT_EQ(base::PruneCacheFolder(dir.path(), plan).removed, (std::vector<std::string>{"d.png", "c.png", "b.png"}));
  struct stat info {};
  ASSERT_EQ(stat((dir / "a.png").c_str(), &info), 0);
  // a.png's time is still 100: the pass changed no file's time.
  EXPECT_EQ(info.st_mtim.tv_sec, 100);
}

TEST(CacheFolderTest, NamedFilesGoOnlyWhenTheyAreTheCachesOwnAndUnlisted) {
  TempDir dir, outside;
  const std::string cache = dir / "cache";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  WriteFile(outside / "user.png", "the user's own");
  WriteFile(dir / "beside.png", "beside the cache");
  WriteFile(cache + "/gone.png", "gone");
  WriteFile(cache + "/listed.png", "listed");
  WriteFile(cache + "/notes.txt", "other");
  ASSERT_EQ(symlink((outside / "user.png").c_str(), (cache + "/link.png").c_str()), 0);
  // The names include one outside the cache, a link, a missing file, "..", an empty name and a
  // listed file; only gone.png is the cache's own unlisted file.
  const base::CachePruneResult result = base::RemoveCacheFiles(
      cache, {"gone.png", "listed.png", "notes.txt", "link.png", "../beside.png", "missing.png", "..", ""},
      PngPlan({"listed.png"}));
  EXPECT_TRUE(result.read);
  EXPECT_EQ(result.removed, std::vector<std::string>{"gone.png"});
  // 4 bytes, "gone".
  EXPECT_EQ(result.removed_bytes, 4u);
  for (const std::string& left : {cache + "/listed.png", cache + "/notes.txt", cache + "/link.png",
                                  dir / "beside.png", outside / "user.png"}) {
    EXPECT_TRUE(Exists(left)) << left;
  }
}

TEST(CacheFolderTest, TemporaryNames) {
  auto is_png = [](const std::string& name) { return name.size() > 4 && name.substr(name.size() - 4) == ".png"; };
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {
      {"a.png.Ab3dE9", true}, {"a.png.123456", true},  {"a.png", false},      {"a.png.Ab3dE", false},
      {"a.png.Ab3dE9x", false}, {"a.png.Ab-dE9", false}, {"a.jpg.Ab3dE9", false}, {".Ab3dE9", false},
  };
  // A temporary is a name is_png accepts, a dot and exactly six letters or digits: "a.png.Ab3dE"
  // has five, "a.png.Ab-dE9" a dash, and ".Ab3dE9" an empty base that is_png refuses.
  for (const Case& c : cases) EXPECT_EQ(base::IsTemporaryName(c.name, is_png), c.temporary) << c.name;
}

}  // namespace
