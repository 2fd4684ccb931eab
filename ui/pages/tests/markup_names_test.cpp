// Every question the message box draws as markup with names the phone chose
// in it: whatever a name holds, the question parses to its plain words, the
// name shown as written (its line breaks as spaces), in one line and in the
// box's own font and colour.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qenui/UIlib.h"
#include "ui/pages/contact_dlg.h"
#include "ui/pages/markup_names.h"
#include "ui/pages/phone_page_texts.h"

namespace {

using DuiLib::ParseTextMarkup;
using DuiLib::TTextMarkup;
using DuiLib::TTextRun;

TEST(MarkupNames, HostileNamesInQuestionsStayPlainText) {
  struct Surface {
    const char* name;
    std::function<std::u16string(const std::u16string& phone_name)> build;
    std::u16string before, after;  // the plain question around the name
  } surfaces[] = {
      {"uninstall, a few apps", [](const std::u16string& n) { return phone_pages::UninstallQuestion({n}, 1); },
       u"您确定卸载应用\"", u"\"吗？"},
      {"uninstall, many apps",
       [](const std::u16string& n) { return phone_pages::UninstallQuestion({u"Maps", n, u"Clock"}, 5); },
       u"您确定卸载\"Maps, ", u", Clock\"等5个应用吗？"},
      {"delete a few contacts", [](const std::u16string& n) { return ContactDeleteQuestion({n, u"李四"}, 2); },
       u"您确定删除联系人\"", u", 李四\"吗？"},
      {"delete many contacts", [](const std::u16string& n) { return ContactDeleteQuestion({n}, 9); },
       u"您确定删除\"", u"\"等9个联系人吗？"},
  };
  struct Name {
    const char16_t* given;
    const char16_t* shown;
  } names[] = {
      {u"Notes{n}{n}{c #FFFFFF}", u"Notes{n}{n}{c #FFFFFF}"},
      {u"<f 10><b>Big</b></f>", u"<f 10><b>Big</b></f>"},
      {u"{a http://127.0.0.1/}tap{/a}", u"{a http://127.0.0.1/}tap{/a}"},
      {u"{{doubled<<", u"{{doubled<<"},
      {u"open {", u"open {"},
      {u"<", u"<"},
      {u"</f>{/c}", u"</f>{/c}"},
      {u"Notes\n\n\nand more\r\n", u"Notes   and more  "},
      {u"\u5f20\u4e09\u2028{i}", u"\u5f20\u4e09 {i}"},
      {u"Plain name", u"Plain name"},
  };
  for (const Surface& surface : surfaces) {
    for (const Name& name : names) {
      SCOPED_TRACE(std::string(surface.name) + ": " + DuiLib::CDuiString(name.given).ToUtf8());
      const TTextMarkup markup = ParseTextMarkup(surface.build(name.given));
      std::u16string words;
      for (const TTextRun& run : markup.runs) {
        EXPECT_FALSE(run.lineBreak);
        EXPECT_EQ(run.font, -1);
        EXPECT_EQ(run.color, 0u);
        EXPECT_FALSE(run.bold || run.italic || run.underline);
        EXPECT_EQ(run.link, -1);
        words += run.text;
      }
      EXPECT_TRUE(markup.links.empty());
      EXPECT_EQ(DuiLib::CDuiString(words).ToUtf8(),
                DuiLib::CDuiString(surface.before + name.shown + surface.after).ToUtf8());
    }
  }
}

}  // namespace
