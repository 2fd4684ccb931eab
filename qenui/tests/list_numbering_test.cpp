// A list's rows carry their places (IListItemUI::GetIndex). Rows added,
// moved and removed in any mix leave every row with its place when it is
// read, and a clicked row selects itself; a run of removals one by one
// numbers the rows after them once, when a number is next read, not once
// for each removal.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qenui/UIlib.h"

namespace {

using namespace DuiLib;

// A row that counts how often it was numbered.
class CountingRow : public CListLabelElementUI {
 public:
  explicit CountingRow(long long* numbered) : numbered_(numbered) {}
  void SetIndex(int i) override {
    ++*numbered_;
    CListLabelElementUI::SetIndex(i);
  }

 private:
  long long* numbered_;
};

class ListNumbering : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kRows; ++i) Add(list_->GetCount());
  }
  CountingRow* Add(int at) {
    auto* row = new CountingRow(&numbered_);
    if (at == list_->GetCount()) list_->Add(row);
    else list_->AddAt(row, at);
    return row;
  }
  // Every row reads its own place.
  void ExpectPlaces() {
    for (int i = 0; i < list_->GetCount(); ++i) {
      auto* item = static_cast<IListItemUI*>(list_->GetItemAt(i)->GetInterface(u"ListItem"));
      ASSERT_EQ(item->GetIndex(), i);
    }
  }

  static constexpr int kRows = 2000;
  std::unique_ptr<CListUI> list_ = std::make_unique<CListUI>();
  long long numbered_ = 0;
};

TEST_F(ListNumbering, ARunOfRemovalsNumbersTheRowsAfterThemOnce) {
  numbered_ = 0;
  // Half the rows, one by one from the top, then some in one pass.
  for (int i = 0; i < kRows / 2; ++i) ASSERT_TRUE(list_->RemoveAt(0));
  EXPECT_EQ(list_->RemoveRowsAt({0, 2, 4}), 3);
  ASSERT_EQ(list_->GetCount(), kRows / 2 - 3);
  ExpectPlaces();
  EXPECT_LE(numbered_, 2 * kRows) << "rows numbered for " << kRows / 2 << " removals";
}

TEST_F(ListNumbering, RowsAddedMovedAndRemovedReadTheirPlaces) {
  Add(0);
  Add(5);
  ASSERT_TRUE(list_->RemoveAt(3));
  ExpectPlaces();
  ASSERT_TRUE(list_->RemoveAt(0));
  Add(list_->GetCount());
  ASSERT_TRUE(list_->SetItemIndex(list_->GetItemAt(10), 2));
  EXPECT_EQ(list_->RemoveRowsAt({7, 1, 7, 99999}), 2);
  ExpectPlaces();
  // A row selected by a click (its own number) is the list's current row,
  // however stale the numbers were before.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(list_->RemoveAt(0));
  auto* item = static_cast<IListItemUI*>(list_->GetItemAt(42)->GetInterface(u"ListItem"));
  ASSERT_TRUE(item->Select(true, true));
  EXPECT_EQ(list_->GetCurSel(), 42);
  ASSERT_TRUE(list_->RemoveAt(40));
  EXPECT_EQ(list_->GetCurSel(), 41);
  EXPECT_EQ(item->GetIndex(), 41);
}

}  // namespace
