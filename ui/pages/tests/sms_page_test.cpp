// The SMS page: bubble sizes, titles and questions as pure functions, then
// the page on the headless main window over a real phone facade and a
// stand-in agent (conversations, reading, deleting).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "ui/pages/contact_fields.h"
#include "ui/pages/sms_dlg.h"
#include "ui/pages/sms_details.h"
#include "ui/pages/sms_lists.h"
#include "ui/pages/tests/phone_page_fixture.h"

namespace page_test {
namespace {

// ---------------- pure parts ----------------

TEST(SmsRows, BubbleSizesFollowTheTextWidth) {
  struct Case {
    int text_width, font_height;
    int laid_out;  // lines the text takes in the bubble, 0 = not told
    int width, height, lines;
  } cases[] = {
      {1000, 16, 0, 329, 4 * 16 + 10, 4},  // wide text: capped, four lines
      {10, 16, 0, 40, 27, 1},              // short text: padded, at least 27 high
      {0, 16, 0, 30, 27, 1},
      {289, 16, 0, 319, 27, 1},            // padding stops at 319
      {300, 16, 0, 319, 27, 1},
      {319, 20, 0, 319, 30, 1},
      {320, 20, 0, 320, 2 * 20 + 10, 2},
      {638, 20, 0, 329, 2 * 20 + 10, 2},
      // The lines of the text in the bubble: broken in the text, or wrapped
      // where a word did not fit; never fewer than the width gives.
      {40, 16, 3, 70, 3 * 16 + 10, 3},
      {300, 16, 2, 319, 2 * 16 + 10, 2},
      {1000, 16, 6, 329, 6 * 16 + 10, 6},
      {1000, 16, 1, 329, 4 * 16 + 10, 4},
  };
  for (const Case& c : cases) {
    int asked_width = -1;
    const SmsBubble b = SmsBubbleSize(c.text_width, c.font_height,
                                      [&](int width) { asked_width = width; return c.laid_out; });
    EXPECT_EQ(b.width, c.width) << c.text_width;
    EXPECT_EQ(b.height, c.height) << c.text_width;
    EXPECT_EQ(b.lines, c.lines) << c.text_width;
    EXPECT_EQ(asked_width, c.width) << c.text_width;
  }
}

// A bubble is as wide as its widest line with the indent that begins each
// of its lines (the first line's own blanks, at most kMaxLineIndent of them),
// and a line wider than its text area is laid out again with that indent.
TEST(SmsRows, ABubbleMeasuresEachLineWithTheIndent) {
  // Blanks 6 px, other characters 12 px; a text area 20 px narrower than the bubble.
  auto width_of = [](const std::u16string& line) {
    int w = 0;
    for (char16_t c : line) w += c == u' ' ? 6 : 12;
    return w;
  };
  const std::u16string wide(40, u'长');
  struct Case {
    const char* what;
    std::u16string text;
    int widest;                     // px, the indent included
    std::vector<std::u16string> laid_out_again;
  } cases[] = {
      {"one line", u"   短", 3 * 6 + 12, {}},
      {"the second line widest", u"   短\n长长长长长", 3 * 6 + 5 * 12, {}},
      {"CR LF", u"   一\r\n二二", 3 * 6 + 2 * 12, {}},
      {"a long indent", std::u16string(12, u' ') + u"一\n二二二二", 8 * 6 + 4 * 12, {}},
      {"a wide second line", u"   短\n" + wide, 3 * 6 + 40 * 12, {u"   " + wide}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> again;
    const SmsBubble bubble = MeasureSmsBubble(c.text, 16, 20, width_of, [&](const std::u16string& line, int width) {
      again.push_back(line);
      return (width_of(line) + width - 1) / width;
    });
    EXPECT_EQ(bubble.width, SmsBubbleSize(c.widest, 16).width) << c.what;
    EXPECT_EQ(again, c.laid_out_again) << c.what;
  }
}

// The bubble's text: the indent and the body, whole up to the bound; a
// longer body cut there (a surrogate pair kept whole) and marked with "…".
TEST(SmsRows, TheBubbleShowsTheBodyWholeUpToItsBound) {
  const std::u16string at_bound(kBubbleTextBound, u'短');
  const std::u16string pair_across = std::u16string(kBubbleTextBound - 1, u'a') + u"😀b";
  const struct {
    std::u16string body, shown;
  } cases[] = {
      {u"", u"   "},
      {u"好的，七点见。\n老地方", u"   好的，七点见。\n老地方"},
      {at_bound, u"   " + at_bound},
      {at_bound + u"信", u"   " + at_bound + u"…"},
      {pair_across, u"   " + pair_across.substr(0, kBubbleTextBound - 1) + u"…"},
  };
  for (const auto& c : cases) {
    const std::u16string shown = SmsBubbleText(c.body);
    EXPECT_EQ(shown.size(), c.shown.size());
    EXPECT_TRUE(shown == c.shown) << "a body of " << c.body.size();
  }
}

TEST(SmsRows, TitlesSendersDatesAndQuestions) {
  EXPECT_EQ(SmsThreadTitle(u"张三", 2, true), u"<f 10>张三</f>  <f 1>{c #666666}(2){/c}</f>");
  EXPECT_EQ(SmsThreadTitle(u"10086", 1, false), u"<f 3>10086</f>  <f 1>{c #666666}(1){/c}</f>");
  // A name from the phone never changes the formatting.
  const std::u16string title = SmsThreadTitle(u"<b>x</f>{c #FF0000}", 1, true);
  const TTextMarkup markup = ParseTextMarkup(title);
  std::u16string text;
  for (const TTextRun& run : markup.runs) text += run.text;
  EXPECT_EQ(text, u"<b>x</f>{c #FF0000}  (1)");
  EXPECT_EQ(markup.runs.front().font, 10);

  EXPECT_EQ(SmsSenderText(1, u"10086"), u"10086");
  EXPECT_EQ(SmsSenderText(2, u"10086"), u"我");

  const char* tz = getenv("TZ");
  const std::string saved = tz ? tz : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(SmsDateText(1772330400), u"2026/03/01");
  EXPECT_EQ(SmsTimeText(1772330400 + 5 * 60 + 7), u"2026/03/01 10:05:07");
  if (tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();

  EXPECT_EQ(SmsDeleteQuestion(0), u"");
  EXPECT_EQ(SmsDeleteQuestion(1), u"您确定删除该短信会话吗？");
  EXPECT_EQ(SmsDeleteQuestion(3), u"您确定删除这3条短信会话吗？");
}

// ---------------- the page ----------------

// Conversation 1 (read, two messages, one sent), 2 (unread, a draft not
// shown), 3 (unread, a name that looks like markup).
const char kList[] =
    "<sms thread=\"1\" contact=\"0\" type=\"1\" id=\"11\" addr=\"13800138000\" date=\"1772330400000\" read=\"1\" "
    "body=\"晚上一起吃饭吗？\" errcode=\"0\"/>"
    "<sms thread=\"1\" contact=\"0\" type=\"2\" id=\"12\" addr=\"13800138000\" date=\"1772330700000\" read=\"1\" "
    "body=\"好的\" errcode=\"0\"/>"
    "<sms thread=\"2\" contact=\"0\" type=\"1\" id=\"21\" addr=\"10086\" date=\"1772334000000\" read=\"0\" "
    "body=\"余额 58.20 元\" errcode=\"0\"/>"
    "<sms thread=\"2\" contact=\"0\" type=\"3\" id=\"22\" addr=\"10086\" date=\"1772334060000\" read=\"0\" "
    "body=\"draft\" errcode=\"0\"/>"
    "<sms thread=\"3\" contact=\"0\" type=\"1\" id=\"31\" addr=\"&lt;b&gt;{c}\" date=\"1772320000000\" read=\"0\" "
    "body=\"&lt;f 3&gt;hi\" errcode=\"0\"/>";

class SmsPageTest : public PhonePageTest {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PhonePageTest::SetUp());
    list = dynamic_cast<CSmsList*>(PM().FindControl(u"smslist"));
    details = dynamic_cast<CSmsDetaiList*>(PM().FindControl(u"smsdetailist"));
    ASSERT_TRUE(list && details);
  }
  void Open() {
    agent.Reply("sms_list", kList);
    SelectOption(u"sms_optn");
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 3 && TabOf(u"tab_sms_load") == 0; }));
  }
  CControlUI* Row(int id) { return list->FindRowByUserData(DecimalText(id).c_str()); }
  CControlUI* Box(int id) { return RowPart(Row(id), u"sms_checkbox"); }
  // The ticked conversations counted afresh: the boxes of the rows there,
  // walked, and the ticked records of the rows still to come.
  int WalkedTicks() {
    int ticked = static_cast<int>(list->CheckedItemsToCome().size());
    for (int i = 0; i < list->GetCount(); ++i) {
      CCheckBoxUI* box = list->RowCheckBox(list->GetItemAt(i));
      ticked += box && box->GetCheck() ? 1 : 0;
    }
    return ticked;
  }
  CLabelUI* Label(CControlUI* row, const char16_t* name) {
    CControlUI* c = RowPart(row, name);
    return c ? static_cast<CLabelUI*>(c->GetInterface(u"Label")) : nullptr;
  }

  CSmsList* list = nullptr;
  CSmsDetaiList* details = nullptr;
};

