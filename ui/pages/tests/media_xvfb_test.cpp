// The music, video and pictures pages end to end, in real windows on a
// private X server: the main window and its pages over the real phone
// facade, the real adb and the simulated phone. Each page lists the
// phone's files; a file with a Chinese name is imported through the real
// file chooser, the batch box shows its progress and the new row appears;
// exported files are byte-identical to the phone's; deleted ones leave the
// phone; the viewer shows a picture and turns an EXIF-6 JPEG upright;
// thumbnails and app icons that declare far more pixels than they hold
// are held at the size they are drawn.
// Screenshots of each page, the batch box and the viewer go to
// <build>/screenshots/.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/adb/tests/phone_sim_process.h"
#include "app/adb/tests/program_at_sim.h"
#include "app/agent/socket_thread.h"
#include "app/connect/connect_mgr.h"
#include "app/data/phone.h"
#include "app/ftp/ftpcmd_tool.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "qenui/gtk/tests/chooser_list.h"
#include "qenui/gtk/tests/dialog_picture.h"
#include "qenui/headless/UITestDriver.h"
#include "ui/controls/button_state.h"
#include "ui/frame/window_poster.h"
#include "ui/pages/chooser_folders.h"
#include "ui/pages/media_lists.h"
#include "ui/pages/picture_lists.h"
#include "ui/pages/tests/test_pictures.h"
#include "ui/task_windows/tests/batch_box_watch.h"
#include "ui/tests/frame_fixture.h"
#include "ui/tests/xvfb_windows_fixture.h"

namespace {

using namespace DuiLib;
namespace fs = std::filesystem;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ui_xvfb::XvfbWindowsEnvironment("media_xvfb"));

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Answers the next GTK file chooser the program opens as a user does who
// picks from the folder it opened in: once the chooser lists `folder`, it
// picks `names` there (files, or a subfolder in a folder chooser), waits
// until the chooser has exactly those selected (photographing it once it has
// painted that, when `shot` names a picture) and accepts.
//
// It picks only once the chooser lists that folder, and never in another
// one (see chooser_list.h: a pick made before is taken as one in another
// folder, and GTK loses it now and then). Whatever GTK selected by itself
// (the first row of a folder loaded) is unselected first.
//
// Within kChooserMs of being armed the chooser is answered, or the test fails
// with the chooser's state and the chooser is cancelled: no test hangs on it.
constexpr int kChooserMs = 20000;

struct ChooserAnswer {
  std::string folder;
  std::vector<std::string> names;
  std::string shot{};
  // What happened.
  std::string opened_in{};  // the first folder the chooser showed
  bool answered = false;
  // Its course.
  bool picked = false;
  bool painted = false;  // the chooser painted its selection
  gulong paint_handler = 0;
  std::chrono::steady_clock::time_point deadline{};
  guint source = 0;
};

std::set<std::string> Selected(GtkFileChooser* fc) {
  std::set<std::string> selected;
  GSList* names = gtk_file_chooser_get_filenames(fc);
  for (GSList* n = names; n; n = n->next) selected.insert(static_cast<char*>(n->data));
  g_slist_free_full(names, g_free);
  return selected;
}

std::string Listed(const std::set<std::string>& paths) {
  std::string text;
  for (const std::string& p : paths) text += (text.empty() ? "" : ", ") + p;
  return "{" + text + "}";
}

