// The settings window, the apps page and the pictures month page in real
// windows on a private X server (GTK back end), over fake phone sides: what
// a user sees of the folder button, the few-apps hint, a month with more
// pictures than one batch, and phone commands that the program's own
// transport refused (a stand-in agent holds every reply, so a manager's line
// fills). The desktop's application folders are private to the run, so the
// only handler of folders is one a test installs.
// Screenshots go to <build>/screenshots/.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/agent/socket_thread.h"
#include "app/agent/tests/fake_agent.h"
#include "app/agent/tests/fake_target.h"
#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "foundation/base/log.h"
#include "qenui/gtk/tests/private_applications.h"
#include "qenui/headless/UITestDriver.h"
#include "qenui/tests/hostile_pictures.h"
#include "ui/frame/window_poster.h"
#include "ui/pages/media_phone.h"
#include "ui/pages/my_app_list.h"
#include "ui/pages/picture_dlg.h"
#include "ui/pages/picture_lists.h"
#include "ui/pages/picture_sub_dlg.h"
#include "ui/pages/setting_dlg.h"
#include "ui/pages/tests/fake_media_phone.h"
#include "ui/pages/tests/fixed_pages_side.h"
#include "ui/task_windows/tests/batch_box_watch.h"
#include "ui/tests/frame_fixture.h"
#include "ui/tests/xvfb_windows_fixture.h"

namespace {

using namespace DuiLib;
namespace fs = std::filesystem;

// Before the X server and GTK start (GLib reads these folders once).
class PrivateApplications : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!apps_.Make()) ui_xvfb::SkipReason() = "no private application folders";
  }
  void TearDown() override { apps_.Remove(); }

 private:
  qenui_gtk_test::PrivateApplications apps_;
};
const auto* const kApps = ::testing::AddGlobalTestEnvironment(new PrivateApplications);
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ui_xvfb::XvfbWindowsEnvironment("pages_xvfb"));

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fake phone side of the main window, but for the phone commands
// refused: those are the program's own transport's count.
class ProgramRefusals : public ui_test::FakeBackend {
 public:
  size_t TakeRefusedCommands() override { return ::TakeRefusedCommands(); }
};

class PagesXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << ui_xvfb::SkipReason();
    home_ = std::getenv("HOME");
    fs::create_directories(std::string(std::getenv("PHONEDECK_PROGRAM_DIR")) + "/log");
    base::BaseLog::GetInstance()->Open("log/zelvik.log");
    SetFrameBackend(&backend_);
  }
  void TearDown() override {
    frame_.reset();
    SetMediaPhone(nullptr);
    SetPhonePagesSide(nullptr);
    SetFrameBackend(nullptr);
  }

  std::string Log() { return ReadText(base::BaseLog::GetInstance()->GetPath()); }

  // The main window on the screen; it goes at the end of the test.
  CMainFrame* ShowMainWindow() {
    frame_.reset(ui_xvfb::ShowMainWindow());
    return frame_.get();
  }
  CPaintManagerUI& PM() { return frame_->PaintManager(); }
  // The main window on the apps page of a phone with apps of these names
  // (keys 1, 2, ...); the list, once every row is in it.
  CMyAppList* ShowAppsPage(page_test::FixedPagesSide* side, const std::vector<std::u16string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      AppRecord app;
      app.key = static_cast<uint32_t>(i + 1);
      app.app_name = names[i];
      app.size_text = u"12.5 MB";
      app.version_name = u"1.0";
      side->apps.push_back(app);
    }
    SetPhonePagesSide(side);
    backend_.connected = true;
    if (ShowMainWindow() == nullptr) return nullptr;
    Select(u"myapp_optn");
    PostMessage(frame_->GetHWND(), msg::kAppPage218, 0, 0);
    auto* list = dynamic_cast<CMyAppList*>(PM().FindControl(u"myapplist"));
    const int rows = static_cast<int>(names.size());
    return list && ui_xvfb::PumpUntil([&] { return list->GetCount() == rows; }) ? list : nullptr;
  }
  void Select(const char16_t* option) {
    static_cast<COptionUI*>(PM().FindControl(option)->GetInterface(u"Option"))->Selected(true);
  }
  static bool Overlap(const RECT& a, const RECT& b) {
    RECT both;
    return IntersectRect(&both, a, b);
  }

  struct FrameCloser {
    void operator()(CMainFrame* frame) const {
      if (IsWindow(frame->GetHWND())) DestroyWindow(frame->GetHWND());
      ui_xvfb::PumpFor(100);
      delete frame;
      ResetQuit();  // the main window's end asks the program to quit: the next test's modal boxes must run
    }
  };
  std::unique_ptr<CMainFrame, FrameCloser> frame_;

  std::string home_;
  ProgramRefusals backend_;
};

// The program's message box that is on the screen, once it has been drawn:
// saved as a picture, its text kept, closed with OK.
struct BoxAnswer {
  std::string picture;
  std::u16string text;
  const char16_t* button = u"okbtn";
  int ticks = 0;
  bool closed = false;
};

gboolean AnswerBox(gpointer data) {
  auto* answer = static_cast<BoxAnswer*>(data);
  HWND box = FindWindow(u"QENMsgBox", nullptr);
  if (!box || !IsWindowVisible(box)) return G_SOURCE_CONTINUE;
  if (++answer->ticks < 3) return G_SOURCE_CONTINUE;  // drawn in the meantime
  CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(box);
  if (CControlUI* text = pm ? pm->FindControl(u"msglab") : nullptr) answer->text = text->GetText().str();
  ui_xvfb::Shot(box, answer->picture);
  if (pm) ClickControl(*pm, answer->button);
  answer->closed = true;
  return G_SOURCE_REMOVE;
}

// Clicks the apps page's remove button over the ticked rows and answers the
// question with OK, saving it as `picture`: the question's text, or none
// when no question came.
std::optional<std::u16string> AnswerUninstallQuestion(CPaintManagerUI& pm, const std::string& picture) {
  BoxAnswer answer;
  answer.picture = picture;
  const guint source = g_timeout_add(100, &AnswerBox, &answer);
  const bool clicked = ClickControl(pm.FindControl(u"unistallapp_btn"));
  if (!answer.closed) g_source_remove(source);
  if (!clicked || !answer.closed) return std::nullopt;
  return answer.text;
}