TEST_F(SmsPageTest, ConversationsShowNameCountPreviewAndReadState) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(TabOf(u"tab_sms_page"), 1);
  EXPECT_EQ(list->GetRowUserData(0), u"2");  // newest first
  EXPECT_EQ(Label(Row(1), u"contact_name")->GetText(), u"<f 10>13800138000</f>  <f 1>{c #666666}(2){/c}</f>");
  EXPECT_EQ(Label(Row(2), u"contact_name")->GetText(), u"<f 3>10086</f>  <f 1>{c #666666}(1){/c}</f>");
  EXPECT_EQ(Label(Row(3), u"contact_name")->GetText(), u"<f 3><<b>{{c}</f>  <f 1>{c #666666}(1){/c}</f>");
  CLabelUI* preview = Label(Row(3), u"sms_content");
  EXPECT_EQ(preview->GetText(), u"<f 3>hi");
  EXPECT_FALSE(preview->IsShowHtml());
  EXPECT_EQ(preview->GetFont(), 2);
  EXPECT_EQ(Label(Row(1), u"sms_content")->GetFont(), 1);
  EXPECT_TRUE(Enabled(u"selallsms_chk"));
  EXPECT_FALSE(Enabled(u"delsms_btn"));
}

TEST_F(SmsPageTest, OpeningAConversationMarksItReadAndShowsBubbles) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Toggle(Box(2));
  ASSERT_TRUE(PumpUntil([&] { return agent.Count("sms_read") == 1; }));
  EXPECT_NE(agent.Requests("sms_read")[0].find("id=\"21\""), std::string::npos);
  EXPECT_EQ(Label(Row(2), u"contact_name")->GetText(), u"<f 10>10086</f>  <f 1>{c #666666}(1){/c}</f>");
  EXPECT_EQ(details->GetUserData(), u"2");
  ASSERT_EQ(details->GetCount(), 1);  // the draft is not shown
  EXPECT_TRUE(Enabled(u"delsms_btn"));

  // A read conversation is not marked again; its sent message says "我".
  Toggle(Box(1));
  EXPECT_EQ(details->GetUserData(), u"1");
  ASSERT_EQ(details->GetCount(), 2);
  EXPECT_EQ(agent.Count("sms_read"), 1);
  CLabelUI* received = Label(details->GetItemAt(0), u"sms_addr");
  CLabelUI* sent = Label(details->GetItemAt(1), u"sms_addr");
  EXPECT_EQ(received->GetText(), u"13800138000");
  EXPECT_EQ(sent->GetText(), u"我");
  EXPECT_EQ(sent->GetTextColor(), 0xFF0084D2u);
  // The bubble: "   " and the body, sized by the headless metrics (12 px font:
  // CJK 12 px, ASCII 6 px; lines 16 px high).
  CControlUI* body = RowPart(details->GetItemAt(0), u"sms_body");
  EXPECT_EQ(body->GetText(), u"   晚上一起吃饭吗？");
  const SmsBubble expected = SmsBubbleSize(3 * 6 + 8 * 12, 16);
  EXPECT_EQ(body->GetFixedWidth(), expected.width);
  EXPECT_EQ(body->GetFixedHeight(), expected.height);
  EXPECT_EQ(details->GetItemAt(0)->GetFixedHeight(), expected.height + kBubbleRowExtra);
  EXPECT_NE(std::u16string(body->GetBkImage()).find(u"msg_normbk.png"), std::u16string::npos);
  EXPECT_NE(std::u16string(RowPart(details->GetItemAt(1), u"sms_body")->GetBkImage()).find(u"msg_hotbk.png"),
            std::u16string::npos);

  // Unticking both: the details go and delete is off.
  Toggle(Box(1));
  EXPECT_EQ(details->GetUserData(), u"2");  // the first ticked row shows
  Toggle(Box(2));
  EXPECT_EQ(details->GetCount(), 0);
  EXPECT_FALSE(Enabled(u"delsms_btn"));
}

