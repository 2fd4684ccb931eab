// Files and folders (UTF-16 paths, '/' separators; UTF-8 on disk).
// No global state; failures show only in the result.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/new_file.h"

// True when the path exists (file, folder, or a symbolic link itself).
bool FileExists(const std::u16string& path);

// Existing path: with `recreate`, delete the tree and create the folder
// again (false when either step fails); without, true and nothing done.
// Missing path: create it (one level; the parent must exist).
bool PrepareDirectory(const std::u16string& path, bool recreate);

// Deletes the folder and everything below it. Symbolic links are removed as
// links, never followed (a link given as `path` itself is refused). Read-only
// files are deleted too. Stops at the first failure (what was deleted stays
// deleted) and returns false; false too for a missing folder.
bool DeleteDirectoryTree(const std::u16string& path);

// Copies the regular file `from` to `to` through a new temporary file
// (O_EXCL) in the target's folder and a rename, so `to` is replaced whole
// and a link at `to` is replaced, never followed. The copy is a new file
// made with `mode` (platform/new_file.h): private for the program's own
// copies, as the umask gives for a file written for the user. The copy
// keeps the floor of free space of foundation/base/disk_room.h on the
// target's disk. False, with nothing left behind and `to` as it was, when
// any step fails; errno then tells why (ENOSPC: the copy would have gone
// below the floor).
bool CopyFileReplacing(const std::u16string& from, const std::u16string& to, platform::NewFileMode mode);

// Moves a damaged file out of the way, beside itself, under a dated name:
// "<path>.damaged-YYYYMMDD-HHMMSS" (local time), with "-2", "-3", ... added
// when that name is taken, so no file is ever replaced. Each companion
// "<path><suffix>" that exists (a database's "-journal", ...) follows as
// "<new path><suffix>". The new path, or empty when the file could not be
// moved (it then stays where it was).
std::u16string MoveAsideDated(const std::u16string& path, std::initializer_list<const char16_t*> companions = {});

// How RenameNoReplace renames on a filesystem without RENAME_NOREPLACE:
// `to` becomes a second name of `from` (false, EEXIST, when `to` exists),
// then `remove_name` (::unlink when null) removes `from`. When that fails,
// the second name is taken back and the result is false with the removal's
// errno: the file is then under its old name only.
bool RenameByLink(const std::string& from, const std::string& to, int (*remove_name)(const char*) = nullptr);
