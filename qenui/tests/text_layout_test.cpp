// Text layout: where lines wrap and where an end ellipsis cuts, against the
// plain reference that takes one character at a time; what it costs as a
// text grows; surrogate pairs kept whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qenui/UIlib.h"
#include "qenui/core/UIText.h"
#include "qenui/tests/test_window.h"

using namespace DuiLib;
using namespace qenui_test;

namespace {

TFontInfo FontAt(int index) {
  TFontInfo f;
  f.iSize = index == 10 ? 16 : 12;
  f.bBold = index == 10;
  return f;
}

// The reference: every cut found one character at a time, the longest
// prefix that fits by adding characters, the ellipsis by taking them away.
TTextLayout ReferenceLayout(const TTextMarkup& markup, const RECT& rc, UINT style, const TextMeasure& measure) {
  struct Piece { std::u16string text; TFontInfo font; DWORD color; int link; long cx, cy; };
  std::vector<std::vector<Piece>> lines(1);
  const bool single = (style & DT_SINGLELINE) != 0;
  const bool wrap = !single && (style & DT_WORDBREAK) != 0;
  long lineWidth = 0;
  for (const TTextRun& r : markup.runs) {
    if (r.lineBreak) {
      if (!single) { lines.emplace_back(); lineWidth = 0; }
      continue;
    }
    TFontInfo f = FontAt(r.font >= 0 ? r.font : 0);
    if (r.bold) f.bBold = true;
    std::u16string rest = r.text;
    while (!rest.empty()) {
      SIZE sz = measure(rest, f);
      if (!wrap || lineWidth + sz.cx <= rc.Width()) {
        lines.back().push_back({rest, f, r.color, r.link, sz.cx, sz.cy});
        lineWidth += sz.cx;
        break;
      }
      size_t fit = 0;
      for (size_t n = 1; n <= rest.size(); ++n) {
        if (lineWidth + measure(rest.substr(0, n), f).cx > rc.Width()) break;
        fit = n;
      }
      if (fit == 0 && lineWidth == 0) fit = 1;
      if (fit > 0) {
        size_t space = rest.rfind(u' ', fit);
        if (space != std::u16string::npos && space > 0 && fit < rest.size()) fit = space + 1;
        SIZE psz = measure(rest.substr(0, fit), f);
        lines.back().push_back({rest.substr(0, fit), f, r.color, r.link, psz.cx, psz.cy});
        rest = rest.substr(fit);
      }
      lines.emplace_back();
      lineWidth = 0;
    }
  }
  // Taller than the box: the lines it holds whole, the last one ending in
  // "...", characters taken away one at a time until it fits.
  if (wrap && (style & DT_END_ELLIPSIS)) {
    auto heightOf = [&](const std::vector<Piece>& line) {
      long h = line.empty() ? measure(u" ", FontAt(0)).cy : 0;
      for (auto& p : line) h = std::max(h, p.cy);
      return h;
    };
    size_t kept = 0;
    for (long used = 0; kept < lines.size(); ++kept) {
      if (kept > 0 && used + heightOf(lines[kept]) > rc.Height()) break;
      used += heightOf(lines[kept]);
    }
    if (kept < lines.size()) {
      lines.resize(kept);
      std::vector<Piece>& last = lines.back();
      if (last.empty()) {
        const SIZE sz = measure(u"...", FontAt(0));
        last.push_back({u"...", FontAt(0), 0, -1, sz.cx, sz.cy});
      }
      for (bool done = false; !done;) {
        Piece& p = last.back();
        long before = 0;
        for (size_t i = 0; i + 1 < last.size(); ++i) before += last[i].cx;
        std::u16string t = p.text == u"..." ? u"" : p.text;
        while (!t.empty() && before + measure(t + u"...", p.font).cx > rc.Width()) {
          t.pop_back();
          if (!t.empty() && t.back() >= 0xD800 && t.back() <= 0xDBFF) t.pop_back();
        }
        if (!t.empty() || last.size() == 1) {
          while (!t.empty() && t.back() == u' ') t.pop_back();
          p.text = t + u"...";
          p.cx = measure(p.text, p.font).cx;
          done = true;
        } else {
          last.pop_back();
        }
      }
    }
  }
  TTextLayout out;
  std::vector<long> heights, widths;
  long total = 0;
  for (auto& line : lines) {
    long w = 0, h = 0;
    for (auto& p : line) { w += p.cx; h = std::max(h, p.cy); }
    if (line.empty()) h = measure(u" ", FontAt(0)).cy;
    widths.push_back(w);
    heights.push_back(h);
    total += h;
    out.extent.cx = std::max(out.extent.cx, w);
  }
  out.extent.cy = total;
  out.lines = static_cast<int>(lines.size());
  long y = rc.top;
  if (style & DT_VCENTER) y = rc.top + (rc.Height() - total) / 2;
  for (size_t li = 0; li < lines.size(); ++li) {
    long x = rc.left;
    if (style & DT_CENTER) x = rc.left + (rc.Width() - widths[li]) / 2;
    for (auto& p : lines[li]) {
      TPlacedRun pr;
      pr.rc = MakeRect(x, y + (heights[li] - p.cy), x + p.cx, y + heights[li]);
      pr.text = p.text;
      if ((style & DT_END_ELLIPSIS) && pr.rc.right > rc.right && pr.rc.left < rc.right) {
        std::u16string t = p.text;
        while (!t.empty() && x + measure(t + u"...", p.font).cx > rc.right) t.pop_back();
        pr.text = t + u"...";
        pr.rc.right = x + measure(pr.text, p.font).cx;
      }
      pr.font = p.font;
      out.runs.push_back(pr);
      x += p.cx;
    }
    y += heights[li];
  }
  return out;
}

std::string Describe(const TTextLayout& l) {
  std::string out = std::to_string(l.lines) + " lines " + std::to_string(l.extent.cx) + "x" +
                    std::to_string(l.extent.cy) + ":";
  for (const TPlacedRun& r : l.runs) {
    out += " [" + std::to_string(r.rc.left) + "," + std::to_string(r.rc.top) + "," + std::to_string(r.rc.right) +
           "," + std::to_string(r.rc.bottom) + " " + std::to_string(r.font.iSize) + " " + Utf16ToUtf8(r.text) + "]";
  }
  return out;
}

std::u16string Repeat(const std::u16string& piece, size_t length) {
  std::u16string out;
  while (out.size() < length) out += piece;
  out.resize(length);
  return out;
}

class TextLayoutTest : public QenuiTest {
 protected:
  TextMeasure Measure() {
    return [this](const std::u16string& t, const TFontInfo& f) {
      measured += t.size();
      return host->MeasureText(t, f);
    };
  }
  TTextLayout Lay(const TTextMarkup& markup, const RECT& rc, UINT style) {
    return LayoutText(markup, rc, style, 0, 0, FontAt, Measure());
  }
  size_t measured = 0;  // characters measured
};

constexpr UINT kEllipsis = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
constexpr UINT kWrap = DT_WORDBREAK;
constexpr UINT kWrapCentred = DT_WORDBREAK | DT_CENTER | DT_END_ELLIPSIS;

TEST_F(TextLayoutTest, CutsAndLineBreaksAreTheOnesOfOneCharacterAtATime) {
  struct Case {
    const char* name;
    std::u16string text;
    bool markup;
  };
  const Case cases[] = {
      {"short", u"abc", false},
      {"cjk", u"联系人的名字很长很长的一个人", false},
      {"mixed", u"Alice 张三 Smith 李四 and 王小明 went home together", false},
      {"one word", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"blanks", u"  two  blanks  between   words ", false},
      {"crlf", u"第一行 line one\r\n第二行 second line\r\n\r\nlast", false},
      {"markup", u"<b>粗体 bold</b> plain {f 10}大字 big words{/f} tail<n>下一行 next", true},
      {"escaped", u"<<b>> name {{c}} 名字 " + Repeat(u"<<x>>{{y}} ", 60), true},
      {"4000", Repeat(u"Alice 张三 Smith李四 ", 4000), false},
  };
  for (const Case& c : cases) {
    const TTextMarkup markup = c.markup ? ParseTextMarkup(c.text) : PlainTextRuns(c.text);
    // Widths: narrow, wide, the whole text's exactly, one pixel short of it.
    const long whole = ReferenceLayout(markup, MakeRect(0, 0, 1 << 30, 20), DT_SINGLELINE, Measure()).extent.cx;
    for (long width : {1L, 37L, 100L, 233L, whole, whole - 1}) {
      for (UINT style : {kEllipsis, kWrap, kWrapCentred}) {
        if (c.text.size() > 1000 && width < 37) continue;  // the reference takes its time there
        const RECT rc = MakeRect(5, 3, 5 + width, 23);
        SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width) + " style " + std::to_string(style));
        EXPECT_EQ(Describe(Lay(markup, rc, style)), Describe(ReferenceLayout(markup, rc, style, Measure())));
      }
    }
  }
}

