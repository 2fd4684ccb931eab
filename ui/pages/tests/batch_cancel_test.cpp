// A batch of the pages cancelled, or the program closed, while the phone
// never answers the item in hand: the box's window goes and its worker is
// joined long before the phone's exchange could end by itself. The pages
// run on the headless main window over a real phone facade: its agent
// takes each deletion and never replies (while the exchange deadline is
// minutes), its FTP server takes each connection and never greets. What is
// measured is the UI thread's wait: from the click that closes the box to
// the page's click handler returning, the box gone and its worker joined.
// And a deletion the phone has done but not yet answered when 取消 is
// pressed: its answer, or the list loaded again when none comes, still
// reaches the page.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "app/adb/phone_ports.h"
#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/ftp/ftpcmd_tool.h"
#include "foundation/base/tests/case_name.h"
#include "testing/silent_port.h"
#include "ui/pages/tests/phone_page_fixture.h"

namespace page_test {
namespace {

using Clock = std::chrono::steady_clock;
using data_test::AgentAnswer;

// How long an exchange the phone never answers holds its thread by itself
// (and the retry of the link as long again), and the longest the UI thread
// may wait for a box that was told to go: far below the deadline, and far
// above a cancel's real cost on a loaded machine under the sanitizers.
constexpr int kExchangeDeadlineMs = 120000;
constexpr int64_t kLongestWaitMs = 10000;

const char kTwoSongs[] =
    "<music id=\"1\" file=\"/storage/sdcard0/Music/a.mp3\" name=\"a.mp3\" size=\"10\" duration=\"1000\" "
    "artist=\"x\" albums=\"y\" mt=\"2\"/>"
    "<music id=\"2\" file=\"/storage/sdcard0/Music/b.mp3\" name=\"b.mp3\" size=\"10\" duration=\"1000\" "
    "artist=\"x\" albums=\"y\" mt=\"1\"/>";
const char kTwoContacts[] = "<c i=\"1\" n=\"张三\"><p n=\"13800138000\"/></c><c i=\"2\" n=\"李四\"/>";

class BatchCancelTest;

// How the box is told to go.
enum class Closing { kCancelButton, kEscape, kProgramQuits };

struct CancelCase {
  const char* name;
  // Opens the page with its rows ticked and makes the phone silent where
  // the job will wait.
  void (*prepare)(BatchCancelTest& t);
  const char16_t* button;  // starts the job
  // The phone took the item in hand (and now keeps silent).
  bool (*phone_took_it)(BatchCancelTest& t);
  Closing closing;
  // What the phone was asked once all was over: the item in hand, once (no
  // retry of it, no later item).
  int (*items_sent)(BatchCancelTest& t);
};

// The pages over the stand-in agent, with an FTP port that never greets
// and an exchange deadline far beyond any wait of the tests.
class BatchPageTest : public PhonePageTest {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PhonePageTest::SetUp());
    ASSERT_NE(ftp.port(), 0);
    ExchangeLimits limits;
    limits.deadline_ms = kExchangeDeadlineMs;
    CSocketThreadMgr::Instance()->SetLimits(limits);
    CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", ftp.port());
    CConfigMgr::Instance()->SetContactTips(false);
    CConfigMgr::Instance()->SetMusicTips(false);
  }
  void TearDown() override {
    CSocketThreadMgr::Instance()->SetLimits(ExchangeLimits());
    CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", adb::FtpPort());
    PhonePageTest::TearDown();
  }

  // A page shown with every row ticked through its select-all box.
  void OpenTicked(const char16_t* option, const char16_t* list_name, const char16_t* all_box, int rows) {
    SelectOption(option);
    auto* list = dynamic_cast<CListUIEx*>(PM().FindControl(list_name));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == rows; })) << "the list never came";
    Toggle(PM().FindControl(all_box));
    ASSERT_TRUE(PumpUntil([&] { return list->CheckedCount() == rows; }));
  }
  // A local file the user picks.
  std::u16string LocalFile(const std::string& name) {
    const std::string path = home_ + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(4096, 'p');
    return CDuiString::FromUtf8(path).str();
  }

  testing_support::SilentPort ftp;
};

class BatchCancelTest : public BatchPageTest, public ::testing::WithParamInterface<CancelCase> {};

