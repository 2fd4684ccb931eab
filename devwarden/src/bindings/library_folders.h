// Where devwarden finds the libraries it loads by name (kitfinder, the
// detection library, Webpuller, Kitplanter): as the loader finds a library
// once a DLL directory is set, first in devwarden's own folder, then in the
// work folder the host gave (PNP_SetWorkPath). A library is loaded by the
// full path of the file found, never through the system's search path.
// The work folder stays set for the library's life (PNP_UnInit keeps it, as
// it keeps the loader's setting).
// Threading: any thread may set the work folder or load a library; one lock
// guards the work folder, held only to read or replace it, never across a load.
#ifndef DEVWARDEN_SRC_BINDINGS_LIBRARY_FOLDERS_H_
#define DEVWARDEN_SRC_BINDINGS_LIBRARY_FOLDERS_H_

#include <string>

namespace devwarden {

// Takes `folder` as the work folder when it is an absolute path to an
// existing folder this user may read, and answers true; an empty text drops
// the work folder (devwarden's own folder alone is searched) and answers
// true; anything else answers false and keeps the work folder there was.
bool SetLibraryWorkFolder(const std::string& folder);

// Loads the library of a system name ("kitfinder.dll") from the first of
// devwarden's folder and the work folder that holds its file; null when
// neither holds it or it does not load, with the reason in *error.
void* LoadSystemLibrary(const char* name, std::string* error = nullptr);

}  // namespace devwarden

#endif  // DEVWARDEN_SRC_BINDINGS_LIBRARY_FOLDERS_H_