// A wrapped text taller than its box (a question holding a long name) ends
// at the last line the box holds whole, with "...": no line is cut in half
// by the box's edge. A text the box holds is left as it is.
TEST_F(TextLayoutTest, AWrappedTextTallerThanItsBoxEndsAtItsLastWholeLine) {
  const TTextMarkup markup = PlainTextRuns(Repeat(u"您确定卸载应用 Very Long App 超长的名称 ", 400));
  const long line = Lay(PlainTextRuns(u"x"), MakeRect(0, 0, 254, 1000), kWrap).extent.cy;
  for (long height : {line / 2, line, 2 * line, 3 * line - 1, 3 * line}) {
    SCOPED_TRACE("height " + std::to_string(height));
    const TTextLayout l = Lay(markup, MakeRect(0, 0, 254, height), kWrapCentred);
    EXPECT_EQ(l.lines, std::max<long>(1, height / line));
    EXPECT_LE(l.extent.cx, 254);
    const std::u16string end = l.runs.back().text;
    EXPECT_TRUE(end.size() >= 3 && end.compare(end.size() - 3, 3, u"...") == 0) << Utf16ToUtf8(end);
  }
  const TTextMarkup fits = PlainTextRuns(u"您确定卸载应用 short 吗？");
  EXPECT_EQ(Describe(Lay(fits, MakeRect(0, 0, 254, 3 * line), kWrapCentred)),
            Describe(Lay(fits, MakeRect(0, 0, 254, 3 * line), kWrap | DT_CENTER)));
}