// The box that tells refused phone commands, once it has been drawn: its
// text kept and the box saved as a picture; then `more` refuses more
// commands, and once the box tells them too (and has been drawn again) its
// text is kept, it is saved again and closed with OK. A box whose text does
// not change within 20 s of `more` is closed all the same (the box runs in
// the loop of the test's wait, which cannot end while the box is up).
struct GrowingBox {
  std::function<void()> more;
  std::vector<std::u16string> texts;
  int ticks = 0;  // since the last text was kept
  bool asked_more = false;
  bool closed = false;
};

gboolean AnswerGrowingBox(gpointer data) {
  constexpr int kTickMs = 100, kDrawnTicks = 3, kGiveUpTicks = 20000 / kTickMs;
  auto* answer = static_cast<GrowingBox*>(data);
  HWND box = FindWindow(u"QENMsgBox", nullptr);
  if (!box || !IsWindowVisible(box)) return G_SOURCE_CONTINUE;
  CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(box);
  CControlUI* label = pm ? pm->FindControl(u"msglab") : nullptr;
  if (!label) return G_SOURCE_CONTINUE;
  const std::u16string text = label->GetText().str();
  if (answer->texts.empty() || text != answer->texts.back()) {
    answer->texts.push_back(text);
    answer->ticks = 0;
    return G_SOURCE_CONTINUE;
  }
  ++answer->ticks;
  if (answer->ticks < kDrawnTicks) return G_SOURCE_CONTINUE;  // drawn in the meantime
  if (answer->texts.size() == 1) {
    if (!answer->asked_more) {
      ui_xvfb::Shot(box, "commands_refused.png");
      answer->asked_more = true;
      answer->more();
    }
    if (answer->ticks < kGiveUpTicks) return G_SOURCE_CONTINUE;
  } else {
    ui_xvfb::Shot(box, "commands_refused_more.png");
  }
  ClickControl(*pm, u"okbtn");
  answer->closed = true;
  return G_SOURCE_REMOVE;
}

// A manager's line of phone commands is full (the phone holds every reply):
// the commands beyond are refused at once, and the user, on whatever page,
// is told in one box how many; those refused while the box is up join its
// count.
TEST_F(PagesXvfbTest, PhoneCommandsRefusedByAFullLineAreToldInOneBox) {
  using testing_support::AgentAnswer;
  testing_support::FakeAgent phone(
      [](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kHang, ""}; });
  CSocketThreadMgr* commands = CSocketThreadMgr::Instance();
  commands->SetHost("127.0.0.1", phone.port());
  testing_support::FakeTarget manager;  // goes first: its commands end before the phone
  // The transport's posts reach the main window while the test runs.
  struct Poster {
    Poster() { InstallWindowPoster(); }
    ~Poster() { UninstallWindowPoster(); }
  } poster;
  TakeRefusedCommands();  // none left from an earlier test
  backend_.connected = true;
  ASSERT_NE(ShowMainWindow(), nullptr);
  Select(u"sms_optn");
  ui_xvfb::PumpFor(300);

  auto send = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) commands->RunAsync(NewGetPackage(&manager, u"sms_del_thread"));
  };
  // More than the manager's threads run and its line holds: each command
  // beyond fails at once, as that command.
  send(kMaxSocketThreads + kMaxWaitingCommands + 12);
  const size_t refused = manager.Replies().size();
  ASSERT_GE(refused, 12u);
  constexpr size_t kMore = 30;
  GrowingBox answer;
  answer.more = [&] { send(kMore); };
  const guint source = g_timeout_add(100, &AnswerGrowingBox, &answer);
  ui_xvfb::PumpUntil([&] { return answer.closed; }, 30000);
  if (!answer.closed) g_source_remove(source);
  ASSERT_TRUE(answer.closed) << "no box";
  auto told = [](size_t count) {
    const std::u16string number = CDuiString::FromUtf8(std::to_string(count)).str();
    return u"手机正忙，" + number + u"个操作未能执行。\n请稍后再试。";
  };
  EXPECT_EQ(answer.texts, (std::vector<std::u16string>{told(refused), told(refused + kMore)}));
  EXPECT_EQ(manager.Replies().size(), refused + kMore) << "a command refused twice, or one that ran";
  EXPECT_EQ(TakeRefusedCommands(), 0u) << "a refusal left untold";
  const std::string log = Log();
  EXPECT_NE(log.find(std::to_string(refused) + " phone commands were refused"), std::string::npos) << log;
  commands->StopFor(&manager);
}

// "打开目录" opens the download folder with the desktop's handler of folders;
// without one it logs that and says so in a message box, with the path.
TEST_F(PagesXvfbTest, TheSettingsFolderButtonOpensTheFolderOrSaysItCannot) {
  const std::string folder = home_ + "/下载 folder";
  fs::create_directories(folder);
  CConfigMgr::Instance()->SetDownloadPath(CDuiString::FromUtf8(folder).str());
  CSettingDlg dlg;
  HWND h = dlg.Create(0, u"SettingWnd", 0x80000000, 0x80);
  ASSERT_NE(h, 0u);
  dlg.CenterWindow();
  dlg.ShowWindow(true, true);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return IsWindowVisible(h); }));
  ui_xvfb::PumpFor(300);

  // No handler of folders: the log line and the box with the path.
  BoxAnswer answer;
  answer.picture = "settings_open_folder_failed.png";
  const guint source = g_timeout_add(100, &AnswerBox, &answer);
  ASSERT_TRUE(ClickControl(*dlg.GetPaintManager(), u"open"));
  if (!answer.closed) g_source_remove(source);
  ASSERT_TRUE(answer.closed) << "no message box";
  EXPECT_EQ(answer.text, u"无法打开目录：" + CDuiString::FromUtf8(folder).str());
  EXPECT_NE(Log().find("try open down floder failed"), std::string::npos) << Log();

  // A handler of folders: it gets the folder, and nothing is said.
  const std::string out = home_ + "/opened", script = home_ + "/opener";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out << ".part' && mv '" << out << ".part' '" << out
                        << "'\n";
  chmod(script.c_str(), 0755);
  GError* error = nullptr;
  GAppInfo* opener = g_app_info_create_from_commandline(script.c_str(), "Folder opener", G_APP_INFO_CREATE_NONE, &error);
  ASSERT_NE(opener, nullptr) << (error ? error->message : "");
  ASSERT_TRUE(g_app_info_set_as_default_for_type(opener, "inode/directory", &error)) << (error ? error->message : "");
  ASSERT_TRUE(ClickControl(*dlg.GetPaintManager(), u"open"));
  EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return ReadText(out) == folder; }, 10000)) << ReadText(out);
  EXPECT_EQ(FindWindow(u"QENMsgBox", nullptr), 0u);
  ui_xvfb::Shot(h, "settings_open_folder.png");
  g_app_info_reset_type_associations("inode/directory");
  g_app_info_delete(opener);
  g_object_unref(opener);
  DestroyWindow(h);
  ui_xvfb::PumpFor(100);
}

