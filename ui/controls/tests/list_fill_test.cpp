// CListUIEx filled in slices: a slice per turn of the loop, and whatever the
// user and the page do meanwhile, the list ends as the same list filled at
// once with the same things done after it; rows removed all at once are
// deleted a slice per turn.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "foundation/base/tests/case_name.h"
#include "ui/controls/tests/controls_fixture.h"

namespace controls_test {
namespace {

constexpr int kRows = 50;
constexpr int kSlice = 10;

std::u16string Id(const char* prefix, int i) {
  const std::string id = prefix + std::to_string(i);
  return std::u16string(id.begin(), id.end());
}

class ListFillTest : public ControlsTest {
 public:
  using ControlsTest::list;

  // Fills `list` with rows "id0".. in slices of `slice` rows.
  void Fill(int rows, int slice) {
    list->SetCheckBoxName(u"chk");
    list->SetFillSlice(slice, 0);  // no time budget: the same rows per turn on any machine
    list->FillInSlices(rows, [this](int i) { AddRow(Id("id", i), -1); });
  }
  // The same, each row to come known by its user data; items past the rows
  // are the rows placed among them (Insert).
  void FillKeyed(int rows, int slice) {
    std::vector<std::u16string> keys;
    for (int i = 0; i < rows; ++i) keys.push_back(Id("id", i));
    FillKeys(std::move(keys), slice);
  }
  // A keyed fill of rows with these user data (they may repeat).
  void FillKeys(std::vector<std::u16string> keys, int slice) {
    list->SetCheckBoxName(u"chk");
    list->SetFillSlice(slice, 0);
    inserted_.clear();
    keyed_rows_ = static_cast<int>(keys.size());
    auto held = std::make_shared<std::vector<std::u16string>>(keys);
    list->FillKeyedInSlices(std::move(keys), [this, held](int item) {
      const int rows = static_cast<int>(held->size());
      AddRow(item < rows ? (*held)[static_cast<size_t>(item)] : inserted_[static_cast<size_t>(item - rows)], -1);
    });
  }
  // A new row at the position among every row: placed among the rows to
  // come, or built at once when the position lies among the rows there.
  void Insert(const std::u16string& id, int position) {
    inserted_.push_back(id);
    const int item = keyed_rows_ + static_cast<int>(inserted_.size()) - 1;
    if (!list->InsertRowToCome(position, id, item)) {
      EXPECT_NE(AddRow(id, position), nullptr);
    }
  }
  CControlUI* AddRow(const std::u16string& id, int position) {
    CControlUI* row = list->AddRowFromLayout(builder_, parsed_, u"wnd_xml\\multsel_row.xml", position);
    if (!row) return nullptr;
    row->SetUserData(id.c_str());
    auto* c = static_cast<CContainerUI*>(row->GetInterface(u"Container"));
    if (CControlUI* box = c->FindSubControl(u"chk")) box->SetTag(reinterpret_cast<UINT_PTR>(row));
    return row;
  }
  // Runs the loop until the fill is done.
  void RunFill() {
    for (int turn = 0; list->IsFilling() && turn < 1000; ++turn) host->Advance(1);
    ASSERT_FALSE(list->IsFilling());
  }
  void Click(int row, bool ctrl = false, bool shift = false) {
    host->SetKeyDown(VK_CONTROL, ctrl);
    host->SetKeyDown(VK_SHIFT, shift);
    ClickControl(list->GetItemAt(row));
    host->SetKeyDown(VK_CONTROL, false);
    host->SetKeyDown(VK_SHIFT, false);
  }
  // The rows in order with their marks: "id0:sc" (s selected, c checked),
  // then the current row and the counts.
  std::string State() {
    std::string out;
    for (int i = 0; i < list->GetCount(); ++i) {
      CControlUI* row = list->GetItemAt(i);
      auto* li = static_cast<IListItemUI*>(row->GetInterface(u"ListItem"));
      CCheckBoxUI* box = list->RowCheckBox(row);
      out += row->GetUserData().ToUtf8() + ":" + (li->IsSelected() ? "s" : "") + (box && box->GetCheck() ? "c" : "") +
             " ";
    }
    return out + "cur=" + std::to_string(list->GetCurSel()) + " checked=" + std::to_string(list->CheckedCount()) +
           " total=" + std::to_string(list->TotalCount());
  }