// A message longer than any real one: its bubble shows it as far as the
// bound, marked as cut, and is as tall as those lines; the phone's record
// keeps the whole body.
TEST_F(SmsPageTest, AMessageLongerThanAnyRealOneShowsCutAndStaysWhole) {
  // Reading the 70,000 characters and laying out the bubble takes seconds
  // under the sanitizers on a loaded machine: the wait has room for that.
  constexpr int kLongMessageMs = 120000;
  std::string body;
  for (int i = 0; i < 70000; ++i) body += i % 20 == 19 ? "\n" : "长";
  agent.Reply("sms_list", "<sms thread=\"5\" contact=\"0\" type=\"1\" id=\"51\" addr=\"10010\" "
                          "date=\"1772330400000\" read=\"1\" body=\"" + body + "\" errcode=\"0\"/>");
  SelectOption(u"sms_optn");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 1 && TabOf(u"tab_sms_load") == 0; }, kLongMessageMs));
  Toggle(Box(5));
  ASSERT_EQ(details->GetCount(), 1);
  const std::u16string whole = CDuiString::FromUtf8(body).str();
  ASSERT_EQ(whole.size(), 70000u);
  const std::optional<SmsThreadRecord> kept = phone->FindSmsThread(5);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->messages.size(), 1u);
  EXPECT_TRUE(kept->messages[0].body == whole);
  CControlUI* bubble = RowPart(details->GetItemAt(0), u"sms_body");
  const std::u16string shown = bubble->GetText().str();
  EXPECT_TRUE(shown == SmsBubbleText(whole));
  EXPECT_EQ(shown.substr(shown.size() - 2), u"\n…");
  // 3,200 lines of 19 characters and the mark's, 16 px each (the headless metrics).
  EXPECT_EQ(bubble->GetFixedHeight(), 3201 * 16 + 10);
}

TEST_F(SmsPageTest, DeletingAMessageAndConversations) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Toggle(Box(1));
  ASSERT_EQ(details->GetCount(), 2);
  // One message, no question.
  Click(RowPart(details->GetItemAt(1), u"sms_del_msg"));
  ASSERT_TRUE(PumpUntil([&] { return details->GetCount() == 1; }));
  const std::string del = agent.Requests("sms_del")[0];
  EXPECT_NE(del.find("id=\"12\""), std::string::npos);
  EXPECT_NE(del.find("thread=\"1\""), std::string::npos);
  EXPECT_EQ(Label(Row(1), u"contact_name")->GetText(), u"<f 10>13800138000</f>  <f 1>{c #666666}(1){/c}</f>");

  // Conversations: one asks the one-conversation question; cancelled, nothing goes.
  CConfigMgr::Instance()->SetSmsTips(true);
  // The scripts hold their own reference (one left unused never outlives its list).
  auto asked_list = std::make_shared<std::vector<std::u16string>>();
  std::vector<std::u16string>& asked = *asked_list;
  auto answer = [&](bool ok) {
    host->PushModalScript([asked_list, ok](HWND h) {
      CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(h);
      asked_list->push_back(pm->FindControl(u"msglab")->GetText().str());
      ClickControl(*pm, ok ? u"okbtn" : u"cancelbtn");
    });
  };
  answer(false);
  Click(u"delsms_btn");
  EXPECT_EQ(asked, std::vector<std::u16string>{u"您确定删除该短信会话吗？"});
  EXPECT_EQ(agent.Count("sms_del_thread"), 0);

  // All three: the count in the question; each goes when the phone says so.
  Toggle(PM().FindControl(u"selallsms_chk"));
  EXPECT_EQ(list->CheckedCount(), 3);
  answer(true);
  Click(u"delsms_btn");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], u"您确定删除这3条短信会话吗？");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 0; }));
  EXPECT_EQ(agent.Count("sms_del_thread"), 3);
  EXPECT_EQ(details->GetCount(), 0);
  EXPECT_EQ(TabOf(u"tab_sms_page"), 0);
  EXPECT_FALSE(Enabled(u"selallsms_chk"));
  EXPECT_FALSE(Enabled(u"delsms_btn"));
}