// 设置 as it opens: the two close options, one choice of two, are drawn
// round as a choice of one is (a check box's square corner is grey where a
// round mark leaves the page's colour), and so are the install locations;
// the automatic install, a yes or no, keeps its square box.
TEST_F(PagesXvfbTest, TheSettingsExclusiveOptionsAreDrawnRound) {
  CConfigMgr::Instance()->SetCloseType(0);
  CSettingDlg dlg;
  HWND h = dlg.Create(0, u"SettingWnd", 0x80000000, 0x80);
  ASSERT_NE(h, 0u);
  dlg.CenterWindow();
  dlg.ShowWindow(true, true);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return IsWindowVisible(h); }));
  CPaintManagerUI* pm = dlg.GetPaintManager();
  // The colour at a corner of the mark (16 x 16, 7 px down inside the control).
  auto corner = [&](const char16_t* name) {
    const RECT rc = pm->FindControl(name)->GetPos();
    return ui_xvfb::ScreenPixel(h, MakePoint(rc.left + 2, rc.top + 7 + 2));
  };
  auto light = [](long rgb) { return rgb >= 0 && ((rgb >> 16) & 0xFF) > 0xE0 && ((rgb >> 8) & 0xFF) > 0xE0 && (rgb & 0xFF) > 0xE0; };
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "settings_general.png"));
  for (const char16_t* option : {u"btn_hidetotask", u"btn_closeapp"})
    EXPECT_TRUE(light(corner(option))) << CDuiString(option).ToUtf8() << " is drawn as a check box: " << std::hex
                                       << corner(option);
  static_cast<COptionUI*>(pm->FindControl(u"appset_optn")->GetInterface(u"Option"))->Selected(true);
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "settings_apps.png"));
  for (const char16_t* option : {u"btn_location_apk", u"btn_location_inner", u"btn_location_extern"})
    EXPECT_TRUE(light(corner(option))) << CDuiString(option).ToUtf8() << " is drawn as a check box";
  EXPECT_FALSE(light(corner(u"auto_install_app"))) << "the automatic install lost its box";
  DestroyWindow(h);
  ui_xvfb::PumpFor(100);
}

// The main window before any task: the task button says there is none.
TEST_F(PagesXvfbTest, TheTaskButtonSaysNoTaskBeforeTheFirst) {
  ASSERT_NE(ShowMainWindow(), nullptr);
  CControlUI* button = PM().FindControl(u"autotask_btn");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetText(), u"没有任务正在进行");
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(frame_->GetHWND(), "main_task_button_no_task.png"));
  // Its text is on the screen: the caption's blue is broken beside the icon.
  const RECT rc = button->GetPos();
  int text = 0;
  for (long y = rc.top + 4; y < rc.bottom - 4; ++y)
    for (long x = rc.left + 44; x < rc.right - 6; ++x)
      text += ui_xvfb::ScreenPixel(frame_->GetHWND(), MakePoint(x, y)) != 0x1F6FD1;
  EXPECT_GT(text, 40) << "the task button shows no text";
}

// A phone with five apps: the few-apps hint lies over the list as a band at
// its bottom, below the last row; its button opens the store, and the rest of
// the hint lets clicks through to the rows.
TEST_F(PagesXvfbTest, TheFewAppsHintIsABandBelowTheRowsWithTheStoreButton) {
  page_test::FixedPagesSide side;
  CMyAppList* list = ShowAppsPage(&side, {u"应用 1", u"应用 2", u"应用 3", u"应用 4", u"应用 5"});
  CControlUI* hint = PM().FindControl(u"app_toless_tips");
  ASSERT_TRUE(list && hint);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return hint->IsVisible(); }));
  ui_xvfb::PumpFor(300);
  ui_xvfb::Shot(frame_->GetHWND(), "phone_apps_few_apps.png");

  CControlUI* band = PM().FindControl(u"app_toless_band");
  CControlUI* button = PM().FindControl(u"app_goto_appmark");
  ASSERT_TRUE(band && button);
  const RECT area = list->GetPos(), at = band->GetPos();
  EXPECT_TRUE(band->IsVisible() && button->IsVisible());
  EXPECT_TRUE(at.left >= area.left && at.right <= area.right && at.top > area.top && at.bottom <= area.bottom);
  EXPECT_GE(at.bottom, area.bottom - 16);  // at the list's bottom
  for (int i = 0; i < list->GetCount(); ++i) EXPECT_FALSE(Overlap(list->GetItemAt(i)->GetPos(), at)) << "row " << i;
  EXPECT_TRUE(Overlap(button->GetPos(), at));

  // The rows under the hint's clear part take their clicks.
  auto* box = static_cast<CCheckBoxUI*>(CMyAppList::Sub(list->GetItemAt(1), u"app_checkbox")->GetInterface(u"CheckBox"));
  ASSERT_TRUE(ClickControl(box));
  EXPECT_TRUE(box->GetCheck());
  // The button opens the store.
  backend_.actions.clear();
  ASSERT_TRUE(ClickControl(button));
  EXPECT_TRUE(static_cast<COptionUI*>(PM().FindControl(u"market_index_optn")->GetInterface(u"Option"))->IsSelected());
  EXPECT_EQ(backend_.actions.front(), 150);
}