const CancelCase kCases[] = {
    {"contact_del never answered",
     [](BatchCancelTest& t) {
       t.agent.Reply("contact_list", kTwoContacts);
       t.agent.Set("contact_del", {AgentAnswer::kHang, ""});
       t.OpenTicked(u"contact_optn", u"contactlist", u"contact_chk", 2);
     },
     u"delcontact_btn", [](BatchCancelTest& t) { return t.agent.Count("contact_del") >= 1; }, Closing::kCancelButton,
     [](BatchCancelTest& t) { return t.agent.Count("contact_del"); }},
    {"music_del never answered, Escape",
     [](BatchCancelTest& t) {
       t.agent.Reply("music_list", kTwoSongs);
       t.agent.Set("music_del", {AgentAnswer::kHang, ""});
       t.OpenTicked(u"music_optn", u"mymusiclist", u"music_chk", 2);
     },
     u"delmusic_btn", [](BatchCancelTest& t) { return t.agent.Count("music_del") >= 1; }, Closing::kEscape,
     [](BatchCancelTest& t) { return t.agent.Count("music_del"); }},
    {"music export, FTP never greets",
     [](BatchCancelTest& t) {
       t.agent.Reply("music_list", kTwoSongs);
       t.OpenTicked(u"music_optn", u"mymusiclist", u"music_chk", 2);
       t.host->PushFolderChoice(CDuiString::FromUtf8(t.home_));
     },
     u"exportmusic_btn", [](BatchCancelTest& t) { return t.ftp.Connections() >= 1; }, Closing::kCancelButton,
     [](BatchCancelTest& t) { return t.ftp.Connections(); }},
    {"picture import, FTP never greets",
     [](BatchCancelTest& t) {
       t.SelectOption(u"pic_optn");
       t.host->PushFileChoice({CDuiString(t.LocalFile("a.jpg").c_str()), CDuiString(t.LocalFile("b.jpg").c_str())});
     },
     u"addpic_btn", [](BatchCancelTest& t) { return t.ftp.Connections() >= 1; }, Closing::kCancelButton,
     [](BatchCancelTest& t) { return t.ftp.Connections(); }},
    {"contact_del never answered, quit",
     [](BatchCancelTest& t) {
       t.agent.Reply("contact_list", kTwoContacts);
       t.agent.Set("contact_del", {AgentAnswer::kHang, ""});
       t.OpenTicked(u"contact_optn", u"contactlist", u"contact_chk", 2);
     },
     u"delcontact_btn", [](BatchCancelTest& t) { return t.agent.Count("contact_del") >= 1; }, Closing::kProgramQuits,
     [](BatchCancelTest& t) { return t.agent.Count("contact_del"); }},
};

TEST_P(BatchCancelTest, TheBoxGoesAtOnceWhileThePhoneNeverAnswers) {
  const CancelCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(c.prepare(*this));
  bool reached = false;
  Clock::time_point told{};
  host->PushModalScript([&](HWND box) {
    // The worker starts once the box stands; the window's turns run meanwhile.
    reached = PumpUntil([&] { return c.phone_took_it(*this); });
    told = Clock::now();
    switch (c.closing) {
      case Closing::kCancelButton:
        ClickControl(box, u"btn_cancel");
        break;
      case Closing::kEscape:
        PressKey(box, VK_ESCAPE);
        break;
      case Closing::kProgramQuits:
        PostMessage(hwnd, msg::kQuitRequest, 0, 0);
        break;
    }
  });
  Click(c.button);  // returns once the box has gone and its worker was joined
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - told);
  ASSERT_TRUE(reached) << "the job never reached the phone";
  EXPECT_LT(waited.count(), kLongestWaitMs) << "the UI thread waited for a box that was told to go";
  EXPECT_FALSE(IsWindow(FindWindow(u"MessageBoxDlg", nullptr)));
  EXPECT_EQ(c.items_sent(*this), 1) << "the phone was asked more than the item in hand once (a retry, a later item)";
  if (c.closing == Closing::kProgramQuits) {
    EXPECT_FALSE(IsWindow(hwnd)) << "the program's window stayed";
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, BatchCancelTest, ::testing::ValuesIn(kCases),
                         testing_support::NamedBy(&CancelCase::name));