gboolean AnswerChooser(gpointer data) {
  auto* answer = static_cast<ChooserAnswer*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
  g_list_free(windows);
  GtkFileChooser* fc = dialog ? GTK_FILE_CHOOSER(dialog) : nullptr;
  std::set<std::string> wanted;
  for (const std::string& name : answer->names) wanted.insert(answer->folder + "/" + name);
  if (std::chrono::steady_clock::now() > answer->deadline) {
    if (!fc) {
      ADD_FAILURE() << "no chooser within " << kChooserMs << " ms";
    } else {
      GtkTreeView* list = qenui_gtk_test::ChooserFileList(dialog);
      ADD_FAILURE() << "the chooser was not answered within " << kChooserMs << " ms: it opened in \""
                    << answer->opened_in << "\", shows \"" << qenui_gtk_test::ChooserFolder(dialog) << "\" ("
                    << (list && gtk_tree_view_get_model(list) ? "listed" : "not listed") << ") with "
                    << Listed(Selected(fc)) << " selected; wanted \"" << answer->folder << "\" with "
                    << Listed(wanted) << (answer->picked ? " (picked)" : " (not picked yet)");
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    answer->source = 0;
    return G_SOURCE_REMOVE;
  }
  if (!fc) return G_SOURCE_CONTINUE;
  if (answer->opened_in.empty()) answer->opened_in = qenui_gtk_test::ChooserFolder(dialog);
  if (!answer->picked) {
    if (!qenui_gtk_test::ChooserLists(dialog, answer->folder)) return G_SOURCE_CONTINUE;
    gtk_file_chooser_unselect_all(fc);
    for (const std::string& path : wanted) gtk_file_chooser_select_filename(fc, path.c_str());
    answer->picked = true;
  }
  if (Selected(fc) != wanted) return G_SOURCE_CONTINUE;
  if (!answer->shot.empty()) {
    // Everything invalidated before a frame's paint is painted in it: the
    // next frame's end shows the selection.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(dialog);
    if (!answer->paint_handler) {
      answer->paint_handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer a) {
                                                 static_cast<ChooserAnswer*>(a)->painted = true;
                                               }), answer);
      gtk_widget_queue_draw(dialog);
    }
    if (!answer->painted) return G_SOURCE_CONTINUE;
    g_signal_handler_disconnect(clock, answer->paint_handler);
    fs::create_directories(PD_SCREENSHOT_DIR);
    qenui_gtk_test::ShootDialog(dialog, std::string(PD_SCREENSHOT_DIR) + "/" + answer->shot);
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  answer->answered = true;
  answer->source = 0;
  return G_SOURCE_REMOVE;
}

class MediaXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << ui_xvfb::SkipReason();
    const std::string program = std::getenv("PHONEDECK_PROGRAM_DIR");
    fs::create_directories(program + "/log");
    base::BaseLog::GetInstance()->Open("log/zelvik.log");  // read back when a test fails
    ForgetChosenFolders();
    unsetenv("PHONEDECK_ADB");
    ASSERT_TRUE(sim_.Start(SimFlags())) << sim_.Failure();
    ASSERT_NO_FATAL_FAILURE(PrepareSim());
    testing_support::PointProgramAtSim(sim_);
    CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", sim_.Port("ftp_port"));
    // The phone as the connection manager makes it on "connected".
    InstallPhoneFactory();
    ASSERT_NE(CConnectMgr::Instance()->CreatePhone(), nullptr);
    ASSERT_NE(CurrentPhone(), nullptr);
    // The program meets the phone for the first time: the simulated phones
    // of this program's tests share one serial, not their pictures, and a
    // cached thumbnail is taken by its name.
    for (const std::u16string& cache : {CConfigMgr::Instance()->GetThumbnailCachePath(),
                                        CConfigMgr::Instance()->GetPhotoCachePath(),
                                        CConfigMgr::Instance()->GetIconCachePath()}) {
      const std::string folder = CDuiString(cache).ToUtf8();
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    backend_.connected = true;
    SetFrameBackend(&backend_);
    // Deleting asks nothing here (the question has its own tests).
    CConfigMgr::Instance()->SetMusicTips(false);
    CConfigMgr::Instance()->SetVideoTips(false);
    CConfigMgr::Instance()->SetPictureTips(false);
    ResetQuit();  // the window of the test before asked the loop to end
    InstallWindowPoster();  // the managers' posts reach the main window
    frame_ = ui_xvfb::ShowMainWindow();
    ASSERT_NE(frame_, nullptr);
    hwnd_ = frame_->GetHWND();
  }
  void TearDown() override {
    if (HasFailure()) {
      const std::string log = ReadBytes(std::string(std::getenv("PHONEDECK_PROGRAM_DIR")) + "/log/zelvik.log");
      std::fprintf(stderr, "program log (end):\n%s\n", log.substr(log.size() > 12000 ? log.size() - 12000 : 0).c_str());
    }
    if (frame_) {
      if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
      ui_xvfb::PumpFor(100);
      delete frame_;
    }
    SetFrameBackend(nullptr);
    CConnectMgr::Release();
    UninstallWindowPoster();
    CSocketThreadMgr::Instance()->StopAll();
    if (!sim_.Field("serial").empty()) {
      EXPECT_EQ(sim_.Errors(), "[]");
    }
    sim_.Stop();
  }
  // How the simulated phone starts, and what is done to it before the
  // program meets it.
  virtual std::vector<std::string> SimFlags() { return {"--forward"}; }
  virtual void PrepareSim() {}
  CPaintManagerUI& PM() { return frame_->PaintManager(); }
  // The phone's file at `phone_path` on the simulator's disk.
  std::string PhoneFile(const std::string& phone_path) { return sim_.Field("root") + phone_path; }
  void Select(const char16_t* option) {
    static_cast<COptionUI*>(PM().FindControl(option)->GetInterface(u"Option"))->Selected(true);
  }
  void Click(const char16_t* name) { ASSERT_TRUE(ClickControl(PM(), name)) << CDuiString(name).ToUtf8(); }
  // Runs a click whose handler opens a chooser: `answer` picks for it; the
  // batch box that follows is photographed once it shows, and closed once
  // its job has ended.
  void ClickThroughChooser(const char16_t* button, ChooserAnswer* answer, const std::string& box_shot) {
    answer->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChooserMs);
    answer->source = g_timeout_add(100, &AnswerChooser, answer);
    ClickThroughBatch(button, box_shot);
    if (answer->source) g_source_remove(answer->source);  // the click ended without a chooser
    answer->source = 0;
    ASSERT_TRUE(answer->answered) << "the chooser was not answered";
  }
  // Runs a click that opens the batch box; returns once the box has closed.
  void ClickThroughBatch(const char16_t* button, const std::string& box_shot) {
    ui_xvfb::BatchBoxWatch watch(hwnd_, box_shot);
    ASSERT_NO_FATAL_FAILURE(Click(button));  // returns once the batch box has closed
    EXPECT_TRUE(watch.Photographed()) << "no picture of the batch box";
    EXPECT_TRUE(watch.Closed()) << "the batch box closed before its result was taken";
  }
  // A picture of the main window showing the page of `page_control`: the
  // control tree shows that page, and the display shows the tree.
  void PageShot(CControlUI* page_control, const std::string& name) {
    ASSERT_TRUE(page_control->IsVisible()) << name << ": the page is not the one shown";
    ASSERT_NO_FATAL_FAILURE(ui_xvfb::ShotAsPainted(hwnd_, name));
  }
  // Opens the pictures page and waits until its two months show every
  // thumbnail fetched from the phone.
  void ShowPicturesPage(CPictureList** home) {
    *home = dynamic_cast<CPictureList*>(PM().FindControl(u"picturehomelist"));
    ASSERT_NE(*home, nullptr);
    Select(u"pic_optn");
    ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return (*home)->GetCount() == 2 && ThumbnailsShown(*home); }, 20000));
  }
  // True when every thumbnail of the month list has its picture: the file
  // fetched from the phone, not the layout's placeholder.
  bool ThumbnailsShown(CPictureList* home) {
    for (int i = 0; i < home->GetCount(); ++i) {
      CPictureSubList* grid = CPictureList::GridOf(home->GetItemAt(i));
      for (int j = 0; j < grid->GetCount(); ++j) {
        CControlUI* image = static_cast<CContainerUI*>(grid->GetItemAt(j)->GetInterface(u"Container"))
                                ->FindSubControl(u"pic_img_lbl");
        if (!image || !image->GetBkImage() || image->GetBkImage()[0] != u'/') return false;
      }
    }
    return true;
  }
  void Tick(CListUIEx* list, const std::u16string& id) {
    CControlUI* row = list->FindRowByUserData(id.c_str());
    ASSERT_NE(row, nullptr);
    list->EnsureVisible(list->GetItemIndex(row));
    ui_xvfb::PumpFor(50);
    ASSERT_TRUE(ClickControl(list->RowCheckBox(row)));
  }
  std::u16string RowText(CControlUI* row, const char16_t* name) {
    return static_cast<CContainerUI*>(row->GetInterface(u"Container"))->FindSubControl(name)->GetText().str();
  }
  int RowOf(CListUIEx* list, const char16_t* sub, const std::u16string& text) {
    for (int i = 0; i < list->GetCount(); ++i)
      if (RowText(list->GetItemAt(i), sub) == text) return i;
    return -1;
  }

  testing_support::PhoneSim sim_;
  ui_test::FakeBackend backend_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = 0;
};