// The wheel over the apps list, turned through the X server: a notch moves
// the list three lines of the window's text, as the desktop's other
// programs do, down as up.
TEST_F(PagesXvfbTest, AWheelNotchMovesTheAppsListThreeLinesOfText) {
  qenui_gtk_test::XTestInput input;
  ASSERT_TRUE(input.Open(std::getenv("DISPLAY"))) << "the X server lacks XTest";
  page_test::FixedPagesSide side;
  std::vector<std::u16string> names;
  for (int i = 1; i <= 60; ++i) names.push_back(u"应用 " + CDuiString::FromUtf8(std::to_string(i)).str());
  CMyAppList* list = ShowAppsPage(&side, names);
  ASSERT_NE(list, nullptr);
  HWND h = frame_->GetHWND();
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->IsVisible() && list->GetScrollRange().cy > 1000; }));
  const int notch = 3 * static_cast<int>(PM().GetFontInfo(-1)->tm.tmHeight);
  ASSERT_GE(notch, 40);  // three lines of 12 px text
  const RECT rc = list->GetPos();
  POINT over = MakePoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  ClientToScreen(h, &over);
  input.MoveTo(static_cast<int>(over.x), static_cast<int>(over.y));
  input.Sync();
  ui_xvfb::PumpFor(50);
  auto pos = [&] { return static_cast<int>(list->GetScrollPos().cy); };
  // One notch at a time, each waited for: its own distance.
  auto turn = [&](unsigned button) {
    const int before = pos();
    input.Button(button, true);
    input.Button(button, false);
    input.Sync();
    EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return pos() != before; })) << "the notch did not move the list";
    return pos() - before;
  };
  EXPECT_EQ(turn(5), notch);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(turn(5), notch) << "notch " << i + 2;
  EXPECT_EQ(pos(), 5 * notch);
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "phone_apps_after_five_notches.png"));
  EXPECT_EQ(turn(4), -notch);
  input.MoveTo(0, 0);
  input.Sync();
}

// Apps whose labels hold markup: the question before removing them shows
// every label as written, on one line, in the box's own colour, so the user
// sees all that goes.
TEST_F(PagesXvfbTest, TheUninstallQuestionShowsTheAppLabelsAsWritten) {
  page_test::FixedPagesSide side;
  const std::vector<std::u16string> labels = {u"Notes{n}{n}{c #FFFFFF}", u"<f 10>Maps</f>", u"Clock"};
  CMyAppList* list = ShowAppsPage(&side, labels);
  ASSERT_TRUE(list);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickControl(CMyAppList::Sub(list->GetItemAt(i), u"app_checkbox")));

  const std::optional<std::u16string> question = AnswerUninstallQuestion(PM(), "phone_apps_uninstall_question.png");
  ASSERT_TRUE(question) << "no question";
  const TTextMarkup markup = ParseTextMarkup(*question);
  std::u16string shown;
  for (const TTextRun& run : markup.runs) {
    EXPECT_FALSE(run.lineBreak);
    EXPECT_EQ(run.color, 0u);
    EXPECT_EQ(run.font, -1);
    shown += run.text;
  }
  for (const std::u16string& label : labels) {
    EXPECT_NE(shown.find(label), std::u16string::npos)
        << CDuiString(label).ToUtf8() << " in " << CDuiString(shown).ToUtf8();
  }
}

// An app whose label is 16,000 characters long: its row cuts the label with
// an ellipsis, and the question before removing it holds the label whole
// (the box shows what fits of it).
TEST_F(PagesXvfbTest, AVeryLongAppLabelIsCutInItsRowAndWholeInTheQuestion) {
  page_test::FixedPagesSide side;
  std::u16string label;
  while (label.size() < 16000) label += u"超长的应用名称 Very Long App ";
  label.resize(16000);
  CMyAppList* list = ShowAppsPage(&side, {label, u"Clock"});
  ASSERT_TRUE(list);
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(frame_->GetHWND(), "phone_apps_long_label.png"));
  ASSERT_TRUE(ClickControl(CMyAppList::Sub(list->GetItemAt(0), u"app_checkbox")));

  const std::optional<std::u16string> question = AnswerUninstallQuestion(PM(), "phone_apps_uninstall_long_label.png");
  ASSERT_TRUE(question) << "no question";
  std::u16string shown;
  for (const TTextRun& run : ParseTextMarkup(*question).runs) shown += run.text;
  EXPECT_NE(shown.find(label), std::u16string::npos);
}

// A phone whose pictures get their details as the picture manager gives
// them: the record is complete, then 1275 is posted to the main window.
class PostingMediaPhone : public media_test::FakeMediaPhone {
 public:
  HWND window = 0;
  void RequestImageInfo(std::vector<int32_t>& ids) override {
    FakeMediaPhone::RequestImageInfo(ids);
    for (int32_t id : ids) {
      if (ImageRecord* r = Image(id)) r->stale = 0;
      PostMessage(window, msg::kPictureDetailReady, static_cast<WPARAM>(id), 0);
    }
  }
};

constexpr int64_t kMarch = 1772294400;
// March and the four months before it (their first seconds, local time).
constexpr int64_t kMonths[] = {kMarch, 1769875200, 1767196800, 1764518400, 1761926400};

// A month (`key`) of `count` pictures, ids from `first` on, whose details
// come as they are asked for.
void AddMonth(PostingMediaPhone* phone, int count, int64_t key = kMarch, int32_t first = 1) {
  for (int32_t id = first; id < first + count; ++id) {
    phone->AddPicture(id, key);
    phone->Image(id)->stale = 1;
    phone->Image(id)->thumbnail_cache_path =
        CDuiString::FromUtf8(std::string(PD_SKIN_PNG_DIR) + "/tile_pic.png").str();
  }
}

