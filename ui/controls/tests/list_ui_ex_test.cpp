// CListUIEx: Ctrl/Shift selection, check boxes, rows by user data, column
// widths; the hover rows (the pointer moving over them: hover_rows_test.cpp).
#include <gtest/gtest.h>

#include "ui/controls/tests/controls_fixture.h"

namespace controls_test {
namespace {

// One click of a selection case: the row it lands on and whether Ctrl and Shift are held at that
// moment.
struct Click {
  int row;
  bool ctrl;
  bool shift;
};

// Expected outcome of a click sequence. `selected` is the row indices as `Selected()` prints them,
// comma-separated in ascending order, and `current` is `GetCurSel()` after the last click.
struct SelectionCase {
  const char* name;
  std::vector<Click> clicks;
  std::string selected;
  int current;
};

// Each case starts from five fresh rows. In "ctrl toggles off", click 1 gives {1}, then Ctrl+3
// gives {1,3}, then Ctrl+1 drops row 1 and leaves {3}. Row 1 is still the current row, so the last
// row clicked stays current even when it is toggled off.
TEST_F(ControlsTest, ClicksWithCtrlAndShiftFollowTheSelectionRules) {
  const SelectionCase cases[] = {
      {"plain click replaces", {{1, false, false}, {3, false, false}}, "3", 3},
      {"ctrl adds", {{1, false, false}, {3, true, false}}, "1,3", 3},
      {"ctrl toggles off", {{1, false, false}, {3, true, false}, {1, true, false}}, "3", 1},
      {"shift selects the range", {{1, false, false}, {3, false, true}}, "1,2,3", 3},
      {"shift upwards", {{3, false, false}, {1, false, true}}, "1,2,3", 1},
      // No current selection: the range starts at the first row, never at -1.
      {"shift without a selection", {{2, false, true}}, "0,1,2", 2},
      {"plain click after a range", {{1, false, false}, {3, false, true}, {4, false, false}}, "4", 4},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this clear, rows would pile up across cases and the indices in the expectations
    // would shift.
    list->RemoveAll();
    ASSERT_NO_FATAL_FAILURE(AddRows(list, 5));
    for (const Click& k : c.clicks) {
      // Both keys are set before every click, so a modifier from an earlier click never carries
      // over.
      host->SetKeyDown(VK_CONTROL, k.ctrl);
      host->SetKeyDown(VK_SHIFT, k.shift);
      ASSERT_TRUE(ClickControl(list->GetItemAt(k.row)));
    }
    // Releases the modifiers so later cases and tests start with no keys held.
    host->SetKeyDown(VK_CONTROL, false);
    host->SetKeyDown(VK_SHIFT, false);
    EXPECT_EQ(Selected(list), c.selected);
    EXPECT_EQ(list->GetCurSel(), c.current);
  }
}

// Row 0 is current and row 2 is disabled, so the range 0..2 is refused and the current selection
// is expected to drop to -1.
TEST_F(ControlsTest, RangeSelectionRefusedByADisabledRowClearsTheCurrentSelection) {
  ASSERT_NO_FATAL_FAILURE(AddRows(list, 3));
  list->SelectItem(0);
  list->GetItemAt(2)->SetEnabled(false);
  EXPECT_FALSE(list->SelectRange(2));
  EXPECT_EQ(list->GetCurSel(), -1);
  // The index is past the three rows, and nothing is current at this point; both must still give
  // false.
  EXPECT_FALSE(list->SelectRange(7));
}

// With no check-box name, activation only sends itemselect and checks nothing. Once a name is set,
// the row's box is clicked before the itemselect goes out.
TEST_F(ControlsTest, ActivatingARowSendsClickFromItsBoxOnlyWithACheckBoxName) {
  ASSERT_NO_FATAL_FAILURE(AddRows(list, 3));
  CNotifyRecorder rec(&wnd.PM());
  list->SelectItem(1, true);  // takes focus: activates the row
  EXPECT_EQ(rec.Summary(), "itemselect:list");
  EXPECT_EQ(list->CheckedCount(), 0);

  list->SetCheckBoxName(u"chk");
  rec.Clear();
  list->SelectItem(2, true);
  EXPECT_EQ(rec.Summary(), "click:chk,itemselect:list");
  EXPECT_EQ(list->CheckedCount(), 1);
  EXPECT_EQ(list->RowCheckBox(list->GetItemAt(2))->GetCheck(), true);

  // Space on a selected row: the boxes follow the selection again.
  host->SetKeyDown(VK_CONTROL, true);
  // Ctrl-click adds row 0, so rows 0 and 2 are selected but only row 2's box is checked; Space
  // then brings the boxes back in line with the selection.
  ClickControl(list->GetItemAt(0));
  host->SetKeyDown(VK_CONTROL, false);
  rec.Clear();
  PressKey(hwnd, VK_SPACE);
  EXPECT_EQ(list->CheckedCount(), 2);
}

// Cases: an empty list, checking three rows, and unchecking three rows. Exactly one itemselect is
// expected in each case, even with no rows.
TEST_F(ControlsTest, CheckAllChecksAndSelectsEveryRowAndSendsOneItemSelect) {
  struct Case { int rows; bool checked; int count; std::string selected; };
  const Case cases[] = {{0, true, 0, ""}, {3, true, 3, "0,1,2"}, {3, false, 0, ""}};
  list->SetCheckBoxName(u"chk");
  for (const Case& c : cases) {
    list->RemoveAll();
    ASSERT_NO_FATAL_FAILURE(AddRows(list, c.rows));
    // Sets the opposite state first so the call under test is a real change.
    list->CheckAll(!c.checked);
    // The recorder is made after the first call, so only notifications from the second call are
    // counted.
    CNotifyRecorder rec(&wnd.PM());
    list->CheckAll(c.checked);
    EXPECT_EQ(rec.Summary(), "itemselect:list");
    EXPECT_EQ(list->CheckedCount(), c.count);
    EXPECT_EQ(Selected(list), c.selected);
  }
}

TEST_F(ControlsTest, CheckBoxClickMakesTheRowFollowTheBox) {
  ASSERT_NO_FATAL_FAILURE(AddRows(list, 3));
  list->SetCheckBoxName(u"chk");
  CCheckBoxUI* box = list->RowCheckBox(list->GetItemAt(1));
  box->SetCheck(true, false);
  // The handler is called directly with the box's new state, as a click on it would. The row is
  // expected to become selected when checked and unselected when unchecked.
  list->OnCheckBoxClicked(box);
  EXPECT_EQ(Selected(list), "1");
  std::vector<long long> ids;
  list->GetCheckedIds(ids);  // user data "id1" is not a number
  // A row whose user data does not parse as a number is expected to give id 0.
  EXPECT_EQ(ids, std::vector<long long>{0});
  box->SetCheck(false, false);
  list->OnCheckBoxClicked(box);
  EXPECT_EQ(Selected(list), "");
}

TEST_F(ControlsTest, RowsAreFoundAndRemovedByUserData) {
  // The same expectations run with and without the index. Lookups ignore case ("ID2", "Id1"), an
  // out-of-range index gives empty data, and after row 1 goes, the old row 2 becomes row 1.
  // Nothing is selected until the `SelectItem` call.
  const auto check = [this] {
    ASSERT_NO_FATAL_FAILURE(AddRows(list, 3));
    EXPECT_EQ(list->IndexOfUserData(u"ID2"), 2);
    EXPECT_EQ(list->FindRowByUserData(u"id1"), list->GetItemAt(1));
    EXPECT_EQ(list->FindRowByUserData(u"id9"), nullptr);
    EXPECT_EQ(list->GetRowUserData(0), u"id0");
    EXPECT_EQ(list->GetRowUserData(5), u"");
    EXPECT_FALSE(list->RemoveRowByUserData(u"id9"));
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_TRUE(list->RemoveRowByUserData(u"Id1"));
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetRowUserData(1), u"id2");
    EXPECT_EQ(list->FirstSelectedRow(), nullptr) << Selected(list);
    list->SelectItem(1, true);
    EXPECT_EQ(list->FirstSelectedRow(), list->GetItemAt(1));
  };
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "walked");
    list->RemoveAll();
    list->SetRowsIndexed(indexed);
    ASSERT_NO_FATAL_FAILURE(check());
  }
}

