// The contacts and SMS pages as a user meets them: the program's main window
// in real windows on a private X server (GTK back end), clicked and typed
// into through XTest, over the phone facade and its managers, Debian's real
// adb and the simulated phone (its fixture: four contacts, three
// conversations). Screenshots go to <build>/screenshots/.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/adb/tests/phone_sim_process.h"
#include "app/adb/tests/program_at_sim.h"
#include "app/agent/socket_thread.h"
#include "app/config/config_mgr.h"
#include "app/data/contact_mgr.h"
#include "app/data/phone.h"
#include "foundation/base/code_page.h"
#include "qenui/gtk/tests/xtest_input.h"
#include "ui/frame/window_poster.h"
#include "ui/pages/contact_dlg.h"
#include "ui/pages/contact_fields.h"
#include "ui/pages/contact_list.h"
#include "ui/pages/page_phone.h"
#include "ui/pages/search_menu.h"
#include "ui/pages/sms_details.h"
#include "ui/pages/sms_lists.h"
#include "ui/pages/tests/xtest_keys.h"
#include "ui/task_windows/tests/batch_box_watch.h"
#include "ui/tests/frame_fixture.h"
#include "ui/tests/xvfb_windows_fixture.h"

namespace {

using namespace DuiLib;

const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new ui_xvfb::XvfbWindowsEnvironment("contact_sms_xvfb"));

class ContactSmsXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << ui_xvfb::SkipReason();
    ASSERT_TRUE(sim_.Start({"--forward"})) << sim_.Failure();
    testing_support::PointProgramAtSim(sim_);
    // No questions: deletions go straight to the phone.
    CConfigMgr::Instance()->SetContactTips(false);
    CConfigMgr::Instance()->SetSmsTips(false);
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(input_.Open(display)) << "the X server lacks XTest";
    ASSERT_TRUE(text_.Open(display)) << "no spare key to type with";
    InstallWindowPoster();
    phone_ = std::make_shared<CPhone>();
    SetPagePhoneSource([this] { return phone_; });
    backend_.connected = true;
    SetFrameBackend(&backend_);
    frame_ = ui_xvfb::ShowMainWindow();
    ASSERT_NE(frame_, nullptr);
    hwnd_ = frame_->GetHWND();
  }
  void TearDown() override {
    if (frame_) {
      if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
      ui_xvfb::PumpFor(100);
      delete frame_;
    }
    SetPagePhoneSource(nullptr);
    phone_.reset();
    CSocketThreadMgr::Instance()->StopAll();
    UninstallWindowPoster();
    SetFrameBackend(nullptr);
    if (sim_.Field("serial").empty()) return;
    EXPECT_EQ(sim_.Errors(), "[]");
    sim_.Stop();
  }

  CPaintManagerUI& PM() { return frame_->PaintManager(); }
  POINT CentreOf(CControlUI* c) {
    RECT rc = c->GetPos();
    POINT pt = MakePoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ClientToScreen(hwnd_, &pt);
    return pt;
  }
  // `settle`: false leaves running the loop to the caller, for a click whose
  // effect is a state the windows pass through. Settling runs the loop dry,
  // and on a busy machine a list's fill with it.
  void Click(CControlUI* c, bool settle = true) {
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->IsVisible());
    const POINT pt = CentreOf(c);
    input_.MoveTo(static_cast<int>(pt.x), static_cast<int>(pt.y));
    if (settle) keys_.Settle();
    input_.Button(1, true);
    if (settle) keys_.Settle();
    input_.Button(1, false);
    if (settle) keys_.Settle();
    else input_.Sync();
  }
  void Click(const char16_t* name) { Click(PM().FindControl(name)); }
  // Clicks until `done` holds: on a busy machine a click can go missing, and
  // is then made again (only where a second click changes nothing more).
  // `each_turn`: `done` is a state the windows pass through: the click does
  // not settle, and `done` is looked at after every turn of the loop
  // (ui_xvfb::PumpTurnsUntil).
  bool ClickUntil(CControlUI* c, const std::function<bool()>& done, int wait_ms = 3000, bool each_turn = false) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Click(c, !each_turn);
      if (each_turn ? ui_xvfb::PumpTurnsUntil(done, wait_ms) : ui_xvfb::PumpUntil(done, wait_ms)) return true;
    }
    return false;
  }
  // A check box clicked until it shows `checked`.
  bool ClickBox(CControlUI* c, bool checked) {
    auto* box = c ? static_cast<CCheckBoxUI*>(c->GetInterface(u"CheckBox")) : nullptr;
    return box && ClickUntil(c, [&] { return box->GetCheck() == checked; });
  }
  // Clicks into an edit and types; true once the edit holds `expected`.
  bool TypeInto(CControlUI* edit, const std::u16string& text, const std::u16string& expected) {
    if (!ClickUntil(edit, [&] { return edit->IsFocused(); })) {
      ADD_FAILURE() << "no focus: " << edit->GetName().ToUtf8();
      return false;
    }
    if (!edit->GetText().IsEmpty()) keys_.Key("End");
    // One character at a time, each seen in the edit before the next: on a
    // busy machine a key press can go missing, and is then pressed again.
    std::u16string typed_so_far = edit->GetText().str();
    for (char16_t c : text) {
      const std::u16string before = typed_so_far;
      typed_so_far += c;
      for (int attempt = 0; attempt < 3 && edit->GetText().str() != typed_so_far; ++attempt) {
        if (edit->GetText().str() != before) break;  // something else arrived: no retyping
        keys_.Type(std::u16string(1, c));
        ui_xvfb::PumpUntil([&] { return edit->GetText().str() == typed_so_far; }, 2000);
      }
    }
    const bool typed = ui_xvfb::PumpUntil([&] { return edit->GetText() == expected.c_str(); }, 5000);
    if (!typed) ADD_FAILURE() << edit->GetName().ToUtf8() << " holds " << edit->GetText().ToUtf8();
    return typed;
  }
  int Tab(const char16_t* name) {
    CControlUI* c = PM().FindControl(name);
    return c ? static_cast<CTabLayoutUI*>(c->GetInterface(u"TabLayout"))->GetCurSel() : -1;
  }
  // Whether the phone answered `command` with result 1 (from its request log).
  bool PhoneDid(const std::string& command) {
    return sim_.Control("requests").find("[\"" + command + "\", \"1\"]") != std::string::npos;
  }
  void Shot(const std::string& name) { ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(hwnd_, name)); }
  // The ids of the contacts the phone holds now, as the rows name them.
  std::set<std::u16string> PhoneContactIds() {
    const std::string reply = sim_.Control("snapshot");
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    std::set<std::u16string> ids;
    if (reply.rfind("OK ", 0) != 0 ||
        !reader->parse(reply.data() + 3, reply.data() + reply.size(), &root, &errors)) {
      ADD_FAILURE() << "no snapshot: " << reply.substr(0, 200) << errors;
      return ids;
    }
    for (const Json::Value& contact : root["contacts"]) ids.insert(DecimalText(contact["id"].asInt()));
    return ids;
  }
  // What the screen shows over the main window with `popup` on top, once
  // both show as painted.
  void ScreenShot(HWND popup, const std::string& name) {
    int window_off = 0, popup_off = 0;
    ASSERT_TRUE(ui_xvfb::PumpUntil(
        [&] {
          window_off = ui_xvfb::PixelsNotAsPainted(hwnd_, nullptr, popup);
          popup_off = ui_xvfb::PixelsNotAsPainted(popup);
          return window_off == 0 && popup_off == 0;
        },
        10000))
        << name << ": pixels not as painted: window " << window_off << ", popup " << popup_off;
    ui_xvfb::ScreenShotOver(hwnd_, name);
  }
  // Opens the SMS page, waits for the fixture's conversations and the one
  // added (`thread`), and ticks it: its row and its one message's bubble.
  void OpenConversation(int thread, CControlUI*& row, CLabelUI*& bubble) {
    auto* list = dynamic_cast<CSmsList*>(PM().FindControl(u"smslist"));
    auto* details = dynamic_cast<CSmsDetaiList*>(PM().FindControl(u"smsdetailist"));
    ASSERT_TRUE(list && details);
    ASSERT_TRUE(ClickUntil(PM().FindControl(u"sms_optn"), [&] { return Tab(u"tab_phone") == 3; }));
    ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->GetCount() == 4; }, 30000));
    row = list->FindRowByUserData(DecimalText(thread).c_str());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(ClickBox(RowPart(row, u"sms_checkbox"), true));
    ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return details->GetCount() == 1; }));
    bubble = static_cast<CLabelUI*>(RowPart(details->GetItemAt(0), u"sms_body")->GetInterface(u"Label"));
    ASSERT_NE(bubble, nullptr);
  }
  // Opens the contacts page and waits for the fixture's four contacts.
  CContactList* OpenContacts() {
    auto* list = dynamic_cast<CContactList*>(PM().FindControl(u"contactlist"));
    EXPECT_NE(list, nullptr);
    if (!list) return nullptr;
    EXPECT_TRUE(ClickUntil(PM().FindControl(u"contact_optn"),
                           [&] { return list->GetCount() == 4 && Tab(u"tab_contact_load") == 0; }, 15000));
    return list;
  }

  testing_support::PhoneSim sim_;
  std::shared_ptr<CPhone> phone_;
  ui_test::FakeBackend backend_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = 0;
  qenui_gtk_test::XTestInput input_;
  market_xvfb::XTestText text_;
  market_xvfb::XTestKeys keys_{input_, text_, market_xvfb::XTestKeys::Windows::kThisProcess};
};

