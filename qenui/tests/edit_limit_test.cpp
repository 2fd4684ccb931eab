// An edit's typing limit (maxchar) holds what the user types or pastes in,
// never the text the program sets.
#include <gtest/gtest.h>

#include <string>

#include "qenui/UIlib.h"
#include "qenui/headless/UITestDriver.h"
#include "qenui/tests/test_window.h"

using namespace DuiLib;
using namespace qenui_test;

namespace {

TEST_F(QenuiTest, TheProgramsTextIsKeptWholeAndTypingStaysWithinTheLimit) {
  TestWindow w;
  HWND h = w.Create(0, u"test", WS_POPUP, 0);
  auto* edit = static_cast<CEditUI*>(w.PM().FindControl(u"edit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetMaxChar(), 255u);  // the default
  const std::u16string body = std::u16string(300, u'短') + u"\n" + std::u16string(700, u'x');
  edit->SetText(body.c_str());
  EXPECT_EQ(edit->GetText().str(), body);

  // Keys: nothing more goes into a text at or past the limit; once deleted
  // below it, typing fills it up to the limit.
  edit->SetMaxChar(5);
  edit->SetText(u"0123456789");
  ASSERT_TRUE(ClickControl(w.PM(), u"edit"));
  TypeText(h, u"x");
  EXPECT_EQ(edit->GetText().str(), u"0123456789");
  for (int i = 0; i < 7; ++i) PressKey(h, VK_BACK);
  EXPECT_EQ(edit->GetText().str(), u"012");
  TypeText(h, u"abcd");
  EXPECT_EQ(edit->GetText().str(), u"012ab");
  DestroyWindow(h);
}

TEST_F(QenuiTest, TextFromTheInputMethodKeepsWhatFitsTheLimit) {
  TestWindow w;
  w.Create(0, u"test", WS_POPUP, 0);
  auto* edit = static_cast<CEditUI*>(w.PM().FindControl(u"edit"));
  ASSERT_NE(edit, nullptr);
  struct Case {
    const char* what;
    std::u16string before, input;
    UINT limit;
    std::u16string kept;
  };
  const Case cases[] = {
      {"within", u"abc", u"abcd", 5, u"abcd"},
      {"at the limit", u"abcde", u"abcdef", 5, u"abcde"},
      {"paste cut to the room", u"abc", u"abXYZc", 5, u"abXYc"},
      {"longer text set: no more", u"0123456789", u"01234X56789", 5, u"0123456789"},
      {"longer text set: deleting", u"0123456789", u"012345678", 5, u"012345678"},
      {"selection replaced, shorter", u"0123456789", u"0X9", 5, u"0X9"},
      {"selection replaced, still long", u"0123456789", u"01X6789", 5, u"016789"},
      {"a pair goes whole or not at all", u"ab", u"ab😀😀", 3, u"ab"},
      {"no limit", u"", std::u16string(1000, u'z'), 0, std::u16string(1000, u'z')},
  };
  for (const Case& c : cases) {
    edit->SetMaxChar(0);
    edit->SetText(c.before.c_str());
    edit->SetMaxChar(c.limit);
    edit->ReplaceTextFromInput(c.input.c_str());
    EXPECT_EQ(edit->GetText().str(), c.kept) << c.what;
  }
  DestroyWindow(w.GetHWND());
}

}  // namespace
