// New files under a unique name, written whole and then renamed into place.
// The name is made in the folder the template names (beside the target, so
// the rename stays in one filesystem); the file is created exclusively
// (O_EXCL: never an entry that exists, never through a link), with the mode
// its use calls for, set by the kernel as the file is made.
#pragma once

#include <string>

namespace platform {

// Whom a new file is for.
enum class NewFileMode {
  // 0600: the program's own files (caches, copies in its temporary folder).
  kPrivate,
  // What creating a file normally gives: 0666 less the umask (or as the
  // folder's default ACL says). For files written for the user: exports,
  // downloads, files the user saves.
  kUser,
  // The same from 0777: programs and launchers made for the user.
  kUserExecutable,
};

// Replaces the trailing "XXXXXX" of `*name_template` with characters that
// give a name no entry has, and creates that file (read and write,
// close-on-exec) with the mode of `mode`. The descriptor, or -1 with errno
// (EINVAL when the template does not end in "XXXXXX"; EEXIST when every
// name tried was taken). Any thread.
int CreateUniqueFile(std::string* name_template, NewFileMode mode);

}  // namespace platform
