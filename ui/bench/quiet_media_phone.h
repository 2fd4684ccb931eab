// The benchmarks' media phone: connected, and every operation does nothing
// and answers nothing (false, empty, 0). A benchmark overrides only what it
// measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/pages/media_phone.h"

namespace ui_bench {

// Stands in for the media phone and keeps no state of its own: IsConnected answers true, and every
// other override does nothing but return a fixed answer, so calls may come in any number and any
// order with no effect. Lookups by id or key give std::nullopt, key, id and album lists are empty,
// counts are 0, and the delete, export, upload and import calls return false. A page therefore
// sees a connected phone with nothing on it until a subclass replaces some lookups. The delete
// benchmark's phone, for one, overrides FindMusicById, GetMusicKeys and FindMusic to read from a
// music manager.
class QuietMediaPhone : public IMediaPhone {
 public:
  bool IsConnected() override { return true; }
  void LoadMusicList() override {}
  void RefreshMusicList() override {}
  bool DeleteMusic(int32_t, PhoneJobControl*) override { return false; }
  bool ExportMusic(const std::u16string&, int32_t, PhoneJobControl*) override { return false; }
  bool UploadMusic(const std::u16string&, FtpTransferContext*, PhoneJobControl*) override { return false; }
  std::optional<MusicRecord> FindMusicById(int32_t) override { return std::nullopt; }
  std::vector<RecordKey> GetMusicKeys() override { return {}; }
  std::optional<MusicRecord> FindMusic(const RecordKey&) override { return std::nullopt; }
  void LoadVideoList() override {}
  void RefreshVideoList() override {}
  bool DeleteVideo(int32_t, PhoneJobControl*) override { return false; }
  bool ExportVideo(const std::u16string&, int32_t, FtpTransferContext*, PhoneJobControl*) override { return false; }
  bool UploadVideo(const std::u16string&, FtpTransferContext*, PhoneJobControl*) override { return false; }
  std::optional<VideoRecord> FindVideoById(int32_t) override { return std::nullopt; }
  std::vector<RecordKey> GetVideoKeys() override { return {}; }
  std::optional<VideoRecord> FindVideo(const RecordKey&) override { return std::nullopt; }
  void LoadImageList() override {}
  void RefreshImageList() override {}
  void RequestImageInfo(std::vector<int32_t>&) override {}
  bool DeleteImage(int32_t, PhoneJobControl*) override { return false; }
  bool ImportImage(const std::u16string&, PhoneJobControl*) override { return false; }
  bool ExportImage(const std::u16string&, int32_t, PhoneJobControl*) override { return false; }
  void LoadThumbnail(int32_t) override {}
  void LoadImage(int32_t) override {}
  std::optional<ImageRecord> FindImageById(int32_t) override { return std::nullopt; }
  std::optional<PictureAlbum> FindAlbum(int64_t) override { return std::nullopt; }
  int32_t GetAlbumImageCount(int64_t) override { return 0; }
  std::vector<AlbumHead> GetAlbumCounts() override { return {}; }
  std::optional<AlbumHead> FindAlbumHead(int64_t, size_t) override { return std::nullopt; }
  std::vector<int32_t> GetAlbumIds(int64_t, size_t, size_t) override { return {}; }
  int32_t GetPictureCount() override { return 0; }
};

}  // namespace ui_bench
