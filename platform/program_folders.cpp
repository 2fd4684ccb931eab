#include "platform/program_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/private_folder.h"
#include "platform/user_folders.h"

namespace platform {
namespace {

// The program's folder inside the user's cache folder.
std::string OwnFolder(const char* name) { return CacheHomeDir() + "/Shelfhub/" + name; }

// `own` when `shared` was refused; both reasons when neither can be used.
std::string OwnWhenRefused(const std::string& shared_reason, const std::string& own, std::string* error) {
  std::string own_reason;
  if (EnsurePrivateFolderTree(own, &own_reason)) return own;
  if (error != nullptr) *error = shared_reason.empty() ? own_reason : shared_reason + "; " + own_reason;
  return std::string();
}

}  // namespace

std::string PrivateTempFolder(std::string* error) {
  const std::string shared = TempDir() + "/qentemp-" + std::to_string(getuid());
  std::string reason;
  if (EnsurePrivateFolder(shared, &reason)) return shared;
  return OwnWhenRefused(reason, OwnFolder("temp"), error);
}

std::string PrivateRuntimeFolder(std::string* error) {
  // The session's own folder is taken as it is: never made, never narrowed.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime != nullptr && runtime[0] == '/' && lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == getuid() && (st.st_mode & 077) == 0) {
    return runtime;
  }
  return OwnWhenRefused(std::string(), OwnFolder("run"), error);
}

}  // namespace platform