// `text` as a JSON string (UTF-8).
std::string JsonText(const std::u16string& text) {
  std::string out = "\"";
  for (char c : CDuiString(text).ToUtf8()) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

// The simulator's control command that adds message `id` (`type` 1 in, 2
// out) of `body` to conversation 9, from 10010.
std::string AddMessageCommand(int id, int type, const std::u16string& body) {
  return "add sms {\"id\": " + std::to_string(id) +
         ", \"thread\": 9, \"contact\": 0, \"addr\": \"10010\", \"date\": 1772420400000, \"read\": 1, "
         "\"type\": " +
         std::to_string(type) + ", \"errcode\": \"0\", \"body\": " + JsonText(body) + "}";
}

std::u16string NameOf(CControlUI* row) {
  CControlUI* name = RowPart(row, u"contact_name");
  return name ? name->GetText().str() : u"";
}

// The contact list loaded while its page is hidden (the page then shows the
// kept list): the new-contact form, made again on the hidden page, shows
// its four type boxes with their types.
TEST_F(ContactSmsXvfbTest, TheFirstNewContactFormShowsItsFourTypes) {
  auto* list = dynamic_cast<CContactList*>(PM().FindControl(u"contactlist"));
  ASSERT_NE(list, nullptr);
  phone_->LoadContactList();
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->GetCount() == 4; }, 15000));
  ASSERT_FALSE(list->IsVisible());
  ASSERT_NE(OpenContacts(), nullptr);
  ASSERT_EQ(Tab(u"contact_tab"), CContactDlg::kViewNew);
  auto* fresh = dynamic_cast<CConstomNewList*>(PM().FindControl(u"constomlist_new"));
  ASSERT_NE(fresh, nullptr);
  std::vector<std::u16string> types;
  for (int i = 0; i < fresh->GetCount(); ++i) {
    CControlUI* box = RowPart(fresh->GetItemAt(i), u"constomcbx");
    ASSERT_NE(box, nullptr);
    types.push_back(box->GetText().str());
  }
  EXPECT_EQ(types, (std::vector<std::u16string>{u"家庭电话", u"移动电话", u"家庭邮箱", u"QQ"}));
  ASSERT_NO_FATAL_FAILURE(Shot("contact_new_form_first.png"));
}

// A message of 1,000 characters in lines, one of them long: the
// conversation shows it whole, its lines apart and the long one wrapped, in
// a bubble as tall as its lines.
TEST_F(ContactSmsXvfbTest, ALongMessageShowsWholeWithItsLines) {
  std::u16string body;
  const std::u16string words = u"the quick brown fox jumps over a lazy dog ";
  for (int i = 1; body.size() < 1000; ++i) {
    if (!body.empty()) body += u"\r\n";
    std::u16string line = u"第" + DecimalText(i) + u"行 ";
    const size_t length = i == 7 ? 150 : 40;
    while (line.size() < length) line += words.substr(0, length - line.size());
    body += line;
  }
  body.resize(1000);
  if (body.back() == u'\r') body.back() = u'.';
  ASSERT_EQ(sim_.Control(AddMessageCommand(900, 1, body)), "OK 900");
  std::u16string shown = u"   " + body;  // the bubble's indent, and line breaks as "\n"
  shown.erase(std::remove(shown.begin(), shown.end(), u'\r'), shown.end());
  CControlUI* row = nullptr;
  CLabelUI* bubble = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenConversation(9, row, bubble));
  // The preview keeps to one line: the lines apart by blanks.
  EXPECT_EQ(RowPart(row, u"sms_content")->GetText().str().substr(0, 45), shown.substr(3, 40) + u" 第2行 ");
  EXPECT_EQ(bubble->GetText().str(), shown);
  // Every line in the bubble: as many as the text's lines and more (the
  // long one wraps), all inside it.
  const RECT pad = bubble->GetTextPadding();
  const TTextLayout text = bubble->LayoutInWidth(bubble->GetFixedWidth() - pad.left - pad.right);
  const int breaks = static_cast<int>(std::count(shown.begin(), shown.end(), u'\n'));
  EXPECT_GT(text.lines, breaks + 1);
  EXPECT_LE(text.extent.cy, bubble->GetFixedHeight() - pad.top - pad.bottom);
  ASSERT_NO_FATAL_FAILURE(Shot("sms_long_message.png"));
}

