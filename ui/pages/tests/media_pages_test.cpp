// The music, video and pictures pages and the picture viewer in the main
// window, headless, over a phone held in memory: lists filled and kept by
// the managers' messages, ticks and the buttons they enable, the batch jobs
// behind the batch box (their questions, their items in order, the progress
// window handed to transfers, a box closed in the middle), the month list
// and month page of the pictures, and the viewer's fit and arrows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/core/message_ids.h"
#include "foundation/base/tests/case_name.h"
#include "ui/pages/batch_run.h"
#include "ui/pages/media_lists.h"
#include "ui/pages/page_phone.h"
#include "ui/pages/picture_lists.h"
#include "ui/pages/tests/fake_media_phone.h"
#include "ui/pages/tests/test_pictures.h"
#include "ui/tests/frame_fixture.h"

namespace ui_test {
namespace {

using media_test::FakeMediaPhone;

MusicRecord Song(int32_t id, const char16_t* name, int64_t seconds, int64_t size) {
  MusicRecord r;
  r.id = id;
  r.name = name;
  r.duration = seconds;
  r.size = size;
  r.artist = u"歌手";
  r.albums = u"专辑";
  return r;
}

VideoRecord Clip(int32_t id, const char16_t* name) {
  VideoRecord r;
  r.id = id;
  r.name = name;
  return r;
}

class MediaPagesTest : public FrameTest {
 public:
  void SetUp() override {
    SetMediaPhone(&phone);
    FrameTest::SetUp();
    backend.connected = true;
  }
  void TearDown() override {
    FrameTest::TearDown();
    SetMediaPhone(nullptr);
  }
  void Send(UINT m, WPARAM w = 0, LPARAM l = 0) { SendMessage(hwnd, m, w, l); }
  // A click as the library reports it, from `sender`: a control a user can
  // click, so never a disabled one.
  void Click(CControlUI* sender) {
    ASSERT_NE(sender, nullptr);
    ASSERT_TRUE(sender->IsEnabled()) << CDuiString(sender->GetName()).ToUtf8() << " is disabled: no user clicks it";
    TNotifyUI n;
    n.sType = DUI_MSGTYPE_CLICK;
    n.pSender = sender;
    PM().SendNotify(n);
  }
  void ClickNamed(const char16_t* name) { Click(PM().FindControl(name)); }
  // Ticks the row box of row `i` as a user click does.
  void Tick(CListUIEx* list, int i, bool on = true) {
    CCheckBoxUI* box = list->RowCheckBox(list->GetItemAt(i));
    ASSERT_NE(box, nullptr);
    box->SetCheck(on);
    Click(box);
  }
  bool Enabled(const char16_t* name) { return PM().FindControl(name)->IsEnabled(); }
  std::u16string RowText(CControlUI* row, const char16_t* name) {
    CControlUI* c = static_cast<CContainerUI*>(row->GetInterface(u"Container"))->FindSubControl(name);
    return c ? c->GetText().str() : u"<missing>";
  }

