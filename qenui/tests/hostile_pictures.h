// Picture files for the tests and benchmarks of decoding at the size drawn:
// pictures that declare far more pixels than their bytes hold (a valid PNG
// of one colour deflates 8192 x 4096 pixels into about 110 KB), pictures cut
// after their header, and truthful pictures of fine detail. PNG through
// libpng, JPEG through libjpeg, all in memory.
#pragma once

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace hostile_pictures {

inline void PngAppend(png_structp png, png_bytep data, png_size_t len) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), len);
}
inline void PngFlush(png_structp) {}

// A valid 8-bit RGBA PNG of w x h whose pixel (x, y) is pixel(x, y) (0xAARRGGBB).
template <typename Pixel>
std::string Png(int w, int h, Pixel pixel, bool interlaced = false) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(png, &out, PngAppend, PngFlush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  std::vector<png_byte> row(static_cast<size_t>(w) * 4);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t p = pixel(x, y);
        row[x * 4] = static_cast<png_byte>(p >> 16);
        row[x * 4 + 1] = static_cast<png_byte>(p >> 8);
        row[x * 4 + 2] = static_cast<png_byte>(p);
        row[x * 4 + 3] = static_cast<png_byte>(p >> 24);
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline void PutChunk(std::string* png, const char* type, const std::string& data) {
  std::string chunk = std::string(type, 4) + data;
  auto put32 = [png](uint32_t v) {
    for (int i = 0; i < 4; ++i) png->push_back(static_cast<char>(v >> (24 - 8 * i)));
  };
  put32(static_cast<uint32_t>(data.size()));
  png->append(chunk);
  put32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
}

// A valid 8-bit RGB PNG of w x h pixels of one colour, its rows deflated
// one by one (8192 x 4096 give about 110 KB).
inline std::string FlatPng(int w, int h, uint32_t rgb) {
  std::string ihdr(13, '\0');
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<char>(static_cast<uint32_t>(w) >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<char>(static_cast<uint32_t>(h) >> (24 - 8 * i));
  }
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  std::vector<unsigned char> row(1 + static_cast<size_t>(w) * 3);
  row[0] = 0;  // no filter
  for (int x = 0; x < w; ++x) {
    row[1 + x * 3] = static_cast<unsigned char>(rgb >> 16);
    row[2 + x * 3] = static_cast<unsigned char>(rgb >> 8);
    row[3 + x * 3] = static_cast<unsigned char>(rgb);
  }
  z_stream z{};
  deflateInit(&z, 6);
  std::string idat;
  std::vector<unsigned char> buffer(1 << 16);
  auto drain = [&](int flush) {
    int r;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      r = deflate(&z, flush);
      idat.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
  };
  for (int y = 0; y < h; ++y) {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    drain(Z_NO_FLUSH);
  }
  drain(Z_FINISH);
  deflateEnd(&z);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(&png, "IHDR", ihdr);
  PutChunk(&png, "IDAT", idat);
  PutChunk(&png, "IEND", std::string());
  return png;
}

// A JPEG of w x h whose pixel (x, y) is pixel(x, y) (0xRRGGBB), baseline
// or progressive (libjpeg's usual ten scans); an EXIF orientation other
// than 0 is written into its head.
template <typename Pixel>
std::string Jpeg(int w, int h, Pixel pixel, int quality = 90, int orientation = 0, bool progressive = false) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (orientation) {
    // "Exif\0\0", big-endian TIFF header, IFD0 with one SHORT entry 0x0112.
    const JOCTET exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                           0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<JOCTET>(orientation), 0, 0,
                           0, 0, 0, 0};
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixel(x, y);
      row[x * 3] = static_cast<JSAMPLE>(p >> 16);
      row[x * 3 + 1] = static_cast<JSAMPLE>(p >> 8);
      row[x * 3 + 2] = static_cast<JSAMPLE>(p);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

// A valid JPEG of w x h pixels of one colour, as small as libjpeg makes it.
inline std::string FlatJpeg(int w, int h, uint32_t rgb) {
  return Jpeg(w, h, [rgb](int, int) { return rgb; }, 5);
}

// Detail at several scales, to judge how sharp a smaller copy is: a red
// frame 4 pixels wide, bars 4 pixels wide on the left half, a checker of
// 8-pixel squares on the right half, and a dark diagonal 2 pixels thick.
inline uint32_t Detail(int x, int y, int w, int h) {
  if (x < 4 || y < 4 || x >= w - 4 || y >= h - 4) return 0xFFE53935u;
  const int d = x * h / w - y;
  if (d >= -1 && d <= 0) return 0xFF222222u;
  if (x < w / 2) return (x / 4) % 2 ? 0xFF222222u : 0xFFF5F7FAu;
  return ((x / 8 + y / 8) % 2) ? 0xFF1F6FD1u : 0xFFFFFFFFu;
}

// A PNG declaring w x h whose data ends after its header and the start of
// its first data chunk: nothing of its pixels is there to decode.
inline std::string PngHead(int w, int h) {
  std::string png = FlatPng(w > 0 && w < 64 ? w : 64, 1, 0x808080);
  png.resize(png.find("IDAT") + 6);
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(static_cast<uint32_t>(w) >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(static_cast<uint32_t>(h) >> (24 - 8 * i));
  }
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// A small JPEG whose frame header declares w x h (its data runs out long
// before: libjpeg pads what is missing).
inline std::string JpegDeclaring(int w, int h) {
  std::string jpeg = FlatJpeg(16, 16, 0x808080);
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto b = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (b == 0xC0 || b == 0xC2)) {
      jpeg[i + 5] = static_cast<char>(h >> 8);
      jpeg[i + 6] = static_cast<char>(h);
      jpeg[i + 7] = static_cast<char>(w >> 8);
      jpeg[i + 8] = static_cast<char>(w);
      break;
    }
  }
  return jpeg;
}