// A Chinese message without a blank, many lines long: its bubble's first
// line holds the indent and the text after it (the indent is no place to
// break the line), and the bubble is as tall as the lines.
TEST_F(ContactSmsXvfbTest, ALongMessageWithoutBlanksStartsOnItsFirstLine) {
  std::u16string body;
  while (body.size() < 300) body += u"今天下午三点在公司楼下的咖啡馆见面，记得带上合同和发票，";
  body.resize(300);
  ASSERT_EQ(sim_.Control(AddMessageCommand(901, 1, body)), "OK 901");
  CControlUI* row = nullptr;
  CLabelUI* bubble = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenConversation(9, row, bubble));
  EXPECT_EQ(bubble->GetText().str(), u"   " + body);
  const RECT pad = bubble->GetTextPadding();
  const TTextLayout text = bubble->LayoutInWidth(bubble->GetFixedWidth() - pad.left - pad.right);
  ASSERT_FALSE(text.runs.empty());
  const TPlacedRun& first = text.runs[0];
  EXPECT_EQ(first.text.substr(0, 4), u"   " + body.substr(0, 1));
  EXPECT_GT(first.rc.right - first.rc.left, (bubble->GetFixedWidth() - pad.left - pad.right) * 3 / 4);
  EXPECT_GT(text.lines, 3);
  EXPECT_LE(text.extent.cy, bubble->GetFixedHeight() - pad.top - pad.bottom);
  const long line = PM().MeasureText(u"x", bubble->GetFont()).cy;
  EXPECT_GT(text.extent.cy + line, bubble->GetFixedHeight() - pad.top - pad.bottom) << "an empty line in the bubble";
  ASSERT_NO_FATAL_FAILURE(Shot("sms_long_message_without_blanks.png"));
}

// Where each line of text begins in a picture of a window: the leftmost
// pixel of each band of rows with ink (dark pixels: text) inside `area`,
// top to bottom; `right`, the rightmost ink of all.
struct InkLines {
  std::vector<long> lefts;
  long right = -1;
};
InkLines InkLinesIn(const std::string& png, const RECT& area) {
  InkLines out;
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (!picture) {
    ADD_FAILURE() << png << ": " << (error ? error->message : "unreadable");
    if (error) g_error_free(error);
    return out;
  }
  const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  const long width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  bool in_band = false;
  for (long y = std::max(0L, area.top); y < std::min(height, area.bottom); ++y) {
    long left = -1;
    for (long x = std::max(0L, area.left); x < std::min(width, area.right); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if ((p[0] + p[1] + p[2]) / 3 >= 0x80) continue;  // the bubble, or a glyph's soft edge
      if (left < 0) left = x;
      out.right = std::max(out.right, x);
    }
    if (left < 0) {
      in_band = false;
    } else if (!in_band) {
      out.lefts.push_back(left);
      in_band = true;
    } else {
      out.lefts.back() = std::min(out.lefts.back(), left);
    }
  }
  g_object_unref(picture);
  return out;
}

// A message of two lines ("\r\n" between them, as the phone sends it):
// its bubble begins both at one place, after the bubble's indent, and holds
// them whole.
TEST_F(ContactSmsXvfbTest, AMessageOfTwoLinesBeginsBothAtOnePlace) {
  const std::u16string body = u"好的，七点见。\r\n老地方";
  ASSERT_EQ(sim_.Control(AddMessageCommand(902, 2, body)), "OK 902");
  CControlUI* row = nullptr;
  CLabelUI* bubble = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenConversation(9, row, bubble));
  EXPECT_EQ(bubble->GetText(), u"   好的，七点见。\n老地方");
  ASSERT_NO_FATAL_FAILURE(Shot("sms_two_lines.png"));
  RECT area = bubble->GetPos();
  const RECT pad = bubble->GetTextPadding();
  area.left += pad.left, area.top += pad.top, area.right -= pad.right, area.bottom -= pad.bottom;
  const InkLines ink = InkLinesIn(std::string(PD_SCREENSHOT_DIR) + "/sms_two_lines.png", area);
  ASSERT_EQ(ink.lefts.size(), 2u) << "lines of text in the bubble";
  const long indent = PM().MeasureText(u"   ", bubble->GetFont()).cx;
  // Glyphs' own margins differ by a pixel or so; the indent is wider.
  EXPECT_LE(std::abs(ink.lefts[0] - ink.lefts[1]), 2) << "first line at " << ink.lefts[0] << ", second at "
                                                      << ink.lefts[1] << " (the indent is " << indent << " px)";
  for (long left : ink.lefts) EXPECT_GE(left, area.left + indent - 2) << "a line without the indent";
  EXPECT_LT(ink.right, area.right) << "a line cut at the bubble's right";
}

// A conversation of 600 messages: it opens as a short one does, scrolled to
// its newest with the newest at the bottom; the older bubbles come above
// them while the rows in view stay where they are, and scrolled to the top
// it shows the oldest.
TEST_F(ContactSmsXvfbTest, ALongConversationOpensAtItsNewestAndFillsUpwards) {
  constexpr int kMessages = 600;
  const char* const texts[] = {"明天上午十点的会议改到下午三点了，记得带上合同", "ok see you at the station at 7",
                               "收到，我晚点给你打电话。Call you after 9pm then", "周末一起去爬山吗？天气预报说是晴天"};
  for (int i = 0; i < kMessages; ++i) {
    const std::string body = std::string(texts[i % 4]) + " #" + std::to_string(i + 1);
    ASSERT_EQ(sim_.Control("add sms {\"id\": " + std::to_string(20001 + i) +
                           ", \"thread\": 9, \"contact\": 0, \"addr\": \"10010\", \"date\": " +
                           std::to_string(1772420400000LL + i * 60000LL) + ", \"read\": 1, \"type\": " +
                           std::to_string(1 + i % 2) + ", \"errcode\": \"0\", \"body\": \"" + body + "\"}"),
              "OK " + std::to_string(20001 + i));
  }
  auto* list = dynamic_cast<CSmsList*>(PM().FindControl(u"smslist"));
  auto* details = dynamic_cast<CSmsDetaiList*>(PM().FindControl(u"smsdetailist"));
  ASSERT_TRUE(list && details);
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"sms_optn"), [&] { return Tab(u"tab_phone") == 3; }));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->GetCount() == 4; }, 30000));
  ASSERT_NE(list->RowOf(9), nullptr);
  // Where each row in view is, by message.
  auto in_view = [&] {
    PM().UpdateLayout();
    std::map<int, long> tops;
    const RECT view = details->GetList()->GetPos();
    for (int i = 0; i < details->GetCount(); ++i) {
      const RECT rc = details->GetItemAt(i)->GetPos();
      if (rc.bottom > view.top && rc.top < view.bottom) tops[IdOf(details->GetItemAt(i))] = rc.top;
    }
    return tops;
  };
  ASSERT_TRUE(ClickBox(RowPart(list->RowOf(9), u"sms_checkbox"), true));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return details->ShownThread() == 9 && details->GetCount() > 0; }));
  const std::map<int, long> opened = in_view();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.rbegin()->first, 20000 + kMessages) << "the newest at the bottom";
  EXPECT_EQ(details->GetItemAt(details->GetCount() - 1)->GetPos().bottom, details->GetList()->GetPos().bottom);
  ASSERT_NO_FATAL_FAILURE(Shot("sms_long_conversation_open.png"));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return !details->FillingBubbles(); }, 30000));
  ASSERT_EQ(details->GetCount(), kMessages);
  EXPECT_EQ(in_view(), opened) << "the rows in view stayed where they were";
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(IdOf(details->GetItemAt(i)), 20001 + i);
  ASSERT_NO_FATAL_FAILURE(Shot("sms_long_conversation_filled.png"));
  details->SetScrollPos(MakeSize(0, 0));
  EXPECT_EQ(in_view().begin()->first, 20001) << "the oldest at the top";
  ASSERT_NO_FATAL_FAILURE(Shot("sms_long_conversation_oldest.png"));
}