TEST_F(MediaXvfbTest, MusicImportsExportsAndDeletes) {
  auto* list = dynamic_cast<CMusicList*>(PM().FindControl(u"mymusiclist"));
  ASSERT_NE(list, nullptr);
  Select(u"music_optn");
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->GetCount() == 3; }, 20000));
  EXPECT_GE(RowOf(list, u"music_name", u"晴天"), 0);
  EXPECT_EQ(RowText(list->GetItemAt(RowOf(list, u"music_name", u"晴天")), u"music_timelong"), u"04:29");
  ASSERT_NO_FATAL_FAILURE(PageShot(list, "media_music_page.png"));

  // Import a file with a Chinese name from the user's music folder, where
  // the chooser opens.
  const std::string music = std::string(std::getenv("HOME")) + "/Music";
  fs::create_directories(music);
  const std::string song = music + "/中文歌.mp3";
  const std::string content(200000, 'm');
  ASSERT_TRUE(media_test::WriteFile(song, content));
  ChooserAnswer pick{music, {"中文歌.mp3"}, "media_music_import_chooser.png"};
  ASSERT_NO_FATAL_FAILURE(ClickThroughChooser(u"addmusic_btn", &pick, "media_music_import_box.png"));
  EXPECT_EQ(pick.opened_in, music) << "the import chooser opens in the user's music folder";
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return RowOf(list, u"music_name", u"中文歌") >= 0; }, 20000));
  EXPECT_EQ(RowOf(list, u"music_name", u"中文歌"), 0);  // on top
  EXPECT_TRUE(ReadBytes(PhoneFile("/storage/sdcard0/Tamsil/Music/中文歌.mp3")) == content);

  // Export two into a folder beside that file: byte-identical to the phone's.
  Tick(list, u"1");
  Tick(list, u"2");
  const std::string out = music + "/导出音乐";
  fs::create_directories(out);
  ChooserAnswer folder{music, {"导出音乐"}, "media_music_export_chooser.png"};
  ASSERT_NO_FATAL_FAILURE(ClickThroughChooser(u"exportmusic_btn", &folder, "media_music_export_box.png"));
  EXPECT_EQ(folder.opened_in, music) << "the export chooser opens where the last music came from";
  for (const char* name : {"晴天.mp3", "Morning Walk.mp3"}) {
    const std::string phone = ReadBytes(PhoneFile(std::string("/storage/sdcard0/Music/") + name));
    ASSERT_FALSE(phone.empty()) << name;
    EXPECT_TRUE(ReadBytes(out + "/" + name) == phone) << name;
  }

  // Delete the imported one: its row and its file go.
  // The two ticked for the export unticked by a click, as a hand does.
  ASSERT_NO_FATAL_FAILURE(Tick(list, u"1"));
  ASSERT_NO_FATAL_FAILURE(Tick(list, u"2"));
  ASSERT_EQ(list->CheckedCount(), 0);
  const std::u16string imported = list->GetRowUserData(0).str();
  ASSERT_NO_FATAL_FAILURE(Tick(list, imported));
  ASSERT_NO_FATAL_FAILURE(ClickThroughBatch(u"delmusic_btn", "media_music_delete_box.png"));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->FindRowByUserData(imported.c_str()) == nullptr; }, 20000));
  EXPECT_FALSE(fs::exists(PhoneFile("/storage/sdcard0/Tamsil/Music/中文歌.mp3")));
  EXPECT_EQ(list->GetCount(), 3);
  // The rows below the deleted one moved up: a click on the second selects
  // that row (its place read afresh), and the rows take turns in colour.
  auto* second = static_cast<CContainerUI*>(list->GetItemAt(1)->GetInterface(u"Container"));
  ASSERT_TRUE(ClickControl(second->FindSubControl(u"music_name")));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->GetCurSel() == 1; }, 20000));
  ASSERT_NO_FATAL_FAILURE(PageShot(list, "media_music_after_delete.png"));
}