// The pixels the X server shows over a control.
std::vector<long> PixelsOf(HWND h, CControlUI* c) {
  std::vector<long> pixels;
  const RECT rc = c->GetPos();
  for (long y = rc.top; y < rc.bottom; ++y)
    for (long x = rc.left; x < rc.right; ++x) pixels.push_back(ui_xvfb::ScreenPixel(h, MakePoint(x, y)));
  return pixels;
}

// The pictures page of the main window over a phone with one month of
// `count` pictures, its month list shown.
class PicturesXvfbTest : public PagesXvfbTest {
 protected:
  CPictureList* ShowMonth(int count) { return ShowMonths(1, count); }
  // As many months (at most five), each of `count` pictures.
  CPictureList* ShowMonths(int month_count, int count) {
    for (int m = 0; m < month_count; ++m) AddMonth(&phone_, count, kMonths[m], m * count + 1);
    SetMediaPhone(&phone_);
    backend_.connected = true;
    if (!ShowMainWindow()) return nullptr;
    phone_.window = frame_->GetHWND();
    Select(u"pic_optn");
    PostMessage(frame_->GetHWND(), msg::kPictureListLoaded, 0, 0);
    auto* months = dynamic_cast<CPictureList*>(PM().FindControl(u"picturehomelist"));
    if (!months || !ui_xvfb::PumpUntil([&] { return months->GetCount() == month_count; })) return nullptr;
    return months;
  }

  PostingMediaPhone phone_;  // outlives the main window (gone in TearDown)
};

// At the default size the month list's row shows its first five pictures
// whole, side by side inside the row, none cut at its right edge.
TEST_F(PicturesXvfbTest, AMonthRowShowsItsFiveThumbnailsWhole) {
  CPictureList* months = ShowMonth(7);
  ASSERT_NE(months, nullptr);
  HWND h = frame_->GetHWND();
  CPictureSubList* grid = CPictureList::GridOf(months->GetItemAt(0));
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return grid->GetCount() == 5 && phone_.IdsOf("LoadThumbnail").size() == 5; }));
  ui_xvfb::PumpFor(300);
  ui_xvfb::Shot(h, "media_month_row_five.png");
  const RECT room = grid->GetPos();
  for (int i = 0; i < 5; ++i) {
    const RECT at = grid->GetItemAt(i)->GetPos();
    EXPECT_EQ(at.top, grid->GetItemAt(0)->GetPos().top) << "picture " << i << " is on another line";
    EXPECT_GE(at.left, room.left) << i;
    EXPECT_LE(at.right, room.right) << "picture " << i << " is cut at the row's edge";
    EXPECT_GE(at.right - at.left, 120) << i;
  }
}

// A picture's tick, used as a hand uses it: the pointer moved through the X
// server onto the picture (its tick shows), then onto the tick, which stays
// while the pointer is on it; a click ticks it (the page offers 删除), and a
// ticked picture keeps its tick once the pointer has gone. Clicked again,
// unticked, the tick goes with the pointer.
TEST_F(PicturesXvfbTest, APicturesTickIsClickedByThePointerAndStays) {
  qenui_gtk_test::XTestInput input;
  ASSERT_TRUE(input.Open(std::getenv("DISPLAY"))) << "the X server lacks XTest";
  CPictureList* months = ShowMonth(7);
  ASSERT_NE(months, nullptr);
  HWND h = frame_->GetHWND();
  CPictureSubList* grid = CPictureList::GridOf(months->GetItemAt(0));
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return grid->GetCount() == 5; }));
  auto* picture = static_cast<CContainerUI*>(grid->GetItemAt(1)->GetInterface(u"Container"));
  CControlUI* image = picture->FindSubControl(u"pic_img_lbl");
  CControlUI* layer = picture->FindSubControl(u"titlelabel");
  auto* tick = static_cast<CCheckBoxUI*>(picture->FindSubControl(u"checkbox")->GetInterface(u"CheckBox"));
  CControlUI* del = PM().FindControl(u"delpic_btn");
  auto on_screen = [&](CControlUI* c, long dy = 0) {
    const RECT rc = c->GetPos();
    POINT at = MakePoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 + dy);
    ClientToScreen(h, &at);
    return at;
  };
  // Away from the picture: the month's date, above the row of pictures.
  const POINT away = on_screen(PM().FindControl(u"pic_date"));
  input.MoveTo(static_cast<int>(away.x), static_cast<int>(away.y));
  ui_xvfb::PumpFor(100);

  for (const bool ticked : {true, false}) {
    SCOPED_TRACE(ticked ? "ticking" : "unticking");
    const POINT over = on_screen(image, 30);  // below the tick's band
    ui_xvfb::MovePointer(input, away, over);
    ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return layer->IsVisible() && !tick->GetPos().IsEmpty(); }))
        << "the picture shows no tick";
    ui_xvfb::MovePointer(input, over, on_screen(tick));
    EXPECT_TRUE(layer->IsVisible() && tick->IsVisible()) << "the tick went as the pointer came onto it";
    if (ticked) ui_xvfb::ScreenShotOver(h, "media_picture_tick_hovered.png");
    input.Button(1, true);
    ui_xvfb::PumpFor(50);
    input.Button(1, false);
    input.Sync();
    EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return tick->GetCheck() == ticked; })) << "the click did not reach the tick";
    EXPECT_TRUE(layer->IsVisible() && tick->IsVisible()) << "the tick went under the pointer";
    EXPECT_EQ(del->IsEnabled(), ticked);
    ui_xvfb::MovePointer(input, on_screen(tick), away);
    EXPECT_EQ(layer->IsVisible(), ticked) << "with the pointer gone";
    if (ticked) ui_xvfb::Shot(h, "media_picture_ticked.png");
  }
}

