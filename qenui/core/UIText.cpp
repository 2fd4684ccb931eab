#include "qenui/core/UIText.h"

#include <algorithm>

#include "qenui/core/UIImage.h"

namespace DuiLib {

namespace {

struct Style {
  int font = -1;
  DWORD color = 0;
  bool bold = false, italic = false, underline = false;
  int link = -1;
};

// Parses one tag body such as "f 3", "/c", "a http://x". Returns false, with
// nothing changed, when the tag is unknown, so the caller keeps it as
// literal text.
bool ApplyTag(const std::u16string& body, std::vector<std::pair<char16_t, Style>>& stack, Style& cur,
              TTextMarkup& out) {
  if (body.empty()) return false;
  bool closing = body[0] == u'/';
  std::u16string rest = closing ? body.substr(1) : body;
  if (rest.empty()) return false;
  char16_t kind = rest[0];
  std::u16string arg;
  if (rest.size() > 1) {
    if (rest[1] != u' ') return false;
    arg = rest.substr(2);
  }
  static const std::u16string kKinds = u"fcbiuan";
  if (kKinds.find(kind) == std::u16string::npos) return false;
  if (closing) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (it->first == kind) {
        cur = it->second;
        stack.erase(std::next(it).base(), stack.end());
        return true;
      }
    }
    return true;  // a stray closing tag changes nothing
  }
  if (kind == u'n') {
    TTextRun br;
    br.lineBreak = true;
    out.runs.push_back(br);
    return true;
  }
  stack.emplace_back(kind, cur);
  switch (kind) {
    case u'f': cur.font = static_cast<int>(ParseInt(arg.c_str())); break;
    case u'c': cur.color = ParseColor(arg.c_str()); break;
    case u'b': cur.bold = true; break;
    case u'i': cur.italic = true; break;
    case u'u': cur.underline = true; break;
    case u'a':
      cur.link = static_cast<int>(out.links.size());
      out.links.emplace_back(arg);
      break;
  }
  return true;
}

void AppendText(TTextMarkup& out, const Style& st, const std::u16string& text) {
  if (text.empty()) return;
  if (!out.runs.empty()) {
    TTextRun& last = out.runs.back();
    if (!last.lineBreak && last.font == st.font && last.color == st.color && last.bold == st.bold &&
        last.italic == st.italic && last.underline == st.underline && last.link == st.link) {
      last.text += text;
      return;
    }
  }
  TTextRun r;
  r.text = text;
  r.font = st.font;
  r.color = st.color;
  r.bold = st.bold;
  r.italic = st.italic;
  r.underline = st.underline;
  r.link = st.link;
  out.runs.push_back(r);
}

