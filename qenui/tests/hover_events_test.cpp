// Mouse enter and leave reach the parents of the control under the pointer,
// each naming where the pointer came from or went to: a list row stays hot
// while the pointer moves between the row and its controls, whatever they
// are, and cools once the pointer is elsewhere.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// What scrolls under a pointer that stands still becomes the hover as a
// move of the pointer would make it: after a notch of the wheel, or a scroll
// the program makes, the row under the pointer is hot and the row that was
// under it is not. A pointer outside the window hovers nothing, however the
// list scrolls.
TEST_F(QenuiTest, TheHoverFollowsWhatScrollsUnderAStillPointer) {
  TestWindow w;
  HWND h = w.Create(0, u"t", WS_POPUP, 0);
  auto* list = static_cast<CListUI*>(w.PM().FindControl(u"list"));
  std::vector<CListContainerElementUI*> rows;
  for (int i = 0; i < 60; ++i) rows.push_back(AddRow(list));
  w.PM().UpdateLayout();
  ASSERT_GT(list->GetScrollRange().cy, 600);
  ASSERT_TRUE(HoverControl(rows[2]->FindSubControl(u"label")));
  const RECT at = rows[2]->GetPos();
  const POINT pointer = MakePoint((at.left + at.right) / 2, (at.top + at.bottom) / 2);
  auto hot = [&] {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
      if (rows[i]->IsHot()) out.push_back(i);
    return out;
  };
  auto under = [&]() -> std::vector<int> {
    for (CControlUI* c = w.PM().FindControl(pointer); c; c = c->GetParent())
      for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (rows[i] == c) return {i};
    return {};
  };
  ASSERT_EQ(hot(), std::vector<int>{2});
  // The wheel turned where the pointer is, the pointer not moved.
  auto wheel = [&](int delta) {
    POINT screen = pointer;
    ClientToScreen(h, &screen);
    DispatchNativeMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(0, delta),
                          MAKELPARAM(static_cast<int>(screen.x), static_cast<int>(screen.y)));
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool pointer_in;
  };
  const Step steps[] = {
      {"a notch of the wheel", [&] { wheel(-WHEEL_DELTA); }, true},
      {"three notches", [&] { wheel(-3 * WHEEL_DELTA); }, true},
      {"a scroll by the program", [&] { list->SetScrollPos(MakeSize(0, list->GetScrollPos().cy + 100)); }, true},
      {"back to the top", [&] { list->SetScrollPos(MakeSize(0, 0)); }, true},
      {"the pointer gone, a scroll", [&] {
         SendMessage(h, WM_MOUSELEAVE, 0, 0);
         list->SetScrollPos(MakeSize(0, 200));
       }, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::vector<int> before = hot();
    s.act();
    PumpPendingMessages();
    if (s.pointer_in) {
      ASSERT_FALSE(under().empty());
      EXPECT_NE(under(), before) << "the list did not move under the pointer";
      EXPECT_EQ(hot(), under());
    } else {
      EXPECT_TRUE(hot().empty());
      EXPECT_EQ(w.PM().GetHover(), nullptr);
    }
  }
  DestroyWindow(h);
}

}  // namespace
}  // namespace qenui_test