// With the index: rows added after a lookup are found at the next; of two
// rows with the same data the first there is found, and once it goes the
// other; a burst removes the rows it names, the first of shared data first.
TEST_F(ControlsTest, IndexedRowsFollowRowsAddedMovedAndRemoved) {
  // The rows start as id0..id3; the second `AddRows` appends id0 and id1 at indices 4 and 5.
  // Removing the first id0 shifts the later one from 4 to 3.
  list->SetRowsIndexed(true);
  ASSERT_NO_FATAL_FAILURE(AddRows(list, 4));  // id0..id3
  EXPECT_EQ(list->IndexOfUserData(u"id3"), 3);
  ASSERT_NO_FATAL_FAILURE(AddRows(list, 2));  // id0, id1 again, after
  EXPECT_EQ(list->FindRowByUserData(u"id0"), list->GetItemAt(0));
  CControlUI* second = list->GetItemAt(4);
  ASSERT_TRUE(list->RemoveRowByUserData(u"ID0"));
  EXPECT_EQ(list->FindRowByUserData(u"id0"), second);
  EXPECT_EQ(list->IndexOfUserData(u"id0"), 3);
  // A row put on top with the data of a later one is the first now.
  CDialogBuilder builder;
  CControlUI* top = builder.Create(u"wnd_xml\\multsel_row.xml", nullptr, list, &wnd.PM());
  ASSERT_NE(top, nullptr);
  ASSERT_TRUE(list->AddAt(top, 0));
  // Data is set after the row is already in the list, so the index must pick up changes made in
  // place. The rows are now id2(top), id1, id2, id3, id0, id1.
  top->SetUserData(u"id2");
  EXPECT_EQ(list->IndexOfUserData(u"id2"), 0);
  // id1 twice, id2 once (the one on top), id7 not there.
  EXPECT_EQ(list->RemoveRowsByUserData({u"id1", u"id2", u"id1", u"id7"}), 3);
  std::vector<std::u16string> left;
  for (int i = 0; i < list->GetCount(); ++i) left.push_back(list->GetRowUserData(i).str());
  EXPECT_EQ(left, (std::vector<std::u16string>{u"id2", u"id3", u"id0"}));
  EXPECT_EQ(list->IndexOfUserData(u"id0"), 2);
  list->RemoveAll();
  // `RemoveAll` must also empty the index, and the re-added id0 is then found at 0.
  EXPECT_EQ(list->FindRowByUserData(u"id3"), nullptr);
  ASSERT_NO_FATAL_FAILURE(AddRows(list, 1));
  EXPECT_EQ(list->IndexOfUserData(u"id0"), 0);
}

