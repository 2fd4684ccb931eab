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

// Wrapped text taller than its box ends at the last line the box holds
// whole (the first line always stays), and that line ends with "...": no
// line is drawn cut in half by the box's lower edge. A line's pieces carry
// text, font and width (cx, cy).
template <class Line>
void EndAtTheLastWholeLine(std::vector<Line>& lines, long height, long width, const TFontInfo& lineFont,
                           DWORD lineColor, const TextMeasure& measure) {
  auto heightOf = [&](const Line& line) {
    long h = 0;
    for (const auto& p : line) h = std::max(h, p.cy);
    return line.empty() ? measure(u" ", lineFont).cy : h;
  };
  size_t kept = 0;
  long total = 0;
  for (; kept < lines.size(); ++kept) {
    const long h = heightOf(lines[kept]);
    if (kept > 0 && total + h > height) break;
    total += h;
  }
  if (kept == lines.size()) return;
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

TTextMarkup ParseTextMarkup(const std::u16string& s) {
  TTextMarkup out;
  std::vector<std::pair<char16_t, Style>> stack;
  Style cur;
  std::u16string pending;
  // Where the next '>' and '}' are: looked up again only once passed, so a
  // text of many unclosed brackets is read once, not once per bracket.
  size_t nextClose[2] = {0, 0};
  bool looked[2] = {false, false};
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (c == u'<' || c == u'{') {
      if (i + 1 < s.size() && s[i + 1] == c) { pending += c; i += 2; continue; }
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
    if (c == u'\n') {
      AppendLineBreak(out, cur, pending);
      ++i;
      continue;
    }
    if (c != u'\r') pending += c;
    ++i;
  }
  AppendText(out, cur, pending);
  return out;
}

TTextMarkup PlainTextRuns(const std::u16string& s) {
  TTextMarkup out;
  Style st;
  std::u16string line;
  for (char16_t c : s) {
    if (c == u'\n') {
      AppendLineBreak(out, st, line);
    } else if (c != u'\r') {
      line += c;
    }
  }
  AppendText(out, st, line);
  return out;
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
  std::vector<std::vector<Piece>> lines(1);
  const bool single = (style & DT_SINGLELINE) != 0;
  const bool wrap = !single && (style & DT_WORDBREAK) != 0;
  const long maxWidth = rc.Width();
  long lineWidth = 0;
  auto fontOf = [&](const TTextRun& r) {
    TFontInfo f = fonts(r.font >= 0 ? r.font : defaultFont);
    if (r.bold) f.bBold = true;
    if (r.italic) f.bItalic = true;
    if (r.underline) f.bUnderline = true;
    return f;
  };
  auto place = [&](std::u16string text, const TFontInfo& f, DWORD color, int link) {
    const SIZE sz = measure(text, f);
    lines.back().push_back({std::move(text), f, color, link, sz.cx, sz.cy});
    lineWidth += sz.cx;
  };
  for (const TTextRun& r : markup.runs) {
    if (r.lineBreak) {
      if (!single) { lines.emplace_back(); lineWidth = 0; }
      continue;
    }
    const TFontInfo f = fontOf(r);
    const DWORD color = r.color ? r.color : defaultColor;
    if (!wrap) {
      place(r.text, f, color, r.link);
      continue;
    }
    // Each line takes the longest part of the rest that fits, broken after
    // its last blank when it has one (at least one character on an empty
    // line); only the part on the line is measured, never the whole rest.
    const std::u16string& text = r.text;
    size_t at = 0, lastFit = 0;
    while (at < text.size()) {
      const size_t left = text.size() - at;
      size_t fit = LongestFitting(
          text, at, text.size(), [&](size_t n) { return lineWidth + measure(text.substr(at, n), f).cx <= maxWidth; },
          lineWidth == 0 ? lastFit : 0);
      if (lineWidth == 0) lastFit = fit;
      if (fit == left) {
        place(text.substr(at), f, color, r.link);
        break;
      }
      if (fit == 0 && lineWidth == 0) fit = CharBoundary(text, at, text.size(), 1) == 0 ? 2 : 1;
      if (fit > 0) {
        for (size_t space = fit; space > 0; --space) {
          if (text[at + space] == u' ') { fit = space + 1; break; }
        }
        place(text.substr(at, fit), f, color, r.link);
        at += fit;
      }
      lines.emplace_back();
      lineWidth = 0;
    }
  }
  if (wrap && (style & DT_END_ELLIPSIS))
    EndAtTheLastWholeLine(lines, rc.Height(), maxWidth, fonts(defaultFont), defaultColor, measure);
  TTextLayout out;
  std::vector<long> heights, widths;
  long total = 0;
  for (auto& line : lines) {
    long w = 0, h = 0;
    for (auto& p : line) { w += p.cx; h = std::max(h, p.cy); }
    if (line.empty()) h = measure(u" ", fonts(defaultFont)).cy;
    widths.push_back(w);
    heights.push_back(h);
    total += h;
    out.extent.cx = std::max(out.extent.cx, w);
  }
  out.extent.cy = total;
  out.lines = static_cast<int>(lines.size());
  long y = rc.top;
  if (style & DT_VCENTER) y = rc.top + (rc.Height() - total) / 2;
  else if (style & DT_BOTTOM) y = rc.bottom - total;
  for (size_t li = 0; li < lines.size(); ++li) {
    long x = rc.left;
    if (style & DT_CENTER) x = rc.left + (rc.Width() - widths[li]) / 2;
    else if (style & DT_RIGHT) x = rc.right - widths[li];
    for (auto& p : lines[li]) {
      TPlacedRun pr;
      pr.rc = MakeRect(x, y + (heights[li] - p.cy), x + p.cx, y + heights[li]);
      pr.text = p.text;
      if ((style & DT_END_ELLIPSIS) && pr.rc.right > rc.right && pr.rc.left < rc.right) {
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
