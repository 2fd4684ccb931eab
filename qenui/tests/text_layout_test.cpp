// Text layout: where lines wrap and where an end ellipsis cuts, against the
// plain reference that takes one character at a time; what it costs as a
// text grows; surrogate pairs kept whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
// prefix that fits by adding characters, the ellipsis by taking them away;
// the whole text laid out, then the lines the box cannot show dropped.
TTextLayout ReferenceLayout(const TTextMarkup& markup, const RECT& rc, UINT style, const TextMeasure& measure) {
  struct Piece { std::u16string text; TFontInfo font; DWORD color; int link; long cx, cy; };
  std::vector<std::vector<Piece>> lines(1);
  const bool single = (style & DT_SINGLELINE) != 0;
  const bool wrap = !single && (style & DT_WORDBREAK) != 0;
  const bool ellipsis = (style & DT_END_ELLIPSIS) != 0;
  long lineWidth = 0;
  bool ink = false;  // the line holds more than blanks
  // A line that does not wrap: at most this many characters, then it goes on.
  const size_t limit = ShownTextLimit(rc, DT_SINGLELINE);
  size_t taken = 0;
  std::vector<bool> goesOn(1, false);
  auto place = [&](const std::u16string& text, const TFontInfo& f, const TTextRun& r) {
    const SIZE sz = measure(text, f);
    lines.back().push_back({text, f, r.color, r.link, sz.cx, sz.cy});
    lineWidth += sz.cx;
    ink = ink || text.find_first_not_of(u' ') != std::u16string::npos;
  };
  // DT_INDENTLINES: every later line begins with the first run's blanks.
  std::u16string indent;
  if ((style & DT_INDENTLINES) && !single && !markup.runs.empty() && !markup.runs[0].lineBreak) {
    const std::u16string& first = markup.runs[0].text;
    while (indent.size() < first.size() && indent.size() < kMaxLineIndent && first[indent.size()] == u' ')
      indent += u' ';
  }
  auto newLine = [&] {
    lines.emplace_back();
    goesOn.push_back(false);
    lineWidth = 0;
    ink = false;
    taken = indent.size();
    if (indent.empty()) return;
    TFontInfo f = FontAt(markup.runs[0].font >= 0 ? markup.runs[0].font : 0);
    if (markup.runs[0].bold) f.bBold = true;
    place(indent, f, markup.runs[0]);
  };
  for (const TTextRun& r : markup.runs) {
    if (r.lineBreak) {
      if (!single) newLine();
      continue;
    }
    TFontInfo f = FontAt(r.font >= 0 ? r.font : 0);
    if (r.bold) f.bBold = true;
    std::u16string rest = r.text;
    if (!wrap) {
      if (goesOn.back()) continue;
      if (taken + rest.size() > limit) {
        rest.resize(limit - taken);
        goesOn.back() = true;
      }
      taken += rest.size();
    }
    while (!rest.empty()) {
      if (!wrap || lineWidth + measure(rest, f).cx <= rc.Width()) {
        place(rest, f, r);
        break;
      }
      size_t fit = 0;
      for (size_t n = 1; n <= rest.size(); ++n) {
        if (lineWidth + measure(rest.substr(0, n), f).cx > rc.Width()) break;
        fit = n;
      }
      // At least one character besides the blanks the line begins with.
      const size_t first = rest.find_first_not_of(u' ');
      if (!ink && first == std::u16string::npos && fit == 0) fit = 1;
      if (!ink && first != std::u16string::npos && fit <= first) fit = first + 1;
      // The last blank up to the first character that does not fit, with
      // something besides blanks before it on the line; the blanks around
      // it are on neither line.
      size_t keep = fit, next = fit;
      const size_t space = rest.rfind(u' ', fit);
      if (space != std::u16string::npos && (ink || (first != std::u16string::npos && first < space))) {
        keep = rest.find_last_not_of(u' ', space);
        keep = keep == std::u16string::npos ? 0 : keep + 1;
        next = rest.find_first_not_of(u' ', space);
        if (next == std::u16string::npos) next = rest.size();
      }
      if (keep > 0) place(rest.substr(0, keep), f, r);
      rest = rest.substr(next);
      newLine();
    }
  }
  auto heightOf = [&](const std::vector<Piece>& line) {
    long h = line.empty() ? measure(u" ", FontAt(0)).cy : 0;
    for (auto& p : line) h = std::max(h, p.cy);
    return h;
  };
  // The lines that begin inside the box (the first always).
  bool dropped = false;
  if (!single) {
    long above = 0;
    size_t shown = 1;
    for (; shown < lines.size(); ++shown) {
      above += heightOf(lines[shown - 1]);
      if (above > rc.Height()) break;
    }
    dropped = shown < lines.size();
    lines.resize(shown);
  }
  // Taller than the box or cut short: the lines it holds whole, the last
  // one ending in "...", characters taken away one at a time until it fits.
  if (wrap && ellipsis) {
    size_t kept = 0;
    for (long used = 0; kept < lines.size(); ++kept) {
      if (kept > 0 && used + heightOf(lines[kept]) > rc.Height()) break;
      used += heightOf(lines[kept]);
    }
    if (kept < lines.size() || dropped || markup.cut) {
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
    long w = 0;
    for (auto& p : line) w += p.cx;
    widths.push_back(w);
    heights.push_back(heightOf(line));
    total += heights.back();
    out.extent.cx = std::max(out.extent.cx, w);
  }
  out.extent.cy = total;
  out.lines = static_cast<int>(lines.size());
  long y = rc.top;
  if ((style & DT_VCENTER) && !(dropped && total > rc.Height())) y = rc.top + (rc.Height() - total) / 2;
  for (size_t li = 0; li < lines.size(); ++li) {
    const bool cutLine = !wrap && (goesOn[li] || (markup.cut && li + 1 == lines.size()));
    long x = rc.left;
    if ((style & DT_CENTER) && !cutLine && !(ellipsis && widths[li] > rc.Width()))
      x = rc.left + (rc.Width() - widths[li]) / 2;
    for (size_t pi = 0; pi < lines[li].size(); ++pi) {
      const Piece& p = lines[li][pi];
      TPlacedRun pr;
      pr.rc = MakeRect(x, y + (heights[li] - p.cy), x + p.cx, y + heights[li]);
      pr.text = p.text;
      const bool goesOn = cutLine && pi + 1 == lines[li].size();
      if (ellipsis && pr.rc.left < rc.right && (pr.rc.right > rc.right || goesOn)) {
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
constexpr UINT kClippedCentred = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
constexpr UINT kWrap = DT_WORDBREAK;
constexpr UINT kWrapCentred = DT_WORDBREAK | DT_CENTER | DT_END_ELLIPSIS;
constexpr UINT kWrapMiddle = DT_WORDBREAK | DT_VCENTER;
constexpr UINT kLinesIndented = DT_INDENTLINES;  // lines apart at breaks only
constexpr UINT kWrapIndented = DT_WORDBREAK | DT_END_ELLIPSIS | DT_INDENTLINES;

TEST_F(TextLayoutTest, CutsAndLineBreaksAreTheOnesOfOneCharacterAtATime) {
  struct Case {
    const char* name;
    std::u16string text;
    bool markup;
    size_t limit = std::u16string::npos;  // characters read
  };
  const std::u16string noBlanks = Repeat(u"今天下午三点在公司楼下的咖啡馆见面，", 300);
  const Case cases[] = {
      {"short", u"abc", false},
      {"cjk", u"联系人的名字很长很长的一个人", false},
      {"mixed", u"Alice 张三 Smith 李四 and 王小明 went home together", false},
      {"one word", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"blanks", u"  two  blanks  between   words ", false},
      {"crlf", u"第一行 line one\r\n第二行 second line\r\n\r\nlast", false},
      {"markup", u"<b>粗体 bold</b> plain {f 10}大字 big words{/f} tail<n>下一行 next", true},
      {"escaped", u"<<b>> name {{c}} 名字 " + Repeat(u"<<x>>{{y}} ", 60), true},
      {"indent", u"   " + noBlanks, false},
      {"indented lines", u"第一行没有空格的文字\n   第二行也没有空格的很长的文字\r\n    word  and  word", false},
      {"indent run", u"<b>   </b>" + noBlanks.substr(0, 60) + u" <b>  </b>  tail", true},
      {"cut", Repeat(u"Alice 张三 Smith李四 ", 300), false, 100},
      {"cut markup", u"<b>粗体 bold</b> " + Repeat(u"名字 ", 100), true, 50},
      {"4000", Repeat(u"Alice 张三 Smith李四 ", 4000), false},
  };
  for (const Case& c : cases) {
    const TTextMarkup markup = c.markup ? ParseTextMarkup(c.text, c.limit) : PlainTextRuns(c.text, c.limit);
    // Widths: narrow, wide, the whole text's exactly, one pixel short of it.
    const long whole = ReferenceLayout(markup, MakeRect(0, 0, 1 << 30, 20), DT_SINGLELINE, Measure()).extent.cx;
    for (long width : {1L, 37L, 100L, 233L, whole, whole - 1}) {
      for (long height : {20L, 400L}) {
        for (UINT style : {kEllipsis, kClippedCentred, kWrap, kWrapCentred, kWrapMiddle, kLinesIndented, kWrapIndented}) {
          if (c.text.size() > 1000 && width < 37) continue;  // the reference takes its time there
          const RECT rc = MakeRect(5, 3, 5 + width, 3 + height);
          SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width) + " height " + std::to_string(height) +
                       " style " + std::to_string(style));
          EXPECT_EQ(Describe(Lay(markup, rc, style)), Describe(ReferenceLayout(markup, rc, style, Measure())));
        }
      }
    }
  }
}

// Blanks that begin a text or a line (the message bubble's indent) are
// part of its first line, never a place to break it: at any width every
// line holds a character besides blanks, the indent stays where it was,
// and, in a box that holds them all, every character shows and no line
// ends in "..." (the blanks where a line breaks take no room on it).
TEST_F(TextLayoutTest, BlanksThatBeginALineAreNoPlaceToBreakIt) {
  const std::u16string noBlanks = Repeat(u"今天下午三点在公司楼下的咖啡馆见面，记得带上合同", 80);
  struct Case {
    const char* name;
    std::u16string text;
    bool markup;
    std::u16string firstLine;  // how the first line begins
  };
  const Case cases[] = {
      {"indent", u"   " + noBlanks, false, u"   今"},
      {"indented word", u"   " + Repeat(u"a", 50) + u" bb cc", false, u"   a"},
      {"second line", u"短\n   " + noBlanks, false, u"短"},
      {"indent run", u"<b>   </b>" + noBlanks, true, u"   "},
      {"words", u"ab cd ef   gh  ij 您确定卸载应用 AAA 吗？", false, u"a"},
  };
  for (const Case& c : cases) {
    const TTextMarkup markup = c.markup ? ParseTextMarkup(c.text) : PlainTextRuns(c.text);
    std::u16string all;
    for (const TTextRun& r : markup.runs) all += r.text;
    all.erase(std::remove(all.begin(), all.end(), u' '), all.end());
    for (long width = 30; width <= 240; ++width) {  // room for the indent and a character
     for (UINT style : {kWrapCentred, kWrapCentred | DT_INDENTLINES}) {
      SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width) + " style " + std::to_string(style));
      const TTextLayout l = Lay(markup, MakeRect(0, 0, width, 100000), style);
      std::map<long, std::u16string> lines;  // by their tops
      std::u16string shown;
      for (const TPlacedRun& r : l.runs) {
        lines[r.rc.top] += r.text;
        for (char16_t ch : r.text)
          if (ch != u' ') shown += ch;
      }
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.begin()->second.substr(0, c.firstLine.size()), c.firstLine);
      for (const auto& [top, line] : lines)
        EXPECT_NE(line.find_first_not_of(u' '), std::u16string::npos) << "a line of blanks at " << top;
      EXPECT_EQ(shown, all);
     }
    }
  }
}