TEST_F(MediaXvfbTest, VideoListsAndExportsWithProgress) {
  auto* list = dynamic_cast<CVideoList*>(PM().FindControl(u"myvideolist"));
  ASSERT_NE(list, nullptr);
  Select(u"video_optn");
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return list->GetCount() == 2; }, 20000));
  ASSERT_NO_FATAL_FAILURE(PageShot(list, "media_video_page.png"));
  const int row = RowOf(list, u"video_name", u"海边");
  ASSERT_GE(row, 0);
  EXPECT_EQ(RowText(list->GetItemAt(row), u"video_timelong"), u"01:05");
  EXPECT_EQ(RowText(list->GetItemAt(row), u"video_dir"), u"sdcard/Movies/");
  ASSERT_NO_FATAL_FAILURE(Tick(list, list->GetRowUserData(row).str()));
  // The export chooser opens in the user's videos folder; the export goes
  // to a folder in it.
  const std::string videos = std::string(std::getenv("HOME")) + "/Videos", out = videos + "/导出视频";
  fs::create_directories(out);
  ChooserAnswer folder{videos, {"导出视频"}};
  ASSERT_NO_FATAL_FAILURE(ClickThroughChooser(u"exportvideo_btn", &folder, "media_video_export_box.png"));
  EXPECT_EQ(folder.opened_in, videos);
  const std::string phone = ReadBytes(PhoneFile("/storage/sdcard0/Movies/海边.mp4"));
  ASSERT_FALSE(phone.empty());
  EXPECT_TRUE(ReadBytes(out + "/海边.mp4") == phone) << ReadBytes(out + "/海边.mp4").size() << " bytes of " << phone.size();
}

