// The media pages' batches as the batch box reports them, end to end: the
// main window headless over the real phone facade, the real adb and the
// simulated phone with its faults. Transfers cut by the link (as when the
// phone is unplugged in the middle of a file) and a folder that is gone
// never read as success: the box counts only what arrived and names how
// many failed, and the bar still moves per item. (The phone that goes away
// between items ends the walk: batch_outcome_test.cpp.) Phone files of one
// batch that share a name do not overwrite each other, and a hidden phone
// file is not exported. A deletion or an import cut by 取消 while the phone
// holds it closes the box at once, and the page still ends up showing what
// the phone holds, with no file left on the phone that no list shows.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/adb/adbcmd_tool.h"
#include "app/adb/tests/phone_sim_process.h"
#include "app/agent/socket_thread.h"
#include "app/connect/connect_mgr.h"
#include "app/data/phone.h"
#include "app/ftp/ftpcmd_tool.h"
#include "foundation/base/code_page.h"
#include "foundation/base/tests/case_name.h"
#include "qenui/headless/UITestDriver.h"
#include "ui/frame/window_poster.h"
#include "ui/pages/media_lists.h"
#include "ui/pages/picture_lists.h"
#include "ui/tests/frame_fixture.h"

namespace {

using namespace DuiLib;
namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// What the batch box showed when it finished, read from inside its modal
// loop: the worker's posts are pumped until the OK button shows.
struct BoxResult {
  std::u16string message;
  std::u16string count;
  int bar = -1;
};

class MediaBatchE2eTest : public ui_test::TempUserTest {
 protected:
  void SetUp() override {
    ui_test::TempUserTest::SetUp();
    fs::create_directories(std::string(std::getenv("PHONEDECK_PROGRAM_DIR")) + "/log");
    out_ = home_ + "/export";
    fs::create_directories(out_);
    unsetenv("PHONEDECK_ADB");
    ASSERT_TRUE(sim_.Start({"--forward"})) << sim_.Failure();
    sim_.ExportForwardedPorts();
    CSocketThreadMgr::Instance()->SetHost("127.0.0.1", 0);
    CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", sim_.Port("ftp_port"));
    const std::u16string serial = AnsiToWString(sim_.Field("serial"));
    CAdbCmdTool::Instance()->SetSerial(serial.c_str());
    CConfigMgr::Instance()->SetPhonePaths(serial);
    backend_.connected = true;
    SetFrameBackend(&backend_);
    InstallWindowPoster();  // the managers' posts reach the main window
    frame_ = new CMainFrame;
    frame_->InitWinParam(u"wnd_xml\\main_frame.xml");
    hwnd_ = frame_->Create(0, u"Shelfhub", 0x800A0000, 0x100);
    ASSERT_NE(hwnd_, 0u);
    frame_->ShowWindow(true, true);
    // The phone as the connection manager makes it on "connected".
    InstallPhoneFactory();
    ASSERT_NE(CConnectMgr::Instance()->CreatePhone(), nullptr);
    list_ = dynamic_cast<CMusicList*>(frame_->PaintManager().FindControl(u"mymusiclist"));
    ASSERT_NE(list_, nullptr);
    static_cast<COptionUI*>(frame_->PaintManager().FindControl(u"music_optn")->GetInterface(u"Option"))->Selected(true);
    ASSERT_TRUE(PumpUntil([&] { return list_->GetCount() == 3; }));
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    PumpPendingMessages();
    delete frame_;
    SetFrameBackend(nullptr);
    CConnectMgr::Release();
    UninstallWindowPoster();
    CSocketThreadMgr::Instance()->StopAll();
    if (!sim_.Field("serial").empty()) {
      EXPECT_EQ(sim_.Errors(), "[]");
    }
    sim_.Stop();
    ui_test::TempUserTest::TearDown();
  }