// The wheel turned over a picture of the month list, the pointer held
// still: the list moves under the pointer, and the tick strip of the hover
// layer follows the picture now under the pointer, as a move of the pointer
// would have it; none stays on the picture that was under it before.
TEST_F(PicturesXvfbTest, TheHoverFollowsThePictureUnderThePointerAsTheWheelMovesTheMonths) {
  qenui_gtk_test::XTestInput input;
  ASSERT_TRUE(input.Open(std::getenv("DISPLAY"))) << "the X server lacks XTest";
  constexpr int kMonthCount = 5;
  CPictureList* months = ShowMonths(kMonthCount, 5);
  ASSERT_NE(months, nullptr);
  HWND h = frame_->GetHWND();
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] {
    for (int m = 0; m < kMonthCount; ++m)
      if (CPictureList::GridOf(months->GetItemAt(m))->GetCount() != 5) return false;
    return months->GetScrollRange().cy > 300;
  })) << "the months never filled, or their list does not scroll";
  // The month of a picture (its tile), or -1; the picture a control is part of.
  auto month_of = [&](CControlUI* tile) {
    for (int m = 0; tile && m < kMonthCount; ++m)
      if (CPictureList::GridOf(months->GetItemAt(m))->GetItemIndex(tile) >= 0) return m;
    return -1;
  };
  auto tile_of = [&](CControlUI* c) {
    for (; c; c = c->GetParent())
      if (month_of(c) >= 0) return c;
    return static_cast<CControlUI*>(nullptr);
  };
  // The pictures whose tick strip shows.
  auto layered = [&] {
    std::vector<CControlUI*> tiles;
    for (int m = 0; m < kMonthCount; ++m) {
      CPictureSubList* grid = CPictureList::GridOf(months->GetItemAt(m));
      for (int i = 0; i < grid->GetCount(); ++i) {
        auto* tile = static_cast<CContainerUI*>(grid->GetItemAt(i)->GetInterface(u"Container"));
        CControlUI* layer = tile ? tile->FindSubControl(u"titlelabel") : nullptr;
        if (layer && layer->IsVisible()) tiles.push_back(tile);
      }
    }
    return tiles;
  };
  // The pointer on the second picture of March, below its tick strip.
  CControlUI* first = CPictureList::GridOf(months->GetItemAt(0))->GetItemAt(1);
  const RECT at = first->GetPos();
  const POINT client = MakePoint((at.left + at.right) / 2, at.bottom - 20);
  POINT screen = client;
  ClientToScreen(h, &screen);
  ui_xvfb::MovePointer(input, MakePoint(screen.x, screen.y - 80), screen);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return layered() == std::vector<CControlUI*>{first}; }))
      << "the picture under the pointer shows no tick strip";
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "media_month_hover_before_wheel.png"));

  // Notch by notch, the pointer still, until a picture of another month is
  // under it: after each notch the strip is on the picture under the
  // pointer, or on none where the pointer is between pictures.
  CControlUI* under = first;
  for (int notch = 1; notch <= 20 && month_of(under) <= 0; ++notch) {
    SCOPED_TRACE("notch " + std::to_string(notch));
    const long before = months->GetScrollPos().cy;
    input.Button(5, true);
    input.Button(5, false);
    input.Sync();
    ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return months->GetScrollPos().cy != before; })) << "the notch moved nothing";
    under = tile_of(PM().FindControl(client));
    const std::vector<CControlUI*> expected = under ? std::vector<CControlUI*>{under} : std::vector<CControlUI*>{};
    EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return layered() == expected; }))
        << layered().size() << " strips shown; the one on the picture under the pointer before the notch: "
        << (std::find(layered().begin(), layered().end(), first) != layered().end());
  }
  ASSERT_GT(month_of(under), 0) << "no picture of another month came under the pointer";
  const RECT strip = static_cast<CContainerUI*>(under)->FindSubControl(u"titlelabel")->GetPos();
  EXPECT_TRUE(strip.left <= client.x && client.x < strip.right) << "the strip is not above the pointer";
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "media_month_hover_after_wheel.png"));
  input.MoveTo(0, 0);
  input.Sync();
}

// A wide photo in the viewer of a window at its first size, the smallest
// the window allows: fitted to 760 x 570, it has that room between the
// arrows, and the screen shows it whole, its right edge (a red band)
// included.
TEST_F(PicturesXvfbTest, TheViewerShowsAWidePhotoWholeAtTheWindowsSmallestSize) {
  const std::string photo = home_ + "/wide.jpg";
  constexpr int kWidth = 1600, kHeight = 1200, kBand = 48;  // the band: 22 px of the 760 shown
  {
    std::ofstream out(photo, std::ios::binary);
    out << hostile_pictures::Jpeg(kWidth, kHeight, [](int x, int) { return x >= kWidth - kBand ? 0xE61414u : 0x1414E6u; });
    ASSERT_TRUE(out.good());
  }
  CPictureList* months = ShowMonth(2);  // the arrow to the second one enabled
  ASSERT_NE(months, nullptr);
  HWND h = frame_->GetHWND();
  phone_.Image(1)->image_cache_path = CDuiString::FromUtf8(photo).str();
  RECT window;
  GetWindowRect(h, &window);
  ASSERT_EQ(window.Width(), PM().GetMinInfo().cx) << "not the smallest size";
  ASSERT_EQ(window.Height(), PM().GetMinInfo().cy) << "not the smallest size";

  CPictureSubList* grid = CPictureList::GridOf(months->GetItemAt(0));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return grid->GetCount() == 2; }));
  ASSERT_TRUE(DoubleClickControl(grid->FindRowByUserData(u"1")));
  // The page asks for the photo once its details come; it is on the disk.
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return !phone_.IdsOf("LoadImage").empty(); }));
  PostMessage(h, msg::kImageReady, 1, 0);
  auto* image = static_cast<CPngImageUI*>(PM().FindControl(u"image_lbl")->GetInterface(u"PngImage"));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return image->GetImage() != nullptr; }, 20000))
      << "the photo never showed; LoadImage asked " << phone_.IdsOf("LoadImage").size() << " times; log:\n" << Log();
  ASSERT_EQ(image->GetFixedWidth(), 760);
  ASSERT_EQ(image->GetFixedHeight(), 570);
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "media_picture_viewer_wide_smallest.png"));

  // Laid out whole inside the viewer's room, clear of the arrows.
  const RECT at = image->GetPos();
  const RECT room = PM().FindControl(u"tab_show_pic_loading")->GetPos();
  EXPECT_EQ(at.Width(), 760);
  EXPECT_EQ(at.Height(), 570);
  EXPECT_TRUE(at.left >= room.left && at.right <= room.right && at.top >= room.top && at.bottom <= room.bottom)
      << "the photo " << at.left << ".." << at.right << " x " << at.top << ".." << at.bottom << " in the room "
      << room.left << ".." << room.right << " x " << room.top << ".." << room.bottom;
  for (const char16_t* arrow : {u"pic_show_front", u"pic_show_next"})
    EXPECT_FALSE(Overlap(at, PM().FindControl(arrow)->GetPos())) << CDuiString(arrow).ToUtf8();
  // On the screen: blue at its left edge, the red band at its right.
  // 0xRRGGBB with only the channel at `main` (16 red, 0 blue) strong.
  auto only = [](long rgb, int main) {
    if (rgb < 0) return false;
    for (int shift : {16, 8, 0}) {
      const long c = (rgb >> shift) & 0xFF;
      if (shift == main ? c < 0xA0 : c > 0x60) return false;
    }
    return true;
  };
  const long middle = (at.top + at.bottom) / 2;
  const long left = ui_xvfb::ScreenPixel(h, MakePoint(at.left + 4, middle));
  const long right = ui_xvfb::ScreenPixel(h, MakePoint(at.right - 4, middle));
  EXPECT_TRUE(only(left, 0)) << "not the photo's blue: " << std::hex << left;
  EXPECT_TRUE(only(right, 16)) << "the photo's right edge (red) is not shown: " << std::hex << right;
}

