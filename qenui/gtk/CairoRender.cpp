/*
 * Draws with cairo and lays out text with pango for the render interface. Colours arrive as ARGB
 * words and are split into cairo's 0 to 1 channels. A font-table entry becomes a pango description
 * whose family list always ends in CJK fallback faces. Pictures are converted once into
 * premultiplied surfaces and kept in a least-recently-used cache by serial; a render target
 * borrows a reference for each draw. A target reuses one layout for all its text and pairs each
 * PushClip with a cairo save. MeasureTextPango keeps its own layout with the same font options, so
 * measured and drawn text agree.
 */
#include "qenui/gtk/CairoRender.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "qenui/gtk/FontWarmUp.h"

namespace DuiLib {

namespace {

// Appended after every family, so fontconfig falls back to these faces for glyphs the named face
// lacks.
constexpr const char* kCjkFaces = "Noto Sans CJK SC,WenQuanYi Micro Hei";

// Alpha is in the top byte, then red, green and blue; 0x80FF0000 gives red 1.0 at alpha 128/255.
void SetSource(cairo_t* cr, DWORD argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

// The layout is reused across calls, so the attribute list is replaced each time; otherwise an
// underline from earlier text would stay. Pango copies the description and references the list, so
// both are released here.
void SetupLayout(PangoLayout* layout, const std::u16string& text, const TFontInfo& font) {
  PangoFontDescription* desc = NewFontDescription(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  PangoAttrList* attrs = pango_attr_list_new();
  if (font.bUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  std::string utf8 = Utf16ToUtf8(text);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
}

}  // namespace

void ApplyFontOptions(PangoContext* ctx) {
  pango_cairo_context_set_font_options(ctx, SharedFontOptions());
  // Every context gets the same options and resolution, so a window, an offscreen copy and the
  // measurer lay text out alike.
  pango_cairo_context_set_resolution(ctx, 96.0);
}

std::string FontFamilyList(const CDuiString& layoutName) {
  std::string name = layoutName.ToUtf8();
  // The Windows faces the layouts name have no file here: the CJK face stands in.
  static const char* const kWindowsFaces[] = {"微软雅黑", "Microsoft YaHei", "宋体", "SimSun", "黑体", "SimHei",
                                              "新宋体", "Tahoma", "Arial", "Segoe UI"};
  // Names are compared case-insensitively. A match leaves only the fallbacks: "Arial" becomes
  // "Noto Sans CJK SC,WenQuanYi Micro Hei", while "DejaVu Sans" keeps its name in front of them.
  for (const char* f : kWindowsFaces)
    if (CompareNoCase(layoutName, CDuiString::FromUtf8(f)) == 0) name.clear();
  return name.empty() ? std::string(kCjkFaces) : name + "," + kCjkFaces;
}

PangoFontDescription* NewFontDescription(const TFontInfo& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, FontFamilyList(font.sFontName).c_str());
  // The size is absolute, in device pixels scaled by PANGO_SCALE; a size of 0 or less becomes 1
  // pixel. The caller frees the returned description.
  pango_font_description_set_absolute_size(desc, std::max(1, font.iSize) * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.bItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

const cairo_font_options_t* SharedFontOptions() {
  // Created on the first call, which C++ static initialisation makes happen once, and kept for the
  // life of the program.
  static cairo_font_options_t* opts = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    return o;
  }();
  return opts;
}

void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is clamped to half the shorter side; with w 20, h 10 and r 8, it becomes 5 and the
  // short ends are half circles.
  r = std::min(r, std::min(w, h) / 2);
  if (r <= 0) { cairo_rectangle(cr, x, y, w, h); return; }
  // A new sub-path keeps the first arc from being joined by a line to the current point. The arcs
  // then run clockwise in cairo's downward y, starting at the top-right corner.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// ---------------- image surfaces ----------------

CImageSurfaceCache::~CImageSurfaceCache() {
  // Drops only the cache's reference; surfaces that callers still hold live until they destroy
  // them.
  for (auto& [serial, e] : m_entries) cairo_surface_destroy(e.surface);
}

cairo_surface_t* CImageSurfaceCache::Get(const TImageInfo& image) {
  auto it = m_entries.find(image.serial);
  // Serial 0 has no identity, so such a picture is converted on every call; a hit moves to the
  // front in constant time by splicing the list node.
  if (it != m_entries.end() && image.serial != 0) {
    m_order.splice(m_order.begin(), m_order, it->second.pos);
    return cairo_surface_reference(it->second.surface);
  }
  // Pixel data shorter than nX * nY words is refused.
  if (image.nX <= 0 || image.nY <= 0 || image.pixels.size() < static_cast<size_t>(image.nX) * image.nY) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.nX, image.nY);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) { cairo_surface_destroy(s); return nullptr; }
  // Cairo requires a flush before writing the data directly and mark_dirty afterwards.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.nY; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const uint32_t* src = image.pixels.data() + static_cast<size_t>(y) * image.nX;
    for (int x = 0; x < image.nX; ++x) {
      uint32_t p = src[x];
      uint32_t a = p >> 24;
      if (a == 255) { row[x] = p; continue; }
      // Cairo's ARGB32 is premultiplied; 0x80FF4000 becomes 0x80802000, red 255*128/255 = 128 and
      // green 64*128/255 = 32.
      uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  // Counted by stride, so row padding counts against the budget.
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(image.nY);
  // No identity to cache it by, or too large to keep: the caller's only reference.
  if (image.serial == 0 || bytes > m_budget) return s;
  m_order.push_front(image.serial);
  m_entries[image.serial] = Entry{s, bytes, m_order.begin()};
  m_bytes += bytes;
  while (m_entries.size() > m_capacity || m_bytes > m_budget) DropOldest();
  return cairo_surface_reference(s);
}

void CImageSurfaceCache::DropOldest() {
  // The back of m_order is the least recently used; its bytes come off the total and the cache's
  // reference is dropped.
  auto v = m_entries.find(m_order.back());
  m_order.pop_back();
  m_bytes -= v->second.bytes;
  cairo_surface_destroy(v->second.surface);
  m_entries.erase(v);
}

// ---------------- render target ----------------

namespace {
// A layout on the calling thread's default font map, the warmed one if this
// is the first thread to draw or measure text.
PangoLayout* NewLayoutFor(cairo_t* cr) {
  // Run before the layout is created, so the context is built on whatever default font map the
  // adoption installed.
  AdoptWarmFontMap();
  return pango_cairo_create_layout(cr);
}
}  // namespace

CCairoRenderTarget::CCairoRenderTarget(cairo_t* cr, CImageSurfaceCache* images)
    : m_cr(cr), m_images(images), m_layout(NewLayoutFor(cr)) {
  ApplyFontOptions(pango_layout_get_context(m_layout));
  // The layout is told its context changed, so it picks up the new options before its first use.
  pango_layout_context_changed(m_layout);
}

CCairoRenderTarget::~CCairoRenderTarget() {
  while (m_clipDepth > 0) PopClip();
  g_object_unref(m_layout);
}

void CCairoRenderTarget::PushClip(const RECT& rc, int radius) {
  cairo_save(m_cr);
  ++m_clipDepth;
  // The new clip intersects any outer clip; a negative width or height is clamped to 0, which
  // clips everything.
  RoundRectPath(m_cr, rc.left, rc.top, std::max(0L, rc.Width()), std::max(0L, rc.Height()), radius);
  cairo_clip(m_cr);
}

void CCairoRenderTarget::PopClip() {
  // A pop with no matching push is ignored, so it cannot restore state saved by the context's
  // owner.
  if (m_clipDepth == 0) return;
  --m_clipDepth;
  cairo_restore(m_cr);
}

void CCairoRenderTarget::FillRect(const RECT& rc, DWORD argb) {
  if (rc.IsEmpty()) return;
  SetSource(m_cr, argb);
  cairo_rectangle(m_cr, rc.left, rc.top, rc.Width(), rc.Height());
  cairo_fill(m_cr);
}

void CCairoRenderTarget::DrawRect(const RECT& rc, int lineWidth, DWORD argb) {
  if (rc.IsEmpty() || lineWidth <= 0) return;
  SetSource(m_cr, argb);
  double half = lineWidth / 2.0;
  cairo_set_line_width(m_cr, lineWidth);
  // The stroke is centred on the path, so it is inset by half the width to stay inside rc: rc
  // 0,0,10,10 at width 1 strokes 0.5,0.5,9,9.
  cairo_rectangle(m_cr, rc.left + half, rc.top + half, rc.Width() - lineWidth, rc.Height() - lineWidth);
  cairo_stroke(m_cr);
}

void CCairoRenderTarget::FillRoundRect(const RECT& rc, int radius, DWORD argb) {
  if (rc.IsEmpty()) return;
  SetSource(m_cr, argb);
  RoundRectPath(m_cr, rc.left, rc.top, rc.Width(), rc.Height(), radius);
  cairo_fill(m_cr);
}

void CCairoRenderTarget::DrawRoundRect(const RECT& rc, int lineWidth, int radius, DWORD argb) {
  if (rc.IsEmpty() || lineWidth <= 0) return;
  SetSource(m_cr, argb);
  double half = lineWidth / 2.0;
  cairo_set_line_width(m_cr, lineWidth);
  RoundRectPath(m_cr, rc.left + half, rc.top + half, rc.Width() - lineWidth, rc.Height() - lineWidth, radius);
  cairo_stroke(m_cr);
}

void CCairoRenderTarget::DrawLine(POINT from, POINT to, int lineWidth, DWORD argb) {
  if (lineWidth <= 0) return;
  SetSource(m_cr, argb);
  cairo_set_line_width(m_cr, lineWidth);
  // Odd widths sit on pixel centres so one-pixel lines stay sharp.
  double off = (lineWidth % 2) ? 0.5 : 0.0;
  double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
  // Horizontal lines shift in y and vertical ones in x; diagonal lines are left as given.
  if (from.y == to.y) { y0 += off; y1 += off; }
  if (from.x == to.x) { x0 += off; x1 += off; }
  cairo_move_to(m_cr, x0, y0);
  cairo_line_to(m_cr, x1, y1);
  cairo_stroke(m_cr);
}

void CCairoRenderTarget::DrawImage(const TImageInfo& image, const RECT& dest, const RECT& sourceIn, BYTE fade) {
  if (dest.IsEmpty() || fade == 0) return;
  cairo_surface_t* surface = m_images->Get(image);
  if (!surface) return;
  RECT source = sourceIn;
  // An empty source means the whole picture; any source is then clamped to the picture's bounds.
  if (source.IsEmpty()) source = MakeRect(0, 0, image.nX, image.nY);
  source.left = std::max(0L, source.left);
  source.top = std::max(0L, source.top);
  source.right = std::min<long>(image.nX, source.right);
  source.bottom = std::min<long>(image.nY, source.bottom);
  // The reference from Get is released on every path out.
  if (source.IsEmpty()) { cairo_surface_destroy(surface); return; }
  // A sub-surface padded at its edges: 9-slice pieces meet without seams
  // and never bleed pixels of the neighbouring piece.
  cairo_surface_t* part =
      cairo_surface_create_for_rectangle(surface, source.left, source.top, source.Width(), source.Height());
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(part);
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  // With a source 100 wide, a dest of 50 gives sx 2 and the good filter; a dest of 25 gives sx 4
  // and the best one.
  double sx = static_cast<double>(source.Width()) / dest.Width();
  double sy = static_cast<double>(source.Height()) / dest.Height();
  bool same = source.Width() == dest.Width() && source.Height() == dest.Height();
  // Large reductions (thumbnails) get the best filter, which averages every source pixel.
  cairo_pattern_set_filter(pat, same ? CAIRO_FILTER_NEAREST : (sx > 2 || sy > 2) ? CAIRO_FILTER_BEST : CAIRO_FILTER_GOOD);
  cairo_matrix_t m;
  // The pattern matrix maps user space to the source: with dest.left 10 and sx 2, x 10 reads
  // source x 0 and x 60 reads 100.
  cairo_matrix_init_scale(&m, sx, sy);
  cairo_matrix_translate(&m, -dest.left, -dest.top);
  cairo_pattern_set_matrix(pat, &m);
  cairo_save(m_cr);
  cairo_rectangle(m_cr, dest.left, dest.top, dest.Width(), dest.Height());
  // The clip keeps the padded pattern from painting outside dest.
  cairo_clip(m_cr);
  cairo_set_source(m_cr, pat);
  if (fade >= 255) cairo_paint(m_cr);
  else cairo_paint_with_alpha(m_cr, fade / 255.0);
  cairo_restore(m_cr);
  // The pattern holds its own reference to the sub-surface, so the order of these releases does
  // not matter.
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(part);
  cairo_surface_destroy(surface);
}

void CCairoRenderTarget::DrawText(long x, long y, const std::u16string& text, const TFontInfo& font, DWORD argb) {
  if (text.empty()) return;
  SetupLayout(m_layout, text, font);
  SetSource(m_cr, argb);
  // The current point becomes the layout's top-left corner; the path is cleared afterwards so the
  // next drawing does not start from it.
  cairo_move_to(m_cr, x, y);
  pango_cairo_show_layout(m_cr, m_layout);
  cairo_new_path(m_cr);
}

SIZE MeasureTextPango(const std::u16string& text, const TFontInfo& font) {
  // One layout for all measuring, on the GTK thread.
  static PangoLayout* layout = [] {
    AdoptWarmFontMap();
    PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
    ApplyFontOptions(ctx);
    PangoLayout* l = pango_layout_new(ctx);
    g_object_unref(ctx);
    return l;
  }();
  // Empty text is measured as a space, so it still reports a line's height while its width is
  // given as 0.
  SetupLayout(layout, text.empty() ? std::u16string(u" ") : text, font);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  return MakeSize(text.empty() ? 0 : w, h);
}

}  // namespace DuiLib