 private:
  CDialogBuilder builder_;
  bool parsed_ = false;
  std::vector<std::u16string> inserted_;
  int keyed_rows_ = 0;
};

TEST_F(ListFillTest, ASlicePerTurnAndTheWindowAnswersBetween) {
  ASSERT_NO_FATAL_FAILURE(Fill(kRows, kSlice));
  EXPECT_EQ(list->GetCount(), kSlice);  // the first slice at once
  EXPECT_EQ(list->TotalCount(), kRows);
  EXPECT_TRUE(list->IsFilling());
  Click(3);  // answered before the next slice
  EXPECT_EQ(list->GetCurSel(), 3);
  EXPECT_EQ(list->GetCount(), kSlice);
  host->Advance(1);
  EXPECT_EQ(list->GetCount(), 2 * kSlice);
  ASSERT_NO_FATAL_FAILURE(RunFill());
  EXPECT_EQ(list->GetCount(), kRows);
  EXPECT_EQ(list->GetRowUserData(kRows - 1), u"id49");
}

// A slice stops once it has taken its time budget on the window's clock
// (after at least one row), whatever the number of rows it may add; how
// long a row takes in real time does not count.
// A slice of rows added, and one of rows taken out and deleted, ends once
// its time is spent, whatever a row costs.
TEST_F(ListFillTest, ASliceEndsWithItsTimeBudget) {
  list->SetFillSlice(1000, 8);
  list->FillInSlices(50, [this](int i) {
    host->Spend(5);  // a row that costs 5 ms
    AddRow(Id("id", i), -1);
  });
  EXPECT_EQ(list->GetCount(), 2);  // 5 ms after the first row, 10 after the second
  list->RemoveAll();
  list->SetFillSlice(3, 8);
  list->FillInSlices(50, [this](int i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // slow in real time only
    AddRow(Id("id", i), -1);
  });
  EXPECT_EQ(list->GetCount(), 3);
  list->RemoveAll();
  host->Advance(1);

  // Rows that cost 3 ms each to delete: two in the first turn (3 ms, then
  // 6 ms, past the budget), the others in the turns after.
  ASSERT_GT(CListUIEx::kDeleteBudgetMs, 3);
  ASSERT_LT(CListUIEx::kDeleteBudgetMs, 6);
  list->SetFillSlice(1000, 0);
  list->FillInSlices(7, [this](int i) { AddRow(Id("id", i), -1); });
  ASSERT_EQ(list->GetCount(), 7);
  int deleted = 0;
  for (int i = 0; i < list->GetCount(); ++i)
    list->GetItemAt(i)->OnDestroy.push_back([this, &deleted](void*) {
      host->Spend(3);
      return ++deleted > 0;
    });
  list->SetFillSlice(1000, 8);
  list->RemoveAll();
  host->Advance(1);
  EXPECT_EQ(deleted, 2);
  host->Advance(100);
  EXPECT_EQ(deleted, 7);
}

TEST_F(ListFillTest, RemoveAllAndANewFillDropTheRowsToCome) {
  ASSERT_NO_FATAL_FAILURE(Fill(kRows, kSlice));
  list->RemoveAll();
  EXPECT_FALSE(list->IsFilling());
  host->Advance(50);
  EXPECT_EQ(list->GetCount(), 0);
  ASSERT_NO_FATAL_FAILURE(Fill(kRows, kSlice));
  list->FillInSlices(3, [this](int i) { AddRow(Id("new", i), -1); });
  ASSERT_NO_FATAL_FAILURE(RunFill());
  EXPECT_EQ(list->GetCount(), kSlice + 3);  // the first fill's first slice, then the new rows
  EXPECT_EQ(list->GetRowUserData(kSlice), u"new0");
}

// A fill whose owner takes its rows from a queue of its own: rows it drops
// from the queue leave the count to come (and the checked rows to come),
// and dropping the last ends the fill.
TEST_F(ListFillTest, RowsDroppedFromTheOwnersQueueLeaveTheFill) {
  std::vector<int> queue;
  for (int i = 0; i < kRows; ++i) queue.push_back(i);
  list->SetCheckBoxName(u"chk");
  list->SetFillSlice(kSlice, 0);
  list->FillInSlices(kRows, [&](int) {
    AddRow(Id("id", queue.front()), -1);
    queue.erase(queue.begin());
  });
  list->CheckAll(true);
  queue.erase(queue.end() - 5, queue.end());
  list->DropRowsToCome(5);
  EXPECT_EQ(list->TotalCount(), kRows - 5);
  EXPECT_EQ(list->CheckedCount(), kRows - 5);
  host->Advance(1);
  ASSERT_TRUE(list->IsFilling());
  queue.clear();
  list->DropRowsToCome(list->PendingRows() + 1);  // more than are to come: the rest
  EXPECT_FALSE(list->IsFilling());
  EXPECT_EQ(list->TotalCount(), 2 * kSlice);
  host->Advance(5);
  EXPECT_EQ(list->GetCount(), 2 * kSlice);
}

// Emptying a long list takes its rows out at once (the window keeps no
// reference into them: its focus on a row's box is let go) and detaches and
// deletes them a slice per turn; emptied while an event is handled, the rows
// go when it is done, as the library deletes what a handler removes.
TEST_F(ListFillTest, RowsRemovedAllAtOnceAreDeletedASlicePerTurn) {
  const int rows = 2 * static_cast<int>(CListUIEx::kDeleteSlice) + 5;
  ASSERT_NO_FATAL_FAILURE(Fill(rows, rows));
  int deleted = 0;
  for (int i = 0; i < list->GetCount(); ++i)
    list->GetItemAt(i)->OnDestroy.push_back([&deleted](void*) { return ++deleted > 0; });
  CControlUI* box = list->RowCheckBox(list->GetItemAt(rows - 1));
  ASSERT_NE(box, nullptr);
  wnd.PM().SetFocus(box);
  ASSERT_EQ(wnd.PM().GetFocus(), box);
  list->RemoveAll();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(wnd.PM().GetFocus(), nullptr) << "the window still points into a row taken out";
  host->Advance(1);
  EXPECT_EQ(deleted, static_cast<int>(CListUIEx::kDeleteSlice));
  host->Advance(1);
  host->Advance(1);
  EXPECT_EQ(deleted, rows);

  struct Emptier : INotifyUI {
    CListUIEx* list = nullptr;
    void Notify(TNotifyUI& msg) override {
      if (msg.sType == DUI_MSGTYPE_ITEMCLICK) list->RemoveAll();
    }
  } emptier;
  emptier.list = list;
  ASSERT_NO_FATAL_FAILURE(Fill(3, 3));
  deleted = 0;
  for (int i = 0; i < list->GetCount(); ++i)
    list->GetItemAt(i)->OnDestroy.push_back([&deleted](void*) { return ++deleted > 0; });
  wnd.PM().AddNotifier(&emptier);
  Click(1);  // its own row goes in the handler: the row stops there
  wnd.PM().RemoveNotifier(&emptier);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetCurSel(), -1);
}

// What the user or the page does while the list fills, after the first slice.
struct DuringFillCase {
  const char* name;
  std::function<void(ListFillTest&)> act;
};

class DuringFill : public ListFillTest, public ::testing::WithParamInterface<DuringFillCase> {};

// The list filled in slices with the action between two slices, against
// the list filled at once with the action after it.
TEST_P(DuringFill, EndsAsTheListFilledAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Fill(kRows, kRows));  // at once
  ASSERT_FALSE(list->IsFilling());
  GetParam().act(*this);
  const std::string at_once = State();
  list->RemoveAll();
  ASSERT_NO_FATAL_FAILURE(Fill(kRows, kSlice));
  host->Advance(1);
  ASSERT_TRUE(list->IsFilling());
  GetParam().act(*this);
  ASSERT_NO_FATAL_FAILURE(RunFill());
  EXPECT_EQ(State(), at_once);
}

