// PNG through libpng and JPEG through libjpeg, read row by row: a picture
// that is to be smaller than it declares goes through CPictureReducer as its
// rows arrive (JPEG first scaled down by its decoder to the smallest power of
// two no smaller than asked), so only one row of its full size is ever held.
// Interlaced PNGs are read pass by pass the same way. The declared size is
// checked against IsPictureSizeAllowed before any pixel is decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qenui/core/UIImage.h"

namespace DuiLib {

bool IsPngData(const std::string& bytes);
bool IsJpegData(const std::string& bytes);

// Decode at SizeToDecode(*size, ...) of the declared size, or at the
// declared size when `size` is null. Straight ARGB, row-major; false (with a
// reason in *error) for corrupt, truncated or oversized data.
bool DecodePngAt(const std::string& bytes, const PictureSize* size, int* width, int* height,
                 std::vector<uint32_t>* argb, std::string* error);
bool DecodeJpegAt(const std::string& bytes, const PictureSize* size, int* width, int* height,
                  std::vector<uint32_t>* argb, std::string* error);

}  // namespace DuiLib