  // Pumps the window's messages (real time) until `done`, for up to 20 s.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      PumpPendingMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // Ticks every row, exports into `folder` and returns what the box said.
  BoxResult ExportAll(const std::string& folder) {
    for (int i = 0; i < list_->GetCount(); ++i) {
      CCheckBoxUI* box = list_->RowCheckBox(list_->GetItemAt(i));
      box->SetCheck(true);
      TNotifyUI click;
      click.sType = DUI_MSGTYPE_CLICK;
      click.pSender = box;
      frame_->PaintManager().SendNotify(click);
    }
    BoxResult result;
    host->PushFolderChoice(CDuiString::FromUtf8(folder));
    host->PushModalScript([&](HWND box) {
      CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(box);
      CControlUI* ok = pm->FindControl(u"btn_ok");
      PumpUntil([&] { return ok->IsVisible(); });
      result.message = pm->FindControl(u"lab_msg")->GetText().str();
      result.count = pm->FindControl(u"lab_num")->GetText().str();
      result.bar = static_cast<CProgressUI*>(pm->FindControl(u"export_progress")->GetInterface(u"Progress"))->GetValue();
    });
    CControlUI* button = frame_->PaintManager().FindControl(u"exportmusic_btn");
    EXPECT_TRUE(button->IsEnabled());
    TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = button;
    frame_->PaintManager().SendNotify(click);  // returns once the box has closed
    return result;
  }

  // The phone's file at `path` on the simulator's disk.
  std::string OnPhone(const std::string& path) { return sim_.Field("root") + path; }

