// Image strings ("file='..' source='..' corner='..' dest='..'") and
// decoding of pictures into TImageInfo: the skin's at their own size,
// pictures from outside at the size they are drawn.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qenui/core/UIRender.h"

namespace DuiLib {

struct TDrawInfo {
  CDuiString sFile;         // resource name or absolute path
  RECT rcSource;            // zero = whole picture
  RECT rcCorner;            // 9-slice corners (left, top, right, bottom widths)
  RECT rcDest;              // relative to the control; zero = whole control
  bool bHasDest = false;
  bool bHasSource = false;
  BYTE uFade = 255;
  DWORD dwMask = 0;
  bool bHole = false;
  bool bTiledX = false, bTiledY = false;
};

// Parses an image string: either a bare file name or key='value' pairs.
TDrawInfo ParseDrawInfo(const CDuiString& s);

// Decodes PNG or JPEG bytes at their own size; null (with a reason in *error)
// for anything else. A back end's picture decoder, when set, is tried first.
// For the skin's pictures; pictures from outside go through DecodePicture.
std::shared_ptr<TImageInfo> DecodeImage(const std::string& bytes, DWORD mask, std::string* error);

// The largest picture any decoder accepts: 16384 pixels a side and 64
// megapixels; decoders check the size a picture declares before they decode
// any of its pixels.
bool IsPictureSizeAllowed(uint64_t width, uint64_t height);
// The largest picture file read from outside the skin.
constexpr size_t kMaxPictureFileBytes = size_t{256} << 20;
// The largest picture from outside that is held whole for a moment before
// it is made smaller (GIF and BMP, which gdk-pixbuf decodes whole): 16
// megapixels, 64 MiB.
constexpr uint64_t kMaxWholePicturePixels = uint64_t{16} << 20;

// The size a picture that declares width x height is decoded at: the size it
// is drawn at (the answer is held to 1..width x 1..height: never enlarged).
using PictureSize = std::function<SIZE(int width, int height)>;
SIZE SizeToDecode(const PictureSize& size, int width, int height);
// Drawn stretched over a box of boxWidth x boxHeight, as a control's
// background is: each side no larger than the box's.
SIZE StretchedSize(int width, int height, int boxWidth, int boxHeight);

// Decodes a picture from outside (a file of the phone, a server's icon) at
// the size `size` gives for the size it declares, without ever holding it at
// its full size: PNG and JPEG row by row by the library's own decoders (a
// JPEG of more than kMaxJpegScans scans refused), each pixel of the result
// the mean of the pixels it covers; GIF and BMP through the back end's
// decoder, if it has one, within kMaxWholePicturePixels; nothing else.
// Pictures past the size limit are refused before any pixel is decoded.
// Null (with a reason in *error) when refused or unreadable, or stopped by
// *stop. It may take long: the UI thread has it done by a picture worker
// (PictureWorkers.h).
std::shared_ptr<TImageInfo> DecodePicture(const std::string& bytes, const PictureSize& size, DWORD mask,
                                          std::string* error, const std::atomic<bool>* stop = nullptr);

// A decoded picture of w x h straight ARGB pixels with a serial of its own,
// its alpha flag set and `mask` (a colour, 0 for none) made transparent.
std::shared_ptr<TImageInfo> MakePicture(int w, int h, std::vector<uint32_t> argb, DWORD mask);

// A back end's picture decoder (GTK: gdk-pixbuf, which also reads BMP and GIF).
// Fills the size and straight ARGB pixels, row-major; false to decline. With
// a size, the picture is decoded at SizeToDecode of it; without, at its own.
using PictureDecoder = bool (*)(const std::string& bytes, const PictureSize* size, int* width, int* height,
                                std::vector<uint32_t>* argb);
void SetPictureDecoder(PictureDecoder decoder);

// Draws `image` into rcDest with 9-slice corners through the render target.
void DrawImageSliced(IRenderTarget* rt, const TImageInfo& image, const RECT& rcDest, const RECT& rcSource,
                     const RECT& rcCorner, BYTE fade, bool hole);

// "l,t,r,b" → RECT; missing values are 0.
RECT ParseRect(const char16_t* s);
// "#AARRGGBB", "#RRGGBB" or "0x.."; six digits get an opaque alpha.
DWORD ParseColor(const char16_t* s);

}  // namespace DuiLib
