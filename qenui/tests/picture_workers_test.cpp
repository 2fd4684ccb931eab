// Pictures from outside are decoded by the picture workers, never by the
// UI thread: a paint asks and draws the empty state, the picture arrives
// later as a posted call; a picture no longer wanted before its turn is
// never read, and a result is never handed to a control that is gone; the
// workers are few, what waits is bounded, and they stop when asked.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qenui/core/PictureWorkers.h"
#include "qenui/tests/hostile_pictures.h"
#include "qenui/tests/picture_worker_gate.h"
#include "qenui/tests/test_window.h"
#include "testing/address_space_limit.h"

namespace qenui_test {
namespace {

// The names of the files of a folder opened since it was made, as the kernel reports them.
class OpenedFiles {
 public:
  explicit OpenedFiles(const std::string& dir) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(m_fd, dir.c_str(), IN_OPEN);
  }
  ~OpenedFiles() { close(m_fd); }
  const std::set<std::string>& Names() {
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    while ((n = read(m_fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len) m_names.insert(e->name);
        p += sizeof(inotify_event) + e->len;
      }
    }
    return m_names;
  }

 private:
  int m_fd;
  std::set<std::string> m_names;
};

int WorkerThreads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      if (e->d_name[0] != '.' && std::getline(comm, name)) n += name == kPictureThreadName;
    }
    closedir(d);
  }
  return n;
}

