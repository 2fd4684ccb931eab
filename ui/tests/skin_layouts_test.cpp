// The program's layouts as files: every button, check box and option looks
// disabled when it is (a greyed text, a paler picture), so a control that
// does nothing on a click never looks as if it would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "qenui/UIlib.h"
#include "qenui/core/UIMarkup.h"

namespace {

using namespace DuiLib;
namespace fs = std::filesystem;

using Attributes = std::map<std::u16string, std::u16string>;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// emplace keeps a name's first value, so attributes already in `into` win; CheckControls relies on
// this by collecting the element's own attributes before its defaults.
void Collect(const CMarkupNode& node, Attributes* into) {
  for (const auto& [name, value] : node.attributes) into->emplace(name.str(), value.str());
}

// The layout's <Default> lists by element name, as the builder applies them.
std::map<std::u16string, Attributes> DefaultsOf(const CMarkupNode& root) {
  // Keyed by each <Default>'s name attribute; a second <Default> for the same name only adds
  // attributes the first lacked.
  std::map<std::u16string, Attributes> defaults;
  for (const CMarkupNode& child : root.children) {
    if (child.name.str() != u"Default") continue;
    CMarkup list;
    // The value attribute holds attributes as text; wrapping it as an empty <D/> element lets the
    // markup parser split it. A parse failure fails the test, but the walk goes on.
    EXPECT_TRUE(list.Load(u"<D " + child.GetAttributeValue(u"value").str() + u" />"));
    Collect(list.GetRoot(), &defaults[child.GetAttributeValue(u"name").str()]);
  }
  return defaults;
}

// A background of no colour, opaque white, #FFF5F7FA or full transparency gives no picture to grey
// out; "#FF1F6FD1" counts as coloured.
bool Coloured(const std::u16string& colour) {
  return !colour.empty() && colour != u"#FFFFFFFF" && colour != u"#FFF5F7FA" && colour != u"#00000000";
}

// What is missing for `attributes` (the defaults, then the element's own)
// to look disabled; empty when nothing is.
std::string MissingDisabledLook(const Attributes& a) {
  // Example, the white-text primary button without a disabled image: its coloured bkcolor makes a
  // picture, so " a disabled picture" is added; its disabled text colour equals its text colour,
  // so the second text clause is added too.
  auto has = [&](const char16_t* name) { return a.count(name) > 0; };
  auto value = [&](const char16_t* name) { return has(name) ? a.at(name) : std::u16string(); };
  std::string missing;
  const bool picture = has(u"normalimage") || has(u"bkimage") || Coloured(value(u"bkcolor"));
  if (picture && !has(u"disabledimage")) missing += " a disabled picture";
  // A disabled text colour equal to the text colour passes only when a disabled picture changes
  // the look instead.
  if (has(u"text") || has(u"textcolor")) {
    if (!has(u"disabledtextcolor")) missing += " a disabled text colour";
    else if (value(u"disabledtextcolor") == value(u"textcolor") && !has(u"disabledimage"))
      missing += " a disabled text colour unlike its text colour";
  }
  return missing;
}

// The picture a disabled image names is one of the skin's.
std::string PictureOf(const std::u16string& image) {
  std::string text = CDuiString(image.c_str()).ToUtf8();
  // "file='png/a.png' dest='0,0,1,1'" gives "png/a.png"; an image without file=' is returned
  // whole.
  const size_t file = text.find("file='");
  if (file != std::string::npos) {
    text = text.substr(file + 6);
    text = text.substr(0, text.find('\''));
  }
  return text;
}

void CheckControls(const CMarkupNode& node, const std::map<std::u16string, Attributes>& defaults,
                   const std::string& layout, int* checked) {
  const std::u16string tag = node.name.str();
  // The defaults are added after the element's own attributes, so an element's own value overrides
  // its default.
  if (tag == u"Button" || tag == u"CheckBox" || tag == u"Option") {
    ++*checked;
    Attributes a;
    Collect(node, &a);
    if (auto d = defaults.find(tag); d != defaults.end())
      for (const auto& [name, value] : d->second) a.emplace(name, value);
    const std::string name =
        layout + " " + CDuiString(a[u"name"].c_str()).ToUtf8() + " (" + CDuiString(tag.c_str()).ToUtf8() + ")";
    EXPECT_EQ(MissingDisabledLook(a), "") << name << " has no disabled look: it lacks";
    if (a.count(u"disabledimage")) {
      const fs::path png = PictureOf(a[u"disabledimage"]);
      // Only the file name counts: "png/check_disabled.png" must have svg/check_disabled.svg in
      // the skin source.
      EXPECT_TRUE(fs::exists(fs::path(PD_SKIN_SOURCE_DIR) / "svg" / png.filename().replace_extension(".svg")))
          << name << ": no picture " << png;
    }
  }
  for (const CMarkupNode& child : node.children) CheckControls(child, defaults, layout, checked);
}

TEST(SkinLayouts, EveryButtonAndCheckBoxHasADisabledLook) {
  int layouts = 0, checked = 0;
  // Only .xml files directly in wnd_xml are checked; subfolders are not walked.
  for (const auto& entry : fs::directory_iterator(fs::path(PD_SKIN_SOURCE_DIR) / "wnd_xml")) {
    if (entry.path().extension() != ".xml") continue;
    SCOPED_TRACE(entry.path().filename().string());
    CMarkup layout;
    ASSERT_TRUE(layout.LoadFromBytes(ReadBytes(entry.path()))) << layout.GetLastError();
    CheckControls(layout.GetRoot(), DefaultsOf(layout.GetRoot()), entry.path().filename().string(), &checked);
    ++layouts;
  }
  // Lower bounds, so an empty or wrong folder, or a walk that found no controls, cannot pass with
  // nothing checked.
  EXPECT_GT(layouts, 20);
  EXPECT_GT(checked, 80);  // the walk reached the controls
}

// The rule itself, on the kinds of control the layouts have.
TEST(SkinLayouts, TheDisabledLookRule) {
  struct Case {
    const char* label;
    Attributes attributes;
    bool looks_disabled;
  } cases[] = {
      {"bordered text button", {{u"text", u"刷新"}, {u"textcolor", u"#FF222222"}, {u"disabledtextcolor", u"#FF888888"}}, true},
      {"text button without a disabled colour", {{u"text", u"刷新"}, {u"bkcolor", u"#FFFFFFFF"}}, false},
      {"check box without a disabled picture",
       {{u"text", u"全选"}, {u"normalimage", u"png/check_off.png"}, {u"disabledtextcolor", u"#FF888888"}}, false},
      {"check box", {{u"normalimage", u"png/check_off.png"}, {u"disabledimage", u"png/check_disabled.png"}}, true},
      {"primary button, white text only",
       {{u"text", u"新建"}, {u"textcolor", u"#FFFFFFFF"}, {u"bkcolor", u"#FF1F6FD1"}, {u"disabledtextcolor", u"#FFFFFFFF"}},
       false},
      {"primary button",
       {{u"text", u"新建"}, {u"textcolor", u"#FFFFFFFF"}, {u"bkcolor", u"#FF1F6FD1"},
        {u"disabledtextcolor", u"#FFFFFFFF"}, {u"disabledimage", u"png/btn_primary_disabled.png"}},
       true},
      {"icon button", {{u"normalimage", u"png/btn_close.png"}}, false},
  };
  // An empty result from MissingDisabledLook means the control looks disabled.
  for (const Case& c : cases) EXPECT_EQ(MissingDisabledLook(c.attributes).empty(), c.looks_disabled) << c.label;
}

}  // namespace
