/*
 * Computes what the viewer needs before it shows a picture. FitPicture scales a size into the
 * viewer's area, and RotateClockwise turns a pixel buffer by quarter turns. LoadUpright reads the
 * file and takes the orientation from its JPEG sections. It then decodes the bytes with
 * WithoutExif's EXIF segments removed, at the fitted size, and turns the result itself. ArrowsFor,
 * IndexOf and IdAt serve the viewer's previous and next arrows.
 */
#include "ui/pages/picture_view.h"

#include <algorithm>
#include <fstream>

#include "app/image/jpeg_exif.h"
#include "foundation/base/unicode.h"

namespace picture_view {

// A tall 1000x2000 in 800x600: r=3.33 gives 300x600, and m=0.375 keeps it. A wide 2000x500: r<1,
// then m=2.5 gives 800x200.
Fit FitPicture(float w, float h, float W, float H) {
  Fit fit;
  if (W == 0 || H == 0 || w == 0 || h == 0) return fit;
  // Fit the height first ...
  float e = w;
  float g = h;
  const float r = h / H;
  if (r > 1) {
    g = H;
    e = w / r;
  }
  // ... then the width.
  const float m = e / W;
  if (m > 1) {
    e = W;
    g = g / m;
  }
  fit.width = e;
  fit.height = g;
  fit.ok = true;
  return fit;
}

std::shared_ptr<DuiLib::TImageInfo> RotateClockwise(const DuiLib::TImageInfo& image, int quarter_turns) {
  // Normalises negative counts too: -1 becomes 3.
  const int turns = ((quarter_turns % 4) + 4) % 4;
  auto out = std::make_shared<DuiLib::TImageInfo>(image);
  const int w = image.nX;
  const int h = image.nY;
  // The unchanged copy comes back for no turn, a non-positive size or a pixel buffer shorter than
  // w*h.
  if (turns == 0 || w <= 0 || h <= 0 || image.pixels.size() < static_cast<size_t>(w) * h) return out;
  out->serial = 0;
  std::vector<uint32_t>& px = out->pixels;
  const std::vector<uint32_t>& in = image.pixels;
  if (turns == 2) {
    // Reversing the pixel order turns the picture by half a turn, and the size is unchanged.
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) px[i] = in[n - 1 - i];
    return out;
  }
  // A quarter turn: the new picture is h wide and w high.
  out->nX = h;
  out->nY = w;
  // The new rows are h wide. With w=3, h=2 and one turn, pixel (2,0) goes to (1,2), which is index
  // 2*2+1=5.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = in[static_cast<size_t>(y) * w + x];
      int nx, ny;
      if (turns == 1) {  // clockwise: (x, y) -> (h - 1 - y, x)
        nx = h - 1 - y;
        ny = x;
      } else {  // three quarters: (x, y) -> (y, w - 1 - x)
        nx = y;
        ny = w - 1 - x;
      }
      px[static_cast<size_t>(ny) * h + nx] = p;
    }
  }
  return out;
}

std::string WithoutExif(const std::string& bytes) {
  std::string out = bytes;
  auto at = [&](size_t i) { return static_cast<uint8_t>(out[i]); };
  // Anything not starting with the JPEG start marker comes back as it is.
  if (out.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return out;
  size_t pos = 2;
  // Each segment needs its marker and two length bytes; a byte other than 0xFF where a marker
  // should be ends the walk.
  while (pos + 4 <= out.size() && at(pos) == 0xFF) {
    const uint8_t marker = at(pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    // The big-endian length counts itself but not the marker, so a segment spans 2 + length bytes.
    const size_t length = (static_cast<size_t>(at(pos + 2)) << 8) | at(pos + 3);
    if (length < 2 || pos + 2 + length > out.size()) break;
    // After the erase, pos already points at the next segment, so it is not advanced.
    if (marker == 0xE1 && length >= 8 && out.compare(pos + 4, 6, std::string("Exif\0\0", 6)) == 0) {
      out.erase(pos, 2 + length);
      continue;
    }
    pos += 2 + length;
  }
  return out;
}

std::shared_ptr<DuiLib::TImageInfo> LoadUpright(const std::u16string& path, float W, float H, DuiLib::SIZE* natural,
                                                std::string* error, const std::atomic<bool>* stop) {
  const std::string file = unicode::Utf16ToUtf8(path.data(), path.size());
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + file;
    return nullptr;
  }
  // No picture the viewer can show is larger than this; a bigger file is refused unread.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 when the size cannot be read.
  if (size < 0 || static_cast<uint64_t>(size) > DuiLib::kMaxPictureFileBytes) {
    if (error) *error = "unreadable or too large: " + file;
    return nullptr;
  }
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(&bytes[0], size)) {
    if (error) *error = "cannot read " + file;
    return nullptr;
  }
  const auto* head = reinterpret_cast<const uint8_t*>(bytes.data());
  // The orientation is read from the original bytes, before the EXIF is removed for decoding.
  const int turns = RotationForOrientation(ReadJpegSections(head, bytes.size()).info.orientation);
  // Decoded as stored at the size it is shown at once turned.
  const bool across = turns % 2 == 1;
  DuiLib::SIZE upright;
  // The decoder passes the stored size. Stored 4000x3000 with a quarter turn in 800x600 is upright
  // 3000x4000, which fits to 450x600, so the decoder is asked for 600x450; neither side goes below
  // 1.
  auto shown = [&](int w, int h) {
    upright = across ? DuiLib::SIZE{h, w} : DuiLib::SIZE{w, h};
    const Fit fit = FitPicture(static_cast<float>(upright.cx), static_cast<float>(upright.cy), W, H);
    const long fw = fit.ok ? std::max(1L, static_cast<long>(fit.width)) : 1;
    const long fh = fit.ok ? std::max(1L, static_cast<long>(fit.height)) : 1;
    return across ? DuiLib::SIZE{fh, fw} : DuiLib::SIZE{fw, fh};
  };
  std::string why;
  std::shared_ptr<DuiLib::TImageInfo> image = DuiLib::DecodePicture(WithoutExif(bytes), shown, 0, &why, stop);
  if (!image) {
    if (error) *error = why.empty() ? "cannot decode " + file : why;
    return nullptr;
  }
  // natural is written only after a successful decode, from the upright size that `shown`
  // recorded.
  if (natural) *natural = upright;
  return turns ? RotateClockwise(*image, turns) : image;
}

Arrows ArrowsFor(int i, int n) {
  if (n <= 1) return {false, false};
  // With n=3: i=0 enables only next, i=2 only previous; a negative i is treated like 0.
  if (i > 0 && i < n - 1) return {true, true};
  if (i >= n - 1) return {true, false};
  return {false, true};
}

int IndexOf(const std::vector<int32_t>& ids, int32_t id) {
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == id) return static_cast<int>(i);
  // An absent id answers 0, the same as the first position.
  return 0;
}

int32_t IdAt(const std::vector<int32_t>& ids, int i) {
  return i < 0 || i >= static_cast<int>(ids.size()) ? 0 : ids[static_cast<size_t>(i)];
}

}  // namespace picture_view