// A window whose list holds rows of a 48 x 48 icon (a control's background,
// through the shared cache) and a 96 x 48 picture control, each row's two
// files named icon<i>.png and tile<i>.png.
class PictureWorkersTest : public QenuiTest {
 protected:
  void SetUp() override {
    QenuiTest::SetUp();
    char pattern[] = "/tmp/picture_workers_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    Open();
  }
  void TearDown() override {
    Close();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // A window over files of a folder of its own: no picture is found in the
  // cache where a window before left it.
  void Open() {
    folder = dir + "/" + std::to_string(++windows);
    mkdir(folder.c_str(), 0700);
    w = std::make_unique<TestWindow>();
    h = w->Create(0, u"t", WS_POPUP, 0);
    list = static_cast<CListUI*>(w->PM().FindControl(u"list"));
    rows.clear();
    for (int i = 0; i < 12; ++i) {
      auto* row = new CListContainerElementUI;
      row->SetFixedHeight(48);
      auto* icon = new CControlUI;
      icon->SetFixedWidth(48);
      icon->SetBkImage(Write("icon" + std::to_string(i) + ".png", 0x3080C0).c_str());
      auto* tile = new CPngImageUI;
      tile->SetFixedWidth(96);
      tile->SetBkImage(Write("tile" + std::to_string(i) + ".png", 0xC08030).c_str());
      row->Add(icon);
      row->Add(tile);
      list->Add(row);
      rows.push_back(row);
    }
  }
  void Close() {
    if (IsWindow(h)) DestroyWindow(h);
    WaitForPictureWorkers();
    host->Advance(0);
    w.reset();
  }
  std::u16string Write(const std::string& name, uint32_t rgb) {
    std::ofstream(folder + "/" + name, std::ios::binary) << hostile_pictures::FlatPng(300, 150, rgb);
    return CDuiString::FromUtf8(folder + "/" + name).str();
  }
  // Paints the whole window; where pictures were drawn.
  std::vector<RECT> Paint() {
    CRecordingRenderTarget rt;
    PaintWindow(h, &rt, RECT());
    std::vector<RECT> drawn;
    for (auto& op : rt.Ops())
      if (op.kind == 'I') drawn.push_back(op.rc);
    return drawn;
  }
  CControlUI* Icon(int i) { return static_cast<CContainerUI*>(rows[i])->GetItemAt(0); }
  CPngImageUI* Tile(int i) { return static_cast<CPngImageUI*>(static_cast<CContainerUI*>(rows[i])->GetItemAt(1)); }
  int RowsInView() {
    int n = 0;
    RECT both;
    for (CControlUI* row : rows) n += IntersectRect(&both, row->GetPos(), list->GetList()->GetPos()) ? 1 : 0;
    return n;
  }

  std::string dir, folder;
  int windows = 0;
  std::unique_ptr<TestWindow> w;
  HWND h = 0;
  CListUI* list = nullptr;
  std::vector<CControlUI*> rows;
};

// A paint of pictures from outside reads none of them: it asks the workers
// (held here) and draws the empty state; the pictures arrive as posted calls
// and the next paint draws them. A decoding on the UI thread would have
// read them in the first paint.
TEST_F(PictureWorkersTest, APaintAsksTheWorkersAndDrawsThePicturesOnceTheyArrive) {
  OpenedFiles opened(folder);
  {
    WorkerGate gate(h);
    EXPECT_TRUE(Paint().empty());
    EXPECT_TRUE(opened.Names().empty());
    ASSERT_GT(RowsInView(), 0);
    ASSERT_LT(RowsInView(), 12);
  }
  host->Advance(0);
  EXPECT_EQ(Paint().size(), 2u * RowsInView());
  EXPECT_EQ(opened.Names().size(), 2u * RowsInView());  // only what is in view
  ASSERT_NE(Tile(0)->GetImage(), nullptr);
  EXPECT_EQ(Tile(0)->GetImage()->nX, 96);
  EXPECT_EQ(Tile(0)->GetImage()->nY, 48);
}

// A picture no longer wanted before its turn is never read, and whatever
// asked for it (gone or not) is handed nothing.
TEST_F(PictureWorkersTest, APictureNoLongerWantedBeforeItsTurnIsNeverRead) {
  struct Case {
    const char* name;
    std::function<void()> change;  // after the first paint asked for row 0's pictures
    bool paintAgain;
  } cases[] = {
      {"scrolled_away", [&] { list->SetScrollPos(SIZE{0, 10000}); }, true},
      {"hidden", [&] { rows[0]->SetVisible(false); }, true},
      {"given_other_pictures",
       [&] {
         Icon(0)->SetBkImage(Write("other_icon.png", 0x808080).c_str());
         Tile(0)->SetBkImage(Write("other_tile.png", 0x808080).c_str());
       },
       true},
      {"removed", [&] { list->Remove(rows[0]); }, true},
      {"window_destroyed", [&] { DestroyWindow(h); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    Open();
    OpenedFiles opened(folder);
    {
      WorkerGate gate(h);
      Paint();
      c.change();
      if (c.paintAgain) Paint();
    }
    WaitForPictureWorkers();
    host->Advance(0);
    EXPECT_EQ(opened.Names().count("icon0.png"), 0u);
    EXPECT_EQ(opened.Names().count("tile0.png"), 0u);
    if (std::string(c.name) == "given_other_pictures") {
      EXPECT_EQ(Paint().size(), 2u * RowsInView());
      EXPECT_EQ(opened.Names().count("other_tile.png"), 1u);
    }
  }
}

// A picture decoded for a control that is gone or shows another picture by
// the time its result would be handed over is not handed to it.
TEST_F(PictureWorkersTest, AResultIsNotHandedToAControlGoneOrChangedMeanwhile) {
  Paint();
  WaitForPictureWorkers();  // decoded and posted, not yet handed over
  CPngImageUI* changed = Tile(1);
  changed->SetBkImage(u"");
  list->Remove(rows[0]);  // and deleted: its picture control with it
  host->Advance(0);
  EXPECT_EQ(changed->GetImage(), nullptr);
  ASSERT_NE(Tile(2)->GetImage(), nullptr);
  EXPECT_EQ(Tile(2)->GetImage()->nX, 96);
}

// At most kPictureThreads decode at once, however many pictures wait; at
// most kMaxWaitingPictures wait (dropped ones make room), and a window that
// was refused is repainted once there is room, so that it asks again.
TEST_F(PictureWorkersTest, FewWorkersABoundedQueueAndARepaintWhenThereIsRoom) {
  std::atomic<int> ran{0};
  auto count = [&ran](const std::atomic<bool>&) {
    ++ran;
    return TPictureResult();
  };
  std::vector<CPictureTicket> waiting;
  {
    WorkerGate gate(h);
    for (size_t i = 0; i < kMaxWaitingPictures; ++i) {
      waiting.push_back(PostPictureJob(h, count, nullptr));
      ASSERT_TRUE(waiting.back().IsWaiting()) << i;
    }
    EXPECT_EQ(WorkerThreads(), kPictureThreads);
    EXPECT_FALSE(PostPictureJob(h, count, nullptr).IsWaiting());  // no room
    waiting.front().Drop();
    waiting.push_back(PostPictureJob(h, count, nullptr));
    EXPECT_TRUE(waiting.back().IsWaiting());  // the dropped one made room
    EXPECT_FALSE(PostPictureJob(h, count, nullptr).IsWaiting());
    EXPECT_EQ(ran, 0);
  }
  const int before = host->Native(h)->invalidations;
  host->Advance(0);
  EXPECT_EQ(ran, static_cast<int>(kMaxWaitingPictures));
  EXPECT_GT(host->Native(h)->invalidations, before);
  EXPECT_EQ(WorkerThreads(), kPictureThreads);
}

// Stopping wakes the workers, stops the jobs under way, drops the waiting
// ones and joins the threads; the next job starts them again.
TEST_F(PictureWorkersTest, StopWakesAndJoinsTheWorkersAndDropsWhatWaits) {
  bool ran = false, handed = false;
  CPictureTicket waiting;
  {
    WorkerGate gate(h);
    waiting = PostPictureJob(
        h,
        [&ran](const std::atomic<bool>&) {
          ran = true;
          return TPictureResult();
        },
        [&handed](TPictureResult&) { handed = true; });
    StopPictureWorkers();  // the gate's jobs see their stop flag
    EXPECT_EQ(WorkerThreads(), 0);
  }
  EXPECT_FALSE(waiting.IsWaiting());
  host->Advance(0);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(handed);
  CPictureTicket again = PostPictureJob(
      h, [](const std::atomic<bool>&) { return TPictureResult(); }, [&handed](TPictureResult&) { handed = true; });
  host->Advance(0);
  EXPECT_TRUE(handed);
}

// Under a limit of address space no worker thread can start: a picture
// job is refused (its control keeps its empty state), and the program goes
// on. (The thread's std::system_error once escaped the paint.)
void PictureJobUnderAnAddressSpaceLimit(HWND h) {
  StopPictureWorkers();
  if (!testing_support::LimitAddressSpaceToNow()) std::_Exit(10);
  bool ran = false;
  CPictureTicket ticket = PostPictureJob(
      h,
      [&ran](const std::atomic<bool>&) {
        ran = true;
        return TPictureResult();
      },
      nullptr);
  if (ticket.IsWaiting() || ran) std::_Exit(12);
  std::_Exit(WorkerThreads() == 0 ? 0 : 13);
}

TEST_F(PictureWorkersTest, AJobWhoseThreadCannotStartIsRefusedNotTheProgram) {
  PD_SKIP_UNDER_SANITIZERS();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PictureJobUnderAnAddressSpaceLimit(h), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qenui_test
