// Picture files for the media pages' tests: JPEGs from libjpeg, optionally
// with an EXIF orientation, and PNGs, both of one colour per half (left red,
// right blue) so that a turn shows where the halves went.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/image/framebuffer_image.h"
#include "foundation/base/unicode.h"
#include "qenui/tests/hostile_pictures.h"

namespace media_test {

inline bool LeftHalf(int x, int w) { return x < w / 2; }

// A JPEG of w x h, left half red, right half blue; orientation 0 adds no EXIF.
inline std::string HalvesJpeg(int w, int h, int orientation) {
  auto halves = [w](int x, int) { return LeftHalf(x, w) ? 0xE61414u : 0x1414E6u; };
  return hostile_pictures::Jpeg(w, h, halves, 95, orientation);
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// A w x h PNG of one grey.
inline bool WriteGreyPng(const std::string& path, int w, int h) {
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4, 0x90);
  const std::u16string wide = unicode::Utf8ToUtf16(path.data(), path.size());
  return SaveFramebufferPng(wide, w, h, bgra.data(), bgra.size(), 32) == 1;
}

// Red and blue of an ARGB pixel.
inline int Red(uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFF); }
inline int Blue(uint32_t argb) { return static_cast<int>(argb & 0xFF); }

}  // namespace media_test
