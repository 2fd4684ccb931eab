// The files the task manager makes, and the only ones it deletes.
//
// Names: a task's apk is "<name>.apk" in the download folder and its icon
// "<name>.png" in the icon folder, where <name> is the app's name made safe
// for one file name (TaskFileName). Only when that name is already taken is
// the task id added: "<name>_<task id>.apk". The download engine's part
// files of an apk are "<apk>.td" and "<apk>.td.cfg".
//
// Deleting: before a name is removed, the folder its path names is resolved
// and compared (device and inode) with the folder the task was downloaded
// into, the name must be one of the two names of that task, and the entry
// must be a regular file; the name is then removed inside that folder
// opened once, so a path that was swapped for a link meanwhile still
// removes nothing outside it. A file of another name, a file in another
// folder, a link or a folder is never removed.
//
// Threading: plain functions over the file system; any thread.
#pragma once

#include <cstdint>
#include <string>

// The name every empty app name stands for.
inline constexpr char16_t kUnknownAppName[] = u"未知应用";

// An app's name as one file name: separators, control characters and a
// leading '.' become '_', at most 64 units; empty: kUnknownAppName.
std::u16string TaskFileName(const std::u16string& app_name);

// The same with the task id: "<name>_<id>", for a name already taken.
std::u16string TaskFileNameWithId(const std::u16string& app_name, uint32_t id);

// Removes `file` when it is the apk of task `id` named `app_name` in
// `download_folder`; true when it was removed.
bool RemoveOwnDownload(const std::u16string& download_folder, const std::u16string& file,
                       const std::u16string& app_name, uint32_t id);

// Removes the engine's part files of the apk `apk` of task `id` named
// `app_name` in `download_folder`; how many were removed.
int RemovePartFiles(const std::u16string& download_folder, const std::u16string& apk, const std::u16string& app_name,
                    uint32_t id);