// Widens each decimal digit to a `char16_t`; this holds because digits are ASCII.
std::u16string Num(int i) {
  const std::string text = std::to_string(i);
  return std::u16string(text.begin(), text.end());
}

// Rows removed one by one, and in bursts, through the index: the rows
// visited stay about one a removal (a walk to find each visited the rows
// before it).
TEST_F(ControlsTest, RemovalsThroughTheIndexVisitAboutOneRowEach) {
  constexpr int kRows = 3000;
  list->SetRowsIndexed(true);
  CDialogBuilder builder;
  for (int i = 0; i < kRows; ++i) {
    // Only the first row names the row file; the rest come from the same builder without a file
    // name.
    CControlUI* row = i == 0 ? builder.Create(u"wnd_xml\\multsel_row.xml", nullptr, list, &wnd.PM())
                             : builder.Create(list, &wnd.PM());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(list->Add(row));
    row->SetUserData(Num(i).c_str());
  }
  // Taken after the rows are added, so only visits made by removals are counted.
  const int64_t before = list->RowsVisited();
  // From the bottom one by one, then the rest in bursts of seven.
  for (int i = kRows - 1; i >= kRows / 2; --i) ASSERT_TRUE(list->RemoveRowByUserData(Num(i).c_str()));
  // 1500 rows in steps of seven makes 215 bursts; the last one, from i=1498, holds just rows 1498
  // and 1499.
  for (int i = 0; i < kRows / 2; i += 7) {
    std::vector<std::u16string> burst;
    for (int j = i; j < std::min(i + 7, kRows / 2); ++j) burst.push_back(Num(j));
    ASSERT_EQ(list->RemoveRowsByUserData(burst), static_cast<int>(burst.size()));
  }
  EXPECT_EQ(list->GetCount(), 0);
  // 3000 removals are allowed 9000 visits. Walking from the top to each of rows 1500..2999 alone
  // would visit over three million.
  EXPECT_LE(list->RowsVisited() - before, 3 * kRows);
}


TEST_F(ControlsTest, RemoveAllResetsTheScrollBar) {
  ASSERT_NO_FATAL_FAILURE(AddRows(list, 5));
  ASSERT_NO_FATAL_FAILURE(AddRows(list, 5));
  // Ten rows and a scroll position of 50, so there is a range and a position for `RemoveAll` to
  // reset.
  list->SetScrollPos(MakeSize(0, 50));
  list->RemoveAll();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetVerticalScrollBar()->GetScrollRange(), 0);
  EXPECT_EQ(list->GetVerticalScrollBar()->GetScrollPos(), 0);
}

