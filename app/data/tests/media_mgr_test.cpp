// The music and video managers against a stand-in agent on loopback: the
// lists in their orders, counts, details of several files, deletion,
// registration, the busy rule, and the reply parsers and video folders as
// tables. Transfers are in media_e2e_test.cpp (the simulated phone).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/data/music_mgr.h"
#include "app/data/phone_transfer.h"
#include "app/data/tests/data_test_support.h"
#include "app/data/tests/scripted_agent.h"
#include "app/data/video_mgr.h"
#include "foundation/base/code_page.h"

namespace {

using data_test::AgentAnswer;
using Posted = std::vector<std::pair<uintptr_t, intptr_t>>;

std::string Music(int id, const std::string& mt) {
  const std::string n = std::to_string(id);
  return "<music id=\"" + n + "\" file=\"/storage/sdcard0/Music/m" + n + ".mp3\" name=\"m" + n +
         "\" size=\"1000\" duration=\"2500\" artist=\"A\" albums=\"B\" mt=\"" + mt + "\"/>";
}

std::string Video(int id, const std::string& file, const std::string& name) {
  return "<video id=\"" + std::to_string(id) + "\" file=\"" + file + "\" name=\"" + name +
         "\" duration=\"61999\" size=\"5000000000\" mt=\"7\"/>";
}

template <typename Record>
std::vector<int32_t> Ids(const std::vector<Record>& records) {
  std::vector<int32_t> ids;
  for (const Record& r : records) ids.push_back(r.id);
  return ids;
}

class MediaMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { message_sink::Take(); }
  void TearDown() override {
    CSocketThreadMgr::Instance()->StopFor(&music_);
    CSocketThreadMgr::Instance()->StopFor(&video_);
  }
  void LoadMusic(const std::string& payload) {
    posts_.Clear();
    agent_.Reply("music_list", payload);
    music_.RefreshMusicList();
    ASSERT_TRUE(posts_.WaitForMessage(msg::kMusicCount));
  }

  data_test::PrivateFolders folders_;
  data_test::ScriptedAgent agent_;
  data_test::Posts posts_;
  CMusicMgr music_;
  CVideoMgr video_;
};

TEST_F(MediaMgrTest, MusicNewestFirstEqualTimesInReplyOrder) {
  ASSERT_NO_FATAL_FAILURE(
      LoadMusic(Music(1, "-5") + Music(2, "100") + Music(3, "-1") + Music(4, "100") + Music(5, "abc")));
  const std::vector<MusicRecord> list = music_.GetMusicList();
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{2, 4, 5, 3, 1}));  // 100, 100, 0, -1, -5
  EXPECT_EQ(list[0].duration, 2);                              // 2500 ms
  EXPECT_EQ(list[0].file, u"/storage/sdcard0/Music/m2.mp3");
  EXPECT_EQ(list[0].artist, u"A");
  EXPECT_EQ(list[0].albums, u"B");
  EXPECT_EQ(list[0].size, 1000);
  EXPECT_EQ(posts_.Of(msg::kMusicBusy), (Posted{{1, 0}, {0, 0}}));
  EXPECT_EQ(posts_.Of(msg::kMusicListLoaded).size(), 1u);
  EXPECT_EQ(posts_.Of(msg::kMusicCount), (Posted{{5, 0}}));
  EXPECT_EQ(music_.GetCount(), 5);
  music_.LoadMusicList();  // loaded: nothing is sent
  EXPECT_EQ(agent_.Count("music_list"), 1);
}

TEST_F(MediaMgrTest, EmptyListStillTellsThePage) {
  ASSERT_NO_FATAL_FAILURE(LoadMusic(""));
  EXPECT_TRUE(music_.GetMusicList().empty());
  EXPECT_EQ(posts_.Of(msg::kMusicBusy), (Posted{{1, 0}, {0, 0}}));
  EXPECT_EQ(posts_.Of(msg::kMusicCount), (Posted{{0, 0}}));
}