TEST_F(SmsPageTest, WithTheReminderOffDeletionAsksNothing) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CConfigMgr::Instance()->SetSmsTips(false);
  Toggle(Box(3));
  Click(u"delsms_btn");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 2; }));
  EXPECT_EQ(agent.Count("sms_del_thread"), 1);
  EXPECT_EQ(details->GetCount(), 0);  // it showed the removed conversation
}

TEST_F(SmsPageTest, RefreshLoadsAgainAndNamesFromContactsReplaceNumbers) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // The contacts arrive: the page has the phone join their names.
  agent.Reply("contact_list", "<c i=\"7\" n=\"张三\"><p n=\"138 0013 8000\"/></c>");
  phone->LoadContactList();
  ASSERT_TRUE(PumpUntil([&] {
    return Label(Row(1), u"contact_name")->GetText().str().find(u"张三") != std::u16string::npos;
  }));
  list->GetItemAt(0)->SetUserData(u"stale");  // gone once the list is built again
  Click(u"refreshsms_btn");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 3 && list->GetRowUserData(0) != u"stale"; }));
  EXPECT_EQ(agent.Count("sms_list"), 2);
}

// A long list fills a slice at a time; the names the phone joins while it
// fills reach every row, those added after the join included, and a
// conversation removed before its row came is not listed.
TEST_F(SmsPageTest, ALongListTakesTheNamesJoinedWhileItFills) {
  constexpr int kSlice = 100;
  constexpr int kThreads = kSlice + 100;
  list->SetFillSlice(kSlice, 0);
  const auto number = [](int t) { return std::to_string(13800000000LL + t); };
  std::string contacts, messages;
  for (int t = 1; t <= kThreads; ++t) {
    const std::string n = number(t);
    contacts += "<c i=\"" + std::to_string(t) + "\" n=\"联系人" + std::to_string(t) + "\"><p n=\"" + n.substr(0, 3) +
                " " + n.substr(3) + "\"/></c>";
    messages += "<sms thread=\"" + std::to_string(t) + "\" contact=\"0\" type=\"1\" id=\"" + std::to_string(t) +
                "\" addr=\"" + n + "\" date=\"" + std::to_string(1772330400000LL - t * 60000LL) +
                "\" read=\"1\" body=\"b\" errcode=\"0\"/>";
  }
  agent.Reply("contact_list", contacts);
  phone->LoadContactList();
  ASSERT_TRUE(PumpUntil([&] { return phone->GetContactCount() == kThreads; }));
  const int64_t copied = phone->ContactMgr()->RecordsCopied();
  agent.Reply("sms_list", messages);
  SelectOption(u"sms_optn");
  ASSERT_TRUE(PumpUntil([&] {
    return list->GetCount() > 0 &&
           Label(list->GetItemAt(0), u"contact_name")->GetText().str().find(u"联系人1<") != std::u16string::npos;
  }));
  ASSERT_TRUE(list->IsFilling());  // the names came before the last rows
  EXPECT_EQ(list->TotalCount(), kThreads);
  EXPECT_EQ(TabOf(u"tab_sms_page"), 1);
  agent.Reply("sms_del_thread", "");
  phone->DeleteSmsThread(kThreads);  // its row is still to come
  ASSERT_NO_FATAL_FAILURE(RunFill(list));
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == kThreads - 1; }));
  for (int i = 0; i < list->GetCount(); ++i) {
    const std::u16string id = list->GetRowUserData(i).str();
    EXPECT_EQ(id, DecimalText(i + 1));
    EXPECT_NE(Label(list->GetItemAt(i), u"contact_name")->GetText().str().find(u"联系人" + id + u"<"),
              std::u16string::npos)
        << i;
  }
  EXPECT_EQ(phone->ContactMgr()->RecordsCopied(), copied) << "the name match walks the contacts where they are";
}


// ---------------- a long conversation ----------------

// The headless host, counting what is measured: the bubbles' texts (they
// begin with the bubble's indent and a body "m<id>").
class CountingHost : public CHeadlessHost {
 public:
  SIZE MeasureText(const std::u16string& text, const TFontInfo& font) override {
    if (text.rfind(u"   m", 0) == 0) ++bubble_measures;
    return CHeadlessHost::MeasureText(text, font);
  }
  int bubble_measures = 0;
};

// `count` one-line messages of conversation `thread` (ids thread*1000 + i,
// oldest first, received and sent in turn) from `addr`.
std::string Conversation(int thread, int count, const std::string& addr = "13800138000") {
  std::string xml;
  for (int i = 1; i <= count; ++i) {
    const int id = thread * 1000 + i;
    xml += "<sms thread=\"" + std::to_string(thread) + "\" contact=\"0\" type=\"" + std::to_string(1 + i % 2) +
           "\" id=\"" + std::to_string(id) + "\" addr=\"" + addr + "\" date=\"" +
           std::to_string(1772330400000LL + thread * 100000000LL + i * 60000LL) + "\" read=\"1\" body=\"m" +
           std::to_string(id) + "\" errcode=\"0\"/>";
  }
  return xml;
}