// The id a deletion request names (its last id: the first is the command's).
int IdInRequest(const std::string& request) {
  const size_t at = request.rfind(" id=\"");
  return at == std::string::npos ? 0 : std::atoi(request.c_str() + at + 5);
}

std::string ContactsWithout(int id) {
  return id == 1 ? "<c i=\"2\" n=\"李四\"/>" : "<c i=\"1\" n=\"张三\"><p n=\"13800138000\"/></c>";
}
std::string SongsWithout(int id) {
  const std::string songs = kTwoSongs;
  const size_t second = songs.find("<music id=\"2\"");
  return id == 1 ? songs.substr(second) : songs.substr(0, second);
}

// A page whose first ticked row the phone deletes, holding its answer.
struct HeldCase {
  const char* name;
  const char* list_command;
  const char* list;                     // the phone's list before
  std::string (*list_without)(int id);  // and once it has deleted `id`
  const char* del_command;
  const char16_t* option;
  const char16_t* list_name;
  const char16_t* all_box;
  const char16_t* button;
  bool answer_comes;  // else the phone closes the exchange with no answer
};

const HeldCase kHeldCases[] = {
    {"a contact, answered", "contact_list", kTwoContacts, ContactsWithout, "contact_del", u"contact_optn",
     u"contactlist", u"contact_chk", u"delcontact_btn", true},
    {"a contact, never answered", "contact_list", kTwoContacts, ContactsWithout, "contact_del", u"contact_optn",
     u"contactlist", u"contact_chk", u"delcontact_btn", false},
    {"a song, answered", "music_list", kTwoSongs, SongsWithout, "music_del", u"music_optn", u"mymusiclist",
     u"music_chk", u"delmusic_btn", true},
    {"a song, never answered", "music_list", kTwoSongs, SongsWithout, "music_del", u"music_optn", u"mymusiclist",
     u"music_chk", u"delmusic_btn", false},
};

class BatchHeldTest : public BatchPageTest, public ::testing::WithParamInterface<HeldCase> {};

// 取消 while the phone holds its answer to the deletion in hand: the box
// goes at once and the row stays, since the phone has not said yet. Then
// the phone answers (the row goes), or closes the exchange with no answer
// (the page's list is loaded again and shows the phone's, without the row).
TEST_P(BatchHeldTest, TheBoxGoesAtOnceAndThePageEndsUpShowingWhatThePhoneHolds) {
  const HeldCase& c = GetParam();
  agent.Reply(c.list_command, c.list);
  agent.Set(c.del_command, {AgentAnswer::kHeld, c.answer_comes ? testing_support::SuccessReply() : ""});
  ASSERT_NO_FATAL_FAILURE(OpenTicked(c.option, c.list_name, c.all_box, 2));
  auto* list = dynamic_cast<CListUIEx*>(PM().FindControl(c.list_name));
  bool held = false;
  Clock::time_point told{};
  host->PushModalScript([&](HWND box) {
    held = PumpUntil([&] { return agent.Held() == 1; });
    told = Clock::now();
    ClickControl(box, u"btn_cancel");
  });
  Click(c.button);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - told);
  ASSERT_TRUE(held) << "the phone never held a deletion";
  EXPECT_LT(waited.count(), kLongestWaitMs) << "the UI thread waited for the phone";
  PumpPendingMessages();
  EXPECT_EQ(list->GetCount(), 2) << "a row went before the phone said anything";

  const int deleted = IdInRequest(agent.Requests(c.del_command).at(0));
  ASSERT_NE(deleted, 0);
  agent.Reply(c.list_command, c.list_without(deleted));  // what a load now finds
  agent.ReleaseHeld();
  EXPECT_TRUE(PumpUntil([&] { return list->GetCount() == 1; })) << "the deleted row stayed";
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_NE(list->GetRowUserData(0), DecimalText(deleted).c_str());
  // Answered: nothing more was asked. Not answered: the list was loaded
  // again. The second ticked row was never sent.
  EXPECT_EQ(agent.Count(c.list_command), c.answer_comes ? 1 : 2);
  EXPECT_EQ(agent.Count(c.del_command), 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, BatchHeldTest, ::testing::ValuesIn(kHeldCases),
                         testing_support::NamedBy(&HeldCase::name));

}  // namespace
}  // namespace page_test