TEST_F(MediaMgrTest, CountWithoutElementRepeatsThePreviousOne) {
  agent_.Reply("music_count", "<count value=\"12\"/>");
  music_.RequestMusicCount();
  ASSERT_TRUE(posts_.WaitFor(msg::kMusicCount, 12));
  posts_.Clear();
  agent_.Reply("music_count", "");
  music_.RequestMusicCount();
  ASSERT_TRUE(posts_.WaitFor(msg::kMusicCount, 12));
  EXPECT_EQ(music_.GetCount(), 12);
}

TEST_F(MediaMgrTest, FailedReplyEndsTheLoadAndKeepsTheList) {
  ASSERT_NO_FATAL_FAILURE(LoadMusic(Music(1, "1")));
  posts_.Clear();
  agent_.Set("music_list", {AgentAnswer::kReply, "<?xml version=\"1.0\"?><response result=\"0\"/>"});
  music_.RefreshMusicList();
  ASSERT_TRUE(posts_.WaitFor(msg::kMusicBusy, 0));
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{1}));
  EXPECT_FALSE(music_.IsBusy());
}

TEST_F(MediaMgrTest, InfoTakesEveryFileOfTheReply) {
  // Before the first load a load brings every file: nothing is asked.
  music_.RequestMusicInfo({7});
  ASSERT_NO_FATAL_FAILURE(LoadMusic(""));  // loaded, and empty
  posts_.Clear();
  agent_.Reply("music_info", Music(7, "50") + Music(8, "60"));
  music_.RequestMusicInfo({7, 8});
  ASSERT_TRUE(posts_.WaitFor(msg::kMusicCount, 2));
  ASSERT_EQ(agent_.Requests("music_info").size(), 1u);
  EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("music_info")[0]).find("<m id=\"7\"/><m id=\"8\"/>"), std::string::npos)
      << agent_.Requests("music_info")[0];
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{8, 7}));
  // More than one new file: the page builds its rows again, once.
  EXPECT_TRUE(posts_.Of(msg::kMusicAdded).empty());
  EXPECT_EQ(posts_.Of(msg::kMusicListLoaded).size(), 1u);
  // One new file is announced by its id; it goes after a listed file of
  // the same time.
  posts_.Clear();
  agent_.Reply("music_info", Music(9, "50"));
  music_.RequestMusicInfo({9});
  ASSERT_TRUE(posts_.WaitFor(msg::kMusicCount, 3));
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{8, 7, 9}));
  EXPECT_EQ(posts_.Of(msg::kMusicAdded), (Posted{{9, 0}}));
  EXPECT_TRUE(posts_.Of(msg::kMusicListLoaded).empty());
  // A file registered again (an upload replaced it) is updated, not doubled.
  posts_.Clear();
  agent_.Reply("music_info", "<music id=\"7\" file=\"/storage/sdcard0/Music/m7.mp3\" name=\"m7\" size=\"99\" mt=\"70\"/>");
  music_.RequestMusicInfo({7});
  ASSERT_TRUE(posts_.WaitForMessage(msg::kMusicListLoaded));
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(music_.FindRecordById(7)->size, 99);
  EXPECT_TRUE(posts_.Of(msg::kMusicAdded).empty());
}

// A reply of many files into a list of many, for either kind: every file
// is found by id (the one listed before is updated, the one sent twice is
// kept once), the list ends in the kind's order, and the page is told once
// to build its rows again; the ids compared stay about one per file
// looked up, the lookups of every record after it included.
template <typename Record>
struct ManyFilesCase {
  const char* list_command;
  const char* info_command;
  std::string (*element)(int id, int place);  // `place` decides where the file sorts
  bool (*before)(const Record&, const Record&);
  uint32_t loaded, added, count;
};

