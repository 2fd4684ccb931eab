// The feedback window (presence pictures from a loopback host, Voicebox,
// chat links, one window at a time) and the ignored-updates window.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "app/ftp/tests/endless_http.h"
#include "app/web/tests/loopback_server.h"
#include "ui/task_windows/feedback_wnd.h"
#include "ui/task_windows/ignore_update_dlg.h"
#include "ui/task_windows/tests/task_windows_fixture.h"

namespace task_windows_test {
namespace {

// Each test starts and ends with PHONEDECK_CHAT_HOST unset, so a host set by one test never
// reaches the next; tests that need a host set it themselves after SetUp.
class FeedbackTest : public TaskWindowsTest {
 public:
  void SetUp() override {
    TaskWindowsTest::SetUp();
    unsetenv("PHONEDECK_CHAT_HOST");
  }
  void TearDown() override {
    unsetenv("PHONEDECK_CHAT_HOST");
    TaskWindowsTest::TearDown();
  }
  // Finds the named control in the window managed for h and returns its background image, which
  // tells the skin picture apart from a fetched one.
  static std::u16string BkImage(HWND h, const char16_t* name) {
    return CPaintManagerUI::GetManagerOf(h)->FindControl(name)->GetBkImage();
  }
};

TEST_F(FeedbackTest, PresencePicturesComeFromTheChatHostAndOneWindowOpensAtATime) {
  // The loopback server records every /pa request and answers each with the same small GIF body,
  // so both presence pictures can be fetched.
  web_test::LoopbackServer server;
  server.server().Get("/pa", [&](const httplib::Request& r, httplib::Response& res) {
    server.Record(r);
    res.set_content("GIF89a-picture", "image/gif");
  });
  server.Start();
  setenv("PHONEDECK_CHAT_HOST", (server.Base() + "/").c_str(), 1);
  int windows = 0;
  host->PushModalScript([&](HWND h) {
    ++windows;
    CFeedbackWnd* wnd = OpenFeedbackWnd();
    ASSERT_NE(wnd, nullptr);
    ShowFeedbackWnd(0);  // a second open does nothing while one is open
    // WaitForWorker ends the fetching; the five rounds of pumping then let the results posted back
    // to this thread reach the buttons before their backgrounds are read.
    wnd->WaitForWorker();
    for (int i = 0; i < 5; ++i) PumpPendingMessages();
    EXPECT_EQ(BkImage(h, u"btn_qq_link1"), wnd->IconPath(0));
    EXPECT_EQ(BkImage(h, u"btn_qq_link2"), wnd->IconPath(1));
    ClickControl(h, u"btn_qq_link2");
    ClickControl(h, u"close_btn");
  });
  ShowFeedbackWnd(0);
  EXPECT_EQ(windows, 1);
  // Once the window has closed, OpenFeedbackWnd returns null again, which is what lets a later
  // ShowFeedbackWnd open a new one.
  EXPECT_EQ(OpenFeedbackWnd(), nullptr);
  auto seen = server.Seen();
  ASSERT_EQ(seen.size(), 2u);
  // The picture for account 1 is asked first and the one for account 2 second, each in the form
  // p=2:<account>:51.
  EXPECT_EQ(seen[0].target, "/pa?p=2:" + Utf16ToUtf8(CFeedbackWnd::kAccount1) + ":51");
  EXPECT_EQ(seen[1].target, "/pa?p=2:" + Utf16ToUtf8(CFeedbackWnd::kAccount2) + ":51");
  ASSERT_FALSE(host->ShellOpened().empty());
  EXPECT_EQ(host->ShellOpened().back().str(),
            Utf8ToUtf16(server.Base() + "/msgrd?v=3&uin=" + Utf16ToUtf8(CFeedbackWnd::kAccount2) + "&site=qq&menu=yes"));
  // The recorded actions follow the clicks: the link click gives 63, and 61 comes last, as it does
  // for each window in the Voicebox test.
  EXPECT_EQ(backend.actions, (std::vector<int>{63, 61}));
}

TEST_F(FeedbackTest, WithoutAHostOrAfterAFailedFetchTheSkinPicturesStay) {
  web_test::LoopbackServer server;
  server.server().Get("/pa", [&](const httplib::Request& r, httplib::Response& res) {
    server.Record(r);
    res.status = 404;
  });
  server.Start();
  // The first pass runs without a host. The second sets one with no trailing slash, and that
  // setting stays until TearDown.
  for (bool with_host : {false, true}) {
    SCOPED_TRACE(with_host);
    if (with_host) setenv("PHONEDECK_CHAT_HOST", server.Base().c_str(), 1);
    host->PushModalScript([&](HWND h) {
      OpenFeedbackWnd()->WaitForWorker();
      for (int i = 0; i < 5; ++i) PumpPendingMessages();
      EXPECT_EQ(BkImage(h, u"btn_qq_link1"), u"png/feedback_chat.png");
      ClickControl(h, u"btn_qq_link1");  // no host: nothing opened
      ClickControl(h, u"close_btn");
    });
    // The count is taken before the window opens, so the pass with a host expects exactly one new
    // opening, the one from the link click.
    const size_t opened = host->ShellOpened().size();
    ShowFeedbackWnd(0);
    EXPECT_EQ(host->ShellOpened().size(), opened + (with_host ? 1 : 0));
  }
  // The single request comes from the pass with a host. The pass without one asked nothing, and
  // after the first 404 the second picture was not asked.
  EXPECT_EQ(server.Seen().size(), 1u);  // the first picture failed: the second is not asked
}

TEST_F(FeedbackTest, AWorkerStillFetchingWhenTheWindowClosesPostsNothingAndIsJoined) {
  web_test::LoopbackServer server;
  std::mutex m;
  std::condition_variable cv;
  bool release = false, asked = false;
  server.server().Get("/pa", [&](const httplib::Request& r, httplib::Response& res) {
    server.Record(r);
    std::unique_lock<std::mutex> hold(m);
    asked = true;
    cv.notify_all();
    // The 20-second cap keeps the server thread from blocking forever if release is never set.
    cv.wait_for(hold, std::chrono::seconds(20), [&] { return release; });
    res.set_content("GIF89a", "image/gif");
  });
  server.Start();
  setenv("PHONEDECK_CHAT_HOST", server.Base().c_str(), 1);
  host->PushModalScript([&](HWND h) {
    {
      std::unique_lock<std::mutex> hold(m);  // closed while the first picture is on its way
      EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return asked; }));
    }
    // Release is set only after the close, so the close is certain to land while the first fetch
    // is still waiting on its answer.
    ClickControl(h, u"close_btn");
    {
      std::lock_guard<std::mutex> hold(m);
      release = true;
    }
    cv.notify_all();
  });
  ShowFeedbackWnd(0);  // returns once the worker has ended
  EXPECT_EQ(OpenFeedbackWnd(), nullptr);
  // The close cancels the fetch: the second picture is asked only when the
  // first answer came before the cancel was seen.
  EXPECT_GE(server.Seen().size(), 1u);
  // The pumping gives any late post from the worker its chance to arrive; the test expects nothing
  // to reach the destroyed window.
  for (int i = 0; i < 5; ++i) PumpPendingMessages();  // nothing arrives for the window that is gone
}