// A month of 99 photos as a user meets it, the pointer and the wheel
// through the X server. 全选 looks disabled until the month opens. Ticked,
// it ticks the 20 photos shown; 删除 asks (下次不再提示 ticked, as it comes)
// and deletes them, every deletion answered before any more details come.
// The month page then shows the next 20 (nothing else would load them),
// none ticked, 全选 off, and 删除 and 导出选中图片 off: with the question
// turned off, a 删除 still on would delete photos the user never ticked.
// Ticked again and rolled to the end by the wheel, the 20 more come
// unticked, and 全选 goes off.
TEST_F(PicturesXvfbTest, PhotosLoadedLaterOnAMonthComeUnticked) {
  qenui_gtk_test::XTestInput input;
  ASSERT_TRUE(input.Open(std::getenv("DISPLAY"))) << "the X server lacks XTest";
  CConfigMgr::Instance()->SetPictureTips(true);
  CPictureList* months = ShowMonth(99);
  ASSERT_NE(months, nullptr);
  HWND h = frame_->GetHWND();
  auto* all = static_cast<CCheckBoxUI*>(PM().FindControl(u"selallpic_chk")->GetInterface(u"CheckBox"));
  CControlUI* del = PM().FindControl(u"delpic_btn");
  CControlUI* exp = PM().FindControl(u"exportpic_btn");
  ASSERT_TRUE(all && del && exp);
  ui_xvfb::PumpFor(300);
  ASSERT_FALSE(all->IsEnabled());
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return ui_xvfb::PixelsNotAsPainted(h) == 0; }));
  const std::vector<long> disabled = PixelsOf(h, all);
  ui_xvfb::Shot(h, "media_select_all_disabled.png");
  auto press = [&](CControlUI* c) {
    if (!ui_xvfb::PointAt(input, h, c)) return false;
    input.Button(1, true);
    input.Sync();
    input.Button(1, false);
    input.Sync();
    return true;
  };

  auto* row = static_cast<CContainerUI*>(months->GetItemAt(0)->GetInterface(u"Container"));
  ASSERT_TRUE(press(row->FindSubControl(u"pic_show_more")));
  CPictureSubList* grid = frame_->Picture().Month().Grid();
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return grid->GetCount() == 20 && all->IsEnabled(); }));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return ui_xvfb::PixelsNotAsPainted(h) == 0; }));
  EXPECT_NE(PixelsOf(h, all), disabled) << "an enabled 全选 looks like a disabled one";
  auto shown = [&] {
    std::vector<int32_t> ids;
    for (int i = 0; i < grid->GetCount(); ++i) ids.push_back(static_cast<int32_t>(ParseInt(grid->GetRowUserData(i))));
    return ids;
  };
  auto ticked = [&] {
    std::vector<int32_t> ids;
    grid->GetChecked(ids);
    return ids;
  };
  auto range = [](int32_t from, int32_t to) {
    std::vector<int32_t> ids;
    for (int32_t id = from; id <= to; ++id) ids.push_back(id);
    return ids;
  };
  // What the window shows of the ticks: a tick layer exactly on the ticked.
  auto layers = [&] {
    std::vector<int32_t> ids;
    for (int i = 0; i < grid->GetCount(); ++i) {
      auto* tile = static_cast<CContainerUI*>(grid->GetItemAt(i)->GetInterface(u"Container"));
      CControlUI* layer = tile ? tile->FindSubControl(u"titlelabel") : nullptr;
      if (layer && layer->IsVisible()) ids.push_back(static_cast<int32_t>(ParseInt(grid->GetRowUserData(i))));
    }
    return ids;
  };

  ASSERT_TRUE(press(all));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return all->GetCheck() && ticked() == range(1, 20); }));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return del->IsEnabled(); }));
  {
    BoxAnswer answer;
    answer.picture = "media_month_delete_question.png";
    const guint source = g_timeout_add(100, &AnswerBox, &answer);
    ui_xvfb::BatchBoxWatch watch(h, "");
    ASSERT_TRUE(press(del));
    EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return answer.closed && watch.Closed(); }, 20000)) << "no question or box";
    if (!answer.closed) g_source_remove(source);
    EXPECT_EQ(answer.text, u"您确定删除这20张照片？");
  }
  ASSERT_EQ(phone_.IdsOf("DeleteImage"), range(1, 20));
  EXPECT_FALSE(CConfigMgr::Instance()->GetPictureTips()) << "下次不再提示 came unticked";
  // The manager's answers, all before the details of any photo still to show.
  for (int32_t id = 1; id <= 20; ++id) {
    phone_.RemovePicture(id);
    PostMessage(h, msg::kPictureDeleted, static_cast<WPARAM>(id), static_cast<LPARAM>(kMarch));
  }
  EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return shown() == range(21, 40); }, 10000))
      << grid->GetCount() << " photos shown: the month page was left without its photos";
  // Their thumbnails asked for (their details came): drawn as they are.
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] {
    const std::vector<int32_t> asked = phone_.IdsOf("LoadThumbnail");
    for (int32_t id = 21; id <= 40; ++id)
      if (std::find(asked.begin(), asked.end(), id) == asked.end()) return false;
    return true;
  }));
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "media_month_after_delete.png"));
  EXPECT_TRUE(ticked().empty()) << "photos the user never ticked came ticked";
  EXPECT_TRUE(layers().empty()) << "photos show a tick the user never gave";
  EXPECT_FALSE(all->GetCheck());
  EXPECT_FALSE(del->IsEnabled()) << "删除 would delete photos the user never ticked, without a question";
  EXPECT_FALSE(exp->IsEnabled());

  ASSERT_TRUE(press(all));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return ticked() == range(21, 40); }));
  // The wheel over the photos until the rest of the next batch has come.
  const POINT over = [&] {
    const RECT rc = grid->GetPos();
    POINT pt = MakePoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ClientToScreen(h, &pt);
    return pt;
  }();
  input.MoveTo(static_cast<int>(over.x), static_cast<int>(over.y));
  EXPECT_TRUE(ui_xvfb::PumpUntil(
      [&] {
        input.Button(5, true);
        input.Button(5, false);
        input.Sync();
        return grid->GetCount() >= 40;
      },
      20000))
      << grid->GetCount() << " photos shown";
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return !all->GetCheck(); })) << "全选 shows every photo ticked";
  EXPECT_EQ(ticked(), range(21, 40)) << "photos the user never ticked came ticked";
  EXPECT_EQ(layers(), range(21, 40));
  EXPECT_TRUE(del->IsEnabled());
  ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(h, "media_month_loaded_later_unticked.png"));
  input.MoveTo(0, 0);
  input.Sync();
}

