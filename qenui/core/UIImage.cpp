/*
 * Parses the skin's image strings, rectangles and colours, turns decoded ARGB pixels into shared
 * TImageInfo pictures, and draws them in nine slices. Decoding takes two routes. DecodeImage reads
 * the skin's pictures at their own size and tries the back end's decoder first. DecodePicture
 * reads outside pictures at a requested size: PNG and JPEG always go to the library's decoders,
 * and only GIF and BMP reach the back end. Both routes end in Decoded, which checks the reported
 * size against the pixel count before MakePicture stamps a serial from a process-wide counter.
 */
#include "qenui/core/UIImage.h"

#include <algorithm>
#include <atomic>

#include "qenui/core/PictureCodecs.h"

namespace DuiLib {

namespace {
// Serials start at 1 and each new picture takes the next one atomically, so pictures made on
// different threads never share a serial.
std::atomic<uint64_t> g_imageSerial{1};
// Atomic so that SetPictureDecoder on one thread and a decode on a picture worker can touch it at
// the same time.
std::atomic<PictureDecoder> g_pictureDecoder{nullptr};

void SkipBlanks(const char16_t*& p) { while (*p == u' ' || *p == u'\t' || *p == u'\r' || *p == u'\n') ++p; }
}  // namespace

// Reads up to four comma-separated integers, each through ParseInt after its leading blanks.
// Anything after a number up to the next comma is skipped, and missing fields stay 0. For example
// "1, 2,3" gives left 1, top 2, right 3, bottom 0, and a null string gives an all-zero rectangle.
RECT ParseRect(const char16_t* s) {
  long v[4] = {0, 0, 0, 0};
  if (s) {
    const char16_t* p = s;
    for (int i = 0; i < 4 && *p; ++i) {
      SkipBlanks(p);
      v[i] = static_cast<long>(ParseInt(p));
      while (*p && *p != u',') ++p;
      if (*p == u',') ++p;
    }
  }
  return MakeRect(v[0], v[1], v[2], v[3]);
}

// Takes an optional '#' or "0x" prefix, then hex digits up to the first other character. A null
// string gives 0.
DWORD ParseColor(const char16_t* s) {
  if (!s) return 0;
  const char16_t* p = s;
  SkipBlanks(p);
  if (*p == u'#') ++p;
  else if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) p += 2;
  DWORD v = 0;
  int digits = 0;
  for (; *p; ++p, ++digits) {
    int d;
    if (*p >= u'0' && *p <= u'9') d = *p - u'0';
    else if (*p >= u'a' && *p <= u'f') d = *p - u'a' + 10;
    else if (*p >= u'A' && *p <= u'F') d = *p - u'A' + 10;
    else break;
    v = (v << 4) | static_cast<DWORD>(d);
  }
  // Exactly six digits means no alpha was written, so the top byte is set opaque: "#FF0000"
  // becomes 0xFFFF0000, while an eight-digit value keeps the alpha it gives.
  if (digits == 6) v |= 0xFF000000u;
  return v;
}

TDrawInfo ParseDrawInfo(const CDuiString& s) {
  TDrawInfo info;
  const char16_t* p = s.GetData();
  SkipBlanks(p);
  // A string with no '=' at all, or with text but no single quote anywhere, is taken whole as a
  // file name after its leading blanks, e.g. "bg.png".
  if (std::u16string(p).find(u'=') == std::u16string::npos || (*p != 0 && std::u16string(p).find(u'\'') == std::u16string::npos)) {
    info.sFile = p;
    return info;
  }
  // Each pair is a key ending at '=' or a blank, then '=', then a value in single or double
  // quotes. A key with no '=' or an unquoted value stops the parse and keeps what was read so far.
  // A later key overrides an earlier one, and unknown keys are skipped.
  while (*p) {
    SkipBlanks(p);
    std::u16string key;
    while (*p && *p != u'=' && *p != u' ') key += *p++;
    SkipBlanks(p);
    if (*p != u'=') break;
    ++p;
    SkipBlanks(p);
    if (*p != u'\'' && *p != u'"') break;
    char16_t q = *p++;
    std::u16string value;
    while (*p && *p != q) value += *p++;
    if (*p == q) ++p;
    // "file" and "res" both set sFile. "source" and "dest" also set their flags, so a written
    // all-zero rectangle can be told apart from none.
    if (key == u"file" || key == u"res") info.sFile = value;
    else if (key == u"source") { info.rcSource = ParseRect(value.c_str()); info.bHasSource = true; }
    else if (key == u"corner") info.rcCorner = ParseRect(value.c_str());
    else if (key == u"dest") { info.rcDest = ParseRect(value.c_str()); info.bHasDest = true; }
    else if (key == u"fade") info.uFade = static_cast<BYTE>(ParseInt(value.c_str()));
    else if (key == u"mask") info.dwMask = ParseColor(value.c_str());
    else if (key == u"hole") info.bHole = value == u"true";
    else if (key == u"xtiled") info.bTiledX = value == u"true";
    else if (key == u"ytiled") info.bTiledY = value == u"true";
  }
  return info;
}