template <typename Mgr, typename Record>
void CheckManyFilesTakenIn(Mgr& mgr, const ManyFilesCase<Record>& c, data_test::ScriptedAgent& agent,
                           data_test::Posts& posts) {
  constexpr int kListed = 2000, kNew = 2000;
  std::string list, reply;
  for (int id = 1; id <= kListed; ++id) list += c.element(id, 2 * id);
  std::vector<int32_t> asked;
  for (int id = kListed + 1; id <= kListed + kNew; ++id) {
    reply += c.element(id, 2 * (id - kListed) + 1);  // between the listed ones
    asked.push_back(id);
  }
  // A listed file and a new file again, both now sorting last.
  reply += c.element(1, 5 * kListed) + c.element(kListed + 1, 4 * kListed);
  posts.Clear();
  agent.Reply(c.list_command, list);
  mgr.RefreshList();
  ASSERT_TRUE(posts.WaitFor(c.count, kListed));
  posts.Clear();
  const int64_t before = mgr.IdCompares();
  agent.Reply(c.info_command, reply);
  mgr.RequestInfo(asked);
  ASSERT_TRUE(posts.WaitFor(c.count, kListed + kNew));
  const std::vector<Record> records = mgr.GetList();
  ASSERT_EQ(records.size(), static_cast<size_t>(kListed + kNew));
  for (size_t i = 1; i < records.size(); ++i) ASSERT_FALSE(c.before(records[i], records[i - 1])) << i;
  EXPECT_EQ(records[records.size() - 1].id, 1);
  EXPECT_EQ(records[records.size() - 2].id, kListed + 1);
  EXPECT_TRUE(posts.Of(c.added).empty());
  EXPECT_EQ(posts.Of(c.loaded).size(), 1u);
  for (const Record& r : records) ASSERT_EQ(mgr.FindRecordById(r.id)->id, r.id);
  EXPECT_LE(mgr.IdCompares() - before, 4 * (kListed + kNew)) << "ids compared";
}

TEST_F(MediaMgrTest, AReplyOfManyFilesIsTakenInWithOneLookupEach) {
  CheckManyFilesTakenIn(music_,
                        ManyFilesCase<MusicRecord>{"music_list", "music_info",
                                                   [](int id, int place) { return Music(id, std::to_string(-place)); },
                                                   &MusicBefore, msg::kMusicListLoaded, msg::kMusicAdded,
                                                   msg::kMusicCount},
                        agent_, posts_);
  CheckManyFilesTakenIn(video_,
                        ManyFilesCase<VideoRecord>{"video_list", "video_info",
                                                   [](int id, int place) {
                                                     const std::string name = "v" + std::to_string(100000 + place);
                                                     return Video(id, "/storage/sdcard0/Movies/" + name + ".mp4",
                                                                  name + ".mp4");
                                                   },
                                                   &VideoBefore, msg::kVideoListLoaded, msg::kVideoAdded,
                                                   msg::kVideoCount},
                        agent_, posts_);
}

std::vector<std::u16string> g_sent;  // the test thread's commands (the send seam runs on the caller)
bool RecordCommand(const std::u16string& command) {
  g_sent.push_back(command);
  return true;
}

// While a list is on its way no second list is asked; the details of a
// file (one registered meanwhile) and the count still go out.
TEST_F(MediaMgrTest, WhileALoadRunsNoOtherListGoesOut) {
  ASSERT_NO_FATAL_FAILURE(LoadMusic(Music(1, "1")));
  agent_.Set("music_list", {AgentAnswer::kHang, ""});
  music_.RefreshMusicList();
  g_sent.clear();
  SetCommandSendHook(&RecordCommand);
  music_.RequestMusicInfo({2});
  music_.LoadMusicList();
  music_.RefreshMusicList();
  music_.RequestMusicCount();
  SetCommandSendHook(nullptr);
  EXPECT_EQ(g_sent, (std::vector<std::u16string>{u"music_info", u"music_count"}));
  EXPECT_TRUE(music_.IsBusy());
}

