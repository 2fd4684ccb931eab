/*
 * Binds the Webpuller download and Kitplanter install procedure tables from their libraries by
 * name, and clears the statistics table. A procedure left unbound stays null, and the header's
 * wrappers answer neutral values for it. Stat hands every caller the same function-local table.
 */
#include "bindings/download_interfaces.h"

#include <dlfcn.h>

#include "bindings/library_binding.h"
#include "bindings/library_folders.h"
#include "foundation/base/log.h"

namespace devwarden {

bool WebpullerInterface::Bind() {
  if (!library) {
    // An already loaded copy is taken as it is (RTLD_NOLOAD loads nothing).
    library = ::dlopen(platform::LibraryFileName("webpuller.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
  }
  // Loaded through the library folders only when no copy was already loaded.
  if (!library) library = LoadSystemLibrary("webpuller.dll");
  if (!library) return false;
  DEVWARDEN_BIND(library, *this, DLSetDownloadPath);
  DEVWARDEN_BIND(library, *this, DLStartDownload);
  DEVWARDEN_BIND(library, *this, DLStopDownload);
  DEVWARDEN_BIND(library, *this, DLGetDownloadStatus);
  DEVWARDEN_BIND(library, *this, DLGetTotalSize);
  DEVWARDEN_BIND(library, *this, DLGetDownloadSize);
  DEVWARDEN_BIND(library, *this, DLGetDownloadSpeed);
  DEVWARDEN_BIND(library, *this, DLGetDownloadFileName);
  DEVWARDEN_BIND(library, *this, DLDestroyAll);
  return true;
}

bool KitplanterInterface::Bind() {
  // Unlike Webpuller, no already-loaded copy is looked for first.
  library = LoadSystemLibrary("Kitplanter.dll");
  if (!library) return false;
  DEVWARDEN_BIND(library, *this, QENSetDevType);
  DEVWARDEN_BIND(library, *this, QENSetDriverPackage);
  DEVWARDEN_BIND(library, *this, QENSetExeFirst);
  DEVWARDEN_BIND(library, *this, QENKitplanter);
  return true;
}

void StatInterface::Release() {
  // The release procedure sits in the last slot; nothing binds it here.
  if (!slots[9]) PD_LOG_ERROR("error proc addr is null.");
  if (library) platform::FreeLibrary(library);
  *this = StatInterface();
}

StatInterface& Stat() {
  // A function-local static, built on the first call (thread-safe since C++11) and shared by all
  // callers.
  static StatInterface table;
  return table;
}

}  // namespace devwarden
