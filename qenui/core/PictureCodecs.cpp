#include "qenui/core/PictureCodecs.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "qenui/core/PictureReduce.h"

namespace DuiLib {

bool IsPngData(const std::string& bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

bool IsJpegData(const std::string& bytes) {
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8;
}

namespace {

// Both decoders write their rows as bytes blue, green, red, alpha: on this
// little-endian machine, straight ARGB words.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "rows are read as BGRA bytes into ARGB words");

// Where the decoded rows go: straight into the result when the picture is
// decoded at its own size, else through a reducer. It lives in the caller's
// frame: the libpng and libjpeg error paths longjmp, so the frames that set
// the jump hold no C++ object of their own.
struct RowSink {
  const PictureSize* size = nullptr;
  const std::atomic<bool>* stop = nullptr;
  int orientation = 1;                 // EXIF: 5 to 8 are a quarter turn from how it is stored
  std::vector<uint32_t>* out = nullptr;
  int width = 0, height = 0;           // of the result, as stored
  std::unique_ptr<CPictureReducer> reducer;
  std::vector<uint32_t> line;          // one source row, ARGB
  const char* why = "corrupt data";

  // The size a picture stored as w x h is decoded at: asked for it upright.
  SIZE Asked(int w, int h) const {
    if (!size) return SIZE{w, h};
    if (orientation < 5) return SizeToDecode(*size, w, h);
    const SIZE upright = SizeToDecode(*size, h, w);
    return SIZE{upright.cy, upright.cx};
  }
  bool Stopped() {
    if (!stop || !stop->load(std::memory_order_relaxed)) return false;
    why = "stopped";
    return true;
  }
  // Rows of srcW x srcH arrive for a result of SIZE t; false when out of memory.
  bool Start(SIZE t, int srcW, int srcH) {
    try {
      width = static_cast<int>(t.cx);
      height = static_cast<int>(t.cy);
      if (width == srcW && height == srcH) out->assign(static_cast<size_t>(width) * height, 0);
      else reducer = std::make_unique<CPictureReducer>(srcW, srcH, width, height);
      line.resize(static_cast<size_t>(srcW));
      return true;
    } catch (const std::bad_alloc&) {
      why = "out of memory";
      return false;
    }
  }
  // The first `count` pixels of `line` are row y's at x0, x0 + step, ...
  void Take(int y, int count, int x0, int step) {
    if (reducer) {
      reducer->AddRow(y, line.data(), count, x0, step);
      return;
    }
    uint32_t* row = out->data() + static_cast<size_t>(y) * width;
    for (int i = 0, x = x0; i < count && x < width; ++i, x += step) row[x] = line[static_cast<size_t>(i)];
  }
  void Finish() {
    if (reducer) *out = reducer->Finish();
  }
};

// ---- PNG ----

struct PngSource {
  const std::string* bytes;
  size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t len) {
  auto* r = static_cast<PngSource*>(png_get_io_ptr(png));
  if (len > r->bytes->size() - r->pos) png_error(png, "truncated");
  std::memcpy(out, r->bytes->data() + r->pos, len);
  r->pos += len;
}

void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuiet(png_structp, png_const_charp) {}

bool RunPng(const std::string* bytes, RowSink* sink) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  PngSource source{bytes, 0};
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  const int w = static_cast<int>(png_get_image_width(png, info));
  const int h = static_cast<int>(png_get_image_height(png, info));
  if (!IsPictureSizeAllowed(png_get_image_width(png, info), png_get_image_height(png, info))) {
    sink->why = "picture too large";
    png_error(png, "too large");
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // No interlace handling: an interlaced picture comes pass by pass, each
  // pass a smaller picture whose pixels the sink puts in their places.
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4 || !sink->Start(sink->Asked(w, h), w, h))
    png_error(png, "out of memory");
  const bool adam7 = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
  for (int pass = 0; pass < (adam7 ? 7 : 1); ++pass) {
    const int cols = adam7 ? static_cast<int>(PNG_PASS_COLS(w, pass)) : w;
    const int rows = adam7 ? static_cast<int>(PNG_PASS_ROWS(h, pass)) : h;
    if (cols == 0 || rows == 0) continue;  // libpng skips empty passes too
    for (int r = 0; r < rows; ++r) {
      if (sink->Stopped()) png_error(png, "stopped");
      png_read_row(png, reinterpret_cast<png_bytep>(sink->line.data()), nullptr);
      if (adam7) {
        sink->Take(static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass)), cols, static_cast<int>(PNG_PASS_START_COL(pass)),
                   1 << PNG_PASS_COL_SHIFT(pass));
      } else {
        sink->Take(r, cols, 0, 1);
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// Called by the decoder as it reads each row of blocks of each scan.
struct JpegProgress {
  jpeg_progress_mgr mgr;
  RowSink* sink;
};

void JpegMonitor(j_common_ptr cinfo) {
  RowSink* sink = reinterpret_cast<JpegProgress*>(cinfo->progress)->sink;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    sink->why = "too many scans";
    (*cinfo->err->error_exit)(cinfo);
  }
  if (sink->Stopped()) (*cinfo->err->error_exit)(cinfo);
}

// The largest of 1/8, 1/4, 1/2 and 1 that keeps both sides at least as
// large as asked (libjpeg rounds scaled sides up).
unsigned ScaleDenominator(int w, int h, SIZE asked) {
  for (unsigned d = 8; d > 1; d /= 2)
    if ((w + d - 1) / d >= static_cast<unsigned>(asked.cx) && (h + d - 1) / d >= static_cast<unsigned>(asked.cy))
      return d;
  return 1;
}

bool RunJpeg(const std::string* bytes, RowSink* sink) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegExit;
  err.mgr.emit_message = JpegQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  JpegProgress progress;
  progress.mgr.progress_monitor = JpegMonitor;
  progress.sink = sink;
  cinfo.progress = &progress.mgr;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
  jpeg_read_header(&cinfo, TRUE);
  if (!IsPictureSizeAllowed(cinfo.image_width, cinfo.image_height)) {
    sink->why = "picture too large";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const SIZE asked = sink->Asked(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
  cinfo.scale_num = 1;
  cinfo.scale_denom =
      ScaleDenominator(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), asked);
  if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr &&
      cinfo.jpeg_color_space != JCS_RGB) {
    sink->why = "colour space not shown";  // CMYK and the like
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  if (cinfo.output_components != 4 || !sink->Start(asked, w, h)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    if (sink->Stopped()) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = reinterpret_cast<JSAMPROW>(sink->line.data());
    jpeg_read_scanlines(&cinfo, &row, 1);
    sink->Take(y, w, 0, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The pixels of a w x h picture stored as EXIF orientation `o` says,
// turned and mirrored upright.
void Orient(int o, std::vector<uint32_t>* argb, int* width, int* height) {
  if (o < 2 || o > 8) return;
  const int w = *width, h = *height;
  const bool across = o >= 5;
  const int W = across ? h : w, H = across ? w : h;
  std::vector<uint32_t> out(argb->size());
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int sx = x, sy = y;
      switch (o) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      out[static_cast<size_t>(y) * W + x] = (*argb)[static_cast<size_t>(sy) * w + sx];
    }
  }
  argb->swap(out);
  *width = W;
  *height = H;
}

bool Decode(bool (*run)(const std::string*, RowSink*), const char* format, const std::string& bytes,
            const PictureSize* size, int orientation, const std::atomic<bool>* stop, int* width, int* height,
            std::vector<uint32_t>* argb, std::string* error) {
  RowSink sink;
  sink.size = size;
  sink.stop = stop;
  sink.orientation = orientation;
  sink.out = argb;
  if (!run(&bytes, &sink)) {
    if (error) *error = std::string(format) + ": " + sink.why;
    argb->clear();
    return false;
  }
  sink.Finish();
  *width = sink.width;
  *height = sink.height;
  Orient(orientation, argb, width, height);
  return true;
}

}  // namespace

bool DecodePngAt(const std::string& bytes, const PictureSize* size, int* width, int* height,
                 std::vector<uint32_t>* argb, std::string* error, const std::atomic<bool>* stop) {
  return Decode(RunPng, "png", bytes, size, 1, stop, width, height, argb, error);
}

bool DecodeJpegAt(const std::string& bytes, const PictureSize* size, int* width, int* height,
                  std::vector<uint32_t>* argb, std::string* error, const std::atomic<bool>* stop) {
  return Decode(RunJpeg, "jpeg", bytes, size, JpegOrientation(bytes), stop, width, height, argb, error);
}

int JpegOrientation(const std::string& bytes) {
  auto byte = [&bytes](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
  if (!IsJpegData(bytes)) return 1;
  // The segments before the first scan: 0xFF, the marker, two bytes of length (its own included).
  size_t pos = 2;
  while (pos + 4 <= bytes.size() && byte(pos) == 0xFF) {
    const unsigned marker = byte(pos + 1);
    if (marker == 0xFF) { ++pos; continue; }  // fill byte
    if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of picture
    const size_t length = byte(pos + 2) << 8 | byte(pos + 3);
    if (length < 2 || pos + 2 + length > bytes.size()) break;
    const size_t data = pos + 4, end = pos + 2 + length;
    if (marker == 0xE1 && end - data >= 14 && bytes.compare(data, 6, std::string("Exif\0\0", 6)) == 0) {
      // TIFF: byte order, 42, the first directory's offset; its entries of 12 bytes.
      const size_t tiff = data + 6;
      const bool big = byte(tiff) == 'M';
      auto u16 = [&](size_t at) { return big ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at); };
      auto u32 = [&](size_t at) {
        return big ? (size_t{u16(at)} << 16 | u16(at + 2)) : (size_t{u16(at + 2)} << 16 | u16(at));
      };
      const size_t ifd = tiff + u32(tiff + 4);
      if (ifd < tiff + 8 || ifd + 2 > end) return 1;
      const size_t count = u16(ifd);
      for (size_t i = 0; i < count && ifd + 2 + (i + 1) * 12 <= end; ++i) {
        const size_t entry = ifd + 2 + i * 12;
        if (u16(entry) != 0x0112) continue;
        const unsigned value = u16(entry + 8);
        return u16(entry + 2) == 3 && value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
      }
      return 1;
    }
    pos = end;
  }
  return 1;
}

}  // namespace DuiLib
