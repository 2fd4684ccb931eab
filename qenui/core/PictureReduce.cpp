#include "qenui/core/PictureReduce.h"

#include <algorithm>
#include <cmath>

#include "qenui/core/UIImage.h"

namespace DuiLib {

std::vector<CPictureReducer::Span> CPictureReducer::Spans(int from, int to) {
  // Source pixel i spans [i * to, (i + 1) * to) and target cell c spans
  // [c * from, (c + 1) * from), both in units of 1 / (from * to).
  std::vector<Span> spans(static_cast<size_t>(from));
  for (int64_t i = 0; i < from; ++i) {
    const int64_t start = i * to;
    const int64_t cell = start / from;
    const int64_t inside = std::min<int64_t>(start + to, (cell + 1) * from) - start;
    spans[static_cast<size_t>(i)] = Span{static_cast<int>(cell), static_cast<float>(inside) / static_cast<float>(to)};
  }
  return spans;
}

CPictureReducer::CPictureReducer(int w, int h, int tw, int th)
    : m_tw(tw),
      m_th(th),
      m_area(static_cast<float>(static_cast<double>(w) / tw * (static_cast<double>(h) / th))),
      m_columns(Spans(w, tw)),
      m_rows(Spans(h, th)),
      m_whole(static_cast<size_t>(tw) * 4),
      m_row(static_cast<size_t>(tw) * 4),
      m_sums(static_cast<size_t>(tw) * th * 4) {}

void CPictureReducer::AddRow(int y, const uint32_t* argb, int count, int x0, int step) {
  if (y < 0 || y >= static_cast<int>(m_rows.size())) return;
  // Across the row: pixels wholly inside a target column are summed as
  // integers, the few that straddle two are shared out in floating point.
  std::fill(m_whole.begin(), m_whole.end(), 0u);
  std::fill(m_row.begin(), m_row.end(), 0.0f);
  const int width = static_cast<int>(m_columns.size());
  for (int i = 0, x = x0; i < count && x < width; ++i, x += step) {
    const uint32_t p = argb[i];
    const uint32_t a = p >> 24;
    // Premultiplied, in units of 1/255: colour sums over alpha sums give the colour.
    const uint32_t v[4] = {a * 255, ((p >> 16) & 0xFF) * a, ((p >> 8) & 0xFF) * a, (p & 0xFF) * a};
    const Span s = m_columns[static_cast<size_t>(x)];
    if (s.share >= 1.0f) {
      uint32_t* cell = &m_whole[static_cast<size_t>(s.cell) * 4];
      for (int c = 0; c < 4; ++c) cell[c] += v[c];
      continue;
    }
    float* first = &m_row[static_cast<size_t>(s.cell) * 4];
    for (int c = 0; c < 4; ++c) {
      first[c] += static_cast<float>(v[c]) * s.share;
      first[c + 4] += static_cast<float>(v[c]) * (1.0f - s.share);
    }
  }
  for (size_t i = 0; i < m_row.size(); ++i) m_row[i] += static_cast<float>(m_whole[i]);
  const Span r = m_rows[static_cast<size_t>(y)];
  auto add = [&](int row, float share) {
    float* out = &m_sums[static_cast<size_t>(row) * m_tw * 4];
    for (size_t i = 0; i < m_row.size(); ++i) out[i] += m_row[i] * share;
  };
  add(r.cell, r.share);
  if (r.share < 1.0f) add(r.cell + 1, 1.0f - r.share);
}

std::vector<uint32_t> CPictureReducer::Finish() const {
  std::vector<uint32_t> out(static_cast<size_t>(m_tw) * m_th);
  auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (size_t i = 0; i < out.size(); ++i) {
    const float* s = &m_sums[i * 4];
    if (s[0] <= 0.0f) continue;  // wholly transparent
    // Premultiplied sums: the colour is the sum over the alpha sum.
    const float k = 255.0f / s[0];
    out[i] = channel(s[0] / (255.0f * m_area)) << 24 | channel(s[1] * k) << 16 | channel(s[2] * k) << 8 |
             channel(s[3] * k);
  }
  return out;
}

std::shared_ptr<TImageInfo> ReducePicture(const TImageInfo& image, int tw, int th) {
  const int w = image.nX, h = image.nY;
  tw = std::clamp(tw, 1, std::max(w, 1));
  th = std::clamp(th, 1, std::max(h, 1));
  if (w <= 0 || h <= 0 || image.pixels.size() < static_cast<size_t>(w) * h) return nullptr;
  if (tw == w && th == h) return MakePicture(w, h, image.pixels, 0);
  CPictureReducer reducer(w, h, tw, th);
  for (int y = 0; y < h; ++y) reducer.AddRow(y, image.pixels.data() + static_cast<size_t>(y) * w, w);
  return MakePicture(tw, th, reducer.Finish(), 0);
}

}  // namespace DuiLib
