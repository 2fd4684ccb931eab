// Which items a list and a combo box let the program select: an item hidden
// or disabled on its own is refused; an item hidden only because its list
// (or the page around it) is hidden is not, so a form filled on a hidden
// page shows its choices once the page is shown.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qenui/UIlib.h"

namespace {

using namespace DuiLib;

enum class Item { kShown, kHiddenItself, kDisabled };

struct Case {
  const char* label;
  bool page_shown;
  Item item;
  bool selectable;
};

const Case kCases[] = {
    {"shown page, shown item", true, Item::kShown, true},
    {"hidden page, shown item", false, Item::kShown, true},
    {"shown page, item hidden itself", true, Item::kHiddenItself, false},
    {"hidden page, item hidden itself", false, Item::kHiddenItself, false},
    {"hidden page, disabled item", false, Item::kDisabled, false},
};

// A page holding `owner` (a list or a combo box) with three items; the
// page is hidden before the items come, as a page built at start is.
template <typename Owner>
void CheckSelection(const Case& c) {
  auto page = std::make_unique<CVerticalLayoutUI>();
  auto* owner = new Owner;
  page->Add(owner);
  page->SetVisible(c.page_shown);
  CListLabelElementUI* items[3];
  for (auto*& item : items) {
    item = new CListLabelElementUI;
    owner->Add(item);
  }
  if (c.item == Item::kHiddenItself) items[1]->SetVisible(false);
  if (c.item == Item::kDisabled) items[1]->SetEnabled(false);

  EXPECT_EQ(owner->SelectItem(1), c.selectable);
  EXPECT_EQ(owner->GetCurSel(), c.selectable ? 1 : -1);
  EXPECT_EQ(items[1]->IsSelected(), c.selectable);
  if (!c.selectable) return;
  // Shown again by the program while the page is still hidden, the
  // selected item stays selected; hidden itself, it is not.
  items[1]->SetVisible(true);
  EXPECT_EQ(owner->GetCurSel(), 1);
  items[1]->SetVisible(false);
  EXPECT_EQ(owner->GetCurSel(), -1);
  EXPECT_FALSE(items[1]->IsSelected());
}

TEST(ListSelection, ItemsHiddenOnlyWithTheirPageAreSelectable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    {
      SCOPED_TRACE("list");
      CheckSelection<CListUI>(c);
    }
    {
      SCOPED_TRACE("combo box");
      CheckSelection<CComboUI>(c);
    }
  }
}

// The combo box shows its selected item's text, whether it was selected on
// a hidden page or not.
TEST(ListSelection, AComboFilledOnAHiddenPageShowsItsChoiceOnceShown) {
  auto page = std::make_unique<CVerticalLayoutUI>();
  auto* combo = new CComboUI;
  page->Add(combo);
  page->SetVisible(false);
  for (const char16_t* text : {u"家庭电话", u"移动电话"}) {
    auto* item = new CListLabelElementUI;
    item->SetText(text);
    combo->Add(item);
  }
  ASSERT_TRUE(combo->SelectItem(1));
  page->SetVisible(true);
  EXPECT_EQ(combo->GetText(), u"移动电话");
}

}  // namespace