std::vector<long long> Ids(CListUIEx* list) {
  std::vector<long long> ids;
  list->GetCheckedIds(ids);
  return ids;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DuringFill,
    ::testing::Values(
        DuringFillCase{"check all",
                       [](ListFillTest& t) {
                         t.list->CheckAll(true);
                         EXPECT_EQ(t.list->CheckedCount(), kRows);  // the rows to come count as checked
                       }},
        DuringFillCase{"check all then one row unticked",
                       [](ListFillTest& t) {
                         t.list->CheckAll(true);
                         CCheckBoxUI* box = t.list->RowCheckBox(t.list->GetItemAt(4));
                         box->SetCheck(false, false);
                         t.list->OnCheckBoxClicked(box);
                       }},
        DuringFillCase{"check all, then none", [](ListFillTest& t) {
                         t.list->CheckAll(true);
                         t.list->CheckAll(false);
                       }},
        DuringFillCase{"check all, then a plain click", [](ListFillTest& t) {
                         t.list->CheckAll(true);
                         t.Click(2);
                       }},
        DuringFillCase{"check all, then a shift click", [](ListFillTest& t) {
                         t.list->CheckAll(true);
                         t.Click(5, false, true);  // no current row: rows 0 to 5
                       }},
        DuringFillCase{"ctrl click after check all", [](ListFillTest& t) {
                         t.list->CheckAll(true);
                         t.Click(6, true);
                       }},
        DuringFillCase{"check all, a click, then the boxes follow the selection",
                       [](ListFillTest& t) {
                         t.list->CheckAll(true);
                         t.Click(3);
                         t.list->SelectItem(3, true);  // activates: every box follows its row
                       }},
        DuringFillCase{"the checked ids after check all",
                       [](ListFillTest& t) {
                         t.list->CheckAll(true);
                         EXPECT_EQ(Ids(t.list).size(), static_cast<size_t>(kRows));
                       }},
        DuringFillCase{"a row there removed by its user data",
                       [](ListFillTest& t) { EXPECT_TRUE(t.list->RemoveRowByUserData(u"id1")); }},
        DuringFillCase{"a row to come removed by its user data",
                       [](ListFillTest& t) { EXPECT_TRUE(t.list->RemoveRowByUserData(u"id40")); }},
        DuringFillCase{"a row to come found by its user data",
                       [](ListFillTest& t) { EXPECT_EQ(t.list->IndexOfUserData(u"ID45"), 45); }},
        DuringFillCase{"a row inserted at a position",
                       [](ListFillTest& t) { EXPECT_NE(t.AddRow(u"new", 30), nullptr); }}),
    testing_support::NumberedBy(&DuringFillCase::name));

}  // namespace
}  // namespace controls_test