// Ends the line: the pending text, then a line break run.
void AppendLineBreak(TTextMarkup& out, const Style& st, std::u16string& pending) {
  AppendText(out, st, pending);
  pending.clear();
  TTextRun br;
  br.lineBreak = true;
  out.runs.push_back(br);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// n, or n - 1 where n would split a surrogate pair of text[begin, end).
size_t CharBoundary(const std::u16string& text, size_t begin, size_t end, size_t n) {
  const size_t at = begin + n;
  if (n > 0 && at < end && IsHighSurrogate(text[at - 1]) && IsLowSurrogate(text[at])) return n - 1;
  return n;
}

// The longest prefix of text[begin, end), cut between characters, for which
// fits(length) holds; 0 when none does (fits(0) is never asked). fits must
// hold up to some length and not after it, as text widths grow with their
// text. The search starts at `guess` (a length found before, 0 = none) or
// at the start, its steps double away from there and then halve, so the
// cost follows the length found, not the length of the text: a long text's
// line or its end ellipsis is found in about (length) x log(length), and a
// line as long as the one before in a few measurements.
template <class Fits>
size_t LongestFitting(const std::u16string& text, size_t begin, size_t end, const Fits& fits, size_t guess = 0) {
  const size_t len = end - begin;
  auto fitsAt = [&](size_t n) { return fits(CharBoundary(text, begin, end, n)); };
  size_t good = 0, bad = len + 1;  // fits at good (or good is 0); not at bad (or bad is past the end)
  if (guess > 0 && guess < len && !fitsAt(guess)) {
    bad = guess;
    for (size_t step = 1; bad - good > 1; step *= 2) {
      const size_t probe = bad > good + step ? bad - step : good + 1;
      if (fitsAt(probe)) { good = probe; break; }
      bad = probe;
    }
  } else {
    if (guess > 0 && guess < len) good = guess;
    for (size_t step = 1;; step *= 2) {
      const size_t probe = std::min(len, good + step);
      if (probe == good) return CharBoundary(text, begin, end, good);
      if (!fitsAt(probe)) { bad = probe; break; }
      good = probe;
    }
  }
  while (bad - good > 1) {
    const size_t mid = good + (bad - good) / 2;
    if (fitsAt(mid)) good = mid; else bad = mid;
  }
  return CharBoundary(text, begin, end, good);
}

// Where a wrapped line that is full after `fit` characters of text[at...]
// ends: before the last blank among text[at + from ... at + fit] (the
// character after the full line included), the blanks around it on
// neither line; else after `fit`. `keep` characters are on the line, the
// next one begins `next` characters on.
struct LineEnd { size_t keep, next; };
LineEnd BreakLine(const std::u16string& text, size_t at, size_t fit, size_t from) {
  for (size_t space = fit + 1; space-- > from;) {
    if (text[at + space] != u' ') continue;
    size_t keep = space, next = at + space;
    while (keep > 0 && text[at + keep - 1] == u' ') --keep;
    while (next < text.size() && text[next] == u' ') ++next;
    return {keep, next - at};
  }
  return {fit, fit};
}

// Wrapped text taller than its box ends at the last line the box holds
// whole (the first line always stays), and that line ends with "...": no
// line is drawn cut in half by the box's lower edge. So does a text that
// goes on past its lines (`more`). A line's pieces carry text, font and
// width (cx, cy); heightOf gives a line's height.
template <class Line, class HeightOf>
void EndAtTheLastWholeLine(std::vector<Line>& lines, long height, long width, bool more, const TFontInfo& lineFont,
                           DWORD lineColor, const TextMeasure& measure, const HeightOf& heightOf) {
  size_t kept = 0;
  long total = 0;
  for (; kept < lines.size(); ++kept) {
    const long h = heightOf(lines[kept]);
    if (kept > 0 && total + h > height) break;
    total += h;
  }
  if (kept == lines.size() && !more) return;
  lines.resize(kept);
  Line& last = lines.back();
  if (last.empty()) {  // a blank line: the dots alone
    typename Line::value_type dots{};
    dots.text = u"...";
    dots.font = lineFont;
    dots.color = lineColor;
    dots.link = -1;
    const SIZE sz = measure(dots.text, lineFont);
    dots.cx = sz.cx;
    dots.cy = sz.cy;
    last.push_back(dots);
    return;
  }
  long used = 0;
  for (const auto& p : last) used += p.cx;
  // Pieces are cut from the end until the last one ends in "..." within the width.
  while (!last.empty()) {
    auto& p = last.back();
    used -= p.cx;
    const size_t keep = LongestFitting(p.text, 0, p.text.size(), [&](size_t n) {
      return used + measure(p.text.substr(0, n) + u"...", p.font).cx <= width;
    });
    if (keep > 0 || last.size() == 1) {
      size_t end = keep;
      while (end > 0 && p.text[end - 1] == u' ') --end;  // "word..." rather than "word ..."
      p.text = p.text.substr(0, end) + u"...";
      const SIZE sz = measure(p.text, p.font);
      p.cx = sz.cx;
      return;
    }
    last.pop_back();
  }
}

}  // namespace