// A song registered (an import) while a list is on its way, the phone
// having made that list before it: its details are asked at once, and the
// list swapped in holds it, whether they come before the list or after it,
// at the first load as at a later one.
TEST_F(MediaMgrTest, AFileRegisteredWhileAListComesIsAskedForAndKept) {
  const struct Case {
    const char* name;
    bool loaded_before;
    bool details_after_list;
  } cases[] = {
      {"first load, details first", false, false},
      {"first load, list first", false, true},
      {"reload, details first", true, false},
      {"reload, list first", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMusicMgr music;
    if (c.loaded_before) {
      posts_.Clear();
      agent_.Reply("music_list", Music(1, "1"));
      music.RefreshMusicList();
      ASSERT_TRUE(posts_.WaitForMessage(msg::kMusicCount));
    }
    posts_.Clear();
    agent_.Reply("music_list", Music(1, "1"));  // made before the song came
    agent_.Hold("music_list");
    music.RefreshMusicList();
    ASSERT_TRUE(agent_.WaitHeld("music_list"));
    agent_.Reply("music_add", "<m id=\"9\"/>");
    agent_.Reply("music_info", Music(9, "5"));
    if (c.details_after_list) agent_.Hold("music_info");
    music.AddMusic(u"sdcard/Tamsil/Music/9.mp3");  // its answer asks for the details
    if (c.details_after_list) {
      ASSERT_TRUE(agent_.WaitHeld("music_info")) << "the details were never asked";
      agent_.Release("music_list");
      ASSERT_TRUE(data_test::WaitUntil(
          [&] { return posts_.FirstAfter(msg::kMusicListLoaded, msg::kMusicCount).has_value(); }));
      agent_.Release("music_info");
      ASSERT_TRUE(posts_.WaitFor(msg::kMusicAdded, 9));
    } else {
      ASSERT_TRUE(posts_.WaitFor(msg::kMusicAdded, 9)) << "the details were never asked";
      agent_.Release("music_list");
      ASSERT_TRUE(data_test::WaitUntil(
          [&] { return posts_.FirstAfter(msg::kMusicListLoaded, msg::kMusicCount).has_value(); }));
    }
    EXPECT_EQ(Ids(music.GetMusicList()), (std::vector<int32_t>{9, 1}));
    EXPECT_EQ(music.GetCount(), 2);
    CSocketThreadMgr::Instance()->StopFor(&music);
  }
}

TEST_F(MediaMgrTest, AddRegistersThenAsksForTheNewFile) {
  ASSERT_NO_FATAL_FAILURE(LoadMusic(Music(1, "1")));
  posts_.Clear();
  agent_.Reply("music_add", "<m id=\"9\"/>");
  agent_.Reply("music_info", Music(9, "5"));
  music_.AddMusic(u"sdcard/Tamsil/Music/a b 晴天.mp3");
  ASSERT_TRUE(posts_.WaitFor(msg::kMusicAdded, 9));
  EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("music_add").at(0)).find("method=\"POST\""), std::string::npos);
  EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("music_add").at(0)).find("<file file=\"sdcard/Tamsil/Music/a b 晴天.mp3\"/>"),
            std::string::npos)
      << agent_.Requests("music_add").at(0);
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{9, 1}));
}

TEST_F(MediaMgrTest, DeleteRemovesTheFileAndTellsThePage) {
  ASSERT_NO_FATAL_FAILURE(LoadMusic(Music(1, "1") + Music(2, "2")));
  posts_.Clear();
  music_.DeleteMusic(1);  // synchronous: handled on return
  EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("music_del").at(0)).find("<m id=\"1\"/>"), std::string::npos);
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{2}));
  EXPECT_EQ(posts_.Of(msg::kMusicDeleted), (Posted{{1, 0}}));
  EXPECT_EQ(posts_.Of(msg::kMusicCount), (Posted{{1, 0}}));
  EXPECT_EQ(posts_.Of(msg::kPhoneContentChanged).size(), 1u);
}

// A song deleted and one brought by "music_info" while a list is on its
// way (the phone made it before those changes; the agent holds it back):
// the list swapped in keeps both changes, and its count is the page's.
TEST_F(MediaMgrTest, FilesAddedOrDeletedWhileAListComesStaySo) {
  ASSERT_NO_FATAL_FAILURE(LoadMusic(Music(1, "1") + Music(2, "2")));
  posts_.Clear();
  agent_.Hold("music_info");
  agent_.Reply("music_info", Music(9, "5"));
  music_.RequestMusicInfo({9});  // asked before the list, answered while it comes
  ASSERT_TRUE(agent_.WaitHeld("music_info"));
  agent_.Hold("music_list");
  music_.RefreshMusicList();
  ASSERT_TRUE(agent_.WaitHeld("music_list"));
  music_.DeleteMusic(1);  // synchronous: handled on return
  agent_.Release("music_info");
  ASSERT_TRUE(posts_.WaitFor(msg::kMusicAdded, 9));
  agent_.Release("music_list");
  ASSERT_TRUE(
      data_test::WaitUntil([&] { return posts_.FirstAfter(msg::kMusicListLoaded, msg::kMusicCount).has_value(); }));
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{9, 2})) << "1 deleted, 9 added meanwhile";
  EXPECT_TRUE(music_.FindRecordById(9).has_value());
  EXPECT_EQ(music_.GetCount(), 2);
  EXPECT_EQ(posts_.FirstAfter(msg::kMusicListLoaded, msg::kMusicCount), 2u) << "the count that follows the list";
}

