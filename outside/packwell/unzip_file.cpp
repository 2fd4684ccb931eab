// unZipFile over libzip: one entry, streamed into a temporary file that is
// renamed into place, so a failed extraction leaves no partial destination.
// The entry is bounded (kPackwellMaxEntryBytes): its announced size is not
// trusted, the bytes streamed are counted.
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "packwell.h"
#include "platform/new_file.h"

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int unZipFile(const char* archive, const char* entry, const char* destination) {
  if (archive == nullptr || entry == nullptr || destination == nullptr || archive[0] == '\0' ||
      entry[0] == '\0' || destination[0] == '\0') {
    return kPackwellBadArgument;
  }
  int error = 0;
  zip_t* zip = zip_open(archive, ZIP_RDONLY, &error);
  if (zip == nullptr) return kPackwellArchiveError;
  zip_int64_t index = zip_name_locate(zip, entry, 0);
  if (index < 0) {
    zip_discard(zip);
    return kPackwellNoEntry;
  }
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE) != 0 &&
      info.size > kPackwellMaxEntryBytes) {
    zip_discard(zip);
    return kPackwellTooLarge;
  }
  zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    zip_discard(zip);
    return kPackwellArchiveError;
  }
  std::string temp = std::string(destination) + ".partXXXXXX";
  int fd = platform::CreateUniqueFile(&temp, platform::NewFileMode::kUser);  // the umask's mode, as any new file
  int result = fd < 0 ? kPackwellWriteError : kPackwellOk;
  char buffer[64 * 1024];
  unsigned long written = 0;
  while (result == kPackwellOk) {
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      result = kPackwellArchiveError;  // corrupt data or a CRC mismatch
    } else if (n == 0) {
      break;
    } else if (static_cast<unsigned long>(n) > kPackwellMaxEntryBytes - written) {
      result = kPackwellTooLarge;  // more than its header said, or no header bound
    } else if (!WriteAll(fd, buffer, static_cast<size_t>(n))) {
      result = kPackwellWriteError;
    } else {
      written += static_cast<unsigned long>(n);
    }
  }
  zip_fclose(file);
  zip_discard(zip);
  if (fd >= 0) {
    if (close(fd) != 0 && result == kPackwellOk) result = kPackwellWriteError;
    if (result == kPackwellOk && rename(temp.c_str(), destination) != 0) result = kPackwellWriteError;
    if (result != kPackwellOk) unlink(temp.c_str());
  }
  return result;
}
