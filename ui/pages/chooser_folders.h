// Where the pages' file and folder choosers open: in the folder last chosen
// for the same kind of file, else in the user's folder for that kind
// (pictures, music, videos; the home folder for the others). A folder that
// is gone since is passed over. What was chosen is kept for the session
// only, in memory: the program keeps no such setting of its own.
//
// Threading: UI thread only.
#pragma once

#include <string>

enum class ChooserKind { kPictures, kMusic, kVideos, kScreenshots, kApps };

// The folder a chooser for `kind` opens in (an existing folder; "" only when
// not even the home folder exists).
std::u16string ChooserFolder(ChooserKind kind);
// A folder the user chose for `kind`.
void RememberChosenFolder(ChooserKind kind, const std::u16string& folder);
// A file the user chose (or saved as) for `kind`: its folder is remembered.
void RememberChosenFile(ChooserKind kind, const std::u16string& file);
// Forgets every folder chosen (tests).
void ForgetChosenFolders();
