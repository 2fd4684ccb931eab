// The USB-debugging help window and the connection-lost window.
#include <string>

#include "app/connect/connect_state.h"
#include "app/core/message_ids.h"
#include "ui/small_windows/adb_tips_wnd.h"
#include "ui/small_windows/offline_tips_wnd.h"
#include "ui/small_windows/tests/small_windows_fixture.h"

namespace small_windows_test {
namespace {

template <typename Wnd>
class TipsTest : public SmallWindowsTest {
 public:
  // The reconnect recorder is installed before Create, so every later reconnect lands in
  // reconnects with its force flag. Showing and pumping means each test starts with a visible
  // window whose layout is done.
  void SetUp() override {
    SmallWindowsTest::SetUp();
    wnd.SetReconnect([this](bool force) { reconnects.push_back(force); });
    ASSERT_TRUE(wnd.Create(parent_hwnd));
    h = wnd.GetHWND();
    wnd.Show();
    Pump();
  }
  void TearDown() override {
    // A test may already have destroyed the window, so only a live handle is destroyed here.
    if (IsWindow(h)) DestroyWindow(h);
    SmallWindowsTest::TearDown();
  }
  // Counts the parent's kConnectionState messages that carry kConn_Cancel, as the fixture's
  // Received reports them.
  int Cancels() const { return Received(msg::kConnectionState, 0, kConn_Cancel); }

