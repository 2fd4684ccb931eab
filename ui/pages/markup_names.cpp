/*
 * Turns names into plain text for markup: line-breaking characters become spaces, then the
 * library's escaping is applied.
 */
#include "ui/pages/markup_names.h"

#include "qenui/UIlib.h"

namespace phone_pages {

namespace {

bool BreaksTheLine(char16_t c) {
  return c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\u2028' || c == u'\u2029';
}

}  // namespace

std::u16string NameInMarkup(const std::u16string& name) {
  std::u16string line = name;
  for (char16_t& c : line) {
    // The replacement runs before escaping, so no break survives into the escaped text.
    if (BreaksTheLine(c)) c = u' ';
  }
  return DuiLib::EscapeMarkup(DuiLib::CDuiString(line)).str();
}

std::u16string NamesInMarkup(const std::vector<std::u16string>& names) {
  std::u16string joined;
  for (const std::u16string& name : names) {
    if (!joined.empty()) joined += u", ";
    joined += NameInMarkup(name);
  }
  return joined;
}

}  // namespace phone_pages