class SmsConversationTest : public SmsPageTest {
 public:
  static constexpr int kLong = 300;   // conversation 5
  static constexpr int kShort = 3;    // conversation 6
  static constexpr int kSlice = 50;
  void SetUp() override {
    previous_ = CPaintManagerUI::GetHost();
    CPaintManagerUI::SetHost(&counting_);
    ASSERT_NO_FATAL_FAILURE(SmsPageTest::SetUp());
    details->SetBubbleSlice(kSlice, 0);
  }
  void TearDown() override {
    SmsPageTest::TearDown();
    CPaintManagerUI::SetHost(previous_);
  }
  void OpenList(const std::string& extra = "") {
    agent.Reply("sms_list", Conversation(5, kLong) + Conversation(6, kShort, "10086") + extra);
    SelectOption(u"sms_optn");
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() >= 2 && TabOf(u"tab_sms_page") == 1; }));
  }
  // The messages of the rows, oldest first.
  std::vector<int> RowIds() {
    std::vector<int> ids;
    for (int i = 0; i < details->GetCount(); ++i) ids.push_back(static_cast<int>(ParseInt(details->GetRowUserData(i))));
    return ids;
  }
  static std::vector<int> Ids(int thread, int from, int to) {
    std::vector<int> ids;
    for (int i = from; i <= to; ++i) ids.push_back(thread * 1000 + i);
    return ids;
  }
  // The window's turns until the bubbles are all in (or `turns` of them).
  void RunBubbles(int turns = 10000) {
    for (int turn = 0; details->FillingBubbles() && turn < turns; ++turn) host->Advance(1);
    PumpPendingMessages();
  }
  // Where each row in view is on the window, by message.
  std::map<int, long> RowsInView() {
    PM().UpdateLayout();
    std::map<int, long> tops;
    const RECT view = details->GetList()->GetPos();
    for (int i = 0; i < details->GetCount(); ++i) {
      const RECT rc = details->GetItemAt(i)->GetPos();
      if (rc.bottom > view.top && rc.top < view.bottom)
        tops[static_cast<int>(ParseInt(details->GetRowUserData(i)))] = rc.top;
    }
    return tops;
  }

  CountingHost counting_;
  IWindowHost* previous_ = nullptr;
};

// The click builds the newest bubbles, those the list shows, each measured
// once, scrolled to the newest and the newest selected as ever; the older
// ones come a slice per turn above them while the rows in view stay put,
// and the list ends as one built at once.
TEST_F(SmsConversationTest, AConversationOpensAtItsNewestAndTheOlderBubblesFollow) {
  ASSERT_NO_FATAL_FAILURE(OpenList());
  counting_.bubble_measures = 0;
  Toggle(Box(5));
  const int built = details->GetCount();
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 30) << "the click's turn builds the bubbles in view, not the conversation";
  EXPECT_EQ(counting_.bubble_measures, built) << "each bubble measured once";
  EXPECT_TRUE(details->FillingBubbles());
  EXPECT_EQ(RowIds(), Ids(5, kLong - built + 1, kLong));
  EXPECT_EQ(details->GetCurSel(), built - 1);
  EXPECT_EQ(details->GetScrollPos().cy, details->GetScrollRange().cy);
  const std::map<int, long> seen = RowsInView();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.rbegin()->first, 5000 + kLong);
  const RECT view = details->GetList()->GetPos();
  EXPECT_EQ(details->GetItemAt(built - 1)->GetPos().bottom, view.bottom);

  host->Advance(1);  // one slice
  EXPECT_EQ(details->GetCount(), built + kSlice);
  EXPECT_EQ(RowsInView(), seen) << "the rows in view stay where they were";
  ASSERT_NO_FATAL_FAILURE(RunBubbles());
  EXPECT_EQ(RowIds(), Ids(5, 1, kLong));
  EXPECT_EQ(RowsInView(), seen);
  EXPECT_EQ(details->GetCurSel(), kLong - 1);
  for (int i = 0; i < details->GetCount(); ++i)
    ASSERT_EQ(static_cast<IListItemUI*>(details->GetItemAt(i)->GetInterface(u"ListItem"))->GetIndex(), i);
  EXPECT_LE(counting_.bubble_measures, kLong + 20) << "once a bubble (and the few painted)";
  // Scrolled to the top: the oldest message.
  details->SetScrollPos(MakeSize(0, 0));
  EXPECT_EQ(RowsInView().begin()->first, 5001);
}

// The older bubbles put above the rows there leave the rows' numbers to be
// read: no row is numbered again for each slice (a long conversation would
// number every row once per slice), and a number read is the row's place.
TEST_F(SmsConversationTest, BubblesPutAboveNumberNoRowUntilANumberIsRead) {
  // A row that counts how often it is numbered.
  struct CountedRow : CListContainerElementUI {
    void SetIndex(int i) override {
      ++numbered;
      CListContainerElementUI::SetIndex(i);
    }
    int numbered = 0;
  };
  ASSERT_NO_FATAL_FAILURE(OpenList());
  Toggle(Box(5));
  ASSERT_TRUE(details->FillingBubbles());
  auto* counted = new CountedRow;
  counted->SetFixedHeight(10);
  ASSERT_TRUE(details->Add(counted));  // below the bubbles: every slice moves it down
  const int numbered_at_first = counted->numbered;
  int slices = 0;
  for (; details->FillingBubbles() && slices < 1000; ++slices) host->Advance(1);
  ASSERT_FALSE(details->FillingBubbles());
  ASSERT_GE(slices, kLong / kSlice - 1);
  EXPECT_LE(counted->numbered - numbered_at_first, 1) << "numbered again for " << slices << " slices";
  EXPECT_EQ(counted->GetIndex(), details->GetCount() - 1);
  EXPECT_EQ(details->GetItemAt(kLong), counted);
}

