/*
 * Works out how many bytes a download may still write while a floor of free space stays untouched.
 * FreeFloor picks the floor, RoomOf subtracts it from the space statvfs grants ordinary users, and
 * FloorKeeper caches that room for one open file, spending it on each Take and asking the
 * filesystem again when the cached figure is stale or too small.
 */
#include "foundation/base/disk_room.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>

namespace base {

std::optional<uint64_t> FloorOverride() {
  const char* text = std::getenv("PHONEDECK_XLDL_FREE_FLOOR");
  // A leading sign or blank is refused here because strtoull would accept it; a trailing non-digit
  // or an out-of-range value (errno set) also gives no override.
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != 0) return std::nullopt;
  return static_cast<uint64_t>(value);
}

namespace {

std::optional<uint64_t> RoomOf(const struct statvfs& st, std::optional<uint64_t> override_floor) {
  const uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  const uint64_t free_bytes = static_cast<uint64_t>(st.f_bavail) * unit;  // what an ordinary user may take
  const uint64_t floor = FreeFloor(static_cast<uint64_t>(st.f_blocks) * unit, override_floor);
  return free_bytes > floor ? free_bytes - floor : 0;
}

}  // namespace

uint64_t FreeFloor(uint64_t filesystem_bytes, std::optional<uint64_t> override_floor) {
  if (override_floor) return *override_floor;
  // Example: a 10 GiB filesystem gives 10 GiB / 50, about 205 MiB, capped to 64 MiB; a 1 GiB one
  // gives about 20 MiB.
  const uint64_t share = filesystem_bytes / 50;
  return share < kFreeFloorCap ? share : kFreeFloorCap;
}

std::optional<uint64_t> RoomOfFile(int fd, std::optional<uint64_t> override_floor) {
  struct statvfs st {};
  if (::fstatvfs(fd, &st) != 0) return std::nullopt;
  return RoomOf(st, override_floor);
}

std::optional<uint64_t> RoomOfFolder(const std::string& folder, std::optional<uint64_t> override_floor) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  return RoomOf(st, override_floor);
}

uint64_t FloorKeeper::Room() {
  // UINT64_MAX when the filesystem cannot be asked, so Take then refuses nothing.
  room_ = RoomOfFile(fd_, override_floor_).value_or(UINT64_MAX);
  since_look_ = 0;
  looked_ = true;
  return room_;
}

bool FloorKeeper::Take(uint64_t bytes) {
  // A fresh look replaces the cached room, which may have shrunk through other writers, before a
  // request is refused.
  if (!looked_ || bytes > room_ || since_look_ >= kLookEvery) {
    if (bytes > Room()) return false;
  }
  room_ -= bytes;
  since_look_ += bytes;
  return true;
}

}  // namespace base
