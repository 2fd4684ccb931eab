// Mouse enter and leave reach the parents of the control under the pointer,
// each naming where the pointer came from or went to: a list row stays hot
// while the pointer moves between the row and its controls, whatever they
// are, and cools once the pointer is elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "qenui/tests/test_window.h"

namespace qenui_test {
namespace {

// A row of the test window's list holding one control of each kind.
CListContainerElementUI* AddRow(CListUI* list) {
  auto* row = new CListContainerElementUI;
  row->SetFixedHeight(30);
  const char16_t* names[] = {u"label", u"button", u"option", u"check", u"edit", u"progress", u"plain"};
  CControlUI* controls[] = {new CLabelUI, new CButtonUI, new COptionUI, new CCheckBoxUI,
                            new CEditUI,  new CProgressUI, new CControlUI};
  for (size_t i = 0; i < std::size(names); ++i) {
    controls[i]->SetName(names[i]);
    controls[i]->SetFixedWidth(40);
    row->Add(controls[i]);
  }
  list->Add(row);
  return row;
}

TEST_F(QenuiTest, ARowStaysHotWhileThePointerMovesOverItsControls) {
  TestWindow w;
  HWND h = w.Create(0, u"t", WS_POPUP, 0);
  auto* list = static_cast<CListUI*>(w.PM().FindControl(u"list"));
  CListContainerElementUI* first = AddRow(list);
  CListContainerElementUI* second = AddRow(list);

  struct Step {
    CControlUI* to;  // null: out of the window
    bool hot;        // the first row
  };
  auto in_first = [&](const char16_t* name) { return first->FindSubControl(name); };
  const Step steps[] = {
      {in_first(u"label"), true},  {in_first(u"button"), true}, {in_first(u"option"), true},
      {in_first(u"check"), true},  {in_first(u"edit"), true},   {in_first(u"progress"), true},
      {in_first(u"plain"), true},  {in_first(u"edit"), true},   {second->FindSubControl(u"button"), false},
      {in_first(u"button"), true}, {nullptr, false},            {in_first(u"edit"), true},
      {second, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(!s.to                        ? "out of the window"
                 : s.to->GetParent() == first ? "first row's " + s.to->GetName().ToUtf8()
                                              : "second row's " + s.to->GetName().ToUtf8());
    if (s.to) ASSERT_TRUE(HoverControl(s.to));
    else SendMessage(h, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(first->IsHot(), s.hot);
    EXPECT_EQ(second->IsHot(), s.to && !s.hot);
  }
  DestroyWindow(h);
}

}  // namespace
}  // namespace qenui_test