// The phone slow to send a contact's details: the details view shows the
// contact's name and that its details are coming, and 编辑 opens the edit
// form once they came, with the numbers' types and row ids the phone gave;
// at no turn does the form show the list's numbers alone.
TEST_F(ContactSmsXvfbTest, EditWhileTheDetailsAreSlowOpensTheFormWithThem) {
  ASSERT_EQ(sim_.Control("fault slow=20000@contact_info").rfind("OK", 0), 0u);
  CContactList* list = OpenContacts();
  ASSERT_NE(list, nullptr);
  CControlUI* row = list->FindRowByUserData(u"1");
  ASSERT_NE(row, nullptr);
  auto* edit = dynamic_cast<CConstomEditList*>(PM().FindControl(u"constomlist_edit"));
  ASSERT_NE(edit, nullptr);
  CControlUI* loading = PM().FindControl(u"contact_info_loading");
  ASSERT_NE(loading, nullptr);
  ASSERT_TRUE(ClickBox(RowPart(row, u"contact_checkbox"), true));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return Tab(u"contact_tab") == CContactDlg::kViewInfo; }));
  EXPECT_TRUE(loading->IsVisible());
  EXPECT_EQ(PM().FindSubControlByName(PM().FindControl(u"contact_info_view"), u"contact_name")->GetText(), u"张三");
  ASSERT_NO_FATAL_FAILURE(Shot("contact_details_coming.png"));

  bool form_without_details = false;
  ASSERT_TRUE(ClickUntil(
      PM().FindControl(u"contactedit_btn"),
      [&] {
        if (Tab(u"contact_tab") != CContactDlg::kViewEdit) return false;
        form_without_details = form_without_details || edit->TotalCount() == 0 || edit->GetRowUserData(0) == u"0";
        return true;
      },
      40000, true))
      << "the edit form never opened";
  EXPECT_FALSE(form_without_details) << "the form showed the list's numbers";
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return !edit->IsFilling(); }));
  EXPECT_EQ(edit->GetRowUserData(0).str(), u"1101");
  EXPECT_EQ(RowPart(edit->GetItemAt(0), u"constomcbx")->GetText().str(), u"移动电话");
  EXPECT_FALSE(loading->IsVisible());
  ASSERT_NO_FATAL_FAILURE(Shot("contact_edit_after_slow_details.png"));
  sim_.Control("clear slow");
}

// The phone answers "contact_info" with a failure: the details view says so
// in place of its loading line, and 编辑 asks again once the phone answers.
TEST_F(ContactSmsXvfbTest, DetailsThePhoneFailsToGiveAreToldAndAskedForAgain) {
  ASSERT_EQ(sim_.Control("fault result0@contact_info").rfind("OK", 0), 0u);
  CContactList* list = OpenContacts();
  ASSERT_NE(list, nullptr);
  CControlUI* row = list->FindRowByUserData(u"1");
  ASSERT_NE(row, nullptr);
  CControlUI* failed = PM().FindControl(u"contact_info_failed");
  ASSERT_NE(failed, nullptr);
  ASSERT_TRUE(ClickBox(RowPart(row, u"contact_checkbox"), true));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return failed->IsVisible(); }));
  EXPECT_EQ(failed->GetText(), u"读取联系人信息失败");
  EXPECT_FALSE(PM().FindControl(u"contact_info_loading")->IsVisible());
  EXPECT_EQ(PM().FindSubControlByName(PM().FindControl(u"contact_info_view"), u"contact_name")->GetText(), u"张三");
  ASSERT_NO_FATAL_FAILURE(Shot("contact_details_failed.png"));

  ASSERT_EQ(sim_.Control("clear result0").rfind("OK", 0), 0u);
  auto* edit = dynamic_cast<CConstomEditList*>(PM().FindControl(u"constomlist_edit"));
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(ClickUntil(
      PM().FindControl(u"contactedit_btn"), [&] { return Tab(u"contact_tab") == CContactDlg::kViewEdit; }, 40000,
      true))
      << "the edit form never opened";
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return !edit->IsFilling() && edit->TotalCount() > 0; }));
  EXPECT_EQ(edit->GetRowUserData(0).str(), u"1101");
  EXPECT_FALSE(failed->IsVisible());
}

// A contact whose name is a million characters long: its row cuts the name
// with an ellipsis inside the name's place, and its edit form holds the
// name whole (the form's typing limit is the user's).
TEST_F(ContactSmsXvfbTest, AContactWithAVeryLongNameIsListedAndEditedWhole) {
  std::u16string name;
  while (name.size() < 1000000) name += u"很长的名字 Long Name ";
  name.resize(1000000);
  ASSERT_EQ(sim_.Control("add contacts {\"id\": 500, \"name\": " + JsonText(name) +
                         ", \"groups\": [], \"phones\": [{\"_id\": 50001, \"value\": \"13512345678\", \"type\": 2, "
                         "\"label\": \"\"}], \"emails\": [], \"ims\": [], \"postals\": []}"),
            "OK 500");
  auto* list = dynamic_cast<CContactList*>(PM().FindControl(u"contactlist"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"contact_optn"),
                         [&] { return list->GetCount() == 5 && Tab(u"tab_contact_load") == 0; }, 15000));
  CControlUI* row = list->FindRowByUserData(u"500");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(NameOf(row), name);
  ASSERT_NO_FATAL_FAILURE(Shot("contacts_long_name.png"));
  auto* label = static_cast<CLabelUI*>(RowPart(row, u"contact_name")->GetInterface(u"Label"));
  const RECT pad = label->GetTextPadding();
  const long width = label->GetPos().right - label->GetPos().left - pad.left - pad.right;
  ASSERT_GT(width, 0);
  const TTextLayout drawn = label->LayoutInWidth(width);
  ASSERT_EQ(drawn.runs.size(), 1u);
  EXPECT_EQ(drawn.runs[0].text.substr(drawn.runs[0].text.size() - 3), u"...");
  EXPECT_LE(drawn.runs[0].rc.right, width);

  ASSERT_TRUE(ClickBox(RowPart(row, u"contact_checkbox"), true));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return Tab(u"contact_tab") == CContactDlg::kViewInfo; }));
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"contactedit_btn"),
                         [&] { return Tab(u"contact_tab") == CContactDlg::kViewEdit; }));
  EXPECT_EQ(PM().FindControl(u"edit_contactname")->GetText().str(), name);
  ASSERT_NO_FATAL_FAILURE(Shot("contact_long_name_edit.png"));
}