  FakeMediaPhone phone;
};

// ---------------- music and video ----------------

TEST_F(MediaPagesTest, MusicListFollowsTheManagersMessages) {
  auto* list = dynamic_cast<CMusicList*>(PM().FindControl(u"mymusiclist"));
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(Enabled(u"delmusic_btn"));
  phone.music = {Song(1, u"晴天.mp3", 269, 1048576), Song(2, u"a.b.mp3", 3725, 1048577), Song(3, u"noext", 59, 0)};
  Send(msg::kMusicBusy, 1);
  EXPECT_EQ(TabOf(u"tab_music_load"), 1);
  EXPECT_FALSE(Enabled(u"addmusic_btn"));
  Send(msg::kMusicBusy, 0);
  Send(msg::kMusicListLoaded);
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(TabOf(u"tab_music_load"), 0);
  EXPECT_TRUE(Enabled(u"music_chk"));
  struct Row {
    const char16_t *name, *time, *size;
  } rows[] = {{u"晴天", u"04:29", u"1024.00K"}, {u"a.b", u"01:02:05", u"1.00M"}, {u"noext", u"00:59", u"0.00K"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(RowText(list->GetItemAt(i), u"music_name"), rows[i].name);
    EXPECT_EQ(RowText(list->GetItemAt(i), u"music_timelong"), rows[i].time);
    EXPECT_EQ(RowText(list->GetItemAt(i), u"music_size"), rows[i].size);
    EXPECT_EQ(RowText(list->GetItemAt(i), u"music_artist"), u"歌手");
  }
  // One tick enables delete and export; all ticks tick "select all".
  Tick(list, 1);
  EXPECT_TRUE(Enabled(u"delmusic_btn"));
  EXPECT_TRUE(Enabled(u"exportmusic_btn"));
  EXPECT_FALSE(static_cast<CCheckBoxUI*>(PM().FindControl(u"music_chk"))->GetCheck());
  Tick(list, 0);
  Tick(list, 2);
  EXPECT_TRUE(static_cast<CCheckBoxUI*>(PM().FindControl(u"music_chk"))->GetCheck());
  // Added on top; removed by id; the last removal shows the empty view.
  phone.music.push_back(Song(9, u"new.mp3", 1, 1));
  Send(msg::kMusicAdded, 9);
  EXPECT_EQ(list->GetRowUserData(0), u"9");
  for (WPARAM id : {1u, 2u, 3u, 9u}) Send(msg::kMusicDeleted, id);
  host->Advance(0);  // the burst's rows leave once the messages are taken
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(TabOf(u"tab_music_load"), 2);
  EXPECT_FALSE(Enabled(u"music_chk"));
  EXPECT_FALSE(Enabled(u"delmusic_btn"));
  // The phone went: the rows go.
  Send(msg::kMusicListLoaded);
  frame->Music().Clear();
  EXPECT_EQ(list->GetCount(), 0);
}

// A long list fills a slice at a time. Rows ticked one by one while it
// fills are not every row; "select all" then ticks the rows still to come;
// a song added meanwhile goes on top of them all, unticked, and "select
// all" no longer shows every row ticked.
TEST_F(MediaPagesTest, ALongMusicListFillsInSlicesAndSelectAllReachesTheRowsToCome) {
  auto* list = dynamic_cast<CMusicList*>(PM().FindControl(u"mymusiclist"));
  ASSERT_NE(list, nullptr);
  constexpr int kSlice = 100;
  constexpr int kSongs = 2 * kSlice + 50;
  list->SetFillSlice(kSlice, 0);
  for (int i = 1; i <= kSongs; ++i) phone.music.push_back(Song(i, u"s.mp3", 1, 1));
  Send(msg::kMusicListLoaded);
  ASSERT_EQ(list->GetCount(), kSlice);
  EXPECT_EQ(list->TotalCount(), kSongs);
  EXPECT_EQ(TabOf(u"tab_music_load"), 0);
  EXPECT_TRUE(Enabled(u"music_chk"));
  auto* all = static_cast<CCheckBoxUI*>(PM().FindControl(u"music_chk"));
  for (int i = 0; i < list->GetCount(); ++i) Tick(list, i);
  EXPECT_FALSE(all->GetCheck());  // more rows are coming
  EXPECT_TRUE(Enabled(u"delmusic_btn"));
  all->SetCheck(true);
  Click(all);
  phone.music.push_back(Song(kSongs + 1, u"new.mp3", 1, 1));
  Send(msg::kMusicAdded, kSongs + 1);
  EXPECT_FALSE(all->GetCheck()) << "a song the user never ticked counts as ticked";
  EXPECT_TRUE(Enabled(u"delmusic_btn"));
  for (int turn = 0; list->IsFilling() && turn < 1000; ++turn) host->Advance(1);
  ASSERT_FALSE(list->IsFilling());
  ASSERT_EQ(list->GetCount(), kSongs + 1);
  EXPECT_EQ(list->GetRowUserData(0), DecimalText(kSongs + 1).c_str());
  for (int i = 1; i <= kSongs; ++i) ASSERT_EQ(list->GetRowUserData(i), DecimalText(i).c_str()) << i;
  EXPECT_EQ(list->CheckedCount(), kSongs);  // every row the fill added is ticked; the new one is not
  Tick(list, 0);
  EXPECT_TRUE(all->GetCheck());
}

// 全选 then 删除 on a long music or video list: the batch deletes the
// files one by one, and each deletion's message takes its row away. One a
// turn (a slow phone) or all in one burst, and in an order other than the
// list's, the rows go without a walk over the rows for each (to find the
// row, to count the ticked ones, to number the rows after it); the page
// ends as it did: no rows, the empty view, the buttons off.
struct DeleteAllCase {
  const char* page;
  const char16_t* list;
  UINT loaded, deleted;
  const char16_t* load_tab;
  const char16_t* all_box;
  const char16_t* del_btn;
  const char16_t* export_btn;
  bool one_a_turn;
};

const DeleteAllCase kDeleteAll[] = {
    {"music one a turn", u"mymusiclist", msg::kMusicListLoaded, msg::kMusicDeleted, u"tab_music_load", u"music_chk",
     u"delmusic_btn", u"exportmusic_btn", true},
    {"music in a burst", u"mymusiclist", msg::kMusicListLoaded, msg::kMusicDeleted, u"tab_music_load", u"music_chk",
     u"delmusic_btn", u"exportmusic_btn", false},
    {"video one a turn", u"myvideolist", msg::kVideoListLoaded, msg::kVideoDeleted, u"tab_video_load", u"video_chk",
     u"delvideo_btn", u"exportvideo_btn", true},
};

void PrintTo(const DeleteAllCase& c, std::ostream* os) { *os << c.page; }

class DeleteAllTest : public MediaPagesTest, public ::testing::WithParamInterface<DeleteAllCase> {};

TEST_P(DeleteAllTest, EachRowGoesWithoutAWalkOverTheRows) {
  const DeleteAllCase& c = GetParam();
  constexpr int kFiles = 3000;
  for (int i = 1; i <= kFiles; ++i) {
    phone.music.push_back(Song(i, u"s.mp3", 1, 1));
    phone.videos.push_back(Clip(i, u"v.mp4"));
  }
  auto* list = dynamic_cast<CListUIEx*>(PM().FindControl(c.list));
  ASSERT_NE(list, nullptr);
  Send(c.loaded);
  for (int turn = 0; list->IsFilling() && turn < 10000; ++turn) host->Advance(1);
  ASSERT_EQ(list->GetCount(), kFiles);
  auto* all = Control<CCheckBoxUI>(c.all_box, u"CheckBox");
  all->SetCheck(true);
  Click(all);
  ASSERT_TRUE(Enabled(c.del_btn));
  // Every other file from the bottom, then the rest from the top.
  std::vector<int> order;
  for (int id = kFiles; id >= 1; id -= 2) order.push_back(id);
  for (int id = 1; id <= kFiles; id += 2) order.push_back(id);
  const int64_t visited = list->RowsVisited();
  const int64_t numbered = list->RowsNumbered();
  for (size_t i = 0; i < order.size(); ++i) {
    PostMessage(hwnd, c.deleted, static_cast<WPARAM>(order[i]), 0);
    if (c.one_a_turn) host->Advance(0);
    if (i == order.size() / 2 && c.one_a_turn) {
      ASSERT_EQ(list->GetCount(), kFiles / 2 - 1);
      EXPECT_TRUE(Enabled(c.del_btn));  // ticked rows are left
    }
  }
  host->Advance(0);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->TotalCount(), 0);
  EXPECT_EQ(TabOf(c.load_tab), 2);
  EXPECT_FALSE(Enabled(c.del_btn));
  EXPECT_FALSE(Enabled(c.export_btn));
  EXPECT_FALSE(Enabled(c.all_box));
  EXPECT_LE(list->RowsVisited() - visited, 4 * kFiles) << "rows visited to find rows and count ticks";
  EXPECT_LE(list->RowsNumbered() - numbered, 4 * kFiles) << "rows numbered again";
}

INSTANTIATE_TEST_SUITE_P(Pages, DeleteAllTest, ::testing::ValuesIn(kDeleteAll),
                         testing_support::NamedBy(&DeleteAllCase::page));

// Files deleted while the list still fills (全选, then 删除 at once): a
// file whose row is still to come leaves the fill without its row or the
// rows before it being built, and the fill goes on a slice per turn.
TEST_F(MediaPagesTest, AFileDeletedWhileTheListFillsLeavesItWithoutBuildingIt) {
  auto* list = dynamic_cast<CMusicList*>(PM().FindControl(u"mymusiclist"));
  ASSERT_NE(list, nullptr);
  constexpr int kSlice = 100;
  constexpr int kSongs = 10 * kSlice;
  list->SetFillSlice(kSlice, 0);
  for (int i = 1; i <= kSongs; ++i) phone.music.push_back(Song(i, u"s.mp3", 1, 1));
  Send(msg::kMusicListLoaded);
  ASSERT_EQ(list->GetCount(), kSlice);
  auto* all = static_cast<CCheckBoxUI*>(PM().FindControl(u"music_chk"));
  all->SetCheck(true);
  Click(all);
  std::vector<long long> ids;
  list->GetCheckedIds(ids);  // what 删除 takes
  ASSERT_EQ(ids.size(), static_cast<size_t>(kSongs));
  EXPECT_EQ(list->GetCount(), kSlice) << "the ticked ids built no row";
  // The last song and the first go.
  Send(msg::kMusicDeleted, kSongs);
  Send(msg::kMusicDeleted, 1);
  host->Advance(0);
  EXPECT_EQ(list->GetCount(), kSlice - 1) << "the deletion built no row";
  EXPECT_TRUE(list->IsFilling());
  EXPECT_EQ(list->TotalCount(), kSongs - 2);
  EXPECT_EQ(list->CheckedCount(), kSongs - 2);
  for (int turn = 0; list->IsFilling() && turn < 1000; ++turn) host->Advance(1);
  ASSERT_EQ(list->GetCount(), kSongs - 2);
  for (int i = 0; i < list->GetCount(); ++i) ASSERT_EQ(list->GetRowUserData(i), DecimalText(i + 2).c_str()) << i;
  EXPECT_TRUE(Enabled(u"delmusic_btn"));
}

// The music and video pages read the phone's list a record a row, as each
// row is built: the turn that lists the files copies the records of the
// first slice, not every file, and the whole fill copies each once. A file
// gone before its row is built gets none; files the phone lists under one
// id show their own records.
struct RecordsReadCase {
  const char* page;
  const char16_t* list;
  UINT loaded;
  // Puts `n` files on the phone, named by their ids; file 2 listed twice.
  std::function<void(FakeMediaPhone&, int n)> fill;
  std::function<void(FakeMediaPhone&, int32_t id)> remove;
  const char16_t* name_part;
};

template <typename Record>
void FillFiles(std::vector<Record>& files, int n, Record (*make)(int32_t, const char16_t*)) {
  files.clear();
  for (int i = 1; i <= n; ++i) files.push_back(make(i, (u"f" + DecimalText(i) + u".x").c_str()));
  files.push_back(make(2, u"twin.x"));
}
template <typename Record>
void RemoveFile(std::vector<Record>& files, int32_t id) {
  files.erase(std::remove_if(files.begin(), files.end(), [id](const Record& r) { return r.id == id; }), files.end());
}

const RecordsReadCase kRecordsRead[] = {
    {"music", u"mymusiclist", msg::kMusicListLoaded,
     [](FakeMediaPhone& p, int n) {
       FillFiles<MusicRecord>(p.music, n, [](int32_t id, const char16_t* name) { return Song(id, name, 1, 1); });
     },
     [](FakeMediaPhone& p, int32_t id) { RemoveFile(p.music, id); }, u"music_name"},
    {"video", u"myvideolist", msg::kVideoListLoaded,
     [](FakeMediaPhone& p, int n) { FillFiles<VideoRecord>(p.videos, n, Clip); },
     [](FakeMediaPhone& p, int32_t id) { RemoveFile(p.videos, id); }, u"video_name"},
};

void PrintTo(const RecordsReadCase& c, std::ostream* os) { *os << c.page; }

class RecordsReadTest : public MediaPagesTest, public ::testing::WithParamInterface<RecordsReadCase> {};

TEST_P(RecordsReadTest, TheRowsReadTheirRecordsAsTheyAreBuilt) {
  const RecordsReadCase& c = GetParam();
  constexpr int kSlice = 50;
  constexpr int kFiles = 10 * kSlice;
  auto* list = dynamic_cast<CListUIEx*>(PM().FindControl(c.list));
  ASSERT_NE(list, nullptr);
  list->SetFillSlice(kSlice, 0);
  c.fill(phone, kFiles);
  phone.records_copied = 0;
  Send(c.loaded);
  ASSERT_EQ(list->GetCount(), kSlice);
  EXPECT_LE(phone.records_copied, kSlice) << "copied when the list was loaded";
  c.remove(phone, kFiles - 1);  // gone before its row is built
  for (int turn = 0; list->IsFilling() && turn < 1000; ++turn) host->Advance(1);
  ASSERT_FALSE(list->IsFilling());
  EXPECT_LE(phone.records_copied, kFiles + 1) << "copied for the whole fill";
  ASSERT_EQ(list->GetCount(), kFiles);  // the file gone left out, the twin in
  for (int i = 0; i < kFiles - 2; ++i)
    ASSERT_EQ(RowText(list->GetItemAt(i), c.name_part), u"f" + DecimalText(i + 1)) << i;
  EXPECT_EQ(RowText(list->GetItemAt(kFiles - 2), c.name_part), u"f" + DecimalText(kFiles));
  EXPECT_EQ(RowText(list->GetItemAt(kFiles - 1), c.name_part), u"twin");
}

INSTANTIATE_TEST_SUITE_P(Pages, RecordsReadTest, ::testing::ValuesIn(kRecordsRead),
                         testing_support::NamedBy(&RecordsReadCase::page));

TEST_F(MediaPagesTest, VideoRowsShowTypeFolderAndSizeInGigabytes) {
  VideoRecord v;
  v.id = 4;
  v.name = u"海边.mp4";
  v.folder = u"sdcard/Movies/";
  v.duration = 3599;
  v.size = (int64_t(3) << 30);
  VideoRecord w = v;
  w.id = 5;
  w.name = u"noext";
  phone.videos = {v, w};
  Send(msg::kVideoListLoaded);
  auto* list = dynamic_cast<CVideoList*>(PM().FindControl(u"myvideolist"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  CControlUI* row = list->GetItemAt(0);
  EXPECT_EQ(RowText(row, u"video_name"), u"海边");
  EXPECT_EQ(RowText(row, u"video_type"), u"MP4");
  EXPECT_EQ(RowText(row, u"video_timelong"), u"59:59");
  EXPECT_EQ(RowText(row, u"video_dir"), u"sdcard/Movies/");
  EXPECT_EQ(RowText(row, u"video_size"), u"3.00G");
  EXPECT_EQ(RowText(list->GetItemAt(1), u"video_type"), u"");
  ClickNamed(u"refreshvideo_btn");
  EXPECT_EQ(phone.Calls().back().what, "RefreshVideoList");
  EXPECT_EQ(backend.actions.back(), 405);
}

TEST_F(MediaPagesTest, NothingTickedAsksNothingAndRunsNothing) {
  phone.music = {Song(1, u"a.mp3", 1, 1)};
  Send(msg::kMusicListLoaded);
  for (const char16_t* b : {u"delmusic_btn", u"exportmusic_btn", u"delvideo_btn", u"exportvideo_btn"}) {
    PM().FindControl(b)->SetEnabled(true);
    ClickNamed(b);
  }
  EXPECT_TRUE(host->MessageBoxCalls().empty());
  EXPECT_TRUE(host->FolderChooserCalls().empty());
  EXPECT_TRUE(phone.Calls().empty());
}

TEST_F(MediaPagesTest, DeleteAsksWhileTheTipIsOnThenDeletesTheTickedInListOrder) {
  phone.music = {Song(1, u"a.mp3", 1, 1), Song(2, u"b.mp3", 1, 1), Song(3, u"c.mp3", 1, 1)};
  Send(msg::kMusicListLoaded);
  auto* list = static_cast<CListUIEx*>(frame->Music().List());
  Tick(list, 2);
  Tick(list, 0);
  CConfigMgr::Instance()->SetMusicTips(true);
  std::u16string asked;
  host->PushModalScript([&](HWND box) {
    asked = GetWindowText(box).str();
    ClickControl(box, u"cancelbtn");
  });
  ClickNamed(u"delmusic_btn");
  EXPECT_TRUE(phone.IdsOf("DeleteMusic").empty());  // answered No
  CConfigMgr::Instance()->SetMusicTips(false);
  ClickNamed(u"delmusic_btn");  // no question: the box runs at once and closes itself
  EXPECT_EQ(phone.IdsOf("DeleteMusic"), (std::vector<int32_t>{1, 3}));
  for (const auto& c : phone.Calls()) EXPECT_NE(c.thread, std::this_thread::get_id());  // on the box's worker
  EXPECT_EQ(backend.actions.back(), 324);
}

TEST_F(MediaPagesTest, ExportAndImportHandTheBoxWindowToEachTransfer) {
  phone.videos = {Clip(7, u"v.mp4"), Clip(8, u"v.mp4")};
  Send(msg::kVideoListLoaded);
  auto* list = static_cast<CListUIEx*>(frame->Video().List());
  Tick(list, 0);
  Tick(list, 1);
  host->PushFolderChoice(CDuiString(u"/tmp/导出"));
  ClickNamed(u"exportvideo_btn");
  ASSERT_EQ(host->FolderChooserCalls().size(), 1u);
  EXPECT_EQ(host->FolderChooserCalls()[0], u"选择视频文件夹:");
  auto calls = phone.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "ExportVideo");
  EXPECT_EQ(calls[0].text, u"/tmp/导出");
  EXPECT_EQ(calls[0].id, 7);
  EXPECT_EQ(calls[1].id, 8);
  EXPECT_NE(calls[0].wnd, 0u);  // the box's window gets the file's progress
  phone.ClearCalls();

  // Import: the chooser's paths in order; a cancelled chooser does nothing.
  host->PushFileChoice({CDuiString(u"/home/u/中文歌.mp3"), CDuiString(u"/home/u/b.mp3")});
  ClickNamed(u"addmusic_btn");
  ASSERT_EQ(host->FileChooserCalls().size(), 1u);
  EXPECT_EQ(host->FileChooserCalls()[0].sTitle, u"选择音乐文件");
  EXPECT_EQ(host->FileChooserCalls()[0].sPattern, u"*.mp3;*.wav;*.wma");
  EXPECT_TRUE(host->FileChooserCalls()[0].bMultiSelect);
  calls = phone.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, u"/home/u/中文歌.mp3");
  EXPECT_EQ(calls[1].text, u"/home/u/b.mp3");
  EXPECT_NE(calls[0].wnd, 0u);
  phone.ClearCalls();
  host->PushFileChoice({});
  ClickNamed(u"addmusic_btn");
  EXPECT_TRUE(phone.Calls().empty());
}

// ---------------- what each page asks and opens ----------------

// The texts and numbers of the music, video and pictures pages: the import
// chooser, the export folder chooser, the delete question and the setting
// its "ask no more" tick turns off (reminder ids 3, 4, 5), and the kinds of
// batch box each job opens (the box shows its kind's title).
struct PageTextsCase {
  const char* page;
  const char16_t* add_btn;
  const char16_t* export_btn;
  const char16_t* del_btn;
  const char16_t* chooser_title;
  const char16_t* filter_name;
  const char16_t* pattern;
  const char16_t* folder_title;
  const char* user_folder;   // where its choosers open first, under HOME
  const char16_t* question;  // two ticked
  bool (CConfigMgr::*tips)() const;
  void (CConfigMgr::*set_tips)(bool);
  int32_t add_kind, export_kind, delete_kind;
};

const PageTextsCase kPageTexts[] = {
    {"music", u"addmusic_btn", u"exportmusic_btn", u"delmusic_btn", u"选择音乐文件", u"音乐文件(*.mp3;*.wav;*.wma)",
     u"*.mp3;*.wav;*.wma", u"选择音乐文件夹:", "Music", u"您确定删除这2个音乐吗？", &CConfigMgr::GetMusicTips,
     &CConfigMgr::SetMusicTips, 5, 1, 7},
    {"video", u"addvideo_btn", u"exportvideo_btn", u"delvideo_btn", u"选择视频文件",
     u"视频文件(*.mp4;*.flv;*.3gp;*.avi;*.mpeg;*.wmv;*.rmvb;*.mov;*.mkv)",
     u"*.mp4;*.flv;*.3gp;*.avi;*.mpeg;*.wmv;*.rmvb;*.mov;*.mkv", u"选择视频文件夹:", "Videos", u"您确定删除这2个视频吗？",
     &CConfigMgr::GetVideoTips, &CConfigMgr::SetVideoTips, 4, 2, 8},
    {"pictures", u"addpic_btn", u"exportpic_btn", u"delpic_btn", u"选择画像文件", u"Image Files (*.jpg;*.png;*.bmp)",
     u"*.jpg;*.png;*.bmp", u"选择画像文件夹:", "Pictures", u"您确定删除这2张照片？", &CConfigMgr::GetPictureTips,
     &CConfigMgr::SetPictureTips, 3, 0, 6},
};

void PrintTo(const PageTextsCase& c, std::ostream* os) { *os << c.page; }

class MediaPageTextsTest : public MediaPagesTest, public ::testing::WithParamInterface<PageTextsCase> {
 public:
  // Two items on the page, both ticked.
  void LoadTwoTicked() {
    const std::string page = GetParam().page;
    if (page == "pictures") {
      phone.AddPicture(1, 1772294400);
      phone.AddPicture(2, 1772294400);
      Send(msg::kPictureListLoaded);
      auto* home = dynamic_cast<CPictureList*>(PM().FindControl(u"picturehomelist"));
      ASSERT_TRUE(home && home->GetCount() == 1);
      CPictureSubList* grid = CPictureList::GridOf(home->GetItemAt(0));
      ASSERT_EQ(grid->GetCount(), 2);
      for (int i = 0; i < 2; ++i) grid->RowCheckBox(grid->GetItemAt(i))->SetCheck(true);
      frame->Picture().UpdateCheckState();
      return;
    }
    CListUIEx* list = nullptr;
    if (page == "music") {
      phone.music = {Song(1, u"a.mp3", 1, 1), Song(2, u"b.mp3", 1, 1)};
      Send(msg::kMusicListLoaded);
      list = static_cast<CListUIEx*>(frame->Music().List());
    } else {
      phone.videos = {Clip(1, u"a.mp4"), Clip(2, u"b.mp4")};
      Send(msg::kVideoListLoaded);
      list = static_cast<CListUIEx*>(frame->Video().List());
    }
    ASSERT_EQ(list->GetCount(), 2);
    Tick(list, 0);
    Tick(list, 1);
  }
  // The next modal loop is a batch box: records its title.
  void ExpectBatchBox(std::u16string* title) {
    host->PushModalScript([title](HWND box) {
      CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(box);
      CControlUI* label = pm ? pm->FindControl(u"lab_msg") : nullptr;
      *title = label ? label->GetText().str() : u"<no batch box>";
    });
  }
};

TEST_P(MediaPageTextsTest, ChoosersQuestionAndBatchKinds) {
  const PageTextsCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(LoadTwoTicked());
  ASSERT_TRUE(Enabled(c.export_btn));

  // Export: the folder chooser's title, opening in the user's folder for
  // these files, then the batch box of its kind.
  const std::string user_folder = home_ + "/" + c.user_folder, chosen = home_ + "/导出";
  ASSERT_EQ(mkdir(user_folder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(chosen.c_str(), 0700), 0);
  std::u16string box;
  const size_t folders = host->FolderChooserCalls().size(), files = host->FileChooserCalls().size();
  host->PushFolderChoice(CDuiString::FromUtf8(chosen));
  ExpectBatchBox(&box);
  ClickNamed(c.export_btn);
  ASSERT_EQ(host->FolderChooserCalls().size(), folders + 1);
  EXPECT_EQ(host->FolderChooserCalls().back(), c.folder_title);
  EXPECT_EQ(host->FolderChooserStarts().back().ToUtf8(), user_folder);
  EXPECT_EQ(box, BatchJobTextsOf(c.export_kind).title);

  // Import: the file chooser's title and filter, several files at once; it
  // opens where the export went.
  host->PushFileChoice({CDuiString(u"/home/u/一")});
  ExpectBatchBox(&box);
  ClickNamed(c.add_btn);
  ASSERT_EQ(host->FileChooserCalls().size(), files + 1);
  const TFileChooser chooser = host->FileChooserCalls().back();
  EXPECT_EQ(chooser.sTitle, c.chooser_title);
  EXPECT_EQ(chooser.sFilterName, c.filter_name);
  EXPECT_EQ(chooser.sPattern, c.pattern);
  EXPECT_TRUE(chooser.bMultiSelect);
  EXPECT_EQ(chooser.sFolder.ToUtf8(), chosen);
  EXPECT_EQ(box, BatchJobTextsOf(c.add_kind).title);

  // Delete: the question with the count; its tick (shown, set) turns this
  // page's question off when the answer is OK.
  CConfigMgr* config = CConfigMgr::Instance();
  (config->*c.set_tips)(true);
  std::u16string question;
  bool tick_shown = false;
  host->PushModalScript([&](HWND ask) {
    CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(ask);
    question = pm->FindControl(u"msglab")->GetText().str();
    tick_shown = pm->FindControl(u"check_notips")->IsVisible();
    ClickControl(ask, u"okbtn");
  });
  ExpectBatchBox(&box);
  ClickNamed(c.del_btn);
  EXPECT_EQ(question, c.question);
  EXPECT_TRUE(tick_shown);
  EXPECT_FALSE((config->*c.tips)()) << "the tick turned another page's question off";
  EXPECT_EQ(box, BatchJobTextsOf(c.delete_kind).title);
}

INSTANTIATE_TEST_SUITE_P(Pages, MediaPageTextsTest, ::testing::ValuesIn(kPageTexts),
                         testing_support::NamedBy(&PageTextsCase::page));

// The busy look of the pages whose managers post their busy flag: while
// busy the loading view shows with its animation running and the page's
// actions are off; once idle, the list view and the actions come back.
struct BusyLookCase {
  const char* page;
  UINT message;
  const char16_t* load_tab;
  const char16_t* loading;
  std::vector<const char16_t*> off_while_busy;
  std::vector<const char16_t*> on_when_idle;  // the rest stays as busy left it
  const char16_t* unticked;                    // the select-all box busy unticks
};

const BusyLookCase kBusyLooks[] = {
    {"contacts", 1266, u"tab_contact_load", u"contact_loading", {u"refreshcontact_btn", u"contact_chk"},
     {u"refreshcontact_btn", u"contact_chk"}, u"contact_chk"},
    {"sms", 1273, u"tab_sms_load", u"sms_loading", {u"refreshsms_btn", u"selallsms_chk"},
     {u"refreshsms_btn", u"selallsms_chk"}, u"selallsms_chk"},
    {"pictures", 1280, u"tab_pic_load", u"pic_loading",
     {u"refreshpic_btn", u"addpic_btn", u"exportpic_btn", u"delpic_btn", u"selallpic_chk"},
     {u"refreshpic_btn", u"addpic_btn"}, nullptr},
    {"music", 1284, u"tab_music_load", u"music_loading", {u"music_chk", u"addmusic_btn", u"refreshmusic_btn"},
     {u"music_chk", u"addmusic_btn", u"refreshmusic_btn"}, u"music_chk"},
    {"video", 1288, u"tab_video_load", u"video_loading", {u"video_chk", u"addvideo_btn", u"refreshvideo_btn"},
     {u"video_chk", u"addvideo_btn", u"refreshvideo_btn"}, u"video_chk"},
};

void PrintTo(const BusyLookCase& c, std::ostream* os) { *os << c.page; }

class BusyLookTest : public MediaPagesTest, public ::testing::WithParamInterface<BusyLookCase> {};

TEST_P(BusyLookTest, LoadingViewAndActions) {
  const BusyLookCase& c = GetParam();
  for (const char16_t* name : c.off_while_busy) PM().FindControl(name)->SetEnabled(true);
  if (c.unticked) Control<CCheckBoxUI>(c.unticked, u"CheckBox")->SetCheck(true);
  auto* loading = Control<CAnimationUI>(c.loading, u"Animation");
  ASSERT_NE(loading, nullptr);

  Send(c.message, 1);
  EXPECT_EQ(TabOf(c.load_tab), 1);
  EXPECT_TRUE(loading->IsPlaying());
  for (const char16_t* name : c.off_while_busy) EXPECT_FALSE(Enabled(name)) << CDuiString(name).ToUtf8();
  if (c.unticked) {
    EXPECT_FALSE(Control<CCheckBoxUI>(c.unticked, u"CheckBox")->GetCheck());
  }

  Send(c.message, 0);
  EXPECT_EQ(TabOf(c.load_tab), 0);
  EXPECT_FALSE(loading->IsPlaying());
  for (const char16_t* name : c.off_while_busy) {
    const bool back = std::find_if(c.on_when_idle.begin(), c.on_when_idle.end(), [&](const char16_t* on) {
                        return std::u16string(on) == name;
                      }) != c.on_when_idle.end();
    EXPECT_EQ(Enabled(name), back) << CDuiString(name).ToUtf8();
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, BusyLookTest, ::testing::ValuesIn(kBusyLooks),
                         testing_support::NamedBy(&BusyLookCase::page));

// ---------------- the batch walk ----------------

class BatchWalkTest : public TempUserTest {
 public:
  void Open(int32_t kind) {
    box = std::make_unique<CMessageBoxDlg>();
    box->SetJobKind(kind);
    h = ShowMessageBoxDlg(box.get(), 0);
    ASSERT_NE(h, 0u);
  }
  void TearDown() override {
    if (h && IsWindow(h)) DestroyWindow(h);
    box.reset();
    TempUserTest::TearDown();
  }
  std::unique_ptr<CMessageBoxDlg> box;
  HWND h = 0;
};

TEST_F(BatchWalkTest, ClosingTheBoxStopsBeforeTheNextItem) {
  ASSERT_NO_FATAL_FAILURE(Open(kDeletePictures));
  std::atomic<int> ran{0};
  std::atomic<bool> in_first{false};
  ASSERT_TRUE(box->StartWorker([&](const BatchJobControl& control) {
    RunBatch(control, kDeletePictures, 3, [&](int) {
      ++ran;
      in_first = true;
      // The item in hand ends on its own once the box is being closed.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!control.Stopped() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
      return BatchItem::kSucceeded;
    });
  }));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!in_first && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  ClickControl(h, u"btn_cancel");
  PumpPendingMessages();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(ran, 1);
}

TEST_F(BatchWalkTest, APhoneGoneEndsTheWalkWithTheCountDone) {
  ASSERT_NO_FATAL_FAILURE(Open(kDeletePictures));
  std::atomic<int> ran{0};
  std::atomic<bool> done{false};
  ASSERT_TRUE(box->StartWorker([&](const BatchJobControl& control) {
    RunBatch(control, kDeletePictures, 5, [&](int i) {
      ++ran;
      return i < 2 ? BatchItem::kSucceeded : BatchItem::kNoPhone;  // the phone is gone at the third item
    });
    done = true;
  }));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  for (int i = 0; i < 5; ++i) PumpPendingMessages();
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(box->GetPaintManager()->FindControl(u"lab_msg")->GetText(), u"成功删除2张图片。");
}

// ---------------- pictures ----------------

constexpr int64_t kMarch = 1772294400;  // month keys (any distinct times will do)
constexpr int64_t kFebruary = 1769875200;
constexpr int64_t kApril = 1774972800;

class PicturesTest : public MediaPagesTest {
 public:
  CPictureList* Home() { return dynamic_cast<CPictureList*>(PM().FindControl(u"picturehomelist")); }
  // The row of a month among the rows there.
  CControlUI* MonthRow(int64_t key) { return Home()->MonthRow(key); }
  // Runs the window's turns (its timers on the virtual clock) until the
  // month list has every row of its fill.
  void RunFill() {
    for (int turn = 0; Home()->IsFilling() && turn < 10000; ++turn) host->Advance(1);
    Pump();
    ASSERT_FALSE(Home()->IsFilling());
  }
  // The months of the list in order, each with its ticked pictures.
  std::string MonthsShown() {
    std::string out;
    for (int i = 0; i < Home()->GetCount(); ++i) {
      CControlUI* row = Home()->GetItemAt(i);
      out += CDuiString(row->GetUserData()).ToUtf8() + ":" + CDuiString(Sub(row, u"pic_count")->GetText()).ToUtf8();
      std::vector<int32_t> ticked;
      CPictureList::GridOf(row)->GetChecked(ticked);
      for (int32_t id : ticked) out += " +" + std::to_string(id);
      out += "\n";
    }
    return out;
  }
  // Ticks the picture `id` in its month's row as a click on its tick does.
  void TickPicture(int64_t key, int32_t id) {
    CPictureSubList* grid = CPictureList::GridOf(MonthRow(key));
    ASSERT_NE(grid, nullptr);
    CControlUI* tile = grid->FindRowByUserData(picture_grid::KeyText(id).c_str());
    ASSERT_NE(tile, nullptr);
    grid->RowCheckBox(tile)->SetCheck(true);
    Click(grid->RowCheckBox(tile));
  }
  CControlUI* Sub(CControlUI* row, const char16_t* name) {
    return static_cast<CContainerUI*>(row->GetInterface(u"Container"))->FindSubControl(name);
  }
  CPictureSubList* MonthPage() { return frame->Picture().Month().Grid(); }
  void SelectOption(const char16_t* name) {
    static_cast<COptionUI*>(PM().FindControl(name)->GetInterface(u"Option"))->Selected(true);
  }
  void OpenMonth(int64_t key) {
    CControlUI* more = Sub(MonthRow(key), u"pic_show_more");
    ASSERT_NE(more, nullptr);
    Click(more);
  }
};

TEST_F(PicturesTest, MonthRowsShowFiveThumbnailsAndMoreOnlyAboveFive) {
  for (int id = 1; id <= 6; ++id) phone.AddPicture(id, kMarch);
  for (int id = 11; id <= 15; ++id) phone.AddPicture(id, kFebruary);
  SelectOption(u"pic_optn");
  Send(msg::kPictureListLoaded);
  ASSERT_EQ(Home()->GetCount(), 2);
  EXPECT_EQ(Home()->GetRowUserData(0), picture_grid::KeyText(kMarch));
  CControlUI* march = MonthRow(kMarch);
  CControlUI* february = MonthRow(kFebruary);
  EXPECT_EQ(CPictureList::GridOf(march)->GetCount(), 5);
  EXPECT_TRUE(Sub(march, u"pic_show_more")->IsVisible());
  EXPECT_EQ(Sub(march, u"pic_count")->GetText(), u"6");
  EXPECT_GE(Sub(march, u"pic_count")->GetFixedWidth(), 18);
  EXPECT_EQ(CPictureList::GridOf(february)->GetCount(), 5);
  EXPECT_FALSE(Sub(february, u"pic_show_more")->IsVisible());
  EXPECT_EQ(phone.IdsOf("RequestImageInfo"), (std::vector<int32_t>{1, 2, 3, 4, 5, 11, 12, 13, 14, 15}));
  EXPECT_EQ(TabOf(u"tab_pic_load"), 0);

  // Ticks in two months: both count; nothing ticked disables the buttons.
  CPictureSubList* grid = CPictureList::GridOf(february);
  grid->RowCheckBox(grid->GetItemAt(0))->SetCheck(true);
  CPictureList::GridOf(march)->RowCheckBox(CPictureList::GridOf(march)->GetItemAt(4))->SetCheck(true);
  Click(grid->RowCheckBox(grid->GetItemAt(0)));
  std::vector<int32_t> ids;
  frame->Picture().GetCheckedIds(ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 11}));
  EXPECT_TRUE(Enabled(u"delpic_btn"));
}

// Month rows come a slice per turn of the loop. The month list's own
// select-all (CheckAllPictures; the page's 全选 is off on the month list)
// reaches the months still to come without adding them: their pictures
// count as ticked, and their rows come ticked. A month still to come that
// is redone or loses its last picture adds no row before its turn either.
TEST_F(PicturesTest, ManyMonthsFillInSlicesAndTheListsSelectAllReachesTheMonthsToCome) {
  const int64_t months[] = {1780243200, 1777564800, kApril, kMarch, kFebruary};  // newest first
  int32_t id = 0;
  for (int64_t key : months) phone.AddPicture(++id, key);
  phone.AddPicture(6, kMarch);
  Home()->SetFillSlice(2, 0);
  Send(msg::kPictureListLoaded);
  ASSERT_EQ(Home()->GetCount(), 2);
  EXPECT_EQ(Home()->TotalCount(), 5);
  EXPECT_FALSE(Enabled(u"selallpic_chk")) << "全选 is for the month page";
  Home()->CheckAllPictures(true);
  frame->Picture().UpdateCheckState();
  EXPECT_TRUE(Home()->IsFilling());
  EXPECT_EQ(Home()->GetCount(), 2) << "months to come were added";
  EXPECT_TRUE(Enabled(u"delpic_btn"));
  std::vector<int32_t> ids;
  frame->Picture().GetCheckedIds(ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 6, 5}));
  // March gains a picture, February loses its last: their rows are to come.
  phone.AddPicture(7, kMarch);
  phone.RemovePicture(5);
  PostMessage(hwnd, msg::kPictureAdded, 7, static_cast<LPARAM>(kMarch));
  PostMessage(hwnd, msg::kPictureDeleted, 5, static_cast<LPARAM>(kFebruary));
  Pump();
  EXPECT_EQ(Home()->GetCount(), 2) << "months to come were added";
  EXPECT_EQ(Home()->TotalCount(), 4);
  ASSERT_NO_FATAL_FAILURE(RunFill());
  // March, redone, lost its ticks as a row there does.
  EXPECT_EQ(MonthsShown(), "1780243200:1 +1\n1777564800:1 +2\n" + std::to_string(kApril) + ":1 +3\n" +
                              std::to_string(kMarch) + ":3\n");

