// Text markup of labels and list items, and its layout into lines.
//
// Tags (either bracket style): <f n>/{f n} font index n, <c #rrggbb>/{c ..}
// colour, <b> <i> <u> bold/italic/underline, <a [target]>/{a [target]} link
// (raises "link"), <n>/{n} line break; each closes with </x> or {/x}.
// "<<" and "{{" stand for a literal "<" and "{". A tag the parser does not
// know is kept as literal text, so nothing of the input is lost.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qenui/core/UIRender.h"

namespace DuiLib {

struct TTextRun {
  std::u16string text;
  int font = -1;           // font table index, -1 = the control's font
  DWORD color = 0;         // 0 = the control's colour
  bool bold = false, italic = false, underline = false;
  int link = -1;           // index into the link targets, -1 = none
  bool lineBreak = false;  // this run is a line break
};

struct TTextMarkup {
  std::vector<TTextRun> runs;
  std::vector<CDuiString> links;  // target text of each link (empty when none given)
  bool cut = false;               // the text goes on past what was read (see ShownTextLimit)
};

// Both read at most `limit` characters of the text (each line break and
// each character of text counts, a tag does not; a surrogate pair is never
// split), and say so in `cut` when the text goes on.
TTextMarkup ParseTextMarkup(const std::u16string& text, size_t limit = std::u16string::npos);
// Plain text as one run (markup off).
TTextMarkup PlainTextRuns(const std::u16string& text, size_t limit = std::u16string::npos);

// How much of a text a box of rc with the DT_* style can show, in the
// characters the two readers above count: two for every pixel of a line,
// and a margin, on as many lines as the box holds at 8 pixels a line (and
// one more); npos for a box of a million pixels or more. A text read that
// far lays out the same as the whole text wherever its shown part lies
// within it; a longer one is then cut (an end ellipsis still shows).
size_t ShownTextLimit(const RECT& rc, UINT style);

// The text whole when it has at most `limit` UTF-16 units; else its first
// `limit` (one fewer where a surrogate pair would be split) and "…".
std::u16string CutWithEllipsis(const std::u16string& text, size_t limit);

// Makes text from the phone or the web safe to put inside markup.
CDuiString EscapeMarkup(const CDuiString& plain);

// A run placed by the layout, in the coordinates of the given rectangle.
struct TPlacedRun {
  RECT rc;
  std::u16string text;
  TFontInfo font;
  DWORD color;
  int link;
};

using TextMeasure = std::function<SIZE(const std::u16string&, const TFontInfo&)>;
using FontResolver = std::function<TFontInfo(int index)>;

struct TTextLayout {
  std::vector<TPlacedRun> runs;
  SIZE extent;    // width of the widest line, total height
  int lines = 0;  // how many lines the text took
};

// Lays runs out inside rc with DT_* style (DT_SINGLELINE, DT_WORDBREAK,
// DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM, DT_END_ELLIPSIS,
// DT_INDENTLINES). Lines break at line-break runs unless single-line, and
// when wrapping also where the width is full: after the last blank that
// fits, else after the last character that fits. Blanks that begin a line
// (an indent) are part of it, never a place to break it: a line holds at
// least one character besides them. The blanks where a line breaks end it
// unseen (they are not placed) and the next line begins after them.
// Lines stop once they fill rc's height: the last one laid out is the one
// that reaches past its lower edge, and a text cut so starts at rc's top
// whatever its vertical alignment. Wrapped text with DT_END_ELLIPSIS that
// is taller than rc ends at the last line rc holds whole, with "..." (the
// first line always shows); so does one whose markup was cut. A line with
// DT_END_ELLIPSIS wider than rc, or the last line of cut markup that does
// not wrap, starts at rc's left edge whatever its alignment, and ends with
// "..." inside rc. With DT_INDENTLINES, the blanks that begin the first run
// (at most kMaxLineIndent of them: the indent) begin every later line too,
// broken or wrapped, in that run's font, as blanks that begin a line (a
// line holds a character besides them). Cuts never split a surrogate pair.
// The cost is about linear in what rc shows: a line or an end ellipsis is
// found in steps that double and then halve, measuring only what is on the
// line.
constexpr size_t kMaxLineIndent = 8;
TTextLayout LayoutText(const TTextMarkup& markup, const RECT& rc, UINT style, int defaultFont, DWORD defaultColor,
                       const FontResolver& fonts, const TextMeasure& measure);

}  // namespace DuiLib