// What acts on the bubbles still to come acts on their messages: it never
// builds them all at once, and a conversation no longer shown has none
// built any more.
TEST_F(SmsConversationTest, WhatActsOnBubblesStillToComeNeverBuildsThemAll) {
  enum class Then { kOtherShown, kEmptied, kFilledWithout, kFilledAfterShown, kFilledRenamed };
  struct Case {
    const char* act;
    std::function<void(SmsConversationTest&)> act_on;
    Then then;
    int removed = 0;  // kFilledWithout: the message that went
  };
  const auto remove_message = [](int id) {
    return [id](SmsConversationTest& t) {
      t.agent.Reply("sms_del", "");
      t.phone->DeleteSms(5, id);
      ASSERT_TRUE(t.PumpUntil([&] { return t.agent.Count("sms_del") > 0; }));
      ASSERT_TRUE(t.PumpUntil([&] {
        std::optional<SmsThreadRecord> thread = t.phone->FindSmsThreadSummary(5);
        return thread && thread->message_count == kLong - 1;
      }));
      PumpPendingMessages();
    };
  };
  // The last case joins names: every load after it would have them.
  const Case cases[] = {
      {"another conversation shown", [](SmsConversationTest& t) { t.Toggle(t.Box(6)); }, Then::kOtherShown},
      {"the conversation deleted",
       [](SmsConversationTest& t) {
         t.phone->DeleteSmsThread(5);
         ASSERT_TRUE(t.PumpUntil([&] { return t.list->RowOf(5) == nullptr; }));
       },
       Then::kEmptied},
      {"a new message arrives (the list loaded again)",
       [](SmsConversationTest& t) {
         t.agent.Reply("sms_list", Conversation(5, kLong + 1) + Conversation(6, kShort, "10086"));
         t.Click(u"refreshsms_btn");
         ASSERT_TRUE(t.PumpUntil([&] { return t.agent.Count("sms_list") > 0 && t.TabOf(u"tab_sms_load") == 0; }));
       },
       Then::kEmptied},
      {"a message still to come removed", remove_message(5002), Then::kFilledWithout, 5002},
      {"a message read ahead removed", remove_message(5280), Then::kFilledWithout, 5280},
      {"the page hidden, then shown",
       [](SmsConversationTest& t) {
         t.SelectOption(u"contact_optn");
         const int built = t.details->GetCount();
         for (int turn = 0; turn < 50; ++turn) t.host->Advance(1);
         EXPECT_EQ(t.details->GetCount(), built) << "nothing built while hidden";
         EXPECT_TRUE(t.details->FillingBubbles());
         t.SelectOption(u"sms_optn");
       },
       Then::kFilledAfterShown},
      {"names joined",
       [](SmsConversationTest& t) {
         // The contacts page's visit above started a load of its own; a
         // load asked for while it runs is refused.
         ASSERT_TRUE(t.PumpUntil([&] { return t.TabOf(u"tab_contact_load") == 0; }));
         t.agent.Reply("contact_list", "<c i=\"7\" n=\"张三\"><p n=\"138 0013 8000\"/></c>");
         t.phone->LoadContactList();
         ASSERT_TRUE(t.PumpUntil([&] {
           return RowPart(t.details->GetItemAt(t.details->GetCount() - 1), u"sms_addr")->GetText() == u"张三";
         }));
       },
       Then::kFilledRenamed},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.act);
    agent.Reply("sms_list", Conversation(5, kLong) + Conversation(6, kShort, "10086"));
    if (first) {
      SelectOption(u"sms_optn");
      first = false;
    } else {
      Click(u"refreshsms_btn");
    }
    ASSERT_TRUE(PumpUntil([&] {
      return list->RowOf(5) && list->RowOf(6) && TabOf(u"tab_sms_load") == 0 && details->ShownThread() == 0;
    }));
    Toggle(Box(5));
    ASSERT_TRUE(details->FillingBubbles());
    const int built = details->GetCount();
    std::vector<CControlUI*> rows_before;
    for (int i = 0; i < built; ++i) rows_before.push_back(details->GetItemAt(i));
    counting_.bubble_measures = 0;
    ASSERT_NO_FATAL_FAILURE(c.act_on(*this));
    switch (c.then) {
      case Then::kOtherShown:
        EXPECT_EQ(details->ShownThread(), 6);
        ASSERT_NO_FATAL_FAILURE(RunBubbles());
        EXPECT_EQ(RowIds(), Ids(6, 1, kShort));
        EXPECT_EQ(counting_.bubble_measures, kShort) << "only the conversation shown is built";
        break;
      case Then::kEmptied:
        EXPECT_EQ(details->ShownThread(), 0);
        EXPECT_EQ(details->GetCount(), 0);
        EXPECT_FALSE(details->FillingBubbles());
        for (int turn = 0; turn < 20; ++turn) host->Advance(1);
        EXPECT_EQ(details->GetCount(), 0);
        EXPECT_EQ(counting_.bubble_measures, 0) << "no bubble built once the conversation went";
        break;
      case Then::kFilledWithout: {
        EXPECT_TRUE(details->FillingBubbles()) << "the fill goes on, not forced";
        EXPECT_EQ(details->GetCount(), built);
        ASSERT_NO_FATAL_FAILURE(RunBubbles());
        std::vector<int> expected = Ids(5, 1, kLong);
        expected.erase(std::find(expected.begin(), expected.end(), c.removed));
        EXPECT_EQ(RowIds(), expected);
        break;
      }
      case Then::kFilledAfterShown:
        ASSERT_NO_FATAL_FAILURE(RunBubbles());
        EXPECT_EQ(RowIds(), Ids(5, 1, kLong));
        break;
      case Then::kFilledRenamed: {
        EXPECT_TRUE(details->FillingBubbles());
        ASSERT_EQ(details->GetCount(), built) << "no bubble built again for the names";
        for (int i = 0; i < built; ++i) EXPECT_EQ(details->GetItemAt(i), rows_before[static_cast<size_t>(i)]);
        EXPECT_EQ(counting_.bubble_measures, 0) << "no bubble measured again for the names";
        ASSERT_NO_FATAL_FAILURE(RunBubbles());
        ASSERT_EQ(RowIds(), Ids(5, 1, kLong));
        for (int i = 0; i < details->GetCount(); ++i) {
          const int id = static_cast<int>(ParseInt(details->GetRowUserData(i)));
          const bool received = (id % 1000) % 2 == 0;  // type 1 + i % 2: the even ones
          EXPECT_EQ(RowPart(details->GetItemAt(i), u"sms_addr")->GetText(), received ? u"张三" : u"我") << id;
        }
        break;
      }
    }
    EXPECT_FALSE(details->FillingBubbles());
  }
}