// A contact with 100,000 numbers: the program keeps the first of them, its
// details and edit form come a slice of rows per turn, and the window
// answers meanwhile.
TEST_F(ContactSmsXvfbTest, AContactWithAHundredThousandNumbersShowsItsFirstInSlices) {
  std::string phones;
  for (int i = 1; i <= 100000; ++i) {
    if (i > 1) phones += ", ";
    phones += "{\"_id\": " + std::to_string(60000 + i) + ", \"value\": \"1" + std::to_string(3500000000LL + i) +
              "\", \"type\": 2, \"label\": \"\"}";
  }
  ASSERT_EQ(sim_.Control("add contacts {\"id\": 600, \"name\": \"号码很多\", \"groups\": [], \"phones\": [" + phones +
                         "], \"emails\": [], \"ims\": [], \"postals\": []}"),
            "OK 600");
  auto* list = dynamic_cast<CContactList*>(PM().FindControl(u"contactlist"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"contact_optn"),
                         [&] { return list->GetCount() == 5 && Tab(u"tab_contact_load") == 0; }, 15000));
  CControlUI* row = list->FindRowByUserData(u"600");
  ASSERT_NE(row, nullptr);
  auto* info = dynamic_cast<CConstomInfoList*>(PM().FindControl(u"constomlist_info"));
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(ClickBox(RowPart(row, u"contact_checkbox"), true));
  ASSERT_TRUE(ui_xvfb::PumpUntil(
      [&] { return info->GetUserData() == u"600" && info->TotalCount() == static_cast<int>(CContactMgr::kMaxEntries); },
      30000));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return !info->IsFilling(); }, 30000));
  EXPECT_EQ(RowPart(info->GetItemAt(0), u"constom_value")->GetText(), u"13500000001");
  ASSERT_NO_FATAL_FAILURE(Shot("contact_huge_details.png"));
  auto* edit = dynamic_cast<CConstomEditList*>(PM().FindControl(u"constomlist_edit"));
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"contactedit_btn"),
                         [&] { return Tab(u"contact_tab") == CContactDlg::kViewEdit; }));
  EXPECT_EQ(edit->TotalCount(), static_cast<int>(CContactMgr::kMaxEntries));
  EXPECT_EQ(edit->GetFixedHeight(), FieldListHeight(static_cast<int>(CContactMgr::kMaxEntries)));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return !edit->IsFilling(); }, 30000));
  ASSERT_NO_FATAL_FAILURE(Shot("contact_huge_edit.png"));
}

// A contact of 60 numbers edited as a user does, the pointer and the wheel
// through the X server: the edit form (its field list as tall as its rows)
// scrolls in its view. The wheel rolled over the type boxes moves the form
// to its end, the boxes keeping their types, and the last field and the
// combo that adds one show whole; the bar dragged to its top brings the
// first field back; a field clicked where the view cuts it comes whole into
// view. The new-contact form of 16 fields reaches 添加项目 the same way.
TEST_F(ContactSmsXvfbTest, AContactFormOfSixtyFieldsScrollsByWheelAndBar) {
  constexpr int kFields = 60;
  std::string phones;
  for (int i = 1; i <= kFields; ++i) {
    if (i > 1) phones += ", ";
    phones += "{\"_id\": " + std::to_string(70000 + i) + ", \"value\": \"1" + std::to_string(3600000000LL + i) +
              "\", \"type\": 2, \"label\": \"\"}";
  }
  ASSERT_EQ(sim_.Control("add contacts {\"id\": 700, \"name\": \"六十个号码\", \"groups\": [], \"phones\": [" +
                         phones + "], \"emails\": [], \"ims\": [], \"postals\": []}"),
            "OK 700");
  auto* list = dynamic_cast<CContactList*>(PM().FindControl(u"contactlist"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"contact_optn"),
                         [&] { return list->GetCount() == 5 && Tab(u"tab_contact_load") == 0; }, 15000));
  CControlUI* row = list->FindRowByUserData(u"700");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(ClickBox(RowPart(row, u"contact_checkbox"), true));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return Tab(u"contact_tab") == CContactDlg::kViewInfo; }));
  // The list's record has the numbers without their types; the details
  // view names them once the phone's details came (the edit form opened
  // before would be filled again then).
  auto* info = dynamic_cast<CConstomInfoList*>(PM().FindControl(u"constomlist_info"));
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(ui_xvfb::PumpUntil(
      [&] { return info->GetCount() > 0 && RowPart(info->GetItemAt(0), u"constom_name")->GetText() == u"移动电话:"; },
      15000))
      << "the details never came";
  auto* fields = dynamic_cast<CConstomEditList*>(PM().FindControl(u"constomlist_edit"));
  ASSERT_NE(fields, nullptr);
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"contactedit_btn"),
                         [&] { return Tab(u"contact_tab") == CContactDlg::kViewEdit; }));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return fields->GetCount() == kFields && !fields->IsFilling(); }, 15000));
  EXPECT_EQ(fields->GetFixedHeight(), FieldListHeight(kFields));
  auto* form = static_cast<CContainerUI*>(PM().FindControl(u"contact_edit_view")->GetInterface(u"Container"));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return form->GetScrollRange().cy > 0; })) << "the form cannot scroll";
  auto pos = [&] { return static_cast<int>(form->GetScrollPos().cy); };
  auto inside = [&](CControlUI* c) {
    const RECT view = form->GetPos();  // where the window has the form now
    const RECT rc = c->GetPos();
    return c->IsVisible() && rc.top >= view.top && rc.bottom <= view.bottom && rc.top < rc.bottom;
  };
  auto types = [&] {
    std::vector<std::u16string> shown;
    for (int i = 0; i < fields->GetCount(); ++i) shown.push_back(RowPart(fields->GetItemAt(i), u"constomcbx")->GetText().str());
    return shown;
  };
  const std::vector<std::u16string> first_types = types();
  ASSERT_EQ(first_types.front(), u"移动电话");

  // The wheel over the third field's type box, down until the form's end.
  CControlUI* box = RowPart(fields->GetItemAt(2), u"constomcbx");
  ASSERT_TRUE(ui_xvfb::PointAt(input_, hwnd_, box)) << "the window never saw the pointer over the type box";
  int notches = 0;
  EXPECT_TRUE(ui_xvfb::PumpUntil(
      [&] {
        if (pos() == form->GetScrollRange().cy) return true;
        input_.Button(5, true);
        input_.Button(5, false);
        input_.Sync();
        ++notches;
        return false;
      },
      30000))
      << "after " << notches << " notches the form moved " << pos() << " of " << form->GetScrollRange().cy << " px";
  EXPECT_EQ(types(), first_types) << "the wheel changed the types of the fields it passed";
  CControlUI* last = RowPart(fields->GetItemAt(kFields - 1), u"constom_value");
  CControlUI* adder = PM().FindControl(u"edit_constomcbx");
  EXPECT_TRUE(inside(last)) << "the last field is not in view";
  EXPECT_TRUE(inside(adder)) << "the combo that adds a field is not in view";
  ASSERT_NO_FATAL_FAILURE(Shot("contact_edit_sixty_fields_end.png"));

  // The bar's thumb, at the bottom of its track now, dragged to the top.
  CScrollBarUI* bar = form->GetVerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  const RECT track = bar->GetPos();
  const long content = track.Height() + bar->GetScrollRange();
  const long thumb = std::max<long>(16, track.Height() * track.Height() / content);
  POINT grip = MakePoint((track.left + track.right) / 2, track.bottom - thumb / 2);
  ClientToScreen(hwnd_, &grip);
  POINT top = MakePoint((track.left + track.right) / 2, track.top - 40);
  ClientToScreen(hwnd_, &top);
  input_.MoveTo(static_cast<int>(grip.x), static_cast<int>(grip.y));
  keys_.Settle();
  input_.Button(1, true);
  keys_.Settle();
  ui_xvfb::MovePointer(input_, grip, top);
  input_.Button(1, false);
  keys_.Settle();
  EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return pos() == 0; })) << "the bar left the form at " << pos();
  EXPECT_TRUE(inside(RowPart(fields->GetItemAt(0), u"constom_value")));

  // The first field the view cuts at its bottom, clicked on its part shown.
  const RECT view = form->GetPos();
  CControlUI* cut = nullptr;
  for (int i = 0; i < fields->GetCount() && !cut; ++i) {
    CControlUI* value = RowPart(fields->GetItemAt(i), u"constom_value");
    const RECT rc = value->GetPos();
    if (rc.top < view.bottom - 4 && rc.bottom > view.bottom) cut = value;
  }
  if (!cut) {  // the rows end at the view's edge: move the form a few pixels
    form->SetScrollPos(MakeSize(0, 12));
    for (int i = 0; i < fields->GetCount() && !cut; ++i) {
      CControlUI* value = RowPart(fields->GetItemAt(i), u"constom_value");
      const RECT rc = value->GetPos();
      if (rc.top < view.bottom - 4 && rc.bottom > view.bottom) cut = value;
    }
  }
  ASSERT_NE(cut, nullptr);
  POINT on = MakePoint((cut->GetPos().left + cut->GetPos().right) / 2, (cut->GetPos().top + view.bottom) / 2);
  ClientToScreen(hwnd_, &on);
  input_.MoveTo(static_cast<int>(on.x), static_cast<int>(on.y));
  keys_.Settle();
  input_.Button(1, true);
  keys_.Settle();
  input_.Button(1, false);
  keys_.Settle();
  EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return cut->IsFocused() && inside(cut); }))
      << "the field clicked stays cut by the view";
  ASSERT_NO_FATAL_FAILURE(Shot("contact_edit_focused_field_in_view.png"));

  // The new-contact form: four fields, then twelve more from the group combo.
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"cntactcancle_btn"), [&] { return Tab(u"contact_tab") != CContactDlg::kViewEdit; }));
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"addcontact_btn"), [&] { return Tab(u"contact_tab") == CContactDlg::kViewNew; }));
  auto* fresh = dynamic_cast<CConstomNewList*>(PM().FindControl(u"constomlist_new"));
  ASSERT_NE(fresh, nullptr);
  for (int i = 0; i < 12; ++i) frame_->Contact().AddFieldGroup(kFieldEmail);
  ASSERT_EQ(fresh->GetCount(), 16);
  auto* new_form = static_cast<CContainerUI*>(PM().FindControl(u"contact_new_view")->GetInterface(u"Container"));
  CControlUI* more = PM().FindControl(u"add_constomitems");
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return new_form->GetScrollRange().cy > 0; })) << "the form cannot scroll";
  const RECT new_view = new_form->GetPos();
  EXPECT_TRUE(more->GetPos().bottom <= new_view.bottom && more->GetPos().top >= new_view.top)
      << "添加项目 is under the form's edge";
  EXPECT_TRUE(ui_xvfb::PointAt(input_, hwnd_, more)) << "添加项目 cannot be pointed at";
  ASSERT_NO_FATAL_FAILURE(Shot("contact_new_sixteen_fields_end.png"));
  // The group combo beside it shows its prompt and its arrow: the screen
  // over its text part and over its arrow part is not the plain box.
  CControlUI* groups = PM().FindControl(u"new_constomcbx");
  const RECT at = groups->GetPos();
  auto marked = [&](long left, long right) {
    const long plain = static_cast<long>(groups->GetBkColor() & 0xFFFFFF);
    int marks = 0;
    for (long y = at.top + 2; y < at.bottom - 2; ++y)
      for (long x = left; x < right; ++x) marks += ui_xvfb::ScreenPixel(hwnd_, MakePoint(x, y)) != plain;
    return marks;
  };
  EXPECT_GT(marked(at.left + 4, at.right - 24), 20) << "the group combo shows no text";
  EXPECT_GT(marked(at.right - 20, at.right - 2), 6) << "the group combo shows no arrow";
  input_.MoveTo(0, 0);
  input_.Sync();
}