// A chat host that answers without end: a picture past its cap is dropped
// with nothing left behind, and closing the window during an endless
// trickle ends the fetch at once instead of waiting on the host.
TEST_F(FeedbackTest, AnEndlessPresenceAnswerIsCutAndEndsWithTheWindow) {
  struct Case {
    const char* name;
    testing_support::EndlessHttp::Answer answer;
    // When close_at_once is true, the script closes without waiting for the worker, so the close
    // lands in the middle of the trickle.
    bool close_at_once;
  } cases[] = {
      {"past the cap", {"", 2u << 20, false, 0}, false},
      {"an endless trickle", {"", 100, true, 200}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_unique<testing_support::EndlessHttp>(c.answer);
    ASSERT_GT(server->port(), 0);
    setenv("PHONEDECK_CHAT_HOST", server->Url("").c_str(), 1);
    // Should the fetch ignore the close, the server is stopped after a while
    // so that the test fails instead of hanging.
    std::atomic<bool> done{false}, rescued{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done) {
        rescued = true;
        server.reset();
      }
    });
    std::u16string icon;
    host->PushModalScript([&](HWND h) {
      CFeedbackWnd* wnd = OpenFeedbackWnd();
      icon = wnd->IconPath(0);
      if (!c.close_at_once) wnd->WaitForWorker();
      for (int i = 0; i < 5; ++i) PumpPendingMessages();
      EXPECT_EQ(BkImage(h, u"btn_qq_link1"), u"png/feedback_chat.png");
      ClickControl(h, u"close_btn");
    });
    ShowFeedbackWnd(0);  // returns once the worker has ended
    // Setting done lets the watchdog leave its loop within one 100 ms sleep instead of running out
    // its time and resetting the server.
    done = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "the fetch outlived its window";
    struct stat st;
    EXPECT_NE(stat(Utf16ToUtf8(icon).c_str(), &st), 0) << "a partial picture was left";
  }
}