// 45 pictures of one month in a maximised window: the first 20 fit without
// a scroll bar, so no scroll notice ever comes; the next 20 follow all the
// same (after their details when the window was maximised first, after the
// resize when it is maximised with the month open), and the last 5 come when
// the user scrolls to the end.
TEST_F(PagesXvfbTest, TheMonthPageOfAMaximisedWindowLoadsEveryPicture) {
  for (const bool maximise_first : {true, false}) {
    SCOPED_TRACE(maximise_first ? "maximised, then the month opened" : "the month opened, then maximised");
    PostingMediaPhone phone;
    AddMonth(&phone, 45);
    SetMediaPhone(&phone);
    backend_.connected = true;
    ASSERT_NE(ShowMainWindow(), nullptr);
    HWND h = frame_->GetHWND();
    phone.window = h;
    auto maximise = [&] {
      SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      return ui_xvfb::PumpUntil([&] { return IsZoomed(h); });
    };
    if (maximise_first) {
      ASSERT_TRUE(maximise());
    }
    Select(u"pic_optn");
    PostMessage(h, msg::kPictureListLoaded, 0, 0);
    auto* months = dynamic_cast<CPictureList*>(PM().FindControl(u"picturehomelist"));
    ASSERT_NE(months, nullptr);
    ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return months->GetCount() == 1; }));
    auto* row = static_cast<CContainerUI*>(months->GetItemAt(0)->GetInterface(u"Container"));
    ASSERT_TRUE(ClickControl(row->FindSubControl(u"pic_show_more")));

    CPictureSubList* grid = frame_->Picture().Month().Grid();
    ASSERT_NE(grid, nullptr);
    // The page asks for a thumbnail as each picture's details come.
    auto details_in = [&](size_t n) { return phone.IdsOf("LoadThumbnail").size() == 5 + n; };
    if (!maximise_first) {
      ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return details_in(20); }));
      ui_xvfb::PumpFor(300);
      ASSERT_EQ(grid->GetCount(), 20);  // the window's grid scrolls: the rest waits
      ASSERT_TRUE(maximise());
    }
    ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return grid->GetCount() == 40 && details_in(40); }, 10000))
        << grid->GetCount() << " pictures shown";
    ui_xvfb::PumpFor(300);
    EXPECT_EQ(grid->GetCount(), 40);  // more than fit: the rest waits for the user
    EXPECT_GT(grid->GetScrollRange().cy, 0);
    if (maximise_first) ui_xvfb::Shot(h, "media_month_page_maximised.png");

    grid->SetScrollPos(MakeSize(0, grid->GetScrollRange().cy));
    EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return grid->GetCount() == 45; })) << grid->GetCount();
    ui_xvfb::PumpFor(300);
    grid->SetScrollPos(MakeSize(0, grid->GetScrollRange().cy));
    ui_xvfb::PumpFor(300);
    if (maximise_first) ui_xvfb::Shot(h, "media_month_page_maximised_end.png");
    frame_.reset();
    SetMediaPhone(nullptr);
  }
}

// Download requests the task manager refused (a market page asked for more
// than the task list holds) are told over the market page, in one box with
// their count.
TEST_F(PagesXvfbTest, RefusedDownloadsAreToldInABox) {
  ASSERT_NE(ShowMainWindow(), nullptr);
  ui_xvfb::PumpFor(300);
  backend_.refused_downloads = 1200;
  BoxAnswer answer;
  answer.picture = "downloads_refused.png";
  const guint source = g_timeout_add(100, &AnswerBox, &answer);
  PostMessage(frame_->GetHWND(), msg::kDownloadsRefused, 0, 0);
  ui_xvfb::PumpUntil([&] { return answer.closed; }, 10000);
  if (!answer.closed) g_source_remove(source);
  ASSERT_TRUE(answer.closed) << "no message box";
  EXPECT_EQ(answer.text, u"下载任务已满，1200个下载未能添加。\n请先安装或删除一些任务。");
  EXPECT_EQ(backend_.refused_downloads, 0u);
  EXPECT_NE(Log().find("1200 download requests were refused"), std::string::npos) << Log();
}

}  // namespace
