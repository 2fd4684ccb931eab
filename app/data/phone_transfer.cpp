/*
 * Carries files between the PC and the phone through CFtpCmdTool. Uploads check the local file and
 * the phone file name before handing off to CFtpCmdTool::UploadFile. Downloads go to a unique
 * temporary file beside the target, which is renamed over the target only when every step
 * succeeded and is otherwise removed. ListedFileLimits turns the size the agent listed into a byte
 * cap and a deadline. The name checks keep phone names from escaping the local folder they are
 * joined to.
 */
#include "app/data/phone_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "app/ftp/ftpcmd_tool.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "platform/new_file.h"

std::u16string FileNameOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool IsPlainFileName(const std::u16string& name) {
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string::npos &&
         name.find(u'\0') == std::u16string::npos;
}

bool IsExportFileName(const std::u16string& name) { return IsPlainFileName(name) && name[0] != u'.'; }

bool UploadToPhone(const std::u16string& local_path, const std::u16string& phone_path, FtpTransferContext* context,
                   const std::atomic<bool>* cancel) {
  const std::string local = WStringToAnsi(local_path);
  struct stat info {};
  // stat follows links, so a link to a regular file passes; any refusal happens before a
  // connection is made.
  if (!IsPlainFileName(FileNameOf(phone_path)) || stat(local.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    PD_LOG_ERROR("upload refused: %s is no regular file with a plain name", local.c_str());
    return false;
  }
  return CFtpCmdTool::Instance()->UploadFile(WStringToAnsi(phone_path).c_str(), local.c_str(), context, cancel);
}

DownloadLimits ThumbnailLimits() {
  DownloadLimits limits;
  limits.max_bytes = kThumbnailMaxBytes;
  limits.deadline_s = kThumbnailDeadlineS;
  return limits;
}

// Worked examples: listed 10 MiB gives 40 MiB, raised to the 64 MiB floor, with a deadline of 120
// + 64 = 184 s; listed 0 gives 4 GiB and 4216 s.
DownloadLimits ListedFileLimits(int64_t listed_size) {
  uint64_t cap = kUnlistedFileMaxBytes;
  if (listed_size > 0) {
    const uint64_t size = static_cast<uint64_t>(listed_size);
    // The division in the test keeps size * kListedFileGrowth from overflowing; a listing of 20
    // GiB is capped at 64 GiB.
    cap = size > kListedFileMaxBytes / kListedFileGrowth ? kListedFileMaxBytes
                                                          : std::max(size * kListedFileGrowth, kListedFileMinCap);
  }
  DownloadLimits limits;
  limits.max_bytes = cap;
  limits.deadline_s = static_cast<int>(kListedFileDeadlineS + cap / kListedFileSlowestRate);
  return limits;
}

bool DownloadFromPhone(const std::u16string& phone_path, const std::u16string& local_path,
                       FtpTransferContext* context, bool private_file, const DownloadLimits& limits) {
  const std::string target = WStringToAnsi(local_path);
  std::string temp = target + ".XXXXXX";
  const int fd = platform::CreateUniqueFile(&temp, private_file ? platform::NewFileMode::kPrivate
                                                                : platform::NewFileMode::kUser);
  if (fd < 0) {
    PD_LOG_ERROR("cannot create a temporary file beside %s", target.c_str());
    return false;
  }
  // The descriptor only reserves the unique name; the download is given the path.
  bool ok = close(fd) == 0;
  ok = ok && CFtpCmdTool::Instance()->DownloadFileWithProgress(WStringToAnsi(phone_path).c_str(), temp.c_str(),
                                                                context, limits);
  // rename replaces the target itself, never a file a link there points to.
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  // Runs after any failed step, including a failed close, so no partial temporary file stays.
  if (!ok) unlink(temp.c_str());
  return ok;
}