TEST_F(ContactSmsXvfbTest, AContactIsAddedEditedAndDeleted) {
  CContactList* list = OpenContacts();
  ASSERT_NE(list, nullptr);
  std::vector<std::u16string> names;
  for (int i = 0; i < list->GetCount(); ++i) names.push_back(NameOf(list->GetItemAt(i)));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alice Smith", u"李四", u"王小明", u"张三"}));
  std::vector<std::u16string> letters;
  for (int i = 0; i < list->GetCount(); ++i) letters.push_back(list->GetItemAt(i)->GetText().str());
  EXPECT_EQ(letters, (std::vector<std::u16string>{u"A", u"L", u"W", u"Z"}));
  ASSERT_NO_FATAL_FAILURE(Shot("contacts_list.png"));

  // The search box lists the matches under it: "ls" is 李四 by the initials of his name.
  CControlUI* search = PM().FindControl(u"contact_search_edit");
  CContactSearchMenu& popup = frame_->Contact().SearchMenu();
  ASSERT_TRUE(TypeInto(search, u"ls", u"ls"));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return popup.IsVisible(); }));
  EXPECT_EQ(popup.Items(), std::vector<std::u16string>{u"李四  13900139000"});
  ASSERT_NO_FATAL_FAILURE(ScreenShot(popup.GetHWND(), "contact_search.png"));
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"contact_new_title"), [&] { return !popup.IsVisible(); }));

  // A new contact: a Chinese name and two phones.
  Click(u"addcontact_btn");
  ASSERT_EQ(Tab(u"contact_tab"), CContactDlg::kViewNew);
  ASSERT_TRUE(TypeInto(PM().FindControl(u"new_contactname"), u"赵六", u"赵六"));
  auto* fresh = dynamic_cast<CConstomNewList*>(PM().FindControl(u"constomlist_new"));
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(TypeInto(RowPart(fresh->GetItemAt(0), u"constom_value"), u"02155550000", u"02155550000"));
  ASSERT_TRUE(TypeInto(RowPart(fresh->GetItemAt(1), u"constom_value"), u"13600136000", u"13600136000"));
  ASSERT_NO_FATAL_FAILURE(Shot("contact_new_form.png"));
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"cntacok_btn"), [&] { return list->GetCount() == 5; }, 15000));
  CControlUI* added = nullptr;
  for (int i = 0; i < list->GetCount(); ++i)
    if (NameOf(list->GetItemAt(i)) == u"赵六") added = list->GetItemAt(i);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(RowPart(added, u"phone_number")->GetText(), u"02155550000, 13600136000");
  EXPECT_EQ(added->GetText(), u"Z");
  EXPECT_EQ(Tab(u"contact_tab"), CContactDlg::kViewInfo);
  auto* info = dynamic_cast<CConstomInfoList*>(PM().FindControl(u"constomlist_info"));
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return info->GetCount() == 2; }));
  EXPECT_EQ(RowPart(info->GetItemAt(0), u"constom_name")->GetText(), u"家庭电话:");
  EXPECT_EQ(RowPart(info->GetItemAt(1), u"constom_name")->GetText(), u"移动电话:");
  EXPECT_TRUE(PhoneDid("contact_add"));
  // The new contact's row is the selected one, drawn so (once the display
  // shows the window as painted), and its box stays unticked.
  ASSERT_NO_FATAL_FAILURE(Shot("contact_added.png"));
  auto* item = static_cast<IListItemUI*>(added->GetInterface(u"ListItem"));
  EXPECT_TRUE(item->IsSelected());
  EXPECT_EQ(list->CheckedCount(), 0);
  EXPECT_EQ(ui_xvfb::ScreenPixel(hwnd_, MakePoint(added->GetPos().right - 4, added->GetPos().top + 4)),
            static_cast<long>(list->GetSelectedItemBkColor() & 0xFFFFFF));

  // Edited: the name gets one more character.
  const int32_t id = static_cast<int32_t>(ParseInt(added->GetUserData()));
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"contactedit_btn"), [&] { return Tab(u"contact_tab") == CContactDlg::kViewEdit; }));
  ASSERT_TRUE(TypeInto(PM().FindControl(u"edit_contactname"), u"七", u"赵六七"));
  ASSERT_NO_FATAL_FAILURE(Shot("contact_edit_form.png"));
  ASSERT_TRUE(ClickUntil(
      PM().FindControl(u"cntacok_btn"),
      [&] {
        CControlUI* row = list->FindRowByUserData(DecimalText(id).c_str());
        return row && NameOf(row) == u"赵六七";
      },
      15000));
  EXPECT_TRUE(PhoneDid("contact_edit"));
  std::optional<ContactRecord> stored = phone_->FindContactById(id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->phones.size(), 2u);
  ASSERT_NO_FATAL_FAILURE(Shot("contact_edited.png"));

  // Deleted: ticked, then the delete button (the batch box runs and closes).
  CControlUI* row = list->FindRowByUserData(DecimalText(id).c_str());
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(ClickBox(RowPart(row, u"contact_checkbox"), true));
  ASSERT_TRUE(PM().FindControl(u"delcontact_btn")->IsEnabled());
  {
    ui_xvfb::BatchBoxWatch watch(hwnd_, "contact_delete_box.png");
    ASSERT_TRUE(ClickUntil(PM().FindControl(u"delcontact_btn"), [&] { return list->GetCount() == 4; }, 15000));
    EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return watch.Closed(); }, 15000)) << "the batch box stays";
  }
  EXPECT_EQ(list->FindRowByUserData(DecimalText(id).c_str()), nullptr);
  EXPECT_TRUE(PhoneDid("contact_del"));
  EXPECT_FALSE(phone_->FindContactById(id).has_value());
  EXPECT_EQ(Tab(u"contact_tab"), CContactDlg::kViewNew);
  ASSERT_NO_FATAL_FAILURE(Shot("contact_deleted.png"));
}