namespace controls_test {
namespace {

// A keyed fill: what reaches the rows still to come acts on their records;
// no row is built before its turn, and the list ends as the list filled at
// once with the same done after it.
struct KeyedCase {
  const char* name;
  std::function<void(ListFillTest&)> act;
  int rows_built = 0;  // rows the action itself adds (a row inserted among those there) or removes
};

class KeyedDuringFill : public ListFillTest, public ::testing::WithParamInterface<KeyedCase> {};

TEST_P(KeyedDuringFill, ActsOnTheRecordsAndEndsAsTheListFilledAtOnce) {
  ASSERT_NO_FATAL_FAILURE(FillKeyed(kRows, kRows));  // at once
  ASSERT_FALSE(list->IsFilling());
  GetParam().act(*this);
  const std::string at_once = State();
  list->RemoveAll();
  ASSERT_NO_FATAL_FAILURE(FillKeyed(kRows, kSlice));
  host->Advance(1);
  ASSERT_TRUE(list->IsFilling());
  const int built = list->GetCount();
  GetParam().act(*this);
  EXPECT_EQ(list->GetCount(), built + GetParam().rows_built) << "rows built before their turn";
  ASSERT_NO_FATAL_FAILURE(RunFill());
  EXPECT_EQ(State(), at_once);
}

std::vector<long long> CheckedIds(CListUIEx* list) {
  std::vector<long long> ids;
  list->GetCheckedIds(ids);
  return ids;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, KeyedDuringFill,
    ::testing::Values(
        KeyedCase{"check all, the checked count and ids",
                  [](ListFillTest& t) {
                    t.list->CheckAll(true);
                    EXPECT_EQ(t.list->CheckedCount(), kRows);
                    EXPECT_EQ(CheckedIds(t.list).size(), static_cast<size_t>(kRows));
                    EXPECT_EQ(t.list->FirstCheckedUserData(), u"id0");
                  }},
        KeyedCase{"check all, then the checked rows removed in one burst",
                  [](ListFillTest& t) {
                    t.list->CheckAll(true);
                    std::vector<std::u16string> ids;
                    for (long long id : {1, 2, 40, 41, 49}) ids.push_back(Id("id", static_cast<int>(id)));
                    ids.push_back(u"nothing");
                    EXPECT_EQ(t.list->RemoveRowsByUserData(ids), 5);
                    EXPECT_EQ(t.list->CheckedCount(), kRows - 5);
                    EXPECT_EQ(t.list->TotalCount(), kRows - 5);
                  },
                  -2},
        KeyedCase{"a row there and one to come removed one by one",
                  [](ListFillTest& t) {
                    EXPECT_TRUE(t.list->RemoveRowByUserData(u"ID1"));
                    EXPECT_TRUE(t.list->RemoveRowByUserData(u"id40"));
                    EXPECT_FALSE(t.list->RemoveRowByUserData(u"id40"));
                  },
                  -1},
        KeyedCase{"a row to come looked up",
                  [](ListFillTest& t) {
                    // Not a row yet while it is to come; a row once filled.
                    const bool to_come = t.list->IsRowToCome(u"ID45");
                    EXPECT_EQ(t.list->IndexOfUserData(u"ID45"), to_come ? -1 : 45);
                    EXPECT_EQ(t.list->ItemToCome(u"id45"), to_come ? 45 : -1);
                  }},
        KeyedCase{"a row to come selected and ticked (a search pick)",
                  [](ListFillTest& t) {
                    t.list->CheckAll(true);
                    t.list->CheckAll(false);
                    if (t.list->IsRowToCome(u"id45")) EXPECT_TRUE(t.list->SelectRowToCome(u"id45", true));
                    else EXPECT_TRUE(t.list->SelectItem(45, true));
                    EXPECT_EQ(t.list->CheckedCount(), 1);
                    EXPECT_TRUE(t.list->HasSelectedRow());
                    EXPECT_EQ(t.list->FirstCheckedUserData(), u"id45");
                  }},
        KeyedCase{"a row added among the rows to come", [](ListFillTest& t) { t.Insert(u"new", 30); }},
        KeyedCase{"a row added among the rows there", [](ListFillTest& t) { t.Insert(u"new", 3); }, 1},
        KeyedCase{"check all, then a row added among the rows to come and one removed",
                  [](ListFillTest& t) {
                    t.list->CheckAll(true);
                    t.Insert(u"new", 30);
                    EXPECT_EQ(t.list->CheckedCount(), kRows);  // the new row comes unticked
                    EXPECT_TRUE(t.list->RemoveRowByUserData(u"id31"));
                  }},
        KeyedCase{"check all, then a plain click", [](ListFillTest& t) {
                    t.list->CheckAll(true);
                    t.Click(2);
                  }}),
    testing_support::NumberedBy(&KeyedCase::name));

// A list that keeps its checked count: a click on a box, check all, rows
// removed one by one and in a burst, and the boxes following the selection
// leave the count what a walk of the boxes gives.
TEST_F(ListFillTest, AKeptCheckedCountFollowsEveryChange) {
  list->SetCheckedCountKept(true);
  ASSERT_NO_FATAL_FAILURE(FillKeyed(kRows, kRows));
  const auto walked = [this] {
    int n = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
      CCheckBoxUI* box = list->RowCheckBox(list->GetItemAt(i));
      n += box && box->GetCheck() ? 1 : 0;
    }
    return n;
  };
  const auto click_box = [this](int row) {
    CCheckBoxUI* box = list->RowCheckBox(list->GetItemAt(row));
    box->SetCheck(!box->GetCheck(), false);
    list->OnCheckBoxClicked(box);
  };
  click_box(3);
  click_box(7);
  click_box(7);
  EXPECT_EQ(list->CheckedCount(), 1);
  list->CheckAll(true);
  EXPECT_EQ(list->CheckedCount(), kRows);
  click_box(0);
  EXPECT_TRUE(list->RemoveRowByUserData(u"id0"));  // unticked
  EXPECT_TRUE(list->RemoveRowByUserData(u"id1"));  // ticked
  EXPECT_EQ(list->CheckedCount(), kRows - 2);
  EXPECT_EQ(list->RemoveRowsByUserData({u"id2", u"id3", u"id4"}), 3);
  EXPECT_EQ(list->CheckedCount(), walked());
  EXPECT_EQ(list->CheckedCount(), kRows - 5);
  list->SelectItem(5, true);  // every box follows its row's selection
  EXPECT_EQ(list->CheckedCount(), 1);
  EXPECT_EQ(list->CheckedCount(), walked());
  // A box changed behind the list's back tells it too.
  list->RowCheckBox(list->GetItemAt(0))->SetCheck(true, false);
  EXPECT_EQ(list->CheckedCount(), 2);
  EXPECT_EQ(list->CheckedCount(), walked());
  list->RemoveAll();
  EXPECT_EQ(list->CheckedCount(), 0);
}

// Keys may repeat (two records read without an id both read as 0): the
// lookup of the rows to come holds every record of a key. A burst of
// removals while the list fills costs a step per id whatever the keys, and
// a shared key's records go one by one, the first first.
TEST_F(ListFillTest, ABurstOfRemovalsAmongRepeatedKeysCostsAStepPerRow) {
  constexpr int kMany = 2000;
  constexpr int kBurst = 256;
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "two rows to come share a key" : "every key once");
    std::vector<std::u16string> keys;
    for (int i = 0; i < kMany; ++i) keys.push_back(Id("id", i));
    if (shared) keys[1500] = keys[1800] = u"0";
    ASSERT_NO_FATAL_FAILURE(FillKeys(keys, 100));
    ASSERT_TRUE(list->IsFilling());
    std::vector<std::u16string> burst;
    for (int i = 0; i < kBurst; ++i) burst.push_back(Id("id", 300 + i));
    const int64_t before = list->RowsVisited();
    EXPECT_EQ(list->RemoveRowsByUserData(burst), kBurst);
    EXPECT_LE(list->RowsVisited() - before, kMany + 2 * kBurst) << "the lookup of the rows to come was built again";
    EXPECT_EQ(list->TotalCount(), kMany - kBurst);
    if (shared) {
      // The shared key's records go first to last, then nothing is left of it.
      EXPECT_EQ(list->ItemToCome(u"0"), 1500);
      EXPECT_TRUE(list->RemoveRowByUserData(u"0"));
      EXPECT_EQ(list->ItemToCome(u"0"), 1800);
      EXPECT_EQ(list->ItemToCome(u"id1799"), 1799);
      EXPECT_TRUE(list->RemoveRowByUserData(u"0"));
      EXPECT_FALSE(list->RemoveRowByUserData(u"0"));
    }
    ASSERT_NO_FATAL_FAILURE(RunFill());
    EXPECT_EQ(list->GetCount(), kMany - kBurst - (shared ? 2 : 0));
    EXPECT_EQ(list->GetRowUserData(299), u"id299");
    EXPECT_EQ(list->GetRowUserData(300), u"id556");
    list->RemoveAll();
  }
}

