// The rows' hover marks as the pointer moves (mouse messages through the
// window, as the back end sends them): over the row, onto one of its
// controls, onto another, onto the next row, out of the window.
#include <gtest/gtest.h>

#include <vector>

#include "ui/controls/tests/controls_fixture.h"

namespace controls_test {
namespace {

constexpr const char16_t* kNextRow = u"<next row>";
constexpr const char16_t* kOutOfWindow = nullptr;

struct Step {
  const char16_t* to;  // a control of the first row, kNextRow or kOutOfWindow
  bool click;          // and a click there
  bool shown;          // the first row's layer "titlelabel" (its hot mark when it has none)
  int enters;          // the "mouseenter" notifications of the first row so far
};

struct HoverCase {
  const char* name;
  const char16_t* layout;
  std::vector<Step> steps;
};

// Builds the row classes that the pages' own builders make.
class RowBuilder : public IDialogBuilderCallback {
 public:
  explicit RowBuilder(CListUIEx* list) : list_(list) {}
  CControlUI* CreateControl(LPCTSTR cls) override {
    if (CompareNoCase(cls, u"ListContainerElementMultUI") == 0) return new CListContainerElementMultUI;
    return list_->CreateControl(cls);
  }

 private:
  CListUIEx* list_;
};

TEST_F(ControlsTest, HoverLayersStayWhileThePointerIsOverTheRowOrItsControls) {
  const HoverCase cases[] = {
      // The task rows: the cancel or delete button lies in the layer.
      {"layer row",
       u"wnd_xml\\hover_row.xml",
       {{u"lab", false, true, 0},
        {u"first", false, true, 0},
        {u"second", false, true, 0},
        {u"lab", false, true, 0},
        {u"second", false, true, 0},
        {kNextRow, false, false, 0},  // from a button straight out of the row
        {u"lab", false, true, 0},
        {u"first", false, true, 0},
        {kOutOfWindow, false, false, 0}}},
      // The pictures: the tick in the layer over the thumbnail; a ticked
      // picture keeps it once the pointer has gone.
      {"picture row",
       u"wnd_xml\\picture_row.xml",
       {{u"picture", false, true, 0},
        {u"checkbox", false, true, 0},
        {u"picture", false, true, 0},
        {u"checkbox", true, true, 0},
        {kNextRow, false, true, 0},
        {u"checkbox", true, true, 0},
        {kOutOfWindow, false, false, 0}}},
      // The apps, contacts and SMS rows: hot, and one "mouseenter" a visit.
      {"selecting row",
       u"wnd_xml\\multsel_row.xml",
       {{u"lab", false, true, 1},
        {u"chk", false, true, 1},
        {u"lab", false, true, 1},
        {u"chk", false, true, 1},
        {kNextRow, false, false, 1},
        {u"chk", false, true, 2},
        {kOutOfWindow, false, false, 2}}},
  };
  for (const HoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    list->RemoveAll();
    RowBuilder callback(list);
    for (int i = 0; i < 2; ++i) {
      CDialogBuilder builder;
      CControlUI* row = builder.Create(c.layout, nullptr, &callback, &wnd.PM());
      ASSERT_NE(row, nullptr);
      ASSERT_TRUE(list->Add(row));
      row->SetName(i == 0 ? u"first_row" : u"next_row");
    }
    auto* row = static_cast<CContainerUI*>(list->GetItemAt(0)->GetInterface(u"Container"));
    auto* item = static_cast<CListContainerElementUI*>(list->GetItemAt(0)->GetInterface(u"ListContainerElement"));
    CControlUI* layer = row->FindSubControl(u"titlelabel");
    auto* box = static_cast<CCheckBoxUI*>(row->FindSubControl(u"checkbox"));
    CNotifyRecorder rec(&wnd.PM());
    bool checked = false;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + " to " + (s.to ? CDuiString(s.to).ToUtf8() : "out of the window"));
      if (s.to == kOutOfWindow) {
        DispatchNativeMessage(hwnd, WM_MOUSELEAVE, 0, 0);
      } else {
        CControlUI* target = s.to == kNextRow ? list->GetItemAt(1) : row->FindSubControl(s.to);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(s.click ? ClickControl(target) : HoverControl(target));
      }
      if (s.click) {
        checked = !checked;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetCheck(), checked) << "the click did not reach the tick";
      }
      EXPECT_EQ(layer ? layer->IsVisible() : item->IsHot(), s.shown);
      int enters = 0;
      for (const auto& e : rec.Entries()) enters += e.type == u"mouseenter" && e.sender == u"first_row";
      EXPECT_EQ(enters, s.enters);
    }
  }
}

}  // namespace
}  // namespace controls_test