// A contact added while the list fills, its row among those still to come,
// is shown when its row comes: the list scrolls to it and draws it
// selected, as a contact added to a full list is.
TEST_F(ContactSmsXvfbTest, AContactAddedAmongTheRowsToComeIsScrolledToWhenItComes) {
  constexpr int kContacts = 300;
  for (int i = 1; i <= kContacts; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "C%04d", i);
    const std::string id = std::to_string(2000 + i);
    ASSERT_EQ(sim_.Control("add contacts {\"id\": " + id + ", \"name\": \"" + name +
                           "\", \"groups\": [], \"phones\": [], \"emails\": [], \"ims\": [], \"postals\": []}"),
              "OK " + id);
  }
  auto* list = dynamic_cast<CContactList*>(PM().FindControl(u"contactlist"));
  ASSERT_NE(list, nullptr);
  list->SetFillSlice(1, 0);  // a row a turn: the list fills over hundreds of turns
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"contact_optn"),
                         [&] { return list->IsFilling() && list->TotalCount() == kContacts + 4; }, 15000, true))
      << list->GetCount() << " rows built of " << list->TotalCount();
  // The phone gets a contact the program learns of through its details: the
  // manager places it among the others and the page hears of it (1265).
  // Nothing runs the window meanwhile, so its row is still to come then.
  ASSERT_EQ(sim_.Control("add contacts {\"id\": 2999, \"name\": \"C0200a\", \"groups\": [], \"phones\": [], "
                         "\"emails\": [], \"ims\": [], \"postals\": []}"),
            "OK 2999");
  phone_->RequestContactInfo(2999);
  for (int waited = 0; waited < 15000 && !phone_->FindContactById(2999); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(phone_->FindContactById(2999).has_value());
  ASSERT_TRUE(
      ui_xvfb::PumpTurnsUntil([&] { return list->IsRowToCome(u"2999") || list->FindRowByUserData(u"2999"); }));
  ASSERT_TRUE(list->IsRowToCome(u"2999")) << "the list was full before the contact came: " << list->GetCount()
                                          << " rows built of " << list->TotalCount();
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return !list->IsFilling(); }, 30000));
  const int index = list->IndexOfUserData(u"2999");
  ASSERT_GT(index, 100);
  CControlUI* row = list->GetItemAt(index);
  EXPECT_EQ(list->GetCurSel(), index);
  EXPECT_TRUE(static_cast<IListItemUI*>(row->GetInterface(u"ListItem"))->IsSelected());
  EXPECT_GT(list->GetScrollPos().cy, 0);
  const RECT view = list->GetList()->GetPos();
  const RECT shown = row->GetPos();
  EXPECT_GE(shown.top, view.top) << "row at " << shown.top << " in a view of " << view.top << ".." << view.bottom;
  EXPECT_LE(shown.bottom, view.bottom) << "row at " << shown.top << " in a view of " << view.top << ".." << view.bottom;
  ASSERT_NO_FATAL_FAILURE(Shot("contact_added_while_filling.png"));
  EXPECT_EQ(ui_xvfb::ScreenPixel(hwnd_, MakePoint(shown.right - 4, shown.top + 4)),
            static_cast<long>(list->GetSelectedItemBkColor() & 0xFFFFFF));
  EXPECT_EQ(Tab(u"contact_tab"), CContactDlg::kViewInfo);
}

// Presses 取消 of the batch box through the X server once the phone has
// taken the deletion in hand (and holds its reply): the box photographed as
// the display shows it, then the pointer on its cancel button, pressed. It
// runs on a GLib timeout, so it acts inside the box's modal loop.
class CancelWhenThePhoneHolds {
 public:
  CancelWhenThePhoneHolds(qenui_gtk_test::XTestInput& input, HWND main, std::function<bool()> phone_holds)
      : input_(input), main_(main), phone_holds_(std::move(phone_holds)) {
    source_ = g_timeout_add(20, &CancelWhenThePhoneHolds::Look, this);
  }
  ~CancelWhenThePhoneHolds() {
    if (source_ != 0) g_source_remove(source_);
  }
  CancelWhenThePhoneHolds(const CancelWhenThePhoneHolds&) = delete;
  CancelWhenThePhoneHolds& operator=(const CancelWhenThePhoneHolds&) = delete;

  bool Pressed() const { return pressed_; }
  std::chrono::steady_clock::time_point PressedAt() const { return pressed_at_; }

 private:
  static gboolean Look(gpointer data) {
    auto* watch = static_cast<CancelWhenThePhoneHolds*>(data);
    const HWND box = FindWindow(u"MessageBoxDlg", nullptr);
    if (!box || !IsWindowVisible(box) || !watch->phone_holds_()) return G_SOURCE_CONTINUE;
    // The look pumps the loop: the next turn looks again.
    if (ui_xvfb::PixelsNotAsPainted(box) != 0) return G_SOURCE_CONTINUE;
    ui_xvfb::ScreenShotOver(watch->main_, "contact_delete_held_box.png");
    CControlUI* cancel = CPaintManagerUI::GetManagerOf(box)->FindControl(u"btn_cancel");
    if (!ui_xvfb::PointAt(watch->input_, box, cancel)) return G_SOURCE_CONTINUE;
    watch->source_ = 0;
    watch->pressed_at_ = std::chrono::steady_clock::now();
    watch->pressed_ = true;
    watch->input_.Button(1, true);
    watch->input_.Button(1, false);
    watch->input_.Sync();
    return G_SOURCE_REMOVE;
  }

