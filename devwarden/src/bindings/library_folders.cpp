/*
 * Decides which folders devwarden loads its libraries from and loads a library by the full path of
 * its file. The work folder is shared state behind g_mu, and a load takes only a copy of it. The
 * loader searches devwarden's own folder first and then the work folder.
 */
#include "bindings/library_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "base/base_proc.h"
#include "platform/dynamic_library.h"

namespace devwarden {

namespace {

std::mutex g_mu;            // guards g_work_folder
// Holds a folder only after SetLibraryWorkFolder has checked it.
std::string g_work_folder;  // empty: none

std::string WorkFolder() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_work_folder;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool SetLibraryWorkFolder(const std::string& folder) {
  if (!folder.empty()) {
    struct stat st;
    // A relative path, a missing path, a non-folder or a folder without read and search permission
    // for this user is refused before the lock is taken, so the old work folder stays.
    if (folder[0] != '/' || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(folder.c_str(), R_OK | X_OK) != 0)
      return false;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  g_work_folder = folder;
  return true;
}

void* LoadSystemLibrary(const char* name, std::string* error) {
  const std::string file = platform::LibraryFileName(name);
  const std::string own = GetModuleDir();
  const std::string work = WorkFolder();
  // Order matters: a file in devwarden's own folder wins over one of the same name in the work
  // folder.
  for (const std::string& folder : {own, work}) {
    if (folder.empty()) continue;  // never a bare name, which the system would search for
    // A separator is added only when the folder lacks one: "/opt/dw" and "/opt/dw/" both give
    // "/opt/dw/" followed by the file name.
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + file;
    if (IsFile(path)) return platform::LoadLibraryPath(path, error);
  }
  if (error) *error = file + " is in neither " + (own.empty() ? "devwarden's folder" : own) +
                      (work.empty() ? " (no work folder set)" : " nor " + work);
  return nullptr;
}

}  // namespace devwarden