// The conversation list over a burst of removals (the phone answering each
// deletion of a batch): the rows of a burst go in one pass, those still to
// come without being built, and the ticked count stays the rows' own.
TEST_F(SmsPageTest, ABurstOfRemovalsKeepsTheTickedCount) {
  constexpr int kThreads = 300;
  constexpr int kSlice = 100;
  list->SetFillSlice(kSlice, 0);
  std::string messages;
  for (int t = 1; t <= kThreads; ++t)
    messages += "<sms thread=\"" + std::to_string(t) + "\" contact=\"0\" type=\"1\" id=\"" + std::to_string(t) +
                "\" addr=\"1380000" + std::to_string(t) + "\" date=\"" + std::to_string(1772330400000LL - t * 60000LL) +
                "\" read=\"1\" body=\"b\" errcode=\"0\"/>";
  agent.Reply("sms_list", messages);
  SelectOption(u"sms_optn");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == kSlice && TabOf(u"tab_sms_load") == 0; }));
  ASSERT_TRUE(list->IsFilling());
  CCheckBoxUI* select_all = Control<CCheckBoxUI>(u"selallsms_chk", u"CheckBox");
  // Conversations 1 and 2 ticked by hand, then every one (those to come too).
  Toggle(Box(1));
  Toggle(Box(2));
  EXPECT_EQ(list->TickedCount(), 2);
  EXPECT_EQ(list->TickedCount(), WalkedTicks());
  Toggle(select_all);
  EXPECT_EQ(list->TickedCount(), kThreads);
  EXPECT_EQ(list->TickedCount(), WalkedTicks());
  Toggle(Box(3));  // one unticked again
  EXPECT_EQ(list->TickedCount(), kThreads - 1);
  EXPECT_EQ(list->TickedCount(), WalkedTicks());
  EXPECT_FALSE(select_all->GetCheck());

  // The phone removes 1 to 40 and 250 to 270 (still to come) in one burst.
  std::vector<int> removed;
  for (int t = 1; t <= 40; ++t) removed.push_back(t);
  for (int t = 250; t <= 270; ++t) removed.push_back(t);
  for (int t : removed) PostMessage(hwnd, msg::kSmsThreadRemoved, static_cast<WPARAM>(t), 0);
  const int pending = list->PendingRows();
  PumpPendingMessages();
  EXPECT_TRUE(list->IsFilling()) << "the rows still to come were not built to be removed";
  EXPECT_EQ(list->PendingRows(), pending - 21);
  EXPECT_EQ(list->GetCount(), kSlice - 40);
  EXPECT_EQ(list->TotalCount(), kThreads - static_cast<int>(removed.size()));
  EXPECT_EQ(list->TickedCount(), kThreads - 1 - static_cast<int>(removed.size()) + 1);  // 3 went with its box off
  EXPECT_EQ(list->TickedCount(), WalkedTicks());
  EXPECT_TRUE(Enabled(u"delsms_btn"));
  for (int i = 0; i < list->GetCount(); ++i) {
    auto* item = static_cast<IListItemUI*>(list->GetItemAt(i)->GetInterface(u"ListItem"));
    ASSERT_EQ(item->GetIndex(), i);
    ASSERT_EQ(list->GetRowUserData(i), DecimalText(41 + i));
  }
  ASSERT_NO_FATAL_FAILURE(RunFill(list));
  EXPECT_EQ(list->GetCount(), kThreads - static_cast<int>(removed.size()));
  EXPECT_EQ(list->RowOf(260), nullptr);
  EXPECT_NE(list->RowOf(271), nullptr);
  EXPECT_EQ(list->TickedCount(), WalkedTicks());
  EXPECT_EQ(list->TickedCount(), list->GetCount());

  // The rest removed: nothing ticked, nothing listed.
  std::vector<int> rest;
  for (int i = 0; i < list->GetCount(); ++i) rest.push_back(static_cast<int>(ParseInt(list->GetRowUserData(i))));
  for (int t : rest) PostMessage(hwnd, msg::kSmsThreadRemoved, static_cast<WPARAM>(t), 0);
  PumpPendingMessages();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->TickedCount(), 0);
  EXPECT_FALSE(Enabled(u"delsms_btn"));
  EXPECT_FALSE(Enabled(u"selallsms_chk"));
  EXPECT_EQ(TabOf(u"tab_sms_page"), 0);
}