// A row to come of a data other rows to come share is dropped by its item
// (an owner whose records of one data differ names the one that went): the
// others stay and are found in order, whichever of them went, and the
// lookup is not built again.
TEST_F(ListFillTest, ARowToComeOfARepeatedDataIsDroppedByItsItem) {
  constexpr int kMany = 2000;
  std::vector<std::u16string> keys;
  for (int i = 0; i < kMany; ++i) keys.push_back(Id("id", i));
  keys[1500] = keys[1650] = keys[1800] = u"0";
  ASSERT_NO_FATAL_FAILURE(FillKeys(keys, 100));
  ASSERT_TRUE(list->IsFilling());
  EXPECT_EQ(list->ItemToCome(u"0"), 1500);
  const int64_t before = list->RowsVisited();
  EXPECT_FALSE(list->RemoveRowToCome(u"0", 1700)) << "an item of another data";
  EXPECT_TRUE(list->RemoveRowToCome(u"0", 1650));  // between the two others
  EXPECT_FALSE(list->RemoveRowToCome(u"0", 1650)) << "dropped already";
  EXPECT_TRUE(list->RemoveRowToCome(u"0", 1800));  // the last of its data
  // A row of the data placed after them all joins the data's rows to come.
  Insert(u"0", list->TotalCount());
  EXPECT_TRUE(list->RemoveRowToCome(u"0", kMany));
  EXPECT_EQ(list->ItemToCome(u"0"), 1500);
  EXPECT_EQ(list->TotalCount(), kMany - 2);
  EXPECT_EQ(list->RowsVisited(), before) << "the lookup of the rows to come was built again";
  ASSERT_NO_FATAL_FAILURE(RunFill());
  ASSERT_EQ(list->GetCount(), kMany - 2);
  EXPECT_EQ(list->GetRowUserData(1500).str(), u"0");
  EXPECT_EQ(list->GetRowUserData(1649).str(), u"id1649");
  EXPECT_EQ(list->GetRowUserData(1650).str(), u"id1651");
  EXPECT_EQ(list->GetRowUserData(1798).str(), u"id1799");
  EXPECT_EQ(list->GetRowUserData(1799).str(), u"id1801");
  list->RemoveAll();
}

