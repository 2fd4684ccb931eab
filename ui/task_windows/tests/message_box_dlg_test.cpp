// The batch progress box: kinds and texts, progress, the 3-2-1 countdown on
// the virtual clock, cancel of the current transfer, and the worker that
// ends with the box (its adb children ended with it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "app/adb/child_process.h"
#include "app/core/message_ids.h"
#include "ui/task_windows/message_box_dlg.h"
#include "ui/task_windows/tests/task_windows_fixture.h"
#include "testing/address_space_limit.h"

namespace task_windows_test {
namespace {

// Fixture holding one batch box per test: Open builds and shows it, and its canceller records each
// transfer handle the box asks to stop into `cancelled`, so tests can compare exactly which
// transfers a cancel reached.
class BatchBoxTest : public TaskWindowsTest {
 public:
  void Open(int kind) {
    dlg = std::make_unique<CMessageBoxDlg>();
    dlg->SetJobKind(kind);
    dlg->SetTransferCanceller([this](uintptr_t t) {
      cancelled.push_back(t);
      return true;
    });
    // Open is void because of the ASSERT inside it; callers wrap it in ASSERT_NO_FATAL_FAILURE so
    // a box that fails to show stops the test.
    h = ShowMessageBoxDlg(dlg.get(), 0);
    ASSERT_NE(h, 0u);
    dlg->ShowWindow(true, true);
  }
  void TearDown() override {
    // The window is destroyed while the dialog object still exists, then the dialog is released,
    // then the base fixture tears down.
    if (h && IsWindow(h)) DestroyWindow(h);
    dlg.reset();
    TaskWindowsTest::TearDown();
  }
  // These helpers look a control up by name on each call and use it at once, so they suit only
  // names that the box's layout has.
  std::u16string Text(const char16_t* name) { return dlg->GetPaintManager()->FindControl(name)->GetText().str(); }
  int Bar() { return static_cast<CProgressUI*>(dlg->GetPaintManager()->FindControl(u"export_progress"))->GetValue(); }
  bool Shown(const char16_t* name) { return dlg->GetPaintManager()->FindControl(name)->IsVisible(); }
  void Post(UINT m, WPARAM w, LPARAM l) {
    // Post followed by Pump gets the message handled before the next expectation, as if a worker
    // thread had posted it.
    PostMessage(h, m, w, l);
    Pump();
  }

