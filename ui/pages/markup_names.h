// Names the phone chooses (app labels, contact names) inside texts that the
// message box draws as markup: each name escaped, so that no "{c ...}",
// "<f ...>" or "{n}" in it changes how the rest of the question looks, and
// its line breaks and tabs made spaces, so that it cannot push the rest of
// the question out of the box.
#pragma once

#include <string>
#include <vector>

namespace phone_pages {

// One name as plain text inside markup.
std::u16string NameInMarkup(const std::u16string& name);
// The names, each as above, joined with ", ".
std::u16string NamesInMarkup(const std::vector<std::u16string>& names);

}  // namespace phone_pages