TEST_F(MediaMgrTest, VideosByFolderThenNameIgnoringCase) {
  posts_.Clear();
  agent_.Reply("video_list", Video(1, "/storage/sdcard0/movies/b.mp4", "B.mp4") +
                                 Video(2, "/storage/sdcard0/Movies/a.mp4", "a.mp4") +
                                 Video(3, "/storage/sdcard0/DCIM/c.mp4", "c.mp4") + Video(4, "x.mp4", "x.mp4"));
  video_.RefreshVideoList();
  ASSERT_TRUE(posts_.WaitFor(msg::kVideoBusy, 0));
  const std::vector<VideoRecord> list = video_.GetVideoList();
  // "sdcard/" < "sdcard/DCIM/" < "sdcard/Movies/" = "sdcard/movies/"
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{4, 3, 2, 1}));
  EXPECT_EQ(list[0].duration, 61);
  EXPECT_EQ(list[0].size, 5000000000);
  EXPECT_EQ(posts_.Of(msg::kVideoListLoaded).size(), 1u);
  EXPECT_EQ(posts_.Of(msg::kVideoCount), (Posted{{4, 0}}));
  // Its own commands and children.
  posts_.Clear();
  video_.DeleteVideo(3);
  EXPECT_NE(data_test::WithoutBreaks(agent_.Requests("video_del").at(0)).find("<v id=\"3\"/>"), std::string::npos);
  EXPECT_EQ(posts_.Of(msg::kVideoDeleted), (Posted{{3, 0}}));
}

// The operations each kind names after itself, on the list as loaded:
// removing one record by id (an unknown id changes nothing), counting
// (posted), and clearing. Both kinds go through the same steps.
template <typename Mgr>
struct NamedOps {
  void (Mgr::*remove)(int32_t);
  void (Mgr::*update_count)();
  void (Mgr::*clear)();
  std::vector<int32_t> (*ids)(Mgr&);
  uint32_t count_message;
};

template <typename Mgr>
void CheckNamedOps(Mgr& mgr, const NamedOps<Mgr>& ops, data_test::Posts& posts) {
  posts.Clear();
  (mgr.*ops.remove)(2);
  (mgr.*ops.remove)(99);
  EXPECT_EQ(ops.ids(mgr), (std::vector<int32_t>{3, 1}));
  EXPECT_TRUE(posts.Of(ops.count_message).empty()) << "removing posts nothing by itself";
  (mgr.*ops.update_count)();
  EXPECT_EQ(posts.Of(ops.count_message), (Posted{{2, 0}}));
  EXPECT_EQ(mgr.GetCount(), 2);
  (mgr.*ops.clear)();
  EXPECT_TRUE(ops.ids(mgr).empty());
  EXPECT_EQ(mgr.GetCount(), 2) << "the count changes when it is updated";
  (mgr.*ops.update_count)();
  EXPECT_EQ(posts.Of(ops.count_message), (Posted{{2, 0}, {0, 0}}));
}