  Send(msg::kPictureListLoaded);
  ASSERT_EQ(Home()->GetCount(), 2);
  ASSERT_NO_FATAL_FAILURE(RunFill());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Home()->GetRowUserData(i), picture_grid::KeyText(months[i])) << i;
}

// The month list reads the phone's months a piece at a time: their keys
// and counts, then a month's first pictures as its row is built; the month
// page reads its month's pictures a batch at a time as they are shown.
TEST_F(PicturesTest, MonthsAndTheMonthPageReadTheirPicturesAPieceAtATime) {
  constexpr int kMonths = 20, kPerMonth = 60;
  int32_t id = 0;
  for (int m = 0; m < kMonths; ++m)
    for (int p = 0; p < kPerMonth; ++p) phone.AddPicture(++id, kMarch - 86400LL * 31 * m);
  SelectOption(u"pic_optn");
  Home()->SetFillSlice(2, 0);
  phone.album_ids_copied = 0;
  Send(msg::kPictureListLoaded);
  ASSERT_EQ(Home()->GetCount(), 2);
  EXPECT_LE(phone.album_ids_copied, 2 * picture_grid::kMonthThumbnails) << "ids read when the list was loaded";
  ASSERT_NO_FATAL_FAILURE(RunFill());
  ASSERT_EQ(Home()->GetCount(), kMonths);
  EXPECT_LE(phone.album_ids_copied, kMonths * picture_grid::kMonthThumbnails) << "ids read for the whole fill";
  EXPECT_EQ(Sub(MonthRow(kMarch), u"pic_count")->GetText(), DecimalText(kPerMonth));
  EXPECT_EQ(CPictureList::GridOf(MonthRow(kMarch))->GetCount(), picture_grid::kMonthThumbnails);

  phone.album_ids_copied = 0;
  ASSERT_NO_FATAL_FAILURE(OpenMonth(kMarch));
  CPictureSubList* grid = MonthPage();
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->GetCount(), picture_grid::kMonthPageBatch);
  EXPECT_LE(phone.album_ids_copied, picture_grid::kMonthPageBatch) << "ids read to open the month";
  grid->SetPos(MakeRect(0, 0, 700, 400));
  grid->SetScrollPos(MakeSize(0, grid->GetScrollRange().cy));  // the next batch
  ASSERT_EQ(grid->GetCount(), 2 * picture_grid::kMonthPageBatch);
  EXPECT_LE(phone.album_ids_copied, 2 * picture_grid::kMonthPageBatch) << "ids read for the next batch";
  EXPECT_EQ(grid->GetRowUserData(picture_grid::kMonthPageBatch), DecimalText(picture_grid::kMonthPageBatch + 1).c_str());
}

