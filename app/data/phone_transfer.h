// The moves of the media managers between the PC and the phone over the
// FTP channel (CFtpCmdTool): phone paths are relative to the channel's
// root and go as UTF-8; a download lands under a new temporary name in the
// target's folder (O_EXCL) and is renamed over the target only when it
// arrived whole, so a failed or cut transfer leaves nothing behind and the
// target is replaced, never followed through a link.
// What the phone sends is bounded: a thumbnail by a fixed cap, a file by a
// cap drawn from the size the agent listed for it (which an honest file
// changed since its listing does not reach), each by a deadline, and every
// download keeps the floor of free space on its disk.
//
// Threading: any thread (each transfer owns its curl handle).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/ftp/ftpcmd_tool.h"

// The longest thumbnail the phone may send, and its deadline.
constexpr uint64_t kThumbnailMaxBytes = 1024 * 1024;
constexpr int kThumbnailDeadlineS = 60;
// A file of the phone may have changed since the agent listed it (a photo
// edited, a song tagged anew): it may grow to kListedFileGrowth times its
// listed size, and to kListedFileMinCap whatever that size. A listed size
// of 0 (or less) is unknown, not empty: such a file may be as long as
// kUnlistedFileMaxBytes, the largest file the phones' FAT32 cards hold.
// No file is longer than kListedFileMaxBytes, whatever its listing says.
constexpr uint64_t kListedFileGrowth = 4;
constexpr uint64_t kListedFileMinCap = uint64_t{64} << 20;
constexpr uint64_t kUnlistedFileMaxBytes = uint64_t{4} << 30;
constexpr uint64_t kListedFileMaxBytes = uint64_t{64} << 30;
// A file's deadline: this long, and a second more for every
// kListedFileSlowestRate bytes of its cap (for a file listed at 16 MiB or
// more: for every 256 KiB it was listed with).
constexpr int kListedFileDeadlineS = 120;
constexpr uint64_t kListedFileSlowestRate = 1024 * 1024;

DownloadLimits ThumbnailLimits();
// The bounds of a file the agent listed with `listed_size` bytes.
DownloadLimits ListedFileLimits(int64_t listed_size);

// The text after the last '/' (the whole text when it has none).
std::u16string FileNameOf(const std::u16string& path);
// A name that can be joined to a folder: not empty, not "." or "..", no
// '/' and no NUL.
bool IsPlainFileName(const std::u16string& name);
// A phone file's name that an export may give a file in the user's folder:
// a plain name that does not begin with "." (no hidden file appears there).
bool IsExportFileName(const std::u16string& name);

// Uploads the local file to `phone_path`; refused (false) unless the local
// path names a regular file and `phone_path` ends in a plain file name.
// `cancel` (may be null) ends it early (CFtpCmdTool::UploadFile).
bool UploadToPhone(const std::u16string& local_path, const std::u16string& phone_path, FtpTransferContext* context,
                   const std::atomic<bool>* cancel = nullptr);

// Downloads `phone_path` to `local_path` through a temporary name, within
// `limits`. With `private_file` the result has mode 0600 (caches);
// otherwise the mode the user's umask gives a new file (exports into the
// user's folders), whatever a file it replaces had.
bool DownloadFromPhone(const std::u16string& phone_path, const std::u16string& local_path,
                       FtpTransferContext* context, bool private_file, const DownloadLimits& limits);