// The same among the rows there, found through the index: every row of a
// data is in it, so taking the first of a shared data out keeps the index
// (the next of the data is found from then on), one by one or in a burst.
TEST_F(ListFillTest, AnIndexKeepsEveryRowOfARepeatedData) {
  constexpr int kPairs = 200;
  list->SetRowsIndexed(true);
  // Rows "p0".."p199", then the same again: every data twice.
  std::vector<std::u16string> keys;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kPairs; ++i) keys.push_back(Id("p", i));
  ASSERT_NO_FATAL_FAILURE(FillKeys(keys, 2 * kPairs));
  ASSERT_EQ(list->GetCount(), 2 * kPairs);
  EXPECT_EQ(list->IndexOfUserData(u"p7"), 7);
  const int64_t before = list->RowsVisited();
  for (int i = 0; i < kPairs / 2; ++i) EXPECT_TRUE(list->RemoveRowByUserData(Id("p", i).c_str()));
  EXPECT_LE(list->RowsVisited() - before, 4 * kPairs) << "the index was built again";
  // The first of each went: the next of the data is found.
  EXPECT_EQ(list->IndexOfUserData(u"p0"), kPairs - kPairs / 2);
  EXPECT_EQ(list->FindRowByUserData(u"P3"), list->GetItemAt(kPairs - kPairs / 2 + 3));
  // A burst naming a data twice takes both of its rows, once its only row.
  std::vector<std::u16string> burst{u"p150", u"p150", u"p0", u"nothing"};
  EXPECT_EQ(list->RemoveRowsByUserData(burst), 3);
  EXPECT_EQ(list->IndexOfUserData(u"p150"), -1);
  EXPECT_EQ(list->IndexOfUserData(u"p0"), -1);
  EXPECT_EQ(list->GetCount(), 2 * kPairs - kPairs / 2 - 3);
  // Every data there is found at its first row.
  std::map<std::u16string, int> first;
  for (int i = 0; i < list->GetCount(); ++i) first.emplace(list->GetRowUserData(i).str(), i);
  for (const auto& [data, at] : first) ASSERT_EQ(list->IndexOfUserData(data.c_str()), at);
}