TTextMarkup ParseTextMarkup(const std::u16string& s, size_t limit) {
  TTextMarkup out;
  std::vector<std::pair<char16_t, Style>> stack;
  Style cur;
  std::u16string pending;
  // Where the next '>' and '}' are: looked up again only once passed, so a
  // text of many unclosed brackets is read once, not once per bracket.
  size_t nextClose[2] = {0, 0};
  bool looked[2] = {false, false};
  size_t i = 0, taken = 0;
  // Past the limit only tags are read (they take no room), and the second
  // half of a surrogate pair.
  auto full = [&] { return taken >= limit && !(i > 0 && IsHighSurrogate(s[i - 1]) && IsLowSurrogate(s[i])); };
  while (i < s.size()) {
    char16_t c = s[i];
    if (c == u'<' || c == u'{') {
      if (i + 1 < s.size() && s[i + 1] == c) {
        if (full()) break;
        pending += c;
        i += 2;
        ++taken;
        continue;
      }
      const int k = c == u'<' ? 0 : 1;
      if (!looked[k] || (nextClose[k] != std::u16string::npos && nextClose[k] <= i)) {
        nextClose[k] = s.find(c == u'<' ? u'>' : u'}', i + 1);
        looked[k] = true;
      }
      const size_t end = nextClose[k];
      if (end != std::u16string::npos) {
        AppendText(out, cur, pending);
        pending.clear();
        // An unknown tag changes nothing and stays as literal text.
        if (ApplyTag(s.substr(i + 1, end - i - 1), stack, cur, out)) { i = end + 1; continue; }
      }
    }
    if (full()) break;
    ++taken;
    if (c == u'\n') {
      AppendLineBreak(out, cur, pending);
      ++i;
      continue;
    }
    if (c != u'\r') pending += c;
    ++i;
  }
  AppendText(out, cur, pending);
  out.cut = i < s.size();
  return out;
}

TTextMarkup PlainTextRuns(const std::u16string& s, size_t limit) {
  TTextMarkup out;
  Style st;
  std::u16string line;
  size_t i = 0;
  for (; i < s.size(); ++i) {
    if (i >= limit && !(i > 0 && IsHighSurrogate(s[i - 1]) && IsLowSurrogate(s[i]))) break;
    const char16_t c = s[i];
    if (c == u'\n') {
      AppendLineBreak(out, st, line);
    } else if (c != u'\r') {
      line += c;
    }
  }
  AppendText(out, st, line);
  out.cut = i < s.size();
  return out;
}

size_t ShownTextLimit(const RECT& rc, UINT style) {
  constexpr long kUnbounded = 1L << 20;  // pixels: a box this large shows any text
  constexpr size_t kPerPixel = 2;        // characters a pixel of a line may hold (marks on their letters)
  constexpr size_t kMargin = 64;         // beyond the box's edge, so what shows there is shaped as in the whole
  constexpr long kLineHeight = 8;        // pixels: no line of text is lower
  const long width = std::max(0L, rc.Width()), height = std::max(0L, rc.Height());
  if (width >= kUnbounded) return std::u16string::npos;
  const size_t line = kPerPixel * static_cast<size_t>(width) + kMargin;
  if (style & DT_SINGLELINE) return line;
  if (height >= kUnbounded) return std::u16string::npos;
  return (line + 2) * static_cast<size_t>(height / kLineHeight + 2);  // each line and its break ("\r\n")
}

std::u16string CutWithEllipsis(const std::u16string& text, size_t limit) {
  if (text.size() <= limit) return text;
  return text.substr(0, CharBoundary(text, 0, text.size(), limit)) + u"…";
}

CDuiString EscapeMarkup(const CDuiString& plain) {
  std::u16string out;
  for (char16_t c : plain.str()) {
    out += c;
    if (c == u'<' || c == u'{') out += c;
  }
  return CDuiString(out);
}