TEST_F(ControlsTest, RowCellsTakeTheWidthsOfTheHeaderColumns) {
  auto* columns = static_cast<CListUIEx*>(wnd.PM().FindControl(u"columns"));
  CDialogBuilder builder;
  CControlUI* row = builder.CreateFromText(
      u"<ListContainerElementUIEx height=\"30\"><HorizontalLayout><Label name=\"a\"/><Label name=\"b\"/>"
      u"<Label name=\"c\"/></HorizontalLayout></ListContainerElementUIEx>",
      columns, &wnd.PM());
  ASSERT_NE(row, nullptr);
  columns->Add(row);
  wnd.PM().UpdateLayout();
  columns->Relayout();
  // The row's first child is the horizontal layout that holds the three label cells.
  auto* cells = static_cast<CContainerUI*>(static_cast<CContainerUI*>(row->GetInterface(u"Container"))->GetItemAt(0));
  EXPECT_EQ(cells->GetItemAt(0)->GetFixedWidth(), 50);
  EXPECT_EQ(cells->GetItemAt(1)->GetFixedWidth(), 80);
  // The last cell is expected to take what is left of 400 after 50 and 80, which is 270.
  EXPECT_EQ(cells->GetItemAt(2)->GetFixedWidth(), 400 - 130);

  // A header of 40 columns counts as 32: the cells past the 32nd keep their width.
  for (int i = 3; i < 40; ++i) {
    auto* item = new CListHeaderItemUI;
    item->SetFixedWidth(5);
    columns->GetHeader()->Add(item);
    auto* cell = new CLabelUI;
    cell->SetFixedWidth(1);
    cells->Add(cell);
  }
  wnd.PM().UpdateLayout();
  columns->Relayout();
  // Cell 31 is the 32nd, so it takes the header's 5, while cell 32 keeps its own 1.
  EXPECT_EQ(cells->GetItemAt(31)->GetFixedWidth(), 5);
  EXPECT_EQ(cells->GetItemAt(32)->GetFixedWidth(), 1);
}

TEST_F(ControlsTest, HoverRowShowsItsLayerWhileHoveredAndItsMarkWhileSelected) {
  ASSERT_NO_FATAL_FAILURE(AddRows(list, 2, u"wnd_xml\\hover_row.xml"));
  auto* row = static_cast<CContainerUI*>(list->GetItemAt(0)->GetInterface(u"Container"));
  ASSERT_STREQ(reinterpret_cast<const char*>(list->GetItemAt(0)->GetClass()),
               reinterpret_cast<const char*>(u"ListContainerElementUIEx"));
  // The title layer shows while the pointer is over the row and hides once the pointer moves to
  // row 1. The select mark shows while the row is selected and hides when a plain click selects
  // row 1.
  HoverControl(row);
  EXPECT_TRUE(row->FindSubControl(u"titlelabel")->IsVisible());
  HoverControl(list->GetItemAt(1));
  EXPECT_FALSE(row->FindSubControl(u"titlelabel")->IsVisible());
  ClickControl(row);
  EXPECT_TRUE(row->FindSubControl(u"selectlabel")->IsVisible());
  ClickControl(list->GetItemAt(1));
  EXPECT_FALSE(row->FindSubControl(u"selectlabel")->IsVisible());
}

TEST_F(ControlsTest, BuildersMakeTheirClassesCaseBlind) {
  CListUIEx ex;
  // Nothing else owns the created controls, so `unique_ptr` frees them.
  std::unique_ptr<CControlUI> a(ex.CreateControl(u"listcontainerelementmultselectui"));
  std::unique_ptr<CControlUI> b(ex.CreateControl(u"ListContainerElementUIEx"));
  EXPECT_NE(dynamic_cast<CListContainerElementMultSelectUI*>(a.get()), nullptr);
  EXPECT_NE(dynamic_cast<CListContainerElementUIEx*>(b.get()), nullptr);
  // The list creates only its own row classes; ButtonState comes from the element callback, which
  // matches it in any case but does not make a plain Button.
  EXPECT_EQ(ex.CreateControl(u"ButtonState"), nullptr);
  CListElementBuilderCallback cb;
  std::unique_ptr<CControlUI> c(cb.CreateControl(u"buttonstate"));
  EXPECT_NE(dynamic_cast<CButtonStateUI*>(c.get()), nullptr);
  EXPECT_EQ(cb.CreateControl(u"Button"), nullptr);
}

}  // namespace
}  // namespace controls_test