TEST_F(MediaMgrTest, NamedRemoveCountAndClear) {
  ASSERT_NO_FATAL_FAILURE(LoadMusic(Music(1, "1") + Music(2, "2") + Music(3, "3")));  // newest first: 3, 2, 1
  CheckNamedOps(music_,
                NamedOps<CMusicMgr>{&CMusicMgr::RemoveMusicById, &CMusicMgr::UpdateMusicCount, &CMusicMgr::ClearMusic,
                                    [](CMusicMgr& m) { return Ids(m.GetMusicList()); }, msg::kMusicCount},
                posts_);

  posts_.Clear();
  agent_.Reply("video_list", Video(3, "/a/c.mp4", "c.mp4") + Video(2, "/b/b.mp4", "b.mp4") +
                                 Video(1, "/c/a.mp4", "a.mp4"));  // by folder: 3, 2, 1
  video_.RefreshVideoList();
  ASSERT_TRUE(posts_.WaitForMessage(msg::kVideoCount));
  CheckNamedOps(video_,
                NamedOps<CVideoMgr>{&CVideoMgr::RemoveVideoById, &CVideoMgr::UpdateVideoCount, &CVideoMgr::ClearVideos,
                                    [](CVideoMgr& m) { return Ids(m.GetVideoList()); }, msg::kVideoCount},
                posts_);
}

// Removals from a list where ids repeat (a phone may list a file twice):
// each takes the first record of its id, the next of that id is found
// after it, the order of the rest stays; files that arrive between
// removals sort among what is left; the last removal leaves the list empty,
// so a load asks the phone again.
TEST_F(MediaMgrTest, RemovalsTakeTheFirstOfAnIdAndKeepTheOrder) {
  // Newest first: 1 (5), 2 (4), 1 (3), 3 (2), 2 (1), 4 (0).
  ASSERT_NO_FATAL_FAILURE(LoadMusic(Music(1, "5") + Music(2, "4") + Music(1, "3") + Music(3, "2") + Music(2, "1") +
                                    Music(4, "0")));
  struct Step {
    int32_t remove;
    std::vector<int32_t> left;
    int32_t id;
    int64_t mt;  // of the record now found by `id`; -1: none
  } steps[] = {
      {1, {2, 1, 3, 2, 4}, 1, 3}, {2, {1, 3, 2, 4}, 2, 1}, {2, {1, 3, 4}, 2, -1}, {7, {1, 3, 4}, 7, -1},
  };
  for (const Step& s : steps) {
    music_.RemoveMusicById(s.remove);
    EXPECT_EQ(Ids(music_.GetMusicList()), s.left) << "after removing " << s.remove;
    const std::optional<MusicRecord> found = music_.FindRecordById(s.id);
    EXPECT_EQ(found ? found->mt : -1, s.mt) << "after removing " << s.remove;
  }
  // A new file of the time of 3 goes after it; a listed one updated moves.
  posts_.Clear();
  agent_.Reply("music_info", Music(5, "2"));
  music_.RequestMusicInfo({5});
  ASSERT_TRUE(posts_.WaitFor(msg::kMusicAdded, 5));
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{1, 3, 5, 4}));
  posts_.Clear();
  agent_.Reply("music_info", Music(1, "-1"));
  music_.RequestMusicInfo({1});
  ASSERT_TRUE(posts_.WaitForMessage(msg::kMusicListLoaded));
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{3, 5, 4, 1}));
  // A deletion's posts, in order.
  posts_.Clear();
  music_.DeleteMusic(5);
  std::vector<std::pair<uint32_t, uintptr_t>> seen;
  for (const PostedMessage& m : posts_.All()) seen.emplace_back(m.message, m.wParam);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uintptr_t>>{
                      {msg::kMusicDeleted, 5}, {msg::kMusicCount, 3}, {msg::kPhoneContentChanged, 0}}));
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{3, 4, 1}));
  for (int32_t id : {3, 4, 1}) music_.RemoveMusicById(id);
  EXPECT_TRUE(music_.GetMusicList().empty());
  EXPECT_FALSE(music_.FindRecordById(1).has_value());
  const int loads = agent_.Count("music_list");
  posts_.Clear();
  agent_.Reply("music_list", Music(8, "1"));
  music_.LoadMusicList();  // asks only when the list holds nothing
  ASSERT_TRUE(posts_.WaitForMessage(msg::kMusicCount));
  EXPECT_EQ(agent_.Count("music_list"), loads + 1);
  EXPECT_EQ(Ids(music_.GetMusicList()), (std::vector<int32_t>{8}));
}

