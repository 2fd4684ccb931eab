// PNG through libpng and JPEG through libjpeg, read row by row: a picture
// that is to be smaller than it declares goes through CPictureReducer as its
// rows arrive (JPEG first scaled down by its decoder to the smallest power of
// two no smaller than asked), so only one row of its full size is ever held.
// Interlaced PNGs are read pass by pass the same way. The declared size is
// checked against IsPictureSizeAllowed before any pixel is decoded. A JPEG
// of more than kMaxJpegScans scans is refused once its decoder meets the
// scan past them: each scan costs a walk over every block of the picture,
// whatever it holds. A JPEG comes out upright, turned or mirrored as its
// EXIF orientation says, at the size asked for it upright.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "qenui/core/UIImage.h"

namespace DuiLib {

bool IsPngData(const std::string& bytes);
bool IsJpegData(const std::string& bytes);

// Real progressive pictures have about ten scans.
constexpr int kMaxJpegScans = 32;

// Decode at SizeToDecode(*size, ...) of the declared size, or at the
// declared size when `size` is null. Straight ARGB, row-major; false (with a
// reason in *error) for corrupt, truncated or oversized data, or once *stop
// is set (checked at every row and every scan).
bool DecodePngAt(const std::string& bytes, const PictureSize* size, int* width, int* height,
                 std::vector<uint32_t>* argb, std::string* error, const std::atomic<bool>* stop = nullptr);
bool DecodeJpegAt(const std::string& bytes, const PictureSize* size, int* width, int* height,
                  std::vector<uint32_t>* argb, std::string* error, const std::atomic<bool>* stop = nullptr);

// The EXIF orientation (1 to 8) of a JPEG's head, 1 when it has none.
int JpegOrientation(const std::string& bytes);

}  // namespace DuiLib
