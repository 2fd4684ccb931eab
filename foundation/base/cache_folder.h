// The program's cache folders kept within bounds: one pass over a folder
// removes the cache's files of things no longer listed and, while the rest
// is over the cache's cap, the least recently used of them.
//
// A pass touches only files the program wrote there itself: regular files
// of this user's own, with no second name (one hard link), whose names the
// cache's own naming gives (the owner's `classify`). It never follows a
// link (entries are looked at and removed relative to the folder, which is
// opened without following one, and must be this user's own), and leaves
// every other entry alone. "Recently used" is what the owner remembers of
// this run (CachePrunePlan::used_at: files used in this run are used later
// than any other, in the order of their use) and, for the files it does not
// know, the file's modification time: the owner never writes a file to
// mark it used.
//
// A pass costs one read of the folder and one look at each entry, plus a
// sort of the kept files when the cap takes some; it belongs on the worker
// that writes the cache (never the UI thread), so that no file is being
// written while it runs.
//
// Threading: pure apart from the filesystem; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace base {

// What an entry of a cache folder is to its owner, by name.
enum class CacheEntry {
  kForeign,    // no name the cache gives: left alone
  kUnlisted,   // the cache's, of something the phone no longer lists: removed
  kUnknown,    // the cache's, listed or not as far as the owner knows: kept within the cap
  kListed,     // the cache's, of something listed now: the cap takes it after every unknown one
  kTemporary,  // a file on its way into the cache: removed once stale (its writer is gone)
};

// A temporary older than this is a leftover of a writer that ended
// (platform/new_file.h names; a running transfer keeps writing to its own).
constexpr int64_t kStaleTemporaryS = 600;

struct CachePrunePlan {
  std::function<CacheEntry(const std::string& name)> classify;
  // The most the cache may hold (0: no cap). Over it, files go, least
  // recently used first, until the rest is within `target_bytes` (at most
  // the cap), so that the next few writes do not call for another pass.
  uint64_t cap_bytes = 0;
  uint64_t target_bytes = 0;
  // The time a temporary's age is counted from (0: now).
  time_t now = 0;
  // When the owner last used the file in this run, a larger value later;
  // 0 (or no function) for a file it did not use in this run, which the
  // cap takes first, by its modification time.
  std::function<uint64_t(const std::string& name)> used_at;
};

struct CachePruneResult {
  bool read = false;  // the folder could be opened and read (false: nothing was done)
  size_t kept = 0;    // the cache's files left
  uint64_t kept_bytes = 0;
  std::vector<std::string> removed;  // names removed: unlisted and stale temporaries, then what the cap took
  uint64_t removed_bytes = 0;
};

CachePruneResult PruneCacheFolder(const std::string& folder, const CachePrunePlan& plan);

// Removes the named files the plan calls unlisted, each checked as a pass
// checks it, without reading the rest of the folder (files of things the
// owner saw go one by one; a cost of the names alone). `kept` and
// `kept_bytes` stay 0: the folder's total is not known.
CachePruneResult RemoveCacheFiles(const std::string& folder, const std::vector<std::string>& names,
                                  const CachePrunePlan& plan);

// Whether `name` is "<file>.XXXXXX" for a `file` that `is_file` accepts:
// the temporary a writer makes beside a cache file (platform/new_file.h,
// six letters or digits).
bool IsTemporaryName(const std::string& name, const std::function<bool(const std::string&)>& is_file);

}  // namespace base
