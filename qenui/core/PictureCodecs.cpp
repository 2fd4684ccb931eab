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
  std::vector<uint32_t>* out = nullptr;
  int width = 0, height = 0;           // of the result
  std::unique_ptr<CPictureReducer> reducer;
  std::vector<uint32_t> line;          // one source row, ARGB
  const char* why = "corrupt data";

  SIZE Asked(int w, int h) const {
    if (!size) return SIZE{w, h};
    return SizeToDecode(*size, w, h);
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
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = reinterpret_cast<JSAMPROW>(sink->line.data());
    jpeg_read_scanlines(&cinfo, &row, 1);
    sink->Take(y, w, 0, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool Decode(bool (*run)(const std::string*, RowSink*), const char* format, const std::string& bytes,
            const PictureSize* size, int* width, int* height, std::vector<uint32_t>* argb, std::string* error) {
  RowSink sink;
  sink.size = size;
  sink.out = argb;
  if (!run(&bytes, &sink)) {
    if (error) *error = std::string(format) + ": " + sink.why;
    argb->clear();
    return false;
  }
  sink.Finish();
  *width = sink.width;
  *height = sink.height;
  return true;
}

}  // namespace

bool DecodePngAt(const std::string& bytes, const PictureSize* size, int* width, int* height,
                 std::vector<uint32_t>* argb, std::string* error) {
  return Decode(RunPng, "png", bytes, size, width, height, argb, error);
}

bool DecodeJpegAt(const std::string& bytes, const PictureSize* size, int* width, int* height,
                  std::vector<uint32_t>* argb, std::string* error) {
  return Decode(RunJpeg, "jpeg", bytes, size, width, height, argb, error);
}

}  // namespace DuiLib