  std::unique_ptr<CMessageBoxDlg> dlg;
  HWND h = 0;
  std::vector<uintptr_t> cancelled;
};

// Checks BatchJobTextsOf without a window: kinds 0 to 9 each have a title and a result format with
// %d, only kinds 2, 4 and 5 have a per-item text, and 10 and -1 give empty texts.
TEST(BatchJobKinds, EachKindHasItsTitleResultAndPerItemText) {
  struct Case { int kind; std::u16string title, result; bool per_item; };
  const Case cases[] = {
      {0, u"正在导出图片...", u"成功导出%d张图片。", false}, {1, u"正在导出音乐...", u"成功导出%d个音乐。", false},
      {2, u"正在导出视频...", u"成功导出%d个视频。", true},  {3, u"正在添加图片...", u"成功添加%d张图片。", false},
      {4, u"正在添加视频...", u"成功添加%d个视频。", true},  {5, u"正在添加音乐...", u"成功添加%d个音乐。", true},
      {6, u"正在删除图片...", u"成功删除%d张图片。", false}, {7, u"正在删除音乐...", u"成功删除%d个音乐。", false},
      {8, u"正在删除视频...", u"成功删除%d个视频。", false}, {9, u"正在删除联系人...", u"成功删除%d个联系人。", false},
      {10, u"", u"", false}, {-1, u"", u"", false},
  };
  for (const Case& c : cases) {
    BatchJobTexts t = BatchJobTextsOf(c.kind);
    EXPECT_EQ(std::u16string(t.title), c.title) << c.kind;
    EXPECT_EQ(std::u16string(t.result), c.result) << c.kind;
    EXPECT_EQ(t.per_item != nullptr, c.per_item) << c.kind;
  }
}

TEST_F(BatchBoxTest, ProgressFinishesOnlyWhenAllOfANonEmptyJobIsDone) {
  ASSERT_NO_FATAL_FAILURE(Open(kExportPictures));
  EXPECT_EQ(Text(u"lab_msg"), u"正在导出图片...");
  // Progress takes the total in wParam and the done count in lParam; a total of 0 gives 0/0 and
  // leaves the job unfinished.
  Post(msg::kBatchProgress, 0, 0);  // 0 of 0: not finished, and no division by 0
  EXPECT_EQ(Text(u"lab_num"), u"0/0");
  EXPECT_FALSE(Shown(u"btn_ok"));
  Post(msg::kBatchProgress, 4, 1);
  // 1 of 4 gives a bar of 1 * 100 / 4 = 25; reaching 4 of 4 shows the result text with the count
  // and swaps cancel for OK.
  EXPECT_EQ(Bar(), 25);
  EXPECT_EQ(Text(u"lab_num"), u"1/4");
  EXPECT_FALSE(Shown(u"btn_ok"));
  Post(msg::kBatchProgress, 4, 4);
  EXPECT_EQ(Bar(), 100);
  EXPECT_EQ(Text(u"lab_msg"), u"成功导出4张图片。");
  EXPECT_TRUE(Shown(u"btn_ok"));
  EXPECT_FALSE(Shown(u"btn_cancel"));
}

// For a per-item kind the bar follows kFtpProgress (transfer handle in wParam, percent in lParam),
// not the item count.
TEST_F(BatchBoxTest, PerItemJobsNameTheItemAndTheirBarFollowsTheTransfer) {
  ASSERT_NO_FATAL_FAILURE(Open(kAddVideos));
  Post(msg::kBatchProgress, 1, 1);  // one file: the title stays
  EXPECT_EQ(Text(u"lab_msg"), u"正在添加视频...");
  EXPECT_EQ(Text(u"lab_num"), u"1/1");
  EXPECT_EQ(Bar(), 0);
  Post(msg::kFtpProgress, 42, 30);
  EXPECT_EQ(Bar(), 30);
  EXPECT_EQ(dlg->CurrentTransfer(), 42u);
  Post(msg::kBatchProgress, 3, 2);
  // With 3 items, item 2 replaces the title by the item's ordinal, while the bar keeps the
  // transfer's 30.
  EXPECT_EQ(Text(u"lab_msg"), u"正在添加第2个视频");
  EXPECT_EQ(Bar(), 30);
  EXPECT_FALSE(Shown(u"btn_ok"));  // per-item jobs end with 1291
  Post(msg::kFtpProgress, 42, 100);
  // A transfer that reached 100 is no longer current, so CurrentTransfer falls back to 0.
  EXPECT_EQ(dlg->CurrentTransfer(), 0u);
  Post(msg::kBatchFinished, 3, 0);
  EXPECT_EQ(Text(u"lab_msg"), u"成功添加3个视频。");
}

TEST_F(BatchBoxTest, TheFinishedBoxCountsDownAndClosesAfterThreeSeconds) {
  ASSERT_NO_FATAL_FAILURE(Open(kDeleteContacts));
  // With auto advance off, the clock moves only by Advance, so each edge can be checked exactly:
  // the digit drops after each full 1000 ms and the window goes at 3000.
  host->SetAutoAdvance(false);
  Post(msg::kBatchFinished, 5, 0);
  EXPECT_EQ(Text(u"lab_msg"), u"成功删除5个联系人。");
  EXPECT_EQ(Text(u"btn_ok"), u"确定 ({c #009900}3{/c})");
  host->Advance(999);
  EXPECT_EQ(Text(u"btn_ok"), u"确定 ({c #009900}3{/c})");
  host->Advance(1);
  EXPECT_EQ(Text(u"btn_ok"), u"确定 ({c #009900}2{/c})");
  host->Advance(1000);
  EXPECT_EQ(Text(u"btn_ok"), u"确定 ({c #009900}1{/c})");
  EXPECT_TRUE(IsWindow(h));
  host->Advance(999);
  EXPECT_TRUE(IsWindow(h));
  host->Advance(1);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(BatchBoxTest, ModalResultsOfTheButtonsTheCountdownAndEscape) {
  struct Case { const char* name; std::function<void(HWND)> act; UINT result; };
  const Case cases[] = {
      {"ok", [](HWND b) { PostMessage(b, msg::kBatchFinished, 1, 0); PumpPendingMessages(); ClickControl(b, u"btn_ok"); }, 1},
      {"countdown", [](HWND b) { PostMessage(b, msg::kBatchFinished, 1, 0); }, 1},
      {"cancel", [](HWND b) { ClickControl(b, u"btn_cancel"); }, 2},
      {"close", [](HWND b) { ClickControl(b, u"close_btn"); }, 2},
      {"escape", [](HWND b) { PressKey(b, VK_ESCAPE); }, 2},
      {"enter does nothing", [](HWND b) { PressKey(b, VK_RETURN); PostMessage(b, msg::kBatchFinished, 1, 0); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Open(kExportMusic));
    // ShowModal blocks, so the action is pushed first and the host runs it inside the modal loop
    // with the box's window.
    host->PushModalScript(c.act);
    // 1 comes from OK or the ended countdown, 2 from cancel, the close button or Escape; Enter
    // ends nothing, so that case closes only when its countdown does.
    EXPECT_EQ(dlg->ShowModal(), c.result);
  }
}

TEST_F(BatchBoxTest, CancelCancelsOnlyATransferThatIsStillCurrent) {
  struct Case { const char* name; std::vector<std::pair<WPARAM, LPARAM>> transfers; std::vector<uintptr_t> cancelled; };
  const Case cases[] = {
      {"no transfer", {}, {}},
      {"transfer running", {{7, 10}, {7, 55}}, {7}},
      {"transfer ended", {{7, 10}, {7, 100}}, {}},
      {"next transfer running", {{7, 100}, {8, 5}}, {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The member list is shared by all cases, so it is cleared before each; Open replaces the
    // previous dialog.
    cancelled.clear();
    ASSERT_NO_FATAL_FAILURE(Open(kExportVideos));
    for (auto [handle, percent] : c.transfers) PostMessage(h, msg::kFtpProgress, handle, percent);
    Pump();
    host->PushModalScript([](HWND b) { PressKey(b, VK_ESCAPE); });
    // Escape cancels only the current transfer: none without progress, handle 7 at 55 percent,
    // none once 7 reached 100, and 8 after it replaced the ended 7.
    EXPECT_EQ(dlg->ShowModal(), 2u);
    EXPECT_EQ(cancelled, c.cancelled);
  }
}

TEST_F(BatchBoxTest, TheDefaultCancelOfAnUnknownTransferIsRefusedQuietly) {
  CMessageBoxDlg box;  // the FTP channel's transfer table
  // No canceller is set, so the box's default one gets a handle it never started; the box must
  // still close with 2.
  box.SetJobKind(kExportVideos);
  HWND b = ShowMessageBoxDlg(&box, 0);
  ASSERT_NE(b, 0u);
  PostMessage(b, msg::kFtpProgress, 123456, 50);
  host->PushModalScript([](HWND w) { ClickControl(w, u"btn_cancel"); });
  EXPECT_EQ(box.ShowModal(), 2u);
}

TEST_F(BatchBoxTest, TheWorkerIsStoppedAndJoinedWhenTheBoxCloses) {
  ASSERT_NO_FATAL_FAILURE(Open(kExportPictures));
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> ended{false};
  // The worker posts 1 of 10, signals that it started, then spins on its stop flag with a 20 s
  // limit so a missing stop cannot hang the test.
  ASSERT_TRUE(dlg->StartWorker([&](const BatchJobControl& job) {
    PostMessage(job.Window(), msg::kBatchProgress, 10, 1);
    {
      std::lock_guard<std::mutex> hold(m);
      started = true;
    }
    cv.notify_all();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!job.Stopped() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    saw_stop = job.Stopped();
    ended = true;
  }));
  EXPECT_FALSE(dlg->StartWorker([](const BatchJobControl&) {}));  // one worker per box
  {
    std::unique_lock<std::mutex> hold(m);
    // Waiting for the start guarantees the worker's post is queued, so Pump shows 1/10.
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return started; }));
  }
  Pump();
  EXPECT_EQ(Text(u"lab_num"), u"1/10");
  // Cancel must set the stop flag and join the thread before the window is gone; ended and
  // saw_stop, read at once, prove both.
  ClickControl(h, u"btn_cancel");
  Pump();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(ended);  // joined when the window went
  EXPECT_TRUE(saw_stop);
}

// The adb children the job's worker runs answer to the job's control:
// closing the box ends a child that would run for minutes, so the join
// that follows is quick.
TEST_F(BatchBoxTest, ClosingTheBoxEndsTheAdbChildOfItsWorker) {
  ASSERT_NO_FATAL_FAILURE(Open(kDeleteMusic));
  std::atomic<bool> child_started{false};
  std::atomic<bool> child_cancelled{false};
  ASSERT_TRUE(dlg->StartWorker([&](const BatchJobControl& job) {
    // A child the test can see started: it marks a file, then sleeps.
    adb::ChildResult result =
        adb::RunChildProcess("/bin/sh", {"-c", ": > '" + home_ + "/child_started'; exec sleep 120"}, 60000);
    child_cancelled = result.cancelled;
    EXPECT_TRUE(job.Phone()->IsCancelled());
  }));
  const std::string mark = home_ + "/child_started";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The file is polled every 10 ms for up to 30 s, so the box is closed only once the child surely
  // runs.
  while (!child_started && std::chrono::steady_clock::now() < limit) {
    child_started = access(mark.c_str(), F_OK) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(child_started) << "the worker's child never ran";
  const auto told = std::chrono::steady_clock::now();
  ClickControl(h, u"btn_cancel");
  Pump();
  EXPECT_FALSE(IsWindow(h));
  // Both the sleep and the timeout far exceed 10 s, so a faster close shows the child was ended
  // rather than waited for.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - told).count(),
            10000)
      << "the join waited for the child";
  EXPECT_TRUE(child_cancelled);
}

TEST_F(BatchBoxTest, TheInitCallbackRunsOnceTheWindowExists) {
  struct Seen { HWND window = 0; bool had_window = false; } seen;
  auto box = std::make_unique<CMessageBoxDlg>();
  // The callback receives only the void pointer, so the box is reached through this static.
  static CMessageBoxDlg* current = nullptr;
  current = box.get();
  box->SetInitCallback(&seen, [](void* data) {
    auto* s = static_cast<Seen*>(data);
    s->window = current->GetHWND();
    s->had_window = s->window != 0;
  });
  HWND b = ShowMessageBoxDlg(box.get(), 0);
  // A non-zero handle equal to ShowMessageBoxDlg's result shows the callback ran after the window
  // was created.
  EXPECT_TRUE(seen.had_window);
  EXPECT_EQ(seen.window, b);
  DestroyWindow(b);
}

// A job whose worker cannot run ends as a job whose every item failed.
TEST_F(BatchBoxTest, AJobThatCannotRunShowsEveryItemFailed) {
  ASSERT_NO_FATAL_FAILURE(Open(kDeleteContacts));
  // FailJob(5) ends the job with 0 done and 5 failed, and the box shows OK as any finished job
  // does.
  dlg->FailJob(5);
  Pump();
  EXPECT_EQ(Text(u"lab_msg"), u"成功删除0个联系人，5个失败。");
  EXPECT_TRUE(Shown(u"btn_ok"));
  EXPECT_FALSE(Shown(u"btn_cancel"));
}

// Under a limit of address space no thread can start: the box's worker is
// refused (the job then fails as above), and the program goes on.
void WorkerUnderAnAddressSpaceLimit(CMessageBoxDlg* dlg) {
  // Run in the death-test child: exit 10 if the limit cannot be set, 0 if the worker was refused
  // and never ran, 12 otherwise.
  if (!testing_support::LimitAddressSpaceToNow()) std::_Exit(10);
  std::atomic<bool> ran{false};
  const bool started = dlg->StartWorker([&ran](const BatchJobControl&) { ran = true; });
  std::_Exit(!started && !ran ? 0 : 12);
}

TEST_F(BatchBoxTest, AWorkerWhoseThreadCannotStartIsRefused) {
  PD_SKIP_UNDER_SANITIZERS();
  ASSERT_NO_FATAL_FAILURE(Open(kDeleteContacts));
  // The threadsafe style runs the death test in a freshly started copy of the test program instead
  // of forking the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WorkerUnderAnAddressSpaceLimit(dlg.get()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace task_windows_test