// A phone that repeats one id on every other row: the pages take its rows
// out one at a time (a reply each), the first in the list first, by data or
// as a burst of one. Each removal is a step or two however many rows share
// the id, rows of it added after the index was built included, and each
// time the next row of the id in the list is the one found.
TEST_F(ListFillTest, RemovingTheRowsOfARepeatedIdOneByOneCostsAStepEach) {
  constexpr int kShared = 1000;
  constexpr int kAddedLater = 200;
  const struct {
    const char* name;
    bool (*remove)(CListUIEx* list);
  } ways[] = {
      {"by data", [](CListUIEx* l) { return l->RemoveRowByUserData(u"dup"); }},
      {"a burst of one", [](CListUIEx* l) { return l->RemoveRowsByUserData({u"dup"}) == 1; }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    list->SetRowsIndexed(true);
    std::vector<std::u16string> keys;
    for (int i = 0; i < kShared; ++i) {
      keys.push_back(Id("o", i));
      keys.push_back(u"dup");
    }
    ASSERT_NO_FATAL_FAILURE(FillKeys(keys, static_cast<int>(keys.size())));
    ASSERT_EQ(list->IndexOfUserData(u"dup"), 1);  // the index is built
    for (int i = 0; i < kAddedLater; ++i) {
      ASSERT_NE(AddRow(u"dup", -1), nullptr);
      ASSERT_NE(AddRow(Id("late", i), 2 * i), nullptr);  // among the first rows: the others move down
    }
    const int64_t before = list->RowsVisited() + list->RowsNumbered();
    for (int left = kShared + kAddedLater; left > 0; --left) {
      int expected = -1;  // the first row of the id, looked for the slow way
      for (int i = 0; i < list->GetCount() && expected < 0; ++i)
        if (list->GetItemAt(i)->GetUserData() == u"dup") expected = i;
      ASSERT_EQ(list->IndexOfUserData(u"dup"), expected) << left << " rows of the id left";
      ASSERT_TRUE(way.remove(list));
    }
    EXPECT_EQ(list->IndexOfUserData(u"dup"), -1);
    EXPECT_FALSE(way.remove(list));
    const int64_t steps = list->RowsVisited() + list->RowsNumbered() - before;
    EXPECT_LE(steps, 12 * (kShared + kAddedLater)) << "a removal walked the other rows of its id";
    ASSERT_EQ(list->GetCount(), kShared + kAddedLater);
    for (int i = 0; i < list->GetCount(); i += 97)
      EXPECT_EQ(list->IndexOfUserData(list->GetRowUserData(i).GetData()), i) << "the index lost a row's place";
    list->RemoveAll();
  }
}

// A row to come made the current one (a contact added among the rows to
// come, a search pick) is, once built, what SelectItem makes of a row
// there: brought into view, with one "itemselect" naming it.
TEST_F(ListFillTest, ARowToComeSelectedIsBroughtIntoViewWhenItComes) {
  struct Notices : INotifyUI {
    std::vector<std::pair<WPARAM, LPARAM>> selects;
    void Notify(TNotifyUI& msg) override {
      if (msg.sType == DUI_MSGTYPE_ITEMSELECT) selects.emplace_back(msg.wParam, msg.lParam);
    }
  } notices;
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "ticked (a search pick)" : "not ticked (a contact added)");
    ASSERT_NO_FATAL_FAILURE(FillKeyed(kRows, kSlice));
    wnd.PM().AddNotifier(&notices);
    notices.selects.clear();
    ASSERT_TRUE(list->SelectRowToCome(u"id45", check));
    EXPECT_TRUE(notices.selects.empty());
    ASSERT_NO_FATAL_FAILURE(RunFill());
    wnd.PM().RemoveNotifier(&notices);
    ASSERT_EQ(notices.selects.size(), 1u);
    EXPECT_EQ(notices.selects[0].first, 45u);
    EXPECT_EQ(notices.selects[0].second, -1);
    EXPECT_EQ(list->GetCurSel(), 45);
    EXPECT_EQ(list->RowCheckBox(list->GetItemAt(45))->GetCheck(), check);
    const RECT view = list->GetList()->GetPos();
    const RECT row = list->GetItemAt(45)->GetPos();
    EXPECT_GE(row.top, view.top) << Str(row) << " in " << Str(view);
    EXPECT_LE(row.bottom, view.bottom) << Str(row) << " in " << Str(view);
    list->RemoveAll();
  }
}

