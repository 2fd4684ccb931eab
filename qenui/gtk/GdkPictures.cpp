#include "qenui/gtk/GdkPictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "qenui/core/UIImage.h"

namespace DuiLib {

namespace {

struct SizeRequest {
  const PictureSize* size;
  bool turned;  // the picture is drawn a quarter turn from how it is stored
};

// Once the loader knows the declared size: past the limit it is refused
// before any pixel is decoded (a size of 0 makes every loader stop); with a
// size asked, the loader decodes at it (JPEG scaled down by its decoder).
void OnSizePrepared(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  const auto* request = static_cast<const SizeRequest*>(data);
  if (w <= 0 || h <= 0 || !IsPictureSizeAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  if (!request->size) return;
  // Asked for a size, a loader that cannot decode at it holds it whole first.
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  const bool scalesWhileDecoding = format && std::strcmp(gdk_pixbuf_format_get_name(format), "jpeg") == 0;
  if (!scalesWhileDecoding && static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxWholePicturePixels) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  if (request->turned) {
    const SIZE upright = SizeToDecode(*request->size, h, w);
    gdk_pixbuf_loader_set_size(loader, static_cast<int>(upright.cy), static_cast<int>(upright.cx));
  } else {
    const SIZE s = SizeToDecode(*request->size, w, h);
    gdk_pixbuf_loader_set_size(loader, static_cast<int>(s.cx), static_cast<int>(s.cy));
  }
}

// The picture as stored (a new reference), or null.
GdkPixbuf* Load(const std::string& bytes, SizeRequest* request) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), request);
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pb) g_object_ref(pb);
  g_object_unref(loader);
  return pb;
}

// EXIF orientations 5 to 8 turn the picture by a quarter.
bool QuarterTurned(GdkPixbuf* pb) {
  const char* o = gdk_pixbuf_get_option(pb, "orientation");
  return o && std::strlen(o) == 1 && o[0] >= '5' && o[0] <= '8';
}

}  // namespace

bool DecodePictureGdk(const std::string& bytes, const PictureSize* size, int* width, int* height,
                      std::vector<uint32_t>* argb) {
  if (bytes.empty()) return false;
  SizeRequest request{size, false};
  GdkPixbuf* raw = Load(bytes, &request);
  if (raw && size && QuarterTurned(raw)) {
    // The size was asked for the stored picture; it is drawn turned.
    g_object_unref(raw);
    request.turned = true;
    raw = Load(bytes, &request);
  }
  GdkPixbuf* pb = raw ? gdk_pixbuf_apply_embedded_orientation(raw) : nullptr;
  if (raw) g_object_unref(raw);
  if (!pb) return false;
  int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  bool alpha = gdk_pixbuf_get_has_alpha(pb);
  if (gdk_pixbuf_get_bits_per_sample(pb) != 8 || channels < 3) { g_object_unref(pb); return false; }
  const guchar* data = gdk_pixbuf_read_pixels(pb);
  argb->resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const guchar* row = data + static_cast<size_t>(y) * stride;
    uint32_t* out = argb->data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const guchar* p = row + x * channels;
      uint32_t a = alpha ? p[3] : 0xFF;
      out[x] = (a << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
  }
  *width = w;
  *height = h;
  g_object_unref(pb);
  return true;
}

}  // namespace DuiLib