TEST_F(PicturesTest, RemovingTheLastPictureRemovesTheRowAndANewMonthGoesOnTop) {
  phone.AddPicture(1, kMarch);
  phone.AddPicture(2, kMarch);
  phone.AddPicture(3, kFebruary);
  Send(msg::kPictureListLoaded);
  ASSERT_EQ(Home()->GetCount(), 2);
  phone.RemovePicture(3);
  Send(msg::kPictureDeleted, 3, static_cast<LPARAM>(kFebruary));
  Pump();  // the month rows are redone once the queued messages are taken
  EXPECT_EQ(Home()->GetCount(), 1);
  EXPECT_EQ(MonthRow(kFebruary), nullptr);
  phone.RemovePicture(2);
  Send(msg::kPictureDeleted, 2, static_cast<LPARAM>(kMarch));
  Pump();  // the month rows are redone once the queued messages are taken
  EXPECT_EQ(Sub(MonthRow(kMarch), u"pic_count")->GetText(), u"1");
  EXPECT_EQ(CPictureList::GridOf(MonthRow(kMarch))->GetCount(), 1);
  phone.AddPicture(40, kApril);
  Send(msg::kPictureAdded, 40, static_cast<LPARAM>(kApril));
  Pump();  // the month rows are redone once the queued messages are taken
  EXPECT_EQ(Home()->GetRowUserData(0), picture_grid::KeyText(kApril));
  // The last picture of all: the empty view.
  for (int32_t id : {1, 40}) {
    const int64_t key = id == 1 ? kMarch : kApril;
    phone.RemovePicture(id);
    Send(msg::kPictureDeleted, static_cast<WPARAM>(id), static_cast<LPARAM>(key));
    Pump();  // the month rows are redone once the queued messages are taken
  }
  EXPECT_EQ(Home()->GetCount(), 0);
  EXPECT_EQ(TabOf(u"tab_pic_load"), 2);
}

