// The mouse wheel over a list: how far a notch, a smooth device's small
// turns and a turn on the scroll bar move it, and how the wheel's turns
// become whole steps.
#include <gtest/gtest.h>

#include "qenui/tests/test_window.h"

namespace qenui_test {
namespace {

TEST(WheelStepsTest, TurnsBecomeWholeStepsAndKeepTheirRest) {
  struct Case {
    const char* what;
    std::vector<int> turns;
    int per_notch;
    std::vector<int> steps;
  };
  const Case cases[] = {
      {"a notch down, a notch up", {-WHEEL_DELTA, WHEEL_DELTA}, 48, {-48, 48}},
      {"three notches at once", {-3 * WHEEL_DELTA}, 48, {-144}},
      {"tenths of a notch add up", {-12, -12, -12, -12, -12, -12, -12, -12, -12, -12}, 48,
       {-4, -5, -5, -5, -5, -4, -5, -5, -5, -5}},
      {"parts too small for a step are kept", {30, 30, 30, 30}, 1, {0, 0, 0, 1}},
      {"a turn the other way starts afresh", {-90, 60, 60}, 1, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CWheelSteps wheel;
    std::vector<int> steps;
    for (int turn : c.turns) steps.push_back(wheel.Take(turn, c.per_notch));
    EXPECT_EQ(steps, c.steps);
  }
}

class WheelOverListTest : public QenuiTest {
 protected:
  void SetUp() override {
    QenuiTest::SetUp();
    h = w.Create(0, u"t", WS_POPUP, 0);
    list = static_cast<CListUI*>(w.PM().FindControl(u"list"));
    for (int i = 0; i < 60; ++i) {
      auto* row = new CListLabelElementUI;
      row->SetFixedHeight(36);
      row->SetText(u"row");
      list->Add(row);
    }
    w.PM().UpdateLayout();
    ASSERT_GT(list->GetScrollRange().cy, 1000);
  }
  void TearDown() override { DestroyWindow(h); }
  // Three lines of the window's text.
  int Notch() { return 3 * static_cast<int>(w.PM().GetFontInfo(-1)->tm.tmHeight); }
  int Pos() const { return static_cast<int>(list->GetScrollPos().cy); }

  TestWindow w;
  HWND h = 0;
  CListUI* list = nullptr;
};

// A notch moves the list three lines of text (16 px each with the headless
// back end's metrics), over a row as over the scroll bar; ten notches ten
// times that; a smooth device's tenths of a notch as far as a notch.
TEST_F(WheelOverListTest, ANotchMovesTheListThreeLinesOfText) {
  ASSERT_EQ(Notch(), 48);
  CNotifyRecorder rec(&w.PM());
  ASSERT_TRUE(TurnWheelOver(list->GetItemAt(1), -WHEEL_DELTA));
  EXPECT_EQ(Pos(), 48);
  EXPECT_EQ(rec.Summary(), "scroll:list");
  for (int i = 0; i < 9; ++i) TurnWheelOver(list, -WHEEL_DELTA);
  EXPECT_EQ(Pos(), 480);
  for (int i = 0; i < 10; ++i) TurnWheelOver(list, WHEEL_DELTA / 10);
  EXPECT_EQ(Pos(), 432);
  ASSERT_TRUE(TurnWheelOver(list->GetVerticalScrollBar(), -2 * WHEEL_DELTA));
  EXPECT_EQ(Pos(), 528);
  // Held at the ends.
  TurnWheelOver(list, 100 * WHEEL_DELTA);
  EXPECT_EQ(Pos(), 0);
  TurnWheelOver(list, -200 * WHEEL_DELTA);
  EXPECT_EQ(Pos(), list->GetScrollRange().cy);
}

// A layout that gives its scroll bar a line size scrolls three of those a notch.
TEST_F(WheelOverListTest, TheLayoutsLineSizeIsTheWheelsLine) {
  list->GetVerticalScrollBar()->SetAttribute(u"linesize", u"20");
  TurnWheelOver(list, -WHEEL_DELTA);
  EXPECT_EQ(Pos(), 60);
}

}  // namespace
}  // namespace qenui_test
