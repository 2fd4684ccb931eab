// libFuzzer target: a picture from outside decoded at the size it is drawn,
// through the library's own PNG and JPEG decoders (every back end's for
// those two kinds: JPEG with its EXIF orientation and its limit of scans).
// The first two bytes give the box it is drawn stretched over (1 to 256 a
// side); the rest is the picture. Checks: no crash, no leak; a picture comes
// out no larger than the box, its pixels exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qenui/core/UIImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int W = 1 + data[0], H = 1 + data[1];
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  auto image = DuiLib::DecodePicture(
      bytes, [W, H](int w, int h) { return DuiLib::StretchedSize(w, h, W, H); }, 0, nullptr);
  if (!image) return 0;
  if (image->nX < 1 || image->nY < 1 || image->nX > W || image->nY > H ||
      image->pixels.size() != static_cast<size_t>(image->nX) * static_cast<size_t>(image->nY))
    std::abort();
  return 0;
}