TEST_F(FeedbackTest, VoiceboxStartsWhenItIsThereAndTheUserIsToldWhenItIsNot) {
  const std::string program = home_ + "/program";
  mkdir(program.c_str(), 0700);
  const std::string marker = home_ + "/voicebox_ran";
  // Absent: a message box says so.
  std::u16string told;
  // The box script is pushed from inside the window's script, so it stays queued behind the window
  // and is used by the message box that the feedback click opens.
  host->PushModalScript([&](HWND h) {
    host->PushModalScript([&](HWND box) {
      told = CPaintManagerUI::GetManagerOf(box)->FindControl(u"msglab")->GetText().str();
      ClickControl(box, u"okbtn");
    });
    ClickControl(h, u"btn_feedback_message");
    ClickControl(h, u"close_btn");
  });
  ShowFeedbackWnd(0);
  EXPECT_NE(told.find(u"Voicebox"), std::u16string::npos);

  // Present: it runs on its own.
  {
    // Closing the stream at the end of this scope writes the script to disk before chmod makes it
    // runnable.
    std::ofstream script(program + "/Voicebox");
    script << "#!/bin/sh\necho ran > '" << marker << "'\n";
  }
  chmod((program + "/Voicebox").c_str(), 0700);
  told.clear();
  host->PushModalScript([&](HWND h) {
    ClickControl(h, u"btn_feedback_message");
    ClickControl(h, u"close_btn");
  });
  ShowFeedbackWnd(0);
  EXPECT_TRUE(told.empty());
  struct stat st;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for the marker file every 10 ms for up to 10 seconds.
  while (stat(marker.c_str(), &st) != 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a separate program: no event to wait on
  EXPECT_EQ(stat(marker.c_str(), &st), 0);
  // Each of the two windows records 64 for the feedback click and then 61.
  EXPECT_EQ(backend.actions, (std::vector<int>{64, 61, 64, 61}));
}

// ---------------- ignored updates ----------------

class FakePhone : public IIgnoredAppsPhone {
 public:
  // Copies out the record of an installed package. A package that is not installed gives false,
  // and that is how gone.app stays off the list.
  bool FindAppByPackage(const std::u16string& package, IgnoredApp* app) override {
    auto it = installed.find(package);
    if (it == installed.end()) return false;
    *app = it->second;
    return true;
  }
  // Records the key and serial of each request and always reports success.
  bool UnignoreAppUpdate(const AppKey& app) override {
    unignored.push_back(app.key);
    unignored_serials.push_back(app.serial);
    return true;
  }
  std::map<std::u16string, IgnoredApp> installed;
  std::vector<uint32_t> unignored;
  std::vector<uint32_t> unignored_serials;
};

class IgnoreTest : public TaskWindowsTest {
 public:
  // Three packages are ignored, but the phone has only a.b and c.d of them installed, so the list
  // has two rows. The key 4000000000 does not fit a signed 32-bit value.
  void SetUp() override {
    TaskWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    CConfigMgr::Instance()->SetPhonePaths(u"serial-1");
    for (const char16_t* p : {u"a.b", u"gone.app", u"c.d"}) CConfigMgr::Instance()->AddIgnoreApp(p);
    phone.installed[u"a.b"] = {11, u"甲", u"1.2 MB", u"", u"1.0", u"2.0"};
    phone.installed[u"c.d"] = {4000000000u, u"乙", u"3 MB", u"", u"3.1", u"3.2"};
    phone.installed[u"e.f"] = {33, u"丙", u"1 MB", u"", u"1", u"2"};  // installed, not ignored
  }
  // GetInterface(u"CheckBox") gives the check-box view of the named control.
  static CCheckBoxUI* Box(HWND h, const char16_t* name) {
    return static_cast<CCheckBoxUI*>(CPaintManagerUI::GetManagerOf(h)->FindControl(name)->GetInterface(u"CheckBox"));
  }
  FakePhone phone;
};

TEST_F(IgnoreTest, OnlyInstalledIgnoredAppsAreListedAndTheCheckedOnesAreTakenOff) {
  CIgnoreUpdateDlg dlg([this] { return &phone; });
  host->PushModalScript([&](HWND h) {
    CIgnoreList* list = dlg.List();
    // The rows follow the ignore list's order, a.b then c.d, with gone.app left out, so row 1 is
    // 乙.
    ASSERT_EQ(list->GetCount(), 2);
    CControlUI* row = list->GetItemAt(1);
    EXPECT_EQ(Sub(row, u"app_name")->GetText(), u"乙");
    EXPECT_EQ(Sub(row, u"app_size")->GetText(), u"3 MB");
    EXPECT_EQ(Sub(row, u"update_version")->GetText(), u"已装：3.1");
    EXPECT_EQ(Sub(row, u"local_version")->GetText(), u"升级：3.2");
    // The row's user data holds the key as unsigned decimal, so the large key is not written as a
    // negative number.
    EXPECT_EQ(row->GetUserData(), u"4000000000");
    CControlUI* remove = CPaintManagerUI::GetManagerOf(h)->FindControl(u"ignore_cancelbtn");
    EXPECT_TRUE(Box(h, u"allignore_chk")->IsEnabled());
    // The remove button stays disabled while no row is checked.
    EXPECT_FALSE(remove->IsEnabled());

    // Row boxes: the select-all box follows when every row is checked.
    ClickControl(list->RowCheckBox(list->GetItemAt(0)));
    EXPECT_FALSE(Box(h, u"allignore_chk")->GetCheck());
    EXPECT_TRUE(remove->IsEnabled());
    ClickControl(list->RowCheckBox(list->GetItemAt(1)));
    EXPECT_TRUE(Box(h, u"allignore_chk")->GetCheck());
    // Select-all off and on again.
    ClickControl(Box(h, u"allignore_chk"));
    // Unchecking select-all clears every row, and the remove button turns off again.
    EXPECT_EQ(list->CheckedCount(), 0);
    EXPECT_FALSE(remove->IsEnabled());
    ClickControl(list->RowCheckBox(list->GetItemAt(1)));
    ClickControl(remove);
  });
  EXPECT_EQ(ShowIgnoreUpdateDlg(&dlg, 0), 1u);
  EXPECT_EQ(phone.unignored, std::vector<uint32_t>{4000000000u});
  ASSERT_EQ(dlg.GetUnignoredApps().size(), 1u);
  EXPECT_EQ(dlg.GetUnignoredApps()[0].key, 4000000000u);
  EXPECT_EQ(backend.actions, std::vector<int>{162});
}

// Two ignored packages whose keys collide are two apps: taking one off the
// list names its own record (key and serial), not the other of its key.
TEST_F(IgnoreTest, TakingOffOneOfTwoAppsOfAKeyNamesItsOwnRecord) {
  // After this only gone.app, x.first and x.second are ignored, and both x packages share key 55
  // with serials 7 and 8.
  for (const char16_t* p : {u"a.b", u"c.d"}) CConfigMgr::Instance()->RemoveIgnoreApp(p);
  for (const char16_t* p : {u"x.first", u"x.second"}) CConfigMgr::Instance()->AddIgnoreApp(p);
  phone.installed[u"x.first"] = {55, u"甲", u"1 MB", u"", u"1", u"2", 7};
  phone.installed[u"x.second"] = {55, u"乙", u"1 MB", u"", u"1", u"2", 8};
  CIgnoreUpdateDlg dlg([this] { return &phone; });
  host->PushModalScript([&](HWND h) {
    CIgnoreList* list = dlg.List();
    ASSERT_EQ(list->GetCount(), 2);
    ASSERT_EQ(Sub(list->GetItemAt(1), u"app_name")->GetText(), u"乙");
    ClickControl(list->RowCheckBox(list->GetItemAt(1)));
    ClickControl(CPaintManagerUI::GetManagerOf(h)->FindControl(u"ignore_cancelbtn"));
  });
  EXPECT_EQ(ShowIgnoreUpdateDlg(&dlg, 0), 1u);
  EXPECT_EQ(phone.unignored_serials, std::vector<uint32_t>{8});
  ASSERT_EQ(dlg.GetUnignoredApps().size(), 1u);
  EXPECT_EQ(dlg.GetUnignoredApps()[0].serial, 8u);
  // Takes the two x packages back off the ignore list in the config.
  for (const char16_t* p : {u"x.first", u"x.second"}) CConfigMgr::Instance()->RemoveIgnoreApp(p);
}

TEST_F(IgnoreTest, SelectAllChecksEveryRowAndWithoutAPhoneTheListIsEmpty) {
  CIgnoreUpdateDlg dlg([this] { return &phone; });
  host->PushModalScript([&](HWND h) {
    ClickControl(Box(h, u"allignore_chk"));
    EXPECT_EQ(dlg.List()->CheckedCount(), 2);
    ClickControl(CPaintManagerUI::GetManagerOf(h)->FindControl(u"ignore_cancelbtn"));
  });
  EXPECT_EQ(ShowIgnoreUpdateDlg(&dlg, 0), 1u);
  // Removing with every row checked takes both apps off, in row order.
  EXPECT_EQ(phone.unignored, (std::vector<uint32_t>{11, 4000000000u}));

  // A factory that gives no phone leaves the list empty and shows the ignore_empty control.
  CIgnoreUpdateDlg empty([] { return static_cast<IIgnoredAppsPhone*>(nullptr); });
  host->PushModalScript([&](HWND h) {
    EXPECT_EQ(empty.List()->GetCount(), 0);
    EXPECT_TRUE(CPaintManagerUI::GetManagerOf(h)->FindControl(u"ignore_empty")->IsVisible());
    ClickControl(h, u"close_btn");
  });
  EXPECT_EQ(ShowIgnoreUpdateDlg(&empty, 0), 2u);
  // Remove records 162 and close records 161.
  EXPECT_EQ(backend.actions, (std::vector<int>{162, 161}));
}

}  // namespace
}  // namespace task_windows_test