  testing_support::PhoneSim sim_;
  ui_test::FakeBackend backend_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = 0;
  CMusicList* list_ = nullptr;
  std::string out_;
};

// The fixture's songs are 4608 (晴天), 5120 and 5632 bytes.
struct Trouble {
  const char* label;
  const char* fault;     // for the simulator; "" for none
  bool folder_gone;      // the chosen folder is removed before the export
  const char* message;
  std::set<std::string> exported;
};

class MediaExportTrouble : public MediaBatchE2eTest, public ::testing::WithParamInterface<Trouble> {};

TEST_P(MediaExportTrouble, OnlyWhatArrivedCountsAsExported) {
  const Trouble& row = GetParam();
  if (row.fault[0] != '\0') {
    ASSERT_EQ(sim_.Control(std::string("fault ") + row.fault).rfind("OK", 0), 0u);
  }
  if (row.folder_gone) fs::remove(out_);
  const BoxResult box = ExportAll(out_);
  sim_.Control("clear");
  EXPECT_EQ(box.message, CDuiString::FromUtf8(row.message).str());
  EXPECT_EQ(box.count, u"3/3");  // every item was handled
  EXPECT_EQ(box.bar, 100);
  EXPECT_EQ(Names(out_), row.exported);
  const std::map<std::string, std::string> phone_paths = {{"晴天.mp3", "/storage/sdcard0/Music/晴天.mp3"},
                                                          {"Morning Walk.mp3", "/storage/sdcard0/Music/Morning Walk.mp3"},
                                                          {"夜曲.mp3", "/storage/sdcard0/Tamsil/Music/夜曲.mp3"}};
  for (const std::string& name : row.exported)
    EXPECT_TRUE(ReadBytes(out_ + "/" + name) == ReadBytes(OnPhone(phone_paths.at(name)))) << name;
}

INSTANTIATE_TEST_SUITE_P(
    MusicPage, MediaExportTrouble,
    ::testing::Values(Trouble{"the link cut after 5000 bytes", "ftpcut=5000", false, "成功导出1个音乐，2个失败。",
                              {"晴天.mp3"}},
                      Trouble{"the link cut at once", "ftpcut=1", false, "成功导出0个音乐，3个失败。", {}},
                      Trouble{"a folder that is gone", "", true, "成功导出0个音乐，3个失败。", {}},
                      Trouble{"nothing wrong", "", false, "成功导出3个音乐。", {"晴天.mp3", "Morning Walk.mp3", "夜曲.mp3"}}),
    testing_support::NamedBy(&Trouble::label));

// Two phone files named 晴天.mp3 (the second uploaded into another folder)
// and a hidden one: the first 晴天.mp3 of the batch is written, the second
// fails rather than replace it, the hidden one is refused; a file the user
// had in the folder before is replaced, as every export replaces it.
TEST_F(MediaBatchE2eTest, NamesOfOneBatchNeverOverwriteEachOtherAndNoHiddenFileAppears) {
  const std::string in = home_ + "/in";
  fs::create_directories(in);
  for (const char* name : {"晴天.mp3", ".profile.mp3"}) {
    std::ofstream(in + "/" + name, std::ios::binary) << "uploaded " << name;
    ASSERT_TRUE(CurrentPhone()->UploadMusic(AnsiToWString(in + "/" + name), nullptr)) << name;
  }
  ASSERT_TRUE(PumpUntil([&] { return list_->GetCount() == 5; }));
  std::ofstream(out_ + "/Morning Walk.mp3") << "the user's old file";

  // The list's order decides which 晴天.mp3 is first.
  std::string first;
  for (int i = 0; i < list_->GetCount() && first.empty(); ++i) {
    const std::optional<MusicRecord> r = CurrentPhone()->FindMusicById(std::stoi(list_->GetRowUserData(i).ToUtf8()));
    ASSERT_TRUE(r.has_value());
    if (r->name == u"晴天") first = WStringToAnsi(r->file);
  }
  ASSERT_FALSE(first.empty());

  const BoxResult box = ExportAll(out_);
  EXPECT_EQ(box.message, u"成功导出3个音乐，2个失败。");
  EXPECT_EQ(box.count, u"5/5");
  EXPECT_EQ(Names(out_), (std::set<std::string>{"晴天.mp3", "Morning Walk.mp3", "夜曲.mp3"}));
  EXPECT_TRUE(ReadBytes(out_ + "/晴天.mp3") == ReadBytes(OnPhone(first)));
  EXPECT_TRUE(ReadBytes(out_ + "/Morning Walk.mp3") == ReadBytes(OnPhone("/storage/sdcard0/Music/Morning Walk.mp3")));
}

// A batch cut by 取消 while the phone holds the item in hand: its answer
// to a deletion or to the registration of an imported file (the command
// carried out), or an upload part-way (and then the greeting the deletion
// of its file needs).
enum class Page { kMusic, kVideos, kPictures };

struct CutCase {
  const char* label;
  Page page;
  const char* fault;       // what the phone holds
  const char16_t* button;  // starts the batch
  const char* import;      // the file the user picks, by name; null: every row is deleted
  bool stalled_upload;     // the phone holds the upload part-way, then its next greeting
};

class MediaBatchCut : public MediaBatchE2eTest, public ::testing::WithParamInterface<CutCase> {
 protected:
  struct PageControls {
    const char16_t* option;
    const char16_t* list;
    const char16_t* all_box;
    const char* kind;  // the phone's list in the simulator's snapshot
  };
  static PageControls ControlsOf(Page page) {
    switch (page) {
      case Page::kMusic: return {u"music_optn", u"mymusiclist", u"music_chk", "music"};
      case Page::kVideos: return {u"video_optn", u"myvideolist", u"video_chk", "videos"};
      case Page::kPictures: break;
    }
    return {u"pic_optn", u"picturehomelist", u"selallpic_chk", "pictures"};
  }
  CControlUI* Find(const char16_t* name) { return frame_->PaintManager().FindControl(name); }
  void Notify(CControlUI* control) {
    TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = control;
    frame_->PaintManager().SendNotify(click);
  }
  // The ids of the files the page shows: a row each, or a tile each in the
  // months of the pictures page.
  std::set<int> Shown(Page page) {
    std::set<int> ids;
    auto* list = dynamic_cast<CListUIEx*>(Find(ControlsOf(page).list));
    if (list == nullptr) return ids;
    for (int i = 0; i < list->GetCount(); ++i) {
      if (page != Page::kPictures) {
        ids.insert(std::stoi(list->GetRowUserData(i).ToUtf8()));
        continue;
      }
      CPictureSubList* grid = CPictureList::GridOf(list->GetItemAt(i));
      for (int t = 0; grid != nullptr && t < grid->GetCount(); ++t)
        ids.insert(std::stoi(grid->GetRowUserData(t).ToUtf8()));
    }
    return ids;
  }
  // The ids of the phone's files of the page's kind.
  std::set<int> OnThePhone(Page page) {
    const std::string reply = sim_.Control("snapshot");
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    std::set<int> ids;
    if (reply.rfind("OK ", 0) != 0 || !reader->parse(reply.data() + 3, reply.data() + reply.size(), &root, &errors)) {
      ADD_FAILURE() << "no snapshot: " << reply.substr(0, 200) << errors;
      return ids;
    }
    for (const Json::Value& file : root[ControlsOf(page).kind]) ids.insert(file["id"].asInt());
    return ids;
  }
  int Held() {
    int held = 0;
    return std::sscanf(sim_.Control("held").c_str(), "OK %d", &held) == 1 ? held : -1;
  }
};

TEST_P(MediaBatchCut, TheBoxGoesAtOnceAndThePageEndsUpShowingWhatThePhoneHolds) {
  const CutCase& c = GetParam();
  const PageControls page = ControlsOf(c.page);
  CConfigMgr::Instance()->SetMusicTips(false);
  CConfigMgr::Instance()->SetVideoTips(false);
  CConfigMgr::Instance()->SetPictureTips(false);
  static_cast<COptionUI*>(Find(page.option)->GetInterface(u"Option"))->Selected(true);
  ASSERT_TRUE(PumpUntil([&] { return !Shown(c.page).empty() && Shown(c.page) == OnThePhone(c.page); }));
  const std::set<int> before = Shown(c.page);

  std::string landed;  // the imported file on the phone
  if (c.import != nullptr) {
    const std::string local = home_ + "/" + c.import;
    if (c.page == Page::kPictures) {
      fs::copy_file(OnPhone("/storage/sdcard0/DCIM/Camera/IMG_20260302_100000.jpg"), local);
      landed = OnPhone(std::string("/storage/sdcard0/DCIM/Camera/") + c.import);
    } else {
      std::ofstream(local, std::ios::binary) << std::string(1 << 20, 's');
      landed = OnPhone(std::string("/storage/sdcard0/Tamsil/Music/") + c.import);
    }
    host->PushFileChoice({CDuiString::FromUtf8(local)});
  } else {
    auto* all = static_cast<CCheckBoxUI*>(Find(page.all_box)->GetInterface(u"CheckBox"));
    all->SetCheck(true, false);
    Notify(all);
  }
  ASSERT_EQ(sim_.Control(std::string("fault ") + c.fault).rfind("OK", 0), 0u);
  bool held = false;
  std::chrono::steady_clock::time_point told{};
  host->PushModalScript([&](HWND box) {
    held = PumpUntil([&] { return Held() == 1; });
    if (c.stalled_upload) sim_.Control("fault ftphold=600000");  // the deletion of its file waits for the greeting
    told = std::chrono::steady_clock::now();
    ClickControl(box, u"btn_cancel");
  });
  Notify(Find(c.button));  // returns once the box has gone
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - told).count();
  ASSERT_TRUE(held) << "the phone never held the item: " << sim_.Control("held");
  EXPECT_LT(waited, 10000) << "the window waited for the phone";
  PumpPendingMessages();
  EXPECT_EQ(Shown(c.page), before) << "the page changed before the phone said anything";
  if (c.stalled_upload) {
    EXPECT_TRUE(fs::exists(landed)) << "the cut upload's file went before the phone greeted";
  }