TEST_F(MediaXvfbTest, PicturesImportAndTheViewerTurnsExifSixUpright) {
  // Three pictures in two months, their thumbnails fetched.
  CPictureList* home = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowPicturesPage(&home));
  ASSERT_NO_FATAL_FAILURE(PageShot(home, "media_pictures_page.png"));

  // Import an EXIF-6 JPEG (1200 x 600 as stored, 600 x 1200 upright) from
  // the user's pictures folder, where the chooser opens.
  const std::string pictures = std::string(std::getenv("HOME")) + "/Pictures";
  fs::create_directories(pictures);
  const std::string jpeg = pictures + "/竖拍.jpg";
  ASSERT_TRUE(media_test::WriteFile(jpeg, media_test::HalvesJpeg(1200, 600, 6)));
  int before = 0;
  for (int i = 0; i < home->GetCount(); ++i) before += CPictureList::GridOf(home->GetItemAt(i))->GetCount();
  ChooserAnswer pick{pictures, {"竖拍.jpg"}, "media_pictures_import_chooser.png"};
  ASSERT_NO_FATAL_FAILURE(ClickThroughChooser(u"addpic_btn", &pick, "media_pictures_import_box.png"));
  EXPECT_EQ(pick.opened_in, pictures);
  CControlUI* thumb = nullptr;
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] {
    int now = 0;
    for (int i = 0; i < home->GetCount(); ++i) {
      CPictureSubList* grid = CPictureList::GridOf(home->GetItemAt(i));
      now += grid->GetCount();
    }
    if (now <= before) return false;
    // The new picture is the newest: first in the top month.
    thumb = CPictureList::GridOf(home->GetItemAt(0))->GetItemAt(0);
    return thumb != nullptr;
  }, 30000));
  EXPECT_TRUE(ReadBytes(PhoneFile("/storage/sdcard0/DCIM/Camera/竖拍.jpg")) == ReadBytes(jpeg));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return ThumbnailsShown(home); }, 20000));
  ASSERT_NO_FATAL_FAILURE(PageShot(home, "media_pictures_after_import.png"));

  // The viewer: upright, fitted into 760 x 570 and decoded at that size.
  ASSERT_TRUE(DoubleClickControl(thumb));
  auto* image = static_cast<CPngImageUI*>(PM().FindControl(u"image_lbl")->GetInterface(u"PngImage"));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return image->GetImage() != nullptr; }, 20000));
  EXPECT_EQ(image->GetImage()->nX, 285);
  EXPECT_EQ(image->GetImage()->nY, 570);
  EXPECT_EQ(image->GetFixedWidth(), 285);
  EXPECT_EQ(image->GetFixedHeight(), 570);
  // The left half (red) is now on top.
  EXPECT_GT(media_test::Red(image->GetImage()->pixels.front()), media_test::Blue(image->GetImage()->pixels.front()));
  ASSERT_NO_FATAL_FAILURE(PageShot(image, "media_picture_viewer.png"));
  ASSERT_NO_FATAL_FAILURE(Click(u"pic_show_close"));

  // A month opened full; the picture deleted leaves the phone.
  int64_t key = picture_grid::KeyOf(home->GetRowUserData(0));
  CPictureSubList* grid = CPictureList::GridOf(home->GetItemAt(0));
  const std::u16string id = grid->GetRowUserData(0).str();
  grid->RowCheckBox(grid->GetItemAt(0))->SetCheck(true);
  frame_->Picture().UpdateCheckState();
  EXPECT_TRUE(PM().FindControl(u"delpic_btn")->IsEnabled());
  ASSERT_NO_FATAL_FAILURE(ClickThroughBatch(u"delpic_btn", "media_pictures_delete_box.png"));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] {
    CControlUI* row = home->MonthRow(key);
    return !row || !CPictureList::GridOf(row)->FindRowByUserData(id.c_str());
  }, 20000));
  EXPECT_FALSE(fs::exists(PhoneFile("/storage/sdcard0/DCIM/Camera/竖拍.jpg")));
  // Nothing is ticked now: 删除 and 导出选中图片 are off.
  EXPECT_FALSE(PM().FindControl(u"delpic_btn")->IsEnabled());
  EXPECT_FALSE(PM().FindControl(u"exportpic_btn")->IsEnabled());
  ASSERT_NO_FATAL_FAILURE(PageShot(home, "media_pictures_after_delete.png"));
}

// Pictures from the phone that declare far more pixels than they hold (a
// thumbnail JPEG and a thumbnail PNG of 8192 x 4096, an app icon PNG of
// 8192 x 4096 in 110 KB), beside truthful pictures of fine detail (a
// thumbnail of 480 x 360, a photo of 1600 x 1200, an icon of 144 x 144):
// each is held at the size it is drawn, and the pictures show how sharp.
class HostilePicturesXvfbTest : public MediaXvfbTest {
 protected:
  static constexpr int kDeclaredW = 8192, kDeclaredH = 4096;