// A page reads the list by keys: each key finds its very file where ids
// repeat, still after an "_info" reply brings the file again, and none once
// it is gone or the list was loaded anew.
TEST_F(MediaMgrTest, KeysFindTheirVeryFilesWhereIdsRepeat) {
  ASSERT_NO_FATAL_FAILURE(LoadMusic(Music(1, "5") + Music(2, "4") + Music(1, "3")));
  const std::vector<RecordKey> keys = music_.GetMusicKeys();
  ASSERT_EQ(keys.size(), 3u);
  auto mt_of = [&](const RecordKey& key) {
    const std::optional<MusicRecord> found = music_.FindMusic(key);
    return found ? found->mt : -1;
  };
  EXPECT_EQ(mt_of(keys[0]), 5);
  EXPECT_EQ(mt_of(keys[2]), 3);
  EXPECT_EQ(mt_of(RecordKey{2, keys[0].serial}), -1) << "a serial finds only its own file";
  music_.RemoveMusicById(1);
  EXPECT_EQ(mt_of(keys[0]), -1);
  EXPECT_EQ(mt_of(keys[2]), 3);
  posts_.Clear();
  agent_.Reply("music_info", Music(1, "9"));
  music_.RequestMusicInfo({1});
  ASSERT_TRUE(posts_.WaitForMessage(msg::kMusicListLoaded));
  EXPECT_EQ(mt_of(keys[2]), 9) << "the file brought again keeps its key";
  ASSERT_NO_FATAL_FAILURE(LoadMusic(Music(1, "5") + Music(2, "4")));
  for (const RecordKey& key : keys) EXPECT_EQ(mt_of(key), -1) << key.id;
}

// Every file deleted one by one (as the page's batch deletes them), from
// the top, from the bottom, and where every id names two files: the list
// ends empty, each deletion finding the next file of its id, and the
// records the deletions visited, moved or indexed stay within a few times
// the list's size in all (rebuilding the index for each deletion, or any
// walk over the records in one, made it the list's size for each).
template <typename Mgr>
void CheckDeletingEveryFile(Mgr& mgr, void (Mgr::*remove)(int32_t), const std::string& list_command,
                            std::string (*element)(int id, int place), uint32_t count_message,
                            data_test::ScriptedAgent& agent, data_test::Posts& posts) {
  constexpr int kFiles = 3000;
  struct Case {
    const char* name;
    bool repeated;  // ids 1..kFiles/2, each twice
    bool backwards;
  } cases[] = {{"from the top", false, false}, {"from the bottom", false, true}, {"ids twice", true, false}};
  for (const Case& c : cases) {
    std::string list;
    std::vector<int32_t> order;  // the list's ids in its order
    for (int place = 0; place < kFiles; ++place) {
      const int id = c.repeated ? 1 + place % (kFiles / 2) : place + 1;
      list += element(id, place);
      order.push_back(id);
    }
    if (c.backwards) std::reverse(order.begin(), order.end());
    posts.Clear();
    agent.Reply(list_command, list);
    mgr.RefreshList();
    ASSERT_TRUE(posts.WaitFor(count_message, kFiles)) << c.name;
    ASSERT_EQ(Ids(mgr.GetList()), c.backwards ? std::vector<int32_t>(order.rbegin(), order.rend()) : order) << c.name;
    int64_t steps = 0;  // the deletions' own: the checks between them walk the list
    for (size_t i = 0; i < order.size(); ++i) {
      const int64_t before = mgr.ListSteps();
      (mgr.*remove)(order[i]);
      steps += mgr.ListSteps() - before;
      if (i == kFiles / 2) {
        ASSERT_EQ(mgr.GetList().size(), static_cast<size_t>(kFiles / 2 - 1)) << c.name;
      }
    }
    EXPECT_TRUE(mgr.GetList().empty()) << c.name;
    EXPECT_FALSE(mgr.FindRecordById(1).has_value()) << c.name;
    EXPECT_LE(steps, 4 * kFiles) << c.name << ": records visited, moved or indexed";
  }
}