  sim_.Control("clear");  // the phone answers, greets, takes the rest
  EXPECT_TRUE(PumpUntil([&] { return Shown(c.page) == OnThePhone(c.page); }))
      << "the page never showed what the phone holds";
  if (c.stalled_upload) {
    EXPECT_TRUE(PumpUntil([&] { return !fs::exists(landed); })) << "a file no list shows stayed on the phone";
    EXPECT_EQ(Shown(c.page), before);
    EXPECT_EQ(sim_.Control("requests").find("_add\""), std::string::npos) << "a cut upload was registered";
  } else {
    // The item in hand is done and shown so; the next one was never sent.
    EXPECT_EQ(Shown(c.page).size(), c.import != nullptr ? before.size() + 1 : before.size() - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MediaBatchCut,
    ::testing::Values(
        CutCase{"a song deleted", Page::kMusic, "slow=600000@music_del", u"delmusic_btn", nullptr, false},
        CutCase{"a video deleted", Page::kVideos, "slow=600000@video_del", u"delvideo_btn", nullptr, false},
        CutCase{"a picture deleted", Page::kPictures, "slow=600000@image_del", u"delpic_btn", nullptr, false},
        CutCase{"a song registered", Page::kMusic, "slow=600000@music_add", u"addmusic_btn", "新歌.mp3", false},
        CutCase{"a picture registered", Page::kPictures, "slow=600000@image_add", u"addpic_btn", "新图.jpg", false},
        CutCase{"a song uploaded part-way", Page::kMusic, "ftpstall=65536", u"addmusic_btn", "半首.mp3", true}),
    testing_support::NamedBy(&CutCase::label));

}  // namespace
