// libFuzzer target: the zip reader over any bytes, every listed entry read
// with a small limit.
#include <cstddef>
#include <cstdint>

#include "qenui/core/ZipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DuiLib::ZipDirectory directory = DuiLib::ReadZipDirectory(data, size);
  for (const DuiLib::ZipEntry& entry : directory.entries) DuiLib::ReadZipEntry(data, size, entry, 1u << 20);
  return 0;
}