TTextLayout LayoutText(const TTextMarkup& markup, const RECT& rc, UINT style, int defaultFont, DWORD defaultColor,
                       const FontResolver& fonts, const TextMeasure& measure) {
  struct Piece { std::u16string text; TFontInfo font; DWORD color; int link; long cx, cy; };
  using Line = std::vector<Piece>;
  std::vector<Line> lines(1);
  const bool single = (style & DT_SINGLELINE) != 0;
  const bool wrap = !single && (style & DT_WORDBREAK) != 0;
  const bool ellipsis = (style & DT_END_ELLIPSIS) != 0;
  const long maxWidth = rc.Width();
  long lineWidth = 0;
  bool lineHasInk = false;  // the line holds a character other than a blank
  long above = 0;           // the height of the lines before this one
  bool full = false;        // the lines reach past the box's lower edge: the rest is not laid out
  // A line that does not wrap takes as many characters as its box can show
  // and, when its text goes on past them, is marked so.
  const size_t lineLimit = ShownTextLimit(rc, DT_SINGLELINE);
  size_t lineTaken = 0;
  std::vector<bool> goesOn(1, false);
  long blankLine = -1;
  auto heightOf = [&](const Line& line) {
    if (line.empty()) {
      if (blankLine < 0) blankLine = measure(u" ", fonts(defaultFont)).cy;
      return blankLine;
    }
    long h = 0;
    for (const Piece& p : line) h = std::max(h, p.cy);
    return h;
  };
  auto fontOf = [&](const TTextRun& r) {
    TFontInfo f = fonts(r.font >= 0 ? r.font : defaultFont);
    if (r.bold) f.bBold = true;
    if (r.italic) f.bItalic = true;
    if (r.underline) f.bUnderline = true;
    return f;
  };
  auto place = [&](std::u16string text, const TFontInfo& f, DWORD color, int link) {
    const SIZE sz = measure(text, f);
    if (!lineHasInk) lineHasInk = text.find_first_not_of(u' ') != std::u16string::npos;
    lines.back().push_back({std::move(text), f, color, link, sz.cx, sz.cy});
    lineWidth += sz.cx;
  };
  // DT_INDENTLINES: the first run's leading blanks, which begin every later
  // line as well (measured once).
  Piece indent{};
  if ((style & DT_INDENTLINES) && !single && !markup.runs.empty() && !markup.runs[0].lineBreak) {
    const TTextRun& first = markup.runs[0];
    const size_t blanks = std::min({first.text.find_first_not_of(u' '), first.text.size(), kMaxLineIndent});
    if (blanks > 0) {
      indent.text = first.text.substr(0, blanks);
      indent.font = fontOf(first);
      indent.color = first.color ? first.color : defaultColor;
      indent.link = -1;
      const SIZE sz = measure(indent.text, indent.font);
      indent.cx = sz.cx;
      indent.cy = sz.cy;
    }
  }
  long lineStart = 0;  // the width of what a line begins with (its indent)
  // Ends the line and begins the next; false (and none begun) once the
  // lines so far reach past the box's lower edge.
  auto newLine = [&] {
    above += heightOf(lines.back());
    if (above > rc.Height()) {
      full = true;
      return false;
    }
    lines.emplace_back();
    goesOn.push_back(false);
    lineWidth = 0;
    lineHasInk = false;
    lineTaken = 0;
    if (!indent.text.empty()) {
      lines.back().push_back(indent);
      lineWidth = lineStart = indent.cx;
      lineTaken = indent.text.size();
    }
    return true;
  };
  for (const TTextRun& r : markup.runs) {
    if (r.lineBreak) {
      if (!single && !newLine()) break;
      continue;
    }
    const TFontInfo f = fontOf(r);
    const DWORD color = r.color ? r.color : defaultColor;
    if (!wrap) {
      if (goesOn.back()) continue;
      size_t n = r.text.size();
      if (n > lineLimit - lineTaken) {
        n = CharBoundary(r.text, 0, r.text.size(), lineLimit - lineTaken);
        goesOn.back() = true;
      }
      if (n > 0) place(r.text.substr(0, n), f, color, r.link);
      lineTaken += n;
      continue;
    }
    // Each line takes the longest part of the rest that fits, broken after
    // its last blank when it has one (at least one character besides the
    // blanks it begins with); only the part on the line is measured, never
    // the whole rest.
    const std::u16string& text = r.text;
    size_t at = 0, lastFit = 0;
    size_t ink = 0;  // where the first character other than a blank from `at` on is (looked up once passed)
    bool inkKnown = false;
    while (at < text.size()) {
      const size_t left = text.size() - at;
      size_t fit = LongestFitting(
          text, at, text.size(), [&](size_t n) { return lineWidth + measure(text.substr(at, n), f).cx <= maxWidth; },
          lineWidth == lineStart ? lastFit : 0);
      if (lineWidth == lineStart) lastFit = fit;
      if (fit == left) {
        place(text.substr(at), f, color, r.link);
        break;
      }
      // A blank breaks the line only after a character of it: the line's
      // own before this run, or one of this run's, which it holds even
      // when that does not fit.
      size_t from = 0;
      if (!lineHasInk) {
        if (!inkKnown || ink < at) ink = std::min(text.size(), text.find_first_not_of(u' ', at));
        inkKnown = true;
        from = ink - at;
        if (from == left) {  // blanks to the end: at least one of them, and no break among them
          if (fit == 0) fit = 1;
          from = left + 1;
        } else {
          if (fit <= from) fit = CharBoundary(text, at, text.size(), from + 1) == from ? from + 2 : from + 1;
          ++from;
        }
      }
      const LineEnd end = BreakLine(text, at, fit, from);
      if (end.keep > 0) place(text.substr(at, end.keep), f, color, r.link);
      at += end.next;
      if (!newLine()) break;
    }
    if (full) break;
  }
  if (markup.cut && !wrap) goesOn.back() = true;
  const bool more = full || markup.cut;  // the text goes on past the lines laid out
  if (wrap && ellipsis)
    EndAtTheLastWholeLine(lines, rc.Height(), maxWidth, more, fonts(defaultFont), defaultColor, measure, heightOf);
  TTextLayout out;
  std::vector<long> heights, widths;
  long total = 0;
  for (auto& line : lines) {
    long w = 0;
    for (auto& p : line) w += p.cx;
    const long h = heightOf(line);
    widths.push_back(w);
    heights.push_back(h);
    total += h;
    out.extent.cx = std::max(out.extent.cx, w);
  }
  out.extent.cy = total;
  out.lines = static_cast<int>(lines.size());
  long y = rc.top;  // a text cut below the box shows its beginning, not its middle
  if (!(full && total > rc.Height())) {
    if (style & DT_VCENTER) y = rc.top + (rc.Height() - total) / 2;
    else if (style & DT_BOTTOM) y = rc.bottom - total;
  }
  for (size_t li = 0; li < lines.size(); ++li) {
    const bool cutLine = !wrap && goesOn[li];
    long x = rc.left;  // a line that goes on past its box starts at its left edge
    if (!cutLine && !(ellipsis && widths[li] > rc.Width())) {
      if (style & DT_CENTER) x = rc.left + (rc.Width() - widths[li]) / 2;
      else if (style & DT_RIGHT) x = rc.right - widths[li];
    }
    for (size_t pi = 0; pi < lines[li].size(); ++pi) {
      const Piece& p = lines[li][pi];
      TPlacedRun pr;
      pr.rc = MakeRect(x, y + (heights[li] - p.cy), x + p.cx, y + heights[li]);
      pr.text = p.text;
      const bool lineGoesOn = cutLine && pi + 1 == lines[li].size();
      if (ellipsis && pr.rc.left < rc.right && (pr.rc.right > rc.right || lineGoesOn)) {
        const size_t keep = LongestFitting(p.text, 0, p.text.size(), [&](size_t n) {
          return x + measure(p.text.substr(0, n) + u"...", p.font).cx <= rc.right;
        });
        pr.text = p.text.substr(0, keep) + u"...";
        pr.rc.right = x + measure(pr.text, p.font).cx;
      }
      pr.font = p.font;
      pr.color = p.color;
      pr.link = p.link;
      out.runs.push_back(pr);
      x += p.cx;
    }
    y += heights[li];
  }
  return out;
}

}  // namespace DuiLib