bool IsPictureSizeAllowed(uint64_t width, uint64_t height) {
  constexpr uint64_t kMaxSide = 16384;
  constexpr uint64_t kMaxPixels = 64ull << 20;  // 256 MB of pixels
  // All rules must hold and a zero side is refused. 16384 x 4096 is exactly the pixel limit and
  // passes; 16384 x 16384 fails on the pixel count though each side is allowed.
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

SIZE SizeToDecode(const PictureSize& size, int width, int height) {
  // Without a callback the declared size is kept. Either way each side is then held to
  // 1..declared, so a callback never enlarges. Declared 800 x 600 and asked for 2000 x 0 gives 800
  // x 1.
  SIZE s = size ? size(width, height) : SIZE{width, height};
  s.cx = std::clamp<long>(s.cx, 1, std::max(width, 1));
  s.cy = std::clamp<long>(s.cy, 1, std::max(height, 1));
  return s;
}

SIZE StretchedSize(int width, int height, int boxWidth, int boxHeight) {
  // Each side shrinks to the box on its own, so the proportions are not kept: 1000 x 500 in a 200
  // x 200 box decodes at 200 x 200.
  return SIZE{std::min(width, boxWidth), std::min(height, boxHeight)};
}

void SetPictureDecoder(PictureDecoder decoder) { g_pictureDecoder = decoder; }

std::shared_ptr<TImageInfo> MakePicture(int w, int h, std::vector<uint32_t> argb, DWORD mask) {
  auto img = std::make_shared<TImageInfo>();
  img->nX = w;
  img->nY = h;
  img->pixels = std::move(argb);
  for (uint32_t px : img->pixels)
    if ((px >> 24) != 0xFF) { img->bAlpha = true; break; }
  if (mask) {
    img->dwMask = mask;
    for (auto& px : img->pixels)
      if ((px & 0x00FFFFFFu) == (mask & 0x00FFFFFFu)) { px = 0; img->bAlpha = true; }
  }
  img->serial = g_imageSerial.fetch_add(1);
  return img;
}

namespace {

// A decoder's answer as a picture: null unless its size is whole and allowed.
std::shared_ptr<TImageInfo> Decoded(int w, int h, std::vector<uint32_t>& argb, DWORD mask) {
  // Negative sizes become 0 so the size check refuses them. The pixel count must equal w x h,
  // computed in size_t, so a decoder that hands back too few or too many pixels yields null.
  if (!IsPictureSizeAllowed(w > 0 ? w : 0, h > 0 ? h : 0) ||
      argb.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
    return nullptr;
  return MakePicture(w, h, std::move(argb), mask);
}

}  // namespace

std::shared_ptr<TImageInfo> DecodeImage(const std::string& bytes, DWORD mask, std::string* error) {
  std::string dummy;
  // A local string stands in for a null error pointer so the decoders can always write a reason.
  if (!error) error = &dummy;
  int w = 0, h = 0;
  std::vector<uint32_t> argb;
  PictureDecoder decoder = g_pictureDecoder.load();
  // The back end's decoder is called without a size, so it decodes at the picture's own size. PNG
  // or JPEG decoding runs only if it declines.
  bool ok = decoder && decoder(bytes, nullptr, &w, &h, &argb);
  if (!ok && IsPngData(bytes)) ok = DecodePngAt(bytes, nullptr, &w, &h, &argb, error);
  else if (!ok && IsJpegData(bytes)) ok = DecodeJpegAt(bytes, nullptr, &w, &h, &argb, error);
  else if (!ok) *error = "unknown image format";
  return ok ? Decoded(w, h, argb, mask) : nullptr;
}

std::shared_ptr<TImageInfo> DecodePicture(const std::string& bytes, const PictureSize& size, DWORD mask,
                                          std::string* error, const std::atomic<bool>* stop) {
  std::string dummy;
  if (!error) error = &dummy;
  int w = 0, h = 0;
  std::vector<uint32_t> argb;
  bool ok = false;
  PictureDecoder decoder = g_pictureDecoder.load();
  // PNG and JPEG always by the library's decoders: gdk-pixbuf's PNG loader
  // holds the whole picture before it scales it, and its JPEG loader draws
  // every scan of a progressive picture. Of the rest, only what phones and
  // servers send: no vector drawings, whose drawing time has no bound.
  const bool whole = bytes.rfind("GIF8", 0) == 0 || bytes.rfind("BM", 0) == 0;
  // The library's decoders get the size callback and the stop flag, so a job can be cancelled
  // between rows.
  if (IsPngData(bytes)) ok = DecodePngAt(bytes, &size, &w, &h, &argb, error, stop);
  else if (IsJpegData(bytes)) ok = DecodeJpegAt(bytes, &size, &w, &h, &argb, error, stop);
  else if (whole && decoder && decoder(bytes, &size, &w, &h, &argb)) ok = true;
  else *error = whole ? "unreadable or refused picture" : "not a kind of picture shown";
  return ok ? Decoded(w, h, argb, mask) : nullptr;
}

void DrawImageSliced(IRenderTarget* rt, const TImageInfo& image, const RECT& rcDest, const RECT& rcSourceIn,
                     const RECT& rcCorner, BYTE fade, bool hole) {
  // A null target or an empty destination draws nothing.
  if (!rt || rcDest.IsEmpty()) return;
  RECT src = rcSourceIn;
  // An empty source means the whole picture; the source is then clipped to the picture's width and
  // height.
  if (src.IsEmpty()) src = MakeRect(0, 0, image.nX, image.nY);
  src.right = std::min<long>(src.right, image.nX);
  src.bottom = std::min<long>(src.bottom, image.nY);
  if (src.IsEmpty()) return;
  const long cl = rcCorner.left, ct = rcCorner.top, cr = rcCorner.right, cb = rcCorner.bottom;
  // All-zero corners mean one stretched draw with no slicing.
  if (cl == 0 && ct == 0 && cr == 0 && cb == 0) { rt->DrawImage(image, rcDest, src, fade); return; }
  // Four edges on each axis cut the destination and source into 3 x 3 cells; corner cells keep
  // their size and middle cells stretch. With dest 0..100, source 0..40 and left and right corners
  // of 10, dx is {0,10,90,100} and sx is {0,10,30,40}, so 20 source pixels fill 80.
  const long dx[4] = {rcDest.left, rcDest.left + cl, rcDest.right - cr, rcDest.right};
  const long dy[4] = {rcDest.top, rcDest.top + ct, rcDest.bottom - cb, rcDest.bottom};
  const long sx[4] = {src.left, src.left + cl, src.right - cr, src.right};
  const long sy[4] = {src.top, src.top + ct, src.bottom - cb, src.bottom};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      // With hole set, the centre cell is left undrawn.
      if (hole && i == 1 && j == 1) continue;
      RECT d = MakeRect(dx[i], dy[j], dx[i + 1], dy[j + 1]);
      RECT s = MakeRect(sx[i], sy[j], sx[i + 1], sy[j + 1]);
      // A cell is empty when the corners are wider than the destination or the source; it is
      // skipped rather than drawn inverted.
      if (!d.IsEmpty() && !s.IsEmpty()) rt->DrawImage(image, d, s, fade);
    }
}

}  // namespace DuiLib
