#include "platform/text_case.h"

namespace platform {
namespace {

// ASCII only, whatever the process locale (GTK sets the user's locale, and
// some locales fold 'I' differently).
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string FoldCase(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

}  // namespace platform