// A reply of many new photos posts a message for each: the row of each
// month is redone once for them all (its month read once from the phone),
// and many months at once rebuild the list (each month read once, as its
// row is built).
TEST_F(PicturesTest, ManyPhotosAddedAtOnceRedoEachMonthOnce) {
  struct Case {
    const char* name;
    int months;
    int photos_per_month;
  } cases[] = {
      {"one month", 1, 300},
      {"three months", 3, 50},
      {"forty months", 40, 2},
  };
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone.images.clear();
    phone.albums.clear();
    phone.AddPicture(++id, kMarch);
    Send(msg::kPictureListLoaded);
    Pump();
    phone.month_lookups.clear();
    for (int m = 0; m < c.months; ++m) {
      const int64_t key = kMarch - 86400LL * 31 * m;
      for (int p = 0; p < c.photos_per_month; ++p) {
        phone.AddPicture(++id, key);
        PostMessage(hwnd, msg::kPictureAdded, static_cast<WPARAM>(id), static_cast<LPARAM>(key));
      }
    }
    Pump();
    Home()->FinishFill();
    ASSERT_EQ(Home()->GetCount(), c.months);
    EXPECT_EQ(phone.month_lookups.size(), phone.albums.size());
    for (const PictureAlbum& album : phone.albums) {
      EXPECT_EQ(phone.month_lookups[album.key], 1) << "month " << album.key << " read";
      CControlUI* row = MonthRow(album.key);
      ASSERT_NE(row, nullptr);
      const std::string count = std::to_string(album.images.size());
      EXPECT_EQ(Sub(row, u"pic_count")->GetText(), std::u16string(count.begin(), count.end()));
    }
  }
}