// What a layout measures grows with the text about linearly: four times the
// text, about four times the characters measured, for a single line cut
// with an ellipsis and for a text wrapped into many lines. Taking one
// character at a time measured sixteen times as much.
TEST_F(TextLayoutTest, MeasuringGrowsAboutLinearlyWithTheText) {
  const std::u16string words = u"Alice 张三 Smith李四 名字很长 ";
  for (UINT style : {kEllipsis, kWrap}) {
    size_t cost[2];
    for (int i = 0; i < 2; ++i) {
      const TTextMarkup markup = PlainTextRuns(Repeat(words, i == 0 ? 4000 : 16000));
      measured = 0;
      EXPECT_FALSE(Lay(markup, MakeRect(0, 0, 300, 20), style).runs.empty());
      cost[i] = measured;
    }
    EXPECT_LT(cost[1], 5 * cost[0]) << "style " << style << ": " << cost[0] << " then " << cost[1];
    EXPECT_LT(cost[1], 40u * 16000) << "style " << style;
  }
}

// Emoji and other characters beyond the first plane come as surrogate
// pairs: no line and no ellipsis cuts one in two.
TEST_F(TextLayoutTest, CutsKeepSurrogatePairsWhole) {
  const std::u16string text = u"a😀b😀😀 c😀😀😀d 😀😀😀😀😀😀😀😀😀😀";
  auto split = [](const std::u16string& t) {
    return !t.empty() && ((t.back() >= 0xD800 && t.back() <= 0xDBFF) || (t.front() >= 0xDC00 && t.front() <= 0xDFFF));
  };
  for (long width = 1; width < 160; ++width) {
    for (UINT style : {kEllipsis, kWrap}) {
      const TTextLayout l = Lay(PlainTextRuns(text), MakeRect(0, 0, width, 20), style);
      std::u16string joined;
      for (const TPlacedRun& r : l.runs) {
        std::u16string t = r.text;
        if (style == kEllipsis && t.size() >= 3 && t.compare(t.size() - 3, 3, u"...") == 0) t.resize(t.size() - 3);
        EXPECT_FALSE(split(t)) << "width " << width << ": " << Utf16ToUtf8(r.text);
        joined += t;
      }
      if (style == kWrap) {
        EXPECT_EQ(joined, text) << "width " << width;
      }
    }
  }
}

}  // namespace