  qenui_gtk_test::XTestInput& input_;
  HWND main_;
  std::function<bool()> phone_holds_;
  guint source_ = 0;
  bool pressed_ = false;
  std::chrono::steady_clock::time_point pressed_at_{};
};

// 取消 pressed while the phone, which has deleted the contact in hand,
// holds its answer (for ten minutes; the exchange's own deadline is two):
// the box goes at once, its worker joined, and the window answers again;
// the row stays while the phone has not said. Once the phone answers, the
// row goes, and the page shows what the phone holds: the list loaded anew
// from the phone has the same rows.
TEST_F(ContactSmsXvfbTest, CancelWhileThePhoneHoldsADeletionClosesTheBoxAtOnceAndItsAnswerTakesTheRow) {
  ExchangeLimits limits;
  limits.deadline_ms = 120000;
  CSocketThreadMgr::Instance()->SetLimits(limits);
  ASSERT_EQ(sim_.Control("fault slow=600000@contact_del").rfind("OK", 0), 0u);
  CContactList* list = OpenContacts();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(ClickBox(PM().FindControl(u"contact_chk"), true));
  ASSERT_EQ(list->CheckedCount(), 4);
  {
    CancelWhenThePhoneHolds watch(input_, hwnd_, [this] { return sim_.Control("held") == "OK 1"; });
    Click(u"delcontact_btn");
    ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return watch.Pressed(); }, 30000)) << "取消 was never pressed";
    ASSERT_TRUE(ui_xvfb::PumpUntil([] { return !IsWindow(FindWindow(u"MessageBoxDlg", nullptr)); }, 60000));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              watch.PressedAt());
    EXPECT_LT(waited.count(), 10000) << "the window waited for the phone";
  }
  EXPECT_TRUE(PhoneDid("contact_del"));
  EXPECT_EQ(list->GetCount(), 4) << "a row went before the phone said anything";
  ASSERT_NO_FATAL_FAILURE(Shot("contact_delete_cancelled.png"));

  ASSERT_EQ(sim_.Control("clear slow").rfind("OK", 0), 0u);  // the phone answers
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->GetCount() == 3; }, 30000)) << "the deleted contact's row stayed";
  EXPECT_EQ(sim_.Control("held"), "OK 0");
  std::set<std::u16string> shown;
  for (int i = 0; i < list->GetCount(); ++i) shown.insert(list->GetRowUserData(i).str());
  EXPECT_EQ(shown, PhoneContactIds());
  ASSERT_NO_FATAL_FAILURE(Shot("contact_delete_cancelled_answered.png"));
  CSocketThreadMgr::Instance()->SetLimits(ExchangeLimits());
}

TEST_F(ContactSmsXvfbTest, ConversationsAreReadAndDeleted) {
  // The contacts first, so the conversations show their names.
  ASSERT_NE(OpenContacts(), nullptr);
  auto* list = dynamic_cast<CSmsList*>(PM().FindControl(u"smslist"));
  auto* details = dynamic_cast<CSmsDetaiList*>(PM().FindControl(u"smsdetailist"));
  ASSERT_TRUE(list && details);
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"sms_optn"), [&] { return Tab(u"tab_phone") == 3; }));
  auto title = [&](int id) {
    CControlUI* row = list->FindRowByUserData(DecimalText(id).c_str());
    return row ? RowPart(row, u"contact_name")->GetText().str() : std::u16string();
  };
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->GetCount() == 3 && title(2).find(u"李四") != std::u16string::npos; },
                                 30000));
  EXPECT_EQ(Tab(u"tab_sms_page"), 1);
  EXPECT_EQ(list->GetRowUserData(0), u"2");  // newest first
  EXPECT_EQ(title(1), u"<f 10>张三</f>  <f 1>{c #666666}(2){/c}</f>");
  EXPECT_EQ(title(2), u"<f 3>李四</f>  <f 1>{c #666666}(1){/c}</f>");  // unread
  // The unread conversation's name (font 3) and preview stand out from a
  // read one's (font 10, and its preview): bolder, or as bold and larger.
  auto emphasis = [&](int font) {
    const TFontInfo* f = PM().GetFontInfo(font);
    return std::make_pair(f->bBold, f->iSize);
  };
  auto preview_font = [&](int id) {
    auto* label = static_cast<CLabelUI*>(RowPart(list->FindRowByUserData(DecimalText(id).c_str()), u"sms_content")
                                             ->GetInterface(u"Label"));
    return label->GetFont();
  };
  EXPECT_GT(emphasis(3), emphasis(10));
  EXPECT_GT(emphasis(preview_font(2)), emphasis(preview_font(1)));
  ASSERT_NO_FATAL_FAILURE(Shot("sms_list.png"));

  // Opening the unread conversation marks it read.
  auto box = [&](int id) { return RowPart(list->FindRowByUserData(DecimalText(id).c_str()), u"sms_checkbox"); };
  ASSERT_TRUE(ClickBox(box(2), true));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return details->GetCount() == 1; }));
  EXPECT_EQ(title(2), u"<f 10>李四</f>  <f 1>{c #666666}(1){/c}</f>");
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return PhoneDid("sms_read"); }, 10000));
  ASSERT_TRUE(ClickBox(box(2), false));  // unticked: the details go
  EXPECT_EQ(details->GetCount(), 0);

  // Conversation 1: a received message and the user's reply ("我").
  ASSERT_TRUE(ClickBox(box(1), true));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return details->GetCount() == 2; }));
  EXPECT_EQ(RowPart(details->GetItemAt(1), u"sms_addr")->GetText(), u"我");
  EXPECT_EQ(RowPart(details->GetItemAt(1), u"sms_body")->GetText(), u"   好的，七点见。\n老地方");
  ASSERT_NO_FATAL_FAILURE(Shot("sms_thread.png"));
  ASSERT_TRUE(ClickUntil(RowPart(details->GetItemAt(1), u"sms_del_msg"), [&] { return details->GetCount() == 1; },
                         10000));
  EXPECT_TRUE(PhoneDid("sms_del"));
  EXPECT_EQ(title(1), u"<f 10>张三</f>  <f 1>{c #666666}(1){/c}</f>");
  ASSERT_NO_FATAL_FAILURE(Shot("sms_message_deleted.png"));

  // Conversation 3 ticked alone and deleted.
  ASSERT_TRUE(ClickBox(box(1), false));
  ASSERT_TRUE(ClickBox(box(3), true));
  ASSERT_TRUE(PM().FindControl(u"delsms_btn")->IsEnabled());
  ASSERT_TRUE(ClickUntil(PM().FindControl(u"delsms_btn"), [&] { return list->GetCount() == 2; }, 10000));
  EXPECT_EQ(list->FindRowByUserData(u"3"), nullptr);
  EXPECT_TRUE(PhoneDid("sms_del_thread"));
  EXPECT_EQ(details->GetCount(), 0);
  ASSERT_NO_FATAL_FAILURE(Shot("sms_thread_deleted.png"));
}

}  // namespace