// Once the ticked pictures are deleted, the buttons show what is ticked in
// the rows as they are after the months are redone: off when nothing is
// left ticked, on while a month not redone keeps a tick.
TEST_F(PicturesTest, DeletingTheTickedPicturesLeavesTheButtonsAsTheTicksLeft) {
  struct Case {
    const char* name;
    bool month_page;  // March opened as the month page
    std::vector<int32_t> ticked, deleted;
    bool buttons;
  } cases[] = {
      {"every ticked picture deleted", false, {1, 3}, {1, 3}, false},
      {"a tick left in a month not redone", false, {1, 3}, {1}, true},
      {"on the month page", true, {1, 2}, {1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone.images.clear();
    phone.albums.clear();
    phone.AddPicture(1, kMarch);
    phone.AddPicture(2, kMarch);
    phone.AddPicture(3, kFebruary);
    ClickNamed(u"pic_show_back");
    Send(msg::kPictureListLoaded);
    if (c.month_page) {
      ASSERT_NO_FATAL_FAILURE(OpenMonth(kMarch));
    }
    for (int32_t id : c.ticked) {
      if (c.month_page) {
        CControlUI* tile = MonthPage()->FindRowByUserData(picture_grid::KeyText(id).c_str());
        ASSERT_NE(tile, nullptr);
        MonthPage()->RowCheckBox(tile)->SetCheck(true);
        Click(MonthPage()->RowCheckBox(tile));
      } else {
        ASSERT_NO_FATAL_FAILURE(TickPicture(id == 3 ? kFebruary : kMarch, id));
      }
    }
    ASSERT_TRUE(Enabled(u"delpic_btn"));
    // The manager's messages, one per picture deleted, as the batch posts them.
    for (int32_t id : c.deleted) {
      phone.RemovePicture(id);
      const int64_t key = id == 3 ? kFebruary : kMarch;
      PostMessage(hwnd, msg::kPictureDeleted, static_cast<WPARAM>(id), static_cast<LPARAM>(key));
    }
    Pump();
    EXPECT_EQ(Enabled(u"delpic_btn"), c.buttons);
    EXPECT_EQ(Enabled(u"exportpic_btn"), c.buttons);
  }
}

// The ticked counts the buttons follow are what the ticked ids count,
// through every way a tick comes or goes: a click on a tile or on its tick,
// 全选 over months still to come, months redone, emptied and built, and on
// the month page.
TEST_F(PicturesTest, TheKeptTickedCountsAreWhatTheTickedIdsCount) {
  constexpr int kMonths = 8;
  std::vector<int64_t> keys;
  for (int m = 0; m < kMonths; ++m) {
    keys.push_back(kMarch - m * 40LL * 86400);
    for (int p = 0; p < 3; ++p) phone.AddPicture(100 * m + p + 1, keys.back());
  }
  Home()->SetFillSlice(2, 0);
  Send(msg::kPictureListLoaded);
  const auto expect_counts = [this](const char* step) {
    std::vector<int32_t> ids;
    Home()->GetCheckedPictures(ids);
    EXPECT_EQ(Home()->TickedCount(), static_cast<int>(ids.size())) << step;
    EXPECT_EQ(Enabled(u"delpic_btn"), !ids.empty()) << step;
  };
  ASSERT_NO_FATAL_FAILURE(TickPicture(keys[0], 1));
  expect_counts("a tick clicked");
  // A click on the tile itself toggles its tick.
  CPictureSubList* grid = CPictureList::GridOf(MonthRow(keys[1]));
  ASSERT_NE(grid, nullptr);
  CControlUI* tile = grid->FindRowByUserData(u"101");
  ASSERT_NE(tile, nullptr);
  const auto press = [tile] {
    TEventUI event;
    event.Type = UIEVENT_BUTTONDOWN;
    event.pSender = tile;
    tile->DoEvent(event);
  };
  press();
  EXPECT_TRUE(grid->RowCheckBox(tile)->GetCheck());
  frame->Picture().UpdateCheckState();
  expect_counts("a tile clicked");
  press();
  frame->Picture().UpdateCheckState();
  expect_counts("a tile clicked again");
  // The month list's own select-all (its 全选 box is off: no user clicks it).
  Home()->CheckAllPictures(true);
  frame->Picture().UpdateCheckState();
  expect_counts("select all over months to come");
  // A month there redone, one to come redone, one emptied.
  phone.RemovePicture(1);
  PostMessage(hwnd, msg::kPictureDeleted, 1, static_cast<LPARAM>(keys[0]));
  phone.RemovePicture(701);
  PostMessage(hwnd, msg::kPictureDeleted, 701, static_cast<LPARAM>(keys[7]));
  for (int32_t id : {501, 502, 503}) {
    phone.RemovePicture(id);
    PostMessage(hwnd, msg::kPictureDeleted, static_cast<WPARAM>(id), static_cast<LPARAM>(keys[5]));
  }
  host->Advance(0);
  expect_counts("months redone and emptied");
  ASSERT_NO_FATAL_FAILURE(RunFill());
  expect_counts("every month built");
  Home()->CheckAllPictures(false);
  frame->Picture().UpdateCheckState();
  expect_counts("select all off");
  auto* all = Control<CCheckBoxUI>(u"selallpic_chk", u"CheckBox");
  // The month page: its grid's count and whether every picture is ticked.
  ASSERT_NO_FATAL_FAILURE(TickPicture(keys[2], 201));
  ASSERT_NO_FATAL_FAILURE(OpenMonth(keys[2]));
  for (int32_t id : {201, 202}) {
    CControlUI* t = MonthPage()->FindRowByUserData(picture_grid::KeyText(id).c_str());
    ASSERT_NE(t, nullptr);
    MonthPage()->RowCheckBox(t)->SetCheck(true);
    Click(MonthPage()->RowCheckBox(t));
  }
  EXPECT_EQ(MonthPage()->TickedCount(), 2);
  EXPECT_TRUE(Enabled(u"delpic_btn"));
  EXPECT_FALSE(all->GetCheck());
  CControlUI* last = MonthPage()->FindRowByUserData(u"203");
  MonthPage()->RowCheckBox(last)->SetCheck(true);
  Click(MonthPage()->RowCheckBox(last));
  EXPECT_TRUE(all->GetCheck()) << "every picture of the month ticked";
  phone.RemovePicture(203);
  PostMessage(hwnd, msg::kPictureDeleted, 203, static_cast<LPARAM>(keys[2]));
  host->Advance(0);
  EXPECT_EQ(MonthPage()->TickedCount(), 2);
  EXPECT_TRUE(Enabled(u"delpic_btn"));
}

// Every picture of many months ticked (the month list's own select-all),
// then deleted, the manager's messages taken one a turn: the buttons follow
// the ticks from the kept counts, reading no tile (a walk over every month's
// tiles after each deletion grew with the months times the pictures), and
// the list ends empty with the buttons off.
TEST_F(PicturesTest, DeletingEveryTickedPictureReadsNoTiles) {
  constexpr int kMonths = 300;
  for (int m = 0; m < kMonths; ++m)
    for (int p = 0; p < 2; ++p) phone.AddPicture(10 * m + p + 1, kMarch - m * 40LL * 86400);
  Send(msg::kPictureListLoaded);
  ASSERT_NO_FATAL_FAILURE(RunFill());
  Home()->CheckAllPictures(true);
  frame->Picture().UpdateCheckState();
  std::vector<int32_t> ids;
  ASSERT_FALSE(frame->Picture().GetCheckedIds(ids));
  ASSERT_EQ(ids.size(), static_cast<size_t>(2 * kMonths));
  const int64_t read = Home()->TilesRead();
  for (int32_t id : ids) {
    const int64_t key = kMarch - ((id - 1) / 10) * 40LL * 86400;
    phone.RemovePicture(id);
    PostMessage(hwnd, msg::kPictureDeleted, static_cast<WPARAM>(id), static_cast<LPARAM>(key));
    host->Advance(0);
  }
  EXPECT_EQ(Home()->GetCount(), 0);
  EXPECT_EQ(TabOf(u"tab_pic_load"), 2);
  EXPECT_FALSE(Enabled(u"delpic_btn"));
  EXPECT_FALSE(Enabled(u"exportpic_btn"));
  EXPECT_LE(Home()->TilesRead() - read, 0) << "tiles read to follow the ticks";
}

// A burst of photo messages over many months leaves the month rows as
// handling the messages one by one does: new months on top, the last named
// first; emptied months gone; the others in their places, with their ticks
// (a month redone loses its own, as one redone alone does).
TEST_F(PicturesTest, ABurstOfMonthsComesOutAsOneByOne) {
  constexpr int64_t kMonth = 86400LL * 31;
  struct Change {
    int64_t key;
    bool add;  // a picture added to the month, else its first picture deleted
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;  // in the order the messages come
    bool during_fill;             // the burst comes while the list still fills
  };
  std::vector<Case> cases = {
      {"three new months, named out of order", {{kApril, true}, {kApril + 2 * kMonth, true}, {kApril + kMonth, true}},
       false},
      {"a month emptied, one changed, one new",
       {{kFebruary, false}, {kFebruary, false}, {kMarch, true}, {kApril, true}},
       false},
  };
  // Over the number of months redone one by one: a rebuild of the list.
  Case many{"twenty months named: new ones newer and older than those listed, some emptied, some changed", {}, false};
  for (int m = 1; m <= 10; ++m)
    many.changes.push_back({m % 2 ? kApril + m * kMonth : kFebruary - (2 * m + 1) * kMonth, true});
  many.changes.push_back({kFebruary, false});
  many.changes.push_back({kMarch, true});
  many.changes.push_back({kFebruary, false});
  many.changes.push_back({kFebruary - 20 * kMonth, true});   // a row still to come while the list fills
  many.changes.push_back({kFebruary - 30 * kMonth, false});  // another, emptied
  for (int m = 11; m <= 20; ++m) many.changes.push_back({kApril + m * kMonth, true});
  cases.push_back(many);
  Case many_filling = many;
  many_filling.name = "the same while the list fills";
  many_filling.during_fill = true;
  cases.push_back(many_filling);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = [&] {
      phone.images.clear();
      phone.albums.clear();
      int32_t id = 0;
      // Months listed: March (two pictures), February (two), and thirty older ones.
      for (int64_t key : {kMarch, kMarch, kFebruary, kFebruary}) phone.AddPicture(++id, key);
      for (int m = 1; m <= 30; ++m) phone.AddPicture(++id, kFebruary - m * kMonth * 2);
      Home()->SetFillSlice(c.during_fill ? 3 : CListUIEx::kFillSlice, 0);
      Send(msg::kPictureListLoaded);
      if (!c.during_fill) {
        ASSERT_NO_FATAL_FAILURE(RunFill());
      }
      // Ticks in March and in a month no message names.
      ASSERT_NO_FATAL_FAILURE(TickPicture(kMarch, 2));
      ASSERT_NO_FATAL_FAILURE(TickPicture(kFebruary, 4));
      ASSERT_NO_FATAL_FAILURE(TickPicture(kFebruary - kMonth * 2, 5));
      // The phone as the messages find it.
      for (const Change& change : c.changes) {
        if (change.add) {
          phone.AddPicture(++id, change.key);
        } else {
          auto album = phone.FindAlbum(change.key);
          phone.RemovePicture(album->images.front());
        }
      }
    };
    auto message = [&](const Change& change) {
      const UINT m = change.add ? msg::kPictureAdded : msg::kPictureDeleted;
      PostMessage(hwnd, m, 1, static_cast<LPARAM>(change.key));
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Change& change : c.changes) {
      message(change);
      Pump();
    }
    ASSERT_NO_FATAL_FAILURE(RunFill());
    const std::string one_by_one = MonthsShown();

    ASSERT_NO_FATAL_FAILURE(start());
    for (const Change& change : c.changes) message(change);
    Pump();
    ASSERT_NO_FATAL_FAILURE(RunFill());
    EXPECT_EQ(MonthsShown(), one_by_one);
    EXPECT_NE(one_by_one.find(std::to_string(kFebruary - kMonth * 2) + ":1 +5\n"), std::string::npos) << one_by_one;
  }
}

TEST_F(PicturesTest, TheMonthPageLoadsTwentyMoreNearTheEnd) {
  for (int id = 1; id <= 45; ++id) phone.AddPicture(id, kMarch);
  Send(msg::kPictureListLoaded);
  SelectOption(u"pic_optn");
  ASSERT_NO_FATAL_FAILURE(OpenMonth(kMarch));
  EXPECT_EQ(TabOf(u"tab_pic_pages"), 1);
  EXPECT_TRUE(Enabled(u"selallpic_chk"));
  CPictureSubList* grid = MonthPage();
  ASSERT_NE(grid, nullptr);
  std::vector<int> counts{grid->GetCount()};
  for (int i = 0; i < 3; ++i) {
    grid->SetPos(MakeRect(0, 0, 700, 400));  // room for two rows of thumbnails at a time
    grid->SetScrollPos(MakeSize(0, grid->GetScrollRange().cy));  // sends "scroll"
    counts.push_back(grid->GetCount());
  }
  EXPECT_EQ(counts, (std::vector<int>{20, 40, 45, 45}));
  // A picture of another month does not touch the page; one of this month goes on top.
  phone.AddPicture(50, kApril);
  Send(msg::kPictureAdded, 50, static_cast<LPARAM>(kApril));
  EXPECT_EQ(grid->GetCount(), 45);
  phone.AddPicture(51, kMarch);
  Send(msg::kPictureAdded, 51, static_cast<LPARAM>(kMarch));
  EXPECT_EQ(grid->GetRowUserData(0), u"51");
  // Select all ticks the whole page; back to the month list unticks and disables it.
  auto* all = static_cast<CCheckBoxUI*>(PM().FindControl(u"selallpic_chk"));
  all->SetCheck(true);
  Click(all);
  std::vector<int32_t> ids;
  EXPECT_TRUE(frame->Picture().GetCheckedIds(ids));
  EXPECT_EQ(ids.size(), 46u);
  ClickNamed(u"pic_show_back");
  EXPECT_EQ(TabOf(u"tab_pic_pages"), 0);
  EXPECT_FALSE(Enabled(u"selallpic_chk"));
}

// A month of 99 photos opened as the month page: 全选 ticks the 20 shown
// and 删除 deletes them, the manager's messages all taken before any more
// details come. The next 20 show (nothing else would load them), unticked:
// 全选 and the buttons are off, and 删除 deletes nothing more. Ticked again
// and scrolled to the end, the 20 more come unticked too, and 全选 goes off
// while the buttons stay on for the 20 ticked.
TEST_F(PicturesTest, PhotosLoadedLaterOnAMonthPageComeUnticked) {
  for (int32_t id = 1; id <= 99; ++id) phone.AddPicture(id, kMarch);
  Send(msg::kPictureListLoaded);
  SelectOption(u"pic_optn");
  ASSERT_NO_FATAL_FAILURE(OpenMonth(kMarch));
  CPictureSubList* grid = MonthPage();
  ASSERT_EQ(grid->GetCount(), 20);
  auto* all = Control<CCheckBoxUI>(u"selallpic_chk", u"CheckBox");
  auto ticked = [&] {
    std::vector<int32_t> ids;
    frame->Picture().GetCheckedIds(ids);
    return ids;
  };
  auto shown = [&] {
    std::vector<int32_t> ids;
    for (int i = 0; i < grid->GetCount(); ++i) ids.push_back(static_cast<int32_t>(ParseInt(grid->GetRowUserData(i))));
    return ids;
  };
  auto range = [](int32_t from, int32_t to) {
    std::vector<int32_t> ids;
    for (int32_t id = from; id <= to; ++id) ids.push_back(id);
    return ids;
  };
  all->SetCheck(true);
  Click(all);
  ASSERT_EQ(ticked(), range(1, 20));

  CConfigMgr::Instance()->SetPictureTips(false);  // as 下次不再提示 left it
  ClickNamed(u"delpic_btn");
  ASSERT_EQ(phone.IdsOf("DeleteImage"), range(1, 20));
  for (int32_t id = 1; id <= 20; ++id) {
    phone.RemovePicture(id);
    PostMessage(hwnd, msg::kPictureDeleted, static_cast<WPARAM>(id), static_cast<LPARAM>(kMarch));
  }
  Pump();
  EXPECT_EQ(shown(), range(21, 40)) << "the month page was left without its photos";
  EXPECT_TRUE(ticked().empty()) << "photos the user never ticked came ticked";
  EXPECT_FALSE(all->GetCheck());
  EXPECT_FALSE(Enabled(u"delpic_btn"));
  EXPECT_FALSE(Enabled(u"exportpic_btn"));

  all->SetCheck(true);
  Click(all);
  ASSERT_EQ(ticked(), range(21, 40));
  grid->SetPos(MakeRect(0, 0, 700, 400));  // room for two rows of thumbnails at a time
  grid->SetScrollPos(MakeSize(0, grid->GetScrollRange().cy));  // sends "scroll"
  EXPECT_EQ(shown(), range(21, 60));
  EXPECT_EQ(ticked(), range(21, 40)) << "photos the user never ticked came ticked";
  EXPECT_FALSE(all->GetCheck()) << "全选 shows every photo ticked";
  EXPECT_TRUE(Enabled(u"delpic_btn"));
  EXPECT_TRUE(Enabled(u"exportpic_btn"));
}

TEST_F(PicturesTest, DeleteChecksForTicksBeforeItAsks) {
  phone.AddPicture(1, kMarch);
  Send(msg::kPictureListLoaded);
  CConfigMgr::Instance()->SetPictureTips(true);
  PM().FindControl(u"delpic_btn")->SetEnabled(true);
  ClickNamed(u"delpic_btn");
  EXPECT_TRUE(phone.IdsOf("DeleteImage").empty());
  CPictureSubList* grid = CPictureList::GridOf(MonthRow(kMarch));
  grid->RowCheckBox(grid->GetItemAt(0))->SetCheck(true);
  bool asked = false;
  host->PushModalScript([&](HWND box) {
    asked = true;
    ClickControl(box, u"okbtn");
  });
  ClickNamed(u"delpic_btn");
  EXPECT_TRUE(asked);
  EXPECT_EQ(phone.IdsOf("DeleteImage"), (std::vector<int32_t>{1}));
}

class ViewerTest : public PicturesTest {
 public:
  void SetUp() override {
    PicturesTest::SetUp();
    char folder[] = "/tmp/viewer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
  }
  void TearDown() override {
    PicturesTest::TearDown();
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  std::u16string File(const std::string& name) {
    const std::string path = dir + "/" + name;
    return unicode::Utf8ToUtf16(path.data(), path.size());
  }
  // Double-clicks the thumbnail of `id` in the month list.
  void Open(int64_t key, int32_t id) {
    CPictureSubList* grid = CPictureList::GridOf(MonthRow(key));
    ASSERT_NE(grid, nullptr);
    CControlUI* row = grid->FindRowByUserData(picture_grid::KeyText(id).c_str());
    ASSERT_NE(row, nullptr);
    TNotifyUI n;
    n.sType = DUI_MSGTYPE_ITEMDBCLICK;
    n.pSender = row;
    PM().SendNotify(n);
  }
  CPngImageUI* Image() { return static_cast<CPngImageUI*>(PM().FindControl(u"image_lbl")->GetInterface(u"PngImage")); }

  std::string dir;
};

TEST_F(ViewerTest, FitsEachPictureIntoTheViewer) {
  struct Case {
    int w, h, width, height;
  } cases[] = {{4000, 3000, 760, 570}, {1000, 3000, 190, 570}, {400, 300, 400, 300}};
  int32_t id = 1;
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
    ASSERT_TRUE(media_test::WriteGreyPng(dir + "/" + name, c.w, c.h));
    phone.AddPicture(id++, kMarch, File(name));
  }
  Send(msg::kPictureListLoaded);
  for (int32_t i = 1; i <= 3; ++i) {
    const Case& c = cases[i - 1];
    SCOPED_TRACE(c.w);
    ASSERT_NO_FATAL_FAILURE(Open(kMarch, i));
    EXPECT_EQ(TabOf(u"tab_pic"), 1);
    EXPECT_EQ(TabOf(u"tab_show_pic_loading"), 1);
    Send(msg::kPictureDetailReady, static_cast<WPARAM>(i));
    EXPECT_EQ(phone.Calls().back().what, "LoadImage");
    Send(msg::kImageReady, static_cast<WPARAM>(i));
    EXPECT_EQ(TabOf(u"tab_show_pic_loading"), 1);  // until a picture worker has decoded it
    host->Advance(0);
    EXPECT_EQ(TabOf(u"tab_show_pic_loading"), 0);
    EXPECT_EQ(Image()->GetFixedWidth(), c.width);
    EXPECT_EQ(Image()->GetFixedHeight(), c.height);
    ASSERT_NE(Image()->GetImage(), nullptr);
    // Decoded at the size shown, not the picture's own.
    EXPECT_EQ(Image()->GetImage()->nX, c.width);
    EXPECT_EQ(Image()->GetImage()->nY, c.height);
    EXPECT_EQ(PM().FindControl(u"image_show_verlayout")->GetFixedWidth(), c.width);
    ClickNamed(u"pic_show_close");
    EXPECT_EQ(TabOf(u"tab_pic"), 0);
  }
}

TEST_F(ViewerTest, TurnsAnExifSixJpegUprightBeforeItFits) {
  ASSERT_TRUE(media_test::WriteFile(dir + "/six.jpg", media_test::HalvesJpeg(1600, 800, 6)));
  phone.AddPicture(1, kMarch, File("six.jpg"));
  Send(msg::kPictureListLoaded);
  ASSERT_NO_FATAL_FAILURE(Open(kMarch, 1));
  Send(msg::kImageReady, 1);
  host->Advance(0);  // decoded on a picture worker
  // Upright it is 800 x 1600: fitted to 570 high, 285 wide, and decoded so.
  EXPECT_EQ(Image()->GetFixedWidth(), 285);
  EXPECT_EQ(Image()->GetFixedHeight(), 570);
  ASSERT_NE(Image()->GetImage(), nullptr);
  EXPECT_EQ(Image()->GetImage()->nX, 285);
  EXPECT_EQ(Image()->GetImage()->nY, 570);
  // The left half (red) is on top.
  const uint32_t top_left = Image()->GetImage()->pixels.front();
  EXPECT_GT(media_test::Red(top_left), media_test::Blue(top_left));
}

TEST_F(ViewerTest, ArrowsWalkTheMonthAndOtherPicturesChangeNothing) {
  phone.AddPicture(1, kFebruary);
  for (int32_t id : {5, 6, 7}) phone.AddPicture(id, kMarch);
  Send(msg::kPictureListLoaded);
  ASSERT_NO_FATAL_FAILURE(Open(kFebruary, 1));  // one picture: no arrows
  EXPECT_FALSE(Enabled(u"pic_show_front"));
  EXPECT_FALSE(Enabled(u"pic_show_next"));
  ClickNamed(u"pic_show_close");
  ASSERT_NO_FATAL_FAILURE(Open(kMarch, 5));
  EXPECT_FALSE(Enabled(u"pic_show_front"));
  EXPECT_TRUE(Enabled(u"pic_show_next"));
  ClickNamed(u"pic_show_next");
  EXPECT_EQ(frame->Picture().Viewer().ShownId(), 6);
  EXPECT_TRUE(Enabled(u"pic_show_front"));
  EXPECT_TRUE(Enabled(u"pic_show_next"));
  ClickNamed(u"pic_show_next");
  EXPECT_EQ(frame->Picture().Viewer().ShownId(), 7);
  EXPECT_TRUE(Enabled(u"pic_show_front"));
  EXPECT_FALSE(Enabled(u"pic_show_next"));
  ClickNamed(u"pic_show_front");
  EXPECT_EQ(frame->Picture().Viewer().ShownId(), 6);
  // A full picture for another id leaves the loading view as it is.
  Send(msg::kImageReady, 5);
  EXPECT_EQ(TabOf(u"tab_show_pic_loading"), 1);
  // The thumbnail of the picture on screen ends the loading view.
  Send(msg::kThumbnailReady, 6);
  host->Advance(0);
  EXPECT_EQ(TabOf(u"tab_show_pic_loading"), 0);
}

}  // namespace
}  // namespace ui_test
