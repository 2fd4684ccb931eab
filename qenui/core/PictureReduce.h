// Pictures made smaller by area averaging: each pixel of the result is the
// mean of the part of the picture it covers (partly covered pixels count
// for their share), weighted by alpha so that transparent pixels lend no
// colour. The decoders feed it row by row, so a picture is never held at
// its full size on the way to a small one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qenui/core/UIRender.h"

namespace DuiLib {

class CPictureReducer {
 public:
  // A w x h picture to become tw x th (1 <= tw <= w, 1 <= th <= h).
  CPictureReducer(int w, int h, int tw, int th);
  // Takes `count` straight ARGB pixels of source row y at the columns x0,
  // x0 + step, x0 + 2 step, ...: a whole row, or the row of one pass of an
  // interlaced picture. Each source pixel is given once, in any order.
  void AddRow(int y, const uint32_t* argb, int count, int x0 = 0, int step = 1);
  // The tw x th result, straight ARGB, row-major.
  std::vector<uint32_t> Finish() const;

 private:
  // Where a source column (or row) falls: the first target cell it covers
  // and its share there (of one source pixel); the rest goes to the next cell.
  struct Span {
    int cell;
    float share;
  };
  static std::vector<Span> Spans(int from, int to);

  int m_tw, m_th;
  float m_area;                 // source pixels one target pixel covers
  std::vector<Span> m_columns;  // by source column
  std::vector<Span> m_rows;     // by source row
  // One source row reduced across, by target column: premultiplied a, r,
  // g, b (in units of 1/255) of the pixels wholly inside it, and then with
  // the shares of those across its edges.
  std::vector<uint32_t> m_whole;
  std::vector<float> m_row;
  std::vector<float> m_sums;    // the same by target pixel
};

// `image` made tw x th by area averaging (no larger than it is: a side asked
// larger keeps its size); a new picture with a serial of its own.
std::shared_ptr<TImageInfo> ReducePicture(const TImageInfo& image, int tw, int th);

}  // namespace DuiLib
