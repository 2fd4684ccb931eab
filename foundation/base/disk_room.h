// Room for downloads on a filesystem: every download (the download engine's
// and the program's own from the phone) leaves a floor of free space
// untouched, so a download folder running full never fills the disk to
// zero. The floor is 2% of the filesystem, at most 64 MiB;
// $PHONEDECK_XLDL_FREE_FLOOR (bytes, decimal) sets another one.
// Threading: pure apart from the filesystem queries; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace base {

constexpr uint64_t kFreeFloorCap = 64ull * 1024 * 1024;

// The floor the environment sets, when it holds a decimal number. Read once
// per transfer (the environment is not read while others may change it).
std::optional<uint64_t> FloorOverride();

// The floor for a filesystem of `filesystem_bytes`: the override when given.
uint64_t FreeFloor(uint64_t filesystem_bytes, std::optional<uint64_t> override_floor);

// Bytes a download may still write above the floor (0 when the free space
// is at or under it), for the filesystem of an open file or of a folder;
// nothing when the filesystem cannot be asked.
std::optional<uint64_t> RoomOfFile(int fd, std::optional<uint64_t> override_floor);
std::optional<uint64_t> RoomOfFolder(const std::string& folder, std::optional<uint64_t> override_floor);

// The floor kept while one file is written: Take answers whether `bytes`
// more leave the floor free. The filesystem is asked on the first Take,
// again after every kLookEvery bytes (others write to the disk too) and
// whenever what was left at the last look would not do; a filesystem that
// cannot be asked holds nothing back. One writer's thread.
class FloorKeeper {
 public:
  static constexpr uint64_t kLookEvery = 1024 * 1024;

  FloorKeeper(int fd, std::optional<uint64_t> override_floor) : fd_(fd), override_floor_(override_floor) {}
  // What may still be written, asked now.
  uint64_t Room();
  bool Take(uint64_t bytes);

 private:
  int fd_;
  std::optional<uint64_t> override_floor_;
  bool looked_ = false;
  uint64_t room_ = 0;        // as of the last look, less what was taken since
  uint64_t since_look_ = 0;  // bytes taken since that look
};

}  // namespace base
