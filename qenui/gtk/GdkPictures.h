// Picture decoding with gdk-pixbuf (PNG, JPEG, BMP, GIF and the rest of its
// loaders), the back end's PictureDecoder. Pictures over 16384 pixels a side
// or 64 megapixels are refused once their size is known, before any pixel
// is decoded; with a size asked, the loader decodes at it (its
// "size-prepared" signal, gdk_pixbuf_loader_set_size: JPEG is scaled down
// by its decoder; the other loaders hold the picture whole first, so it may
// have kMaxWholePicturePixels at most), the size being asked for the picture
// as it is drawn, upright; photos are turned upright by their EXIF
// orientation; an animated GIF gives its first frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qenui/core/UIImage.h"

namespace DuiLib {

bool DecodePictureGdk(const std::string& bytes, const PictureSize* size, int* width, int* height,
                      std::vector<uint32_t>* argb);

}  // namespace DuiLib
