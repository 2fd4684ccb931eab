// The program's private folders: the temporary folder and the runtime
// folder (locks and local sockets). Each is private (EnsurePrivateFolder:
// 0700, the user's own, no link).
//
// A name in a folder every user shares ($TMPDIR, /tmp) can be taken by
// another user before the program runs; a folder inside the user's own cache
// folder cannot. So:
//
//   temporary folder  TempDir()/qentemp-<uid>; when that name is not a folder
//                     of the user's, CacheHomeDir()/Shelfhub/temp
//   runtime folder    $XDG_RUNTIME_DIR when it is an absolute folder of the
//                     user's open to no one else; otherwise
//                     CacheHomeDir()/Shelfhub/run
//
// Each rule reads only the environment and the folders themselves, so every
// process of the user (a second start, another user of a lock) comes to the
// same folder. Empty, with the reasons in *error, when no folder can be used:
// the caller then refuses the work that needed it.
#pragma once

#include <string>

namespace platform {

std::string PrivateTempFolder(std::string* error);
std::string PrivateRuntimeFolder(std::string* error);

}  // namespace platform