// With DT_INDENTLINES the blanks that begin a text (a message bubble's
// indent) begin each of its lines: every line's text, after a line break
// ("\n" or "\r\n") or where it wraps, begins where the first line's does;
// an indent of more than kMaxLineIndent blanks begins the later lines with
// that many. Nothing of the text is lost.
TEST_F(TextLayoutTest, IndentedLinesEachBeginWhereTheFirstLinesTextDoes) {
  struct Case {
    const char* name;
    std::u16string text;
    size_t indent;  // the blanks that begin every later line
  };
  const std::u16string noBlanks = Repeat(u"今天下午三点在公司楼下的咖啡馆见面，记得带上合同", 300);
  const Case cases[] = {
      {"two lines", u"   好的，七点见。\r\n老地方", 3},
      {"lines and a blank one", u"   第一行\n\n第三行\r\n第四行 words", 3},
      {"wrapped", u"   " + noBlanks, 3},
      {"wrapped words", u"   " + Repeat(u"the quick brown fox jumps over a lazy dog ", 400), 3},
      {"broken and wrapped", u"   短\r\n" + noBlanks + u"\n" + Repeat(u"words and 文字 ", 100), 3},
      {"a long indent", std::u16string(20, u' ') + u"一\n二\n" + noBlanks, kMaxLineIndent},
  };
  const long blank = Measure()(u" ", FontAt(0)).cx;
  for (const Case& c : cases) {
    const TTextMarkup markup = PlainTextRuns(c.text);
    std::u16string all;
    for (const TTextRun& r : markup.runs) all += r.text;
    all.erase(std::remove(all.begin(), all.end(), u' '), all.end());
    for (long width : {160L, 254L, 1000L}) {
      SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
      const TTextLayout l = Lay(markup, MakeRect(5, 0, 5 + width, 100000), kWrapIndented);
      std::map<long, long> begins;  // where each line's text begins, by the line's top
      std::u16string shown;
      for (const TPlacedRun& r : l.runs) {
        const size_t ink = r.text.find_first_not_of(u' ');
        for (char16_t ch : r.text)
          if (ch != u' ') shown += ch;
        if (ink == std::u16string::npos || begins.count(r.rc.top)) continue;
        begins[r.rc.top] = r.rc.left + Measure()(r.text.substr(0, ink), r.font).cx;
      }
      EXPECT_EQ(shown, all);
      ASSERT_GT(begins.size(), 1u);
      const long first = begins.begin()->second;
      EXPECT_EQ(first, 5 + Measure()(c.text.substr(0, c.text.find_first_not_of(u' ')), FontAt(0)).cx);
      for (auto it = std::next(begins.begin()); it != begins.end(); ++it)
        EXPECT_EQ(it->second, 5 + static_cast<long>(c.indent) * blank) << "the line at " << it->first;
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
// with an ellipsis (in a box as wide as a quarter of it) and for a text
// wrapped into as many lines as it takes (the size of a message's bubble).
// Taking one character at a time measured sixteen times as much.
TEST_F(TextLayoutTest, MeasuringGrowsAboutLinearlyWithTheText) {
  const std::u16string words = u"Alice 张三 Smith李四 名字很长 ";
  for (UINT style : {kEllipsis, kWrap}) {
    size_t cost[2];
    for (int i = 0; i < 2; ++i) {
      const size_t length = i == 0 ? 4000 : 16000;
      const TTextMarkup markup = PlainTextRuns(Repeat(words, length));
      const RECT box = style == kWrap ? MakeRect(0, 0, 300, 1 << 30) : MakeRect(0, 0, long(2 * length), 20);
      measured = 0;
      const TTextLayout l = Lay(markup, box, style);
      EXPECT_FALSE(l.runs.empty());
      if (style == kEllipsis) {
        EXPECT_EQ(l.runs.back().text.substr(l.runs.back().text.size() - 3), u"...");
      }
      cost[i] = measured;
    }
    EXPECT_LT(cost[1], 5 * cost[0]) << "style " << style << ": " << cost[0] << " then " << cost[1];
    EXPECT_LT(cost[1], 40u * 16000) << "style " << style;
  }
}

// A box measures only what it can show: a name of a million characters in
// a row's label, or in a question's wrapped lines, costs what one of ten
// thousand costs, and looks the same, whether the text is read whole or
// only as far as the box can show (as labels read it).
TEST_F(TextLayoutTest, ABoxMeasuresOnlyWhatItShows) {
  struct Case {
    const char* name;
    RECT box;
    UINT style;
    bool markup;
  };
  const Case cases[] = {
      {"row name", MakeRect(0, 0, 300, 18), kEllipsis, false},
      {"clipped centred", MakeRect(0, 0, 300, 18), kClippedCentred, false},
      {"sms title", MakeRect(0, 0, 300, 18), kEllipsis, true},
      {"question", MakeRect(0, 0, 254, 56), kWrapCentred, true},
      {"wrapped", MakeRect(0, 0, 254, 56), kWrapMiddle, false},
  };
  const std::u16string words = u"超长的名字 Very Long Name <b>{c} ";
  const std::u16string names[2] = {Repeat(words, 10000), Repeat(words, 1000000)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown[2];
    size_t cost[2];
    for (int i = 0; i < 2; ++i) {
      const std::u16string text = c.markup ? u"<f 10>" + EscapeMarkup(names[i]).str() + u"</f>  (2)" : names[i];
      auto read = [&](size_t limit) { return c.markup ? ParseTextMarkup(text, limit) : PlainTextRuns(text, limit); };
      const TTextMarkup whole = read(std::u16string::npos);
      measured = 0;
      shown[i] = Describe(Lay(whole, c.box, c.style));
      cost[i] = measured;
      EXPECT_EQ(Describe(Lay(read(ShownTextLimit(c.box, c.style)), c.box, c.style)), shown[i]);
    }
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_LE(cost[1], cost[0]) << cost[0] << " then " << cost[1];
    EXPECT_LT(cost[1], 20 * ShownTextLimit(c.box, c.style));
  }
}

// Emoji and other characters beyond the first plane come as surrogate
// pairs: no line, no ellipsis and no reading cut short cuts one in two.
TEST_F(TextLayoutTest, CutsKeepSurrogatePairsWhole) {
  const std::u16string text = u"a😀b😀😀 c😀😀😀d 😀😀😀😀😀😀😀😀😀😀";
  auto split = [](const std::u16string& t) {
    return !t.empty() && ((t.back() >= 0xD800 && t.back() <= 0xDBFF) || (t.front() >= 0xDC00 && t.front() <= 0xDFFF));
  };
  auto blankless = [](std::u16string t) {
    t.erase(std::remove(t.begin(), t.end(), u' '), t.end());
    return t;
  };
  for (size_t limit = 0; limit <= text.size(); ++limit) {
    for (const TTextMarkup& read : {PlainTextRuns(text, limit), ParseTextMarkup(text, limit)}) {
      ASSERT_LE(read.runs.size(), 1u);
      const std::u16string t = read.runs.empty() ? u"" : read.runs[0].text;
      EXPECT_FALSE(split(t)) << "limit " << limit;
      EXPECT_EQ(read.cut, t.size() < text.size()) << "limit " << limit;
    }
  }
  for (long width = 1; width < 160; ++width) {
    for (UINT style : {kEllipsis, kWrap}) {
      const TTextLayout l = Lay(PlainTextRuns(text), MakeRect(0, 0, width, 1000), style);
      std::u16string joined;
      for (const TPlacedRun& r : l.runs) {
        std::u16string t = r.text;
        if (style == kEllipsis && t.size() >= 3 && t.compare(t.size() - 3, 3, u"...") == 0) t.resize(t.size() - 3);
        EXPECT_FALSE(split(t)) << "width " << width << ": " << Utf16ToUtf8(r.text);
        joined += t;
      }
      if (style == kWrap) {
        EXPECT_EQ(joined, blankless(text)) << "width " << width;  // the blanks where lines break are left out
      }
    }
  }
}

}  // namespace