// A keyed fill's rows to come each have a record: rows without keys are
// not taken (a count of rows to come with no record to build them from).
TEST_F(ListFillTest, AKeyedFillTakesNoRowsWithoutKeys) {
  ASSERT_NO_FATAL_FAILURE(FillKeyed(kRows, kSlice));
  list->AppendRowsToCome(5);
  EXPECT_EQ(list->TotalCount(), kRows);
  ASSERT_NO_FATAL_FAILURE(RunFill());
  EXPECT_EQ(list->GetCount(), kRows);
}

// An indexed list finds a row's place from the row's own number, never by
// looking for the row among the others.
TEST_F(ListFillTest, AnIndexedListFindsARowsPlaceWithoutLookingForIt) {
  struct PointerCountingList : CListUIEx {
    int GetItemIndex(CControlUI* row) const override {
      ++scans;
      return CListUIEx::GetItemIndex(row);
    }
    mutable int scans = 0;
  } counting;
  counting.SetRowsIndexed(true);
  CDialogBuilder builder;
  bool parsed = false;
  constexpr int kCount = 500;
  for (int i = 0; i < kCount; ++i) {
    CControlUI* row = counting.AddRowFromLayout(builder, parsed, u"wnd_xml\\multsel_row.xml");
    ASSERT_NE(row, nullptr);
    row->SetUserData(Id("id", i).c_str());
  }
  counting.scans = 0;
  for (int i = 0; i < kCount; i += 7) ASSERT_EQ(counting.IndexOfUserData(Id("id", i).c_str()), i);
  EXPECT_TRUE(counting.RemoveRowByUserData(u"id400"));
  EXPECT_EQ(counting.RemoveRowsByUserData({u"id10", u"id499", u"id250"}), 3);
  EXPECT_EQ(counting.IndexOfUserData(u"id300"), 298);
  EXPECT_EQ(counting.IndexOfUserData(u"id498"), kCount - 5);
  EXPECT_EQ(counting.scans, 0);
}

}  // namespace
}  // namespace controls_test