// 全选 then 删除 while a long list fills: the ids come from the rows there
// and the records of those still to come, no row is built for them, and
// the phone is asked to delete exactly the conversations ticked; the rows
// and records go as it answers, the rows to come never built.
TEST_F(SmsPageTest, DeletingDuringALongFillBuildsNoRowAndDeletesTheTicked) {
  constexpr int kThreads = 300;
  constexpr int kSlice = 50;  // rows 1 to 50 there, 51 to 300 to come
  list->SetFillSlice(kSlice, 0);
  std::string messages;
  for (int t = 1; t <= kThreads; ++t)
    messages += "<sms thread=\"" + std::to_string(t) + "\" contact=\"0\" type=\"1\" id=\"" + std::to_string(t) +
                "\" addr=\"1380000" + std::to_string(t) + "\" date=\"" + std::to_string(1772330400000LL - t * 60000LL) +
                "\" read=\"1\" body=\"b\" errcode=\"0\"/>";
  const auto all_but = [](std::vector<int> out) {
    std::vector<int> ids;
    for (int t = 1; t <= kThreads; ++t)
      if (std::find(out.begin(), out.end(), t) == out.end()) ids.push_back(t);
    return ids;
  };
  const auto select_all = [](SmsPageTest& t) { t.Toggle(t.PM().FindControl(u"selallsms_chk")); };
  const struct Case {
    const char* what;
    std::function<void(SmsPageTest&)> tick;
    std::vector<int> deleted;
    int left;  // conversations listed once the phone answered
  } cases[] = {
      {"全选", select_all, all_but({}), 0},
      {"全选, one row there unticked",
       [&](SmsPageTest& t) {
         select_all(t);
         t.Toggle(t.Box(2));
       },
       all_but({2}), 1},
      {"全选, one still to come removed by the phone",
       [&](SmsPageTest& t) {
         select_all(t);
         PostMessage(t.hwnd, msg::kSmsThreadRemoved, 200, 0);
         PumpPendingMessages();
         ASSERT_EQ(t.list->TotalCount(), kThreads - 1);
       },
       all_but({200}), 0},
      {"two ticked by hand",
       [](SmsPageTest& t) {
         t.Toggle(t.Box(1));
         t.Toggle(t.Box(3));
       },
       {1, 3}, kThreads - 2},
  };
  agent.Reply("sms_del_thread", "");
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CConfigMgr::Instance()->SetSmsTips(true);  // an answer with the box's tick may have turned it off
    agent.Reply("sms_list", messages);
    if (first) SelectOption(u"sms_optn");
    else Click(u"refreshsms_btn");
    first = false;
    ASSERT_TRUE(PumpUntil([&] {
      return list->GetCount() == kSlice && list->TotalCount() == kThreads && TabOf(u"tab_sms_load") == 0;
    }));
    ASSERT_NO_FATAL_FAILURE(c.tick(*this));
    const size_t asked_before = agent.Requests("sms_del_thread").size();
    auto asked = std::make_shared<std::u16string>();
    host->PushModalScript([asked](HWND h) {
      CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(h);
      *asked = pm->FindControl(u"msglab")->GetText().str();
      ClickControl(*pm, u"okbtn");
    });
    Click(u"delsms_btn");
    EXPECT_EQ(*asked, SmsDeleteQuestion(static_cast<int>(c.deleted.size())));
    EXPECT_EQ(list->GetCount(), kSlice) << "no row built for the ids";
    EXPECT_TRUE(list->IsFilling());
    ASSERT_TRUE(PumpWhileProgress([&] { return agent.Count("sms_del_thread"); }, [&] {
      return agent.Requests("sms_del_thread").size() == asked_before + c.deleted.size();
    }));
    std::vector<int> requested;
    const std::vector<std::string> requests = agent.Requests("sms_del_thread");
    for (size_t i = asked_before; i < requests.size(); ++i) {
      const size_t at = requests[i].find("<thread id=\"");
      ASSERT_NE(at, std::string::npos) << requests[i];
      requested.push_back(std::atoi(requests[i].c_str() + at + 12));
    }
    std::sort(requested.begin(), requested.end());  // each on a socket thread of its own
    EXPECT_EQ(requested, c.deleted);
    // The phone's answers take the rows there and the records to come.
    ASSERT_TRUE(PumpWhileProgress([&] { return list->TotalCount(); },
                                  [&] { return list->TotalCount() == c.left && !list->RemovalsQueued(); }));
    EXPECT_LE(list->GetCount(), kSlice) << "no row to come built to be removed";
    EXPECT_EQ(list->TickedCount(), 0);
    EXPECT_FALSE(Enabled(u"delsms_btn"));
    EXPECT_EQ(TabOf(u"tab_sms_page"), c.left > 0 ? 1 : 0);
    ASSERT_NO_FATAL_FAILURE(RunFill(list));
    EXPECT_EQ(list->GetCount(), c.left);
  }
}

}  // namespace
}  // namespace page_test