  Wnd wnd;
  HWND h = 0;
  std::vector<bool> reconnects;
};

using AdbTipsTest = TipsTest<CAdbTipsWnd>;
using OfflineTipsTest = TipsTest<COfflineTipsWnd>;

// "0123456789" with '-' for hidden pictures.
std::string Shown(HWND h) {
  // Builds one character per list item: its index digit when visible, '-' when hidden. With ten
  // items and items 1 to 3 visible the result is "-123------".
  auto* list = static_cast<CListUI*>(Find(h, u"tips_image_list")->GetInterface(u"List"));
  std::string s;
  for (int i = 0; i < list->GetCount(); ++i) s += list->GetItemAt(i)->IsVisible() ? char('0' + i) : '-';
  return s;
}

bool Enabled(HWND h, const char16_t* name) { return Find(h, name)->IsEnabled(); }

TEST_F(AdbTipsTest, LayoutOfTheHelpWindow) {
  EXPECT_EQ(WindowSize(h).cx, 710);
  EXPECT_EQ(WindowSize(h).cy, 402);
  EXPECT_EQ(TextOf(h, u"titlelabel"), u"USB调试开关");
  EXPECT_EQ(TextOf(h, u"opened_btn"), u"我已打开");
  EXPECT_EQ(Find(h, u"tips_image_list")->GetFixedHeight(), 265);
  EXPECT_EQ(Find(h, u"opened_btn")->GetFixedWidth(), 88);
  for (const char16_t* b : {u"tips_forward_btn", u"tips_back_btn"}) {
    RECT rc = Find(h, b)->GetPos();
    EXPECT_EQ(rc.top, 150);
    EXPECT_EQ(rc.right - rc.left, 36);
  }
  EXPECT_EQ(Find(h, u"tips_forward_btn")->GetPos().left, 0);
  EXPECT_EQ(Find(h, u"tips_back_btn")->GetPos().right, 710);
}

// Three pictures at a time: seven nexts reach the last three and disable
// next; one previous then enables both.
TEST_F(AdbTipsTest, PagingThroughTheTenPictures) {
  // PageIndex is the index of the last visible picture. It is 2 while pictures 0 to 2 show and 9
  // once 7 to 9 show, so seven steps of one cover the range.
  EXPECT_EQ(wnd.PageIndex(), 2);
  EXPECT_EQ(Shown(h), "012-------");
  EXPECT_FALSE(Enabled(h, u"tips_forward_btn"));
  EXPECT_TRUE(Enabled(h, u"tips_back_btn"));
  ClickControl(h, u"tips_forward_btn");  // disabled: nothing moves
  EXPECT_EQ(Shown(h), "012-------");

  const char* const after_next[] = {"-123------", "--234-----", "---345----", "----456---",
                                    "-----567--", "------678-", "-------789"};
  for (int i = 0; i < 7; ++i) {
    // tips_back_btn is the control that advances in this window. ASSERT stops the loop at the
    // first click that finds no control.
    ASSERT_TRUE(ClickControl(h, u"tips_back_btn"));
    EXPECT_EQ(Shown(h), after_next[i]) << i;
    EXPECT_TRUE(Enabled(h, u"tips_forward_btn")) << i;
    // Advancing stays enabled until the seventh click (i == 6) reaches pictures 7 to 9.
    EXPECT_EQ(Enabled(h, u"tips_back_btn"), i < 6) << i;
  }
  EXPECT_EQ(wnd.PageIndex(), 9);
  ClickControl(h, u"tips_back_btn");  // disabled now
  EXPECT_EQ(wnd.PageIndex(), 9);

  ClickControl(h, u"tips_forward_btn");
  EXPECT_EQ(Shown(h), "------678-");
  EXPECT_TRUE(Enabled(h, u"tips_forward_btn"));
  EXPECT_TRUE(Enabled(h, u"tips_back_btn"));
  // Six steps back lead from pictures 6-8 to 0-2, where tips_forward_btn is disabled again.
  for (int i = 0; i < 6; ++i) ClickControl(h, u"tips_forward_btn");
  EXPECT_EQ(Shown(h), "012-------");
  EXPECT_FALSE(Enabled(h, u"tips_forward_btn"));
  EXPECT_TRUE(Enabled(h, u"tips_back_btn"));

  // The page stays where it was for the next showing.
  ClickControl(h, u"tips_back_btn");
  // Hide and Show keep the position: pictures 1 to 3, shown before hiding, are shown again.
  wnd.Hide();
  wnd.Show();
  EXPECT_EQ(Shown(h), "-123------");
}

TEST_F(AdbTipsTest, EscapeAndCloseCancelOnceEach) {
  // Enter neither hides nor cancels. Escape and the close button each hide the window and send one
  // cancel, and neither reconnects.
  PressKey(h, VK_RETURN);
  Pump();
  EXPECT_TRUE(wnd.IsVisible());
  EXPECT_EQ(Cancels(), 0);
  PressKey(h, VK_ESCAPE);
  Pump();
  EXPECT_FALSE(wnd.IsVisible());
  EXPECT_EQ(Cancels(), 1);
  EXPECT_EQ(parent.received.size(), 1u);
  wnd.Show();
  ClickControl(h, u"close_btn");
  Pump();
  EXPECT_FALSE(wnd.IsVisible());
  EXPECT_EQ(Cancels(), 2);
  EXPECT_TRUE(reconnects.empty());
}

TEST_F(AdbTipsTest, OpenedReconnectsWithForce) {
  // The opened button hides the window and reconnects with force true, and it sends the parent
  // nothing.
  ClickControl(h, u"opened_btn");
  Pump();
  EXPECT_FALSE(wnd.IsVisible());
  EXPECT_EQ(reconnects, std::vector<bool>{true});
  EXPECT_TRUE(parent.received.empty());
}

TEST_F(OfflineTipsTest, LayoutOfTheOfflineWindow) {
  EXPECT_EQ(WindowSize(h).cx, 710);
  EXPECT_EQ(WindowSize(h).cy, 402);
  EXPECT_EQ(TextOf(h, u"titlelabel"), u"手机已离线-请按照图示尝试解决方案");
  EXPECT_EQ(TextOf(h, u"retry_btn"), u"再试一次");
  EXPECT_EQ(TextOf(h, u"goto_forum"), u"如何打开？");
  EXPECT_NE(Find(h, u"close_btn"), nullptr);
  // Each picture's caption on one line, as wide as its picture (none leaves
  // a character alone on a second line).
  CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(h);
  // The i-th TextUI under the root is the i-th caption. Each must be 224 wide and fit its text on
  // one line at that width.
  for (int i = 0; i < 3; ++i) {
    auto* caption = static_cast<CLabelUI*>(pm->FindSubControlByClass(pm->GetRoot(), u"TextUI", i));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetPos().right - caption->GetPos().left, 224);
    EXPECT_EQ(caption->LayoutInWidth(224).lines, 1) << caption->GetText().ToUtf8();
  }
}

// Escape hides the window and delivers state 18 exactly once; Enter does nothing.
TEST_F(OfflineTipsTest, EscapeCancelsOnceAndEnterDoesNothing) {
  PressKey(h, VK_RETURN);
  Pump();
  EXPECT_TRUE(wnd.IsVisible());
  EXPECT_TRUE(parent.received.empty());
  PressKey(h, VK_ESCAPE);
  Pump();
  EXPECT_FALSE(wnd.IsVisible());
  EXPECT_EQ(Cancels(), 1);
  EXPECT_EQ(parent.received.size(), 1u);
}

TEST_F(OfflineTipsTest, CloseCancelsAndRetryReconnects) {
  // The forum link neither hides the window nor sends anything. The close button then cancels
  // once.
  ClickControl(h, u"goto_forum");  // leads nowhere
  Pump();
  EXPECT_TRUE(wnd.IsVisible());
  ClickControl(h, u"close_btn");
  Pump();
  EXPECT_FALSE(wnd.IsVisible());
  EXPECT_EQ(Cancels(), 1);
  wnd.Show();
  // Retry hides the window and reconnects with force true without a further cancel, so Cancels
  // stays at 1.
  ClickControl(h, u"retry_btn");  // with no phone open as well
  Pump();
  EXPECT_FALSE(wnd.IsVisible());
  EXPECT_EQ(reconnects, std::vector<bool>{true});
  EXPECT_EQ(Cancels(), 1);
}

}  // namespace
}  // namespace small_windows_test
