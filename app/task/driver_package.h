// PNPDriverPackage: one download of the download thread: its task id (the
// CRC-32 of the URL's UTF-16LE bytes, also the id of the task record), the
// target apk file and the engine task (HashFileDownloader) that fetches it.
// Deleting a package leaves the engine's task alone.
//
// Threading: made on any thread, then used only on the download thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/task/p2sp_client.h"

// Why a download failed, as its task keeps it (the state detail of a failed
// download): the engine's fail code (kEngineFail*), or in place of a
// refusing or failing server's code that server's HTTP status (400-599), or
// kDownloadFailHash; 0 when unknown.
constexpr int32_t kDownloadFailHash = 10;  // the finished file is not the one the link names (its hash)
int32_t DownloadFailureOf(int engine_code, int http_status);

class PNPDriverPackage {
 public:
  explicit PNPDriverPackage(const std::u16string& url);

  uint32_t GetTaskId() const { return task_id_; }
  // HashFileDownloader::StartDownload(file path, 3); logs the status on failure.
  bool StartDownLoad();
  void Stop() { downloader_.Stop(); }
  // The engine's status 10 (the finished file failed its hash check) is
  // kept for GetFailure.
  void GetProgress(int32_t* status, uint64_t* downloaded, uint64_t* total, int32_t* speed);
  const std::u16string& GetUrl() const { return url_; }
  std::u16string GetFileName() { return downloader_.GetFileName(); }
  // Why the download failed (DownloadFailureOf, or kDownloadFailHash); 0 when unknown.
  int32_t GetFailure();
  // Lets the engine forget the task (its part files stay on disk).
  bool DeleteEngineTask() { return downloader_.DelTask(); }
  void SetFilePath(const std::u16string& path) { file_path_ = path; }
  const std::u16string& GetFilePath() const { return file_path_; }

 private:
  uint32_t task_id_;
  std::u16string url_;
  std::u16string file_path_;
  bool bad_hash_ = false;
  HashFileDownloader downloader_;
};
