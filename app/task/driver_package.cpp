#include "app/task/driver_package.h"

#include "foundation/base/crc32.h"
#include "foundation/base/log.h"

int32_t DownloadFailureOf(int engine_code, int http_status) {
  const bool server = engine_code == kEngineFailHttp || engine_code == kEngineFailServer;
  return server && http_status >= 400 && http_status <= 599 ? http_status : engine_code;
}

PNPDriverPackage::PNPDriverPackage(const std::u16string& url)
    : task_id_(Utf16LeCrc32(url)), url_(url), downloader_(url) {}

bool PNPDriverPackage::StartDownLoad() {
  if (downloader_.StartDownload(file_path_, 3)) return true;
  PD_LOG_TRACE("PNPDriverPackage: StartDownLoad err, status:%d", downloader_.GetStatus());
  return false;
}

void PNPDriverPackage::GetProgress(int32_t* status, uint64_t* downloaded, uint64_t* total, int32_t* speed) {
  *status = downloader_.GetStatus();
  if (*status == 10) bad_hash_ = true;
  *downloaded = downloader_.GetDownloadedSize();
  *total = downloader_.GetFileSize();
  *speed = downloader_.GetSpeed();
}

int32_t PNPDriverPackage::GetFailure() {
  if (bad_hash_) return kDownloadFailHash;
  return DownloadFailureOf(downloader_.GetErrorCode(), downloader_.GetHttpStatus());
}