TEST_F(MediaMgrTest, DeletingEveryFileOneByOneCostsAboutTheListsSize) {
  // Music newest first: place p has time -p. Videos by name: place p is named after it.
  CheckDeletingEveryFile<CMusicMgr>(
      music_, &CMusicMgr::RemoveMusicById, "music_list",
      [](int id, int place) { return Music(id, std::to_string(-place)); },
      msg::kMusicCount, agent_, posts_);
  CheckDeletingEveryFile<CVideoMgr>(
      video_, &CVideoMgr::RemoveVideoById, "video_list",
      [](int id, int place) {
        const std::string name = "v" + std::to_string(100000 + place) + ".mp4";
        return Video(id, "/storage/sdcard0/Movies/" + name, name);
      },
      msg::kVideoCount, agent_, posts_);
}

TEST_F(MediaMgrTest, TransfersRefuseWhatIsNoPlainFile) {
  ASSERT_NO_FATAL_FAILURE(LoadMusic("<music id=\"1\" file=\"/storage/sdcard0/Music/..\" mt=\"1\"/>"
                                    "<music id=\"2\" file=\"/storage/sdcard0/Music/\" mt=\"1\"/>"));
  const std::u16string folder = AnsiToWString(folders_.folder().path());
  EXPECT_FALSE(music_.ExportMusic(folder, 3));
  EXPECT_FALSE(music_.ExportMusic(folder, 1));
  EXPECT_FALSE(music_.ExportMusic(folder, 2));
  // Uploads of a folder, of a path ending in "/" and of a missing file go nowhere.
  for (const std::u16string& local : {folder, folder + u"/", folder + u"/none.mp3"})
    EXPECT_FALSE(music_.UploadMusic(local, nullptr)) << WStringToAnsi(local);
  EXPECT_EQ(agent_.Count("music_add"), 0);
}

// What a phone file may grow to since its listing: four times its listed
// size and 64 MiB at least; 4 GiB for a size the agent did not know; never
// past 64 GiB, and no listed size wraps the sums round. The deadline
// grows with the cap, a second a MiB beyond two minutes.
TEST(ListedFileLimitsTest, CapsAndDeadlines) {
  constexpr uint64_t MiB = uint64_t{1} << 20, GiB = uint64_t{1} << 30;
  struct Case {
    int64_t listed;
    uint64_t cap;
  } cases[] = {
      {1, 64 * MiB},        {16 * MiB, 64 * MiB},  {16 * MiB + 1, 64 * MiB + 4}, {3 * GiB, 12 * GiB},
      {0, 4 * GiB},         {-1, 4 * GiB},         {16 * GiB, 64 * GiB},         {17 * GiB, 64 * GiB},
      {INT64_MAX, 64 * GiB}, {INT64_MAX / 4 + 1, 64 * GiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    const DownloadLimits limits = ListedFileLimits(c.listed);
    EXPECT_EQ(limits.max_bytes, std::optional<uint64_t>(c.cap));
    EXPECT_EQ(limits.deadline_s, static_cast<int>(120 + c.cap / MiB));
  }
}

TEST(VideoFolderTest, DerivedFromThePath) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
  } cases[] = {
      {u"/storage/sdcard0/Movies/a.mp4", u"sdcard/Movies/"},
      {u"/storage/emulated/0/DCIM/a.mp4", u"sdcard//storage/emulated/0/DCIM/"},
      {u"a.mp4", u"sdcard/"},
      {u"", u"sdcard/"},
      {u"/mnt/storage/sdcard0/x/storage/sdcard0/y/v.mp4", u"sdcard/x/storage/sdcard0/y/"},
      {u"/storage/sdcard0/", u"sdcard/"},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoFolderOf(c.path), c.folder) << WStringToAnsi(c.path);
}

TEST(CompareIgnoringCaseTest, FoldsAsciiOnly) {
  EXPECT_EQ(CompareIgnoringCase(u"Movies", u"movies"), 0);
  EXPECT_LT(CompareIgnoringCase(u"a", u"B"), 0);
  EXPECT_LT(CompareIgnoringCase(u"ab", u"ABC"), 0);
  EXPECT_LT(CompareIgnoringCase(u"_", u"A"), 0);  // folded to lower case: '_' (95) before 'a' (97)
  EXPECT_NE(CompareIgnoringCase(u"É", u"é"), 0);
}

}  // namespace