// A progressive grey JPEG declaring w x h whose `scans` scans (the first of
// the DC coefficients, the rest of the AC ones) carry no data at all: about
// ten bytes a scan, and a decoder walks every block of the picture in each.
inline std::string EmptyScansJpeg(int w, int h, int scans) {
  std::string jpeg("\xFF\xD8", 2);
  auto segment = [&jpeg](unsigned char marker, const std::string& data) {
    const size_t length = data.size() + 2;
    jpeg += {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length)};
    jpeg += data;
  };
  segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));  // quantization table 0, all ones
  segment(0xC2, {8, static_cast<char>(h >> 8), static_cast<char>(h), static_cast<char>(w >> 8), static_cast<char>(w),
                 1, 1, 0x11, 0});
  // DC table 0 and AC table 0, each one code of one bit, for the symbol 0.
  std::string one(17, '\0');
  one[1] = 1;
  segment(0xC4, '\x00' + one + '\x10' + one);
  for (int i = 0; i < scans; ++i)
    segment(0xDA, {1, 1, 0, static_cast<char>(i ? 1 : 0), static_cast<char>(i ? 63 : 0), 0});
  jpeg += "\xFF\xD9";
  return jpeg;
}

// A GIF declaring w x h: one image of the whole screen whose data ends at
// once (62 bytes); a decoder that holds pictures whole fills every pixel.
inline std::string GifDeclaring(int w, int h) {
  std::string gif = "GIF89a";
  auto put16 = [&gif](int v) {
    gif += static_cast<char>(v & 0xFF);
    gif += static_cast<char>((v >> 8) & 0xFF);
  };
  put16(w), put16(h);
  gif += std::string("\x80\x00\x00" "\x00\x00\x00" "\xFF\xFF\xFF", 9);  // a table of two colours
  gif += ',';
  put16(0), put16(0), put16(w), put16(h);
  gif += std::string("\x00\x02\x02\x44\x01\x00;", 7);
  return gif;
}

// A picture for a tile of kTileWidth x kTileHeight (a thumbnail's) over
// which it is drawn stretched, and what it must decode to: w x h, or 0 x 0
// when it is refused.
constexpr int kTileWidth = 162, kTileHeight = 142;
struct TileCase {
  std::string name;
  std::string bytes;
  int w, h;
};
inline std::vector<TileCase> TileCases() {
  auto detail = [](int w, int h) { return [w, h](int x, int y) { return Detail(x, y, w, h); }; };
  return {
      {"png_declaring_8192x4096", FlatPng(8192, 4096, 0x1F6FD1), kTileWidth, kTileHeight},
      {"jpeg_declaring_8192x4096", FlatJpeg(8192, 4096, 0x1F6FD1), kTileWidth, kTileHeight},
      {"jpeg_declaring_8192x4096_cut_short", JpegDeclaring(8192, 4096), kTileWidth, kTileHeight},
      {"png_declaring_8192x4096_cut_short", PngHead(8192, 4096), 0, 0},
      {"png_wider_than_the_limit", PngHead(16385, 64), 0, 0},
      {"png_past_the_pixel_limit", PngHead(16384, 16384), 0, 0},
      {"jpeg_wider_than_the_limit", JpegDeclaring(30000, 64), 0, 0},
      {"jpeg_past_the_pixel_limit", JpegDeclaring(12000, 12000), 0, 0},
      {"truthful_png_1600x1200", Png(1600, 1200, detail(1600, 1200)), kTileWidth, kTileHeight},
      {"truthful_jpeg_1600x1200", Jpeg(1600, 1200, detail(1600, 1200)), kTileWidth, kTileHeight},
      {"truthful_progressive_jpeg_1600x1200", Jpeg(1600, 1200, detail(1600, 1200), 90, 0, true), kTileWidth,
       kTileHeight},
      {"progressive_jpeg_of_1000_empty_scans", EmptyScansJpeg(4096, 4096, 1000), 0, 0},
      {"png_of_the_tile_size", Png(kTileWidth, kTileHeight, detail(kTileWidth, kTileHeight)), kTileWidth, kTileHeight},
      {"smaller_png_kept_at_its_size", Png(40, 300, detail(40, 300)), 40, kTileHeight},
  };
}

}  // namespace hostile_pictures