  std::vector<std::string> SimFlags() override {
    char pattern[] = "/tmp/hostile_phone_XXXXXX";
    if (!mkdtemp(pattern)) return {"--forward"};
    folder_ = pattern;
    // The phone's files, kept by the simulator as they are (their sizes listed).
    const std::string sd = folder_ + "/storage/sdcard0";
    fs::create_directories(sd + "/DCIM/.thumbnails");
    fs::create_directories(sd + "/Pictures/截图");
    using namespace hostile_pictures;
    auto detail = [](int w, int h) { return [w, h](int x, int y) { return Detail(x, y, w, h); }; };
    media_test::WriteFile(sd + "/DCIM/.thumbnails/1.jpg", FlatJpeg(kDeclaredW, kDeclaredH, 0xDC5028));
    media_test::WriteFile(sd + "/DCIM/.thumbnails/2.jpg", FlatPng(kDeclaredW, kDeclaredH, 0x2878DC));
    media_test::WriteFile(sd + "/DCIM/.thumbnails/3.jpg", Jpeg(480, 360, detail(480, 360), 95));
    media_test::WriteFile(sd + "/Pictures/截图/Screenshot_20260301.jpg", Jpeg(1600, 1200, detail(1600, 1200), 95));
    return {"--forward", "--fixture", folder_};
  }
  void PrepareSim() override {
    const std::string hostile = folder_ + "/hostile_icon.png", fine = folder_ + "/fine_icon.png";
    ASSERT_TRUE(media_test::WriteFile(hostile, hostile_pictures::FlatPng(kDeclaredW, kDeclaredH, 0xF0C828)));
    ASSERT_TRUE(media_test::WriteFile(
        fine, hostile_pictures::Png(144, 144, [](int x, int y) { return hostile_pictures::Detail(x, y, 144, 144); })));
    EXPECT_EQ(sim_.Control("icon com.zelvik.demo.notes " + hostile).rfind("OK", 0), 0u);
    EXPECT_EQ(sim_.Control("icon com.zelvik.demo.blocks " + fine).rfind("OK", 0), 0u);
  }
  void TearDown() override {
    MediaXvfbTest::TearDown();
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  static CControlUI* Sub(CControlUI* row, const char16_t* name) {
    return static_cast<CContainerUI*>(row->GetInterface(u"Container"))->FindSubControl(name);
  }

  std::string folder_;
};

TEST_F(HostilePicturesXvfbTest, ThumbnailsIconsAndTheViewerHoldTheirPicturesAtTheSizeDrawn) {
  // A picture worker reads every row of a picture that declares 8192 x 4096
  // pixels to draw it small: on a loaded machine that takes seconds.
  constexpr int kHostilePictureMs = 60000;
  CPictureList* home = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowPicturesPage(&home));
  std::map<int, CThumbnailImageUI*> tiles;
  for (int i = 0; i < home->GetCount(); ++i) {
    CPictureSubList* grid = CPictureList::GridOf(home->GetItemAt(i));
    for (int j = 0; j < grid->GetCount(); ++j) {
      auto* tile = dynamic_cast<CThumbnailImageUI*>(Sub(grid->GetItemAt(j), u"pic_img_lbl"));
      ASSERT_NE(tile, nullptr);
      tiles[static_cast<int>(ParseInt(tile->GetUserData()))] = tile;
    }
  }
  ASSERT_EQ(tiles.size(), 3u);
  const SIZE declared[] = {{kDeclaredW, kDeclaredH}, {kDeclaredW, kDeclaredH}, {480, 360}};
  auto wanted = [&](int id) {
    const RECT box = tiles[id]->GetPos();
    return ThumbnailDecodeSize(static_cast<int>(declared[id - 1].cx), static_cast<int>(declared[id - 1].cy),
                               static_cast<int>(box.Width()), static_cast<int>(box.Height()));
  };
  // The tiles are painted empty at once; each picture arrives from a picture worker.
  ASSERT_TRUE(ui_xvfb::PumpUntil(
      [&] {
        for (auto& [id, tile] : tiles)
          if (!tile->GetImage() || tile->GetImage()->nX != wanted(id).cx) return false;
        return true;
      },
      kHostilePictureMs));
  ASSERT_NO_FATAL_FAILURE(PageShot(home, "media_pictures_hostile_thumbnails.png"));
  // Every tile holds its picture at the size it draws it, pixel for pixel.
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    CThumbnailImageUI* tile = tiles[id];
    const RECT box = tile->GetPos();
    const SIZE want = wanted(id);
    ASSERT_NE(tile->GetImage(), nullptr);
    EXPECT_EQ(tile->GetImage()->nX, want.cx);
    EXPECT_EQ(tile->GetImage()->nY, want.cy);
    EXPECT_LE(tile->GetImage()->pixels.size(), 2u * box.Width() * box.Height());
  }

  // The viewer: the detailed photo at the 760 x 570 it is shown at.
  ASSERT_TRUE(DoubleClickControl(tiles[3]));
  auto* image = static_cast<CPngImageUI*>(PM().FindControl(u"image_lbl")->GetInterface(u"PngImage"));
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return image->GetImage() != nullptr; }, kHostilePictureMs));
  ASSERT_NO_FATAL_FAILURE(PageShot(image, "media_picture_viewer_detail.png"));
  EXPECT_EQ(image->GetImage()->nX, 760);
  EXPECT_EQ(image->GetImage()->nY, 570);
  ASSERT_NO_FATAL_FAILURE(Click(u"pic_show_close"));

  // The apps page: each icon drawn at 48 x 48 from what the phone sent.
  auto* apps = dynamic_cast<CListUIEx*>(PM().FindControl(u"myapplist"));
  ASSERT_NE(apps, nullptr);
  Select(u"myapp_optn");
  // The phone listed its apps before this window was there to hear it: the
  // page's reload button lists them again.
  ASSERT_NO_FATAL_FAILURE(Click(u"refreshapp_btn"));
  auto iconsShown = [&] {
    if (apps->GetCount() != 3 || !apps->IsVisible()) return false;  // listed, no longer loading
    for (int i = 0; i < apps->GetCount(); ++i) {
      const char16_t* icon = Sub(apps->GetItemAt(i), u"app_logo")->GetBkImage();
      if (!icon || icon[0] != u'/') return false;
    }
    return true;
  };
  ASSERT_TRUE(ui_xvfb::PumpUntil(iconsShown, 20000)) << [&] {
    std::string rows = std::to_string(apps->GetCount()) + (apps->IsVisible() ? " rows shown:" : " rows hidden:");
    for (int i = 0; i < apps->GetCount(); ++i) {
      const char16_t* icon = Sub(apps->GetItemAt(i), u"app_logo")->GetBkImage();
      rows += " [" + CDuiString(icon ? icon : u"").ToUtf8() + "]";
    }
    return rows;
  }();
  // Each icon arrives from a picture worker.
  auto icon = [&](int i) {
    CControlUI* logo = Sub(apps->GetItemAt(i), u"app_logo");
    const SIZE drawn{logo->GetPos().Width(), logo->GetPos().Height()};
    return PM().GetImageEx(logo->GetBkImage(), 0, &drawn);
  };
  ASSERT_TRUE(ui_xvfb::PumpUntil([&] { return icon(0) && icon(1) && icon(2); }, kHostilePictureMs))
      << "icons decoded: " << (icon(0) != nullptr) << (icon(1) != nullptr) << (icon(2) != nullptr);
  ASSERT_NO_FATAL_FAILURE(PageShot(apps, "phone_apps_hostile_icons.png"));
  for (int i = 0; i < apps->GetCount(); ++i) {
    const RECT box = Sub(apps->GetItemAt(i), u"app_logo")->GetPos();
    ASSERT_NE(icon(i), nullptr) << i;
    EXPECT_LE(icon(i)->nX, box.Width());
    EXPECT_LE(icon(i)->nY, box.Height());
  }
  EXPECT_LE(CPaintManagerUI::GetOutsideImageBytes(), CPaintManagerUI::kOutsideImageBudget);
}

}  // namespace
