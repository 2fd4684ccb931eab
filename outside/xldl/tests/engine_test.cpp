// The engine against the loopback download server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "download_server.h"
#include "engine_test_support.h"
#include "foundation/base/unicode.h"
#include "testing/address_space_limit.h"
#include "testing/umask_scope.h"
#include "xldl.h"

namespace {

using xldl_test::CopyText;
using xldl_test::Exists;
using xldl_test::ReadAll;
using testing_server::DownloadServer;
using testing_server::Pattern;
using testing_server::Resource;

// Each test gets a fresh temporary folder, the loopback server fixture and an initialised engine;
// tasks are created from a parameter block built from the server's URL for a path.
class EngineTest : public ::testing::Test {
 protected:
  // mkdtemp fills the XXXXXX in place, so `pattern` holds the real folder name afterwards; it has
  // no trailing '/', which is why the tests join paths with folder_ + "/...".
  void SetUp() override {
    char pattern[] = "/tmp/xldl_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(XL_Init(), 1);
  }
  // XL_UnInit runs first because it stops and joins every worker; only then can the folder be
  // removed without a worker still writing into it.
  void TearDown() override {
    XL_UnInit();
    std::filesystem::remove_all(folder_);
  }

  // The block is zero-filled before the texts go in, so every gap and numbered field is 0 and each
  // text stays zero-terminated. It lives in param_ so a test can hand the same block to
  // XL_DelTempFile later.
  XlTaskHandle Create(const std::string& path, const std::string& name) {
    param_ = std::make_unique<XlTaskParam>();
    std::memset(param_.get(), 0, sizeof(XlTaskParam));
    CopyText(param_->url, server_.Url(path));
    CopyText(param_->save_folder, folder_);
    CopyText(param_->file_name, name);
    return XL_CreateTask(param_.get());
  }

  // Creates and starts a task; its handle.
  XlTaskHandle Launch(const std::string& path, const std::string& name) {
    const XlTaskHandle task = Create(path, name);
    EXPECT_NE(task, 0u);
    EXPECT_EQ(XL_StartTask(task), 1);
    return task;
  }

  // state is preset to 2 (stopped) because XL_QueryTaskInfo leaves the record untouched for an
  // unknown handle; such a handle then reads as not running, so WaitEnd returns at once instead of
  // polling for 30 seconds.
  XlTaskInfo Query(XlTaskHandle task) {
    XlTaskInfo info;
    std::memset(&info, 0, sizeof info);
    info.state = 2;
    XL_QueryTaskInfo(task, &info);
    return info;
  }

  // Waits (bounded) until the task leaves the running state.
  XlTaskInfo WaitEnd(XlTaskHandle task) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    XlTaskInfo info = Query(task);
    while (info.state == kXlStateRunning && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      info = Query(task);
    }
    return info;
  }

  // Waits (bounded) until at least `bytes` are on disk.
  void WaitBytes(XlTaskHandle task, uint64_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Query(task).downloaded_size < bytes && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(Query(task).downloaded_size, bytes);
  }

  // XlTaskInfo is packed, so its char16_t name may sit unaligned in memory; copying the bytes into
  // a local array avoids reading it through a misaligned pointer. The scan stops at 259 even
  // without a terminator.
  static std::string NameOf(const XlTaskInfo& info) {
    char16_t name[260];
    std::memcpy(name, reinterpret_cast<const char*>(&info) + offsetof(XlTaskInfo, file_name), sizeof name);
    size_t n = 0;
    while (n < 259 && name[n] != 0) ++n;
    return unicode::Utf16ToUtf8(name, n);
  }

  DownloadServer server_;
  std::string folder_;
  std::unique_ptr<XlTaskParam> param_;
};

// Under a limit of address space no thread can start: the task fails as
// that task (kXlFailNoWorker), and the program goes on. (No server: its own
// threads would not start either.)
void StartUnderAnAddressSpaceLimit() {
  if (XL_Init() != 1) std::_Exit(7);
  XlTaskParam param;
  std::memset(&param, 0, sizeof param);
  CopyText(param.url, "http://127.0.0.1:9/limited.bin");
  CopyText(param.save_folder, "/tmp/");
  CopyText(param.file_name, "limited.bin");
  const XlTaskHandle task = XL_CreateTask(&param);
  if (task == 0) std::_Exit(8);
  if (!testing_support::LimitAddressSpaceToNow()) std::_Exit(9);
  if (XL_StartTask(task) != 0) std::_Exit(10);
  XlTaskInfo info;
  std::memset(&info, 0, sizeof info);
  XL_QueryTaskInfo(task, &info);
  std::_Exit(info.state == kXlStateFailed && info.fail_code == kXlFailNoWorker ? 0 : 11);
}

TEST(EngineLimits, ATaskWhoseWorkerCannotStartFails) {
  PD_SKIP_UNDER_SANITIZERS();
  // The "threadsafe" style re-executes the test binary for the child, so the limit is applied in a
  // process with no inherited threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartUnderAnAddressSpaceLimit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineTest, DownloadsWholeFileAndRemembersItsSize) {
  Resource r;
  r.generated_size = 300000;
  server_.Put("/f.bin", r);
  const XlTaskHandle task = Create("/f.bin", "f.bin");
  ASSERT_NE(task, 0u);
  EXPECT_EQ(Query(task).state, kXlStateIdle);
  XlTaskInfo info;
  {
    // The engine creates the file under the test's umask: 0666 with 002 cleared gives 0664.
    testing_support::UmaskScope umask(002);  // the download has the mode of any new file under it
    ASSERT_EQ(XL_StartTask(task), 1);
    info = WaitEnd(task);
  }
  EXPECT_EQ(testing_support::PermissionsOf(folder_ + "/f.bin"), 0664);
  EXPECT_EQ(info.state, kXlStateFinished);
  EXPECT_EQ(info.total_size, 300000u);
  EXPECT_EQ(info.downloaded_size, 300000u);
  EXPECT_EQ(NameOf(info), "f.bin");
  EXPECT_EQ(ReadAll(folder_ + "/f.bin"), Pattern(0, 300000));
  // A finished download has been renamed from ".td" and its resume record deleted.
  EXPECT_FALSE(Exists(folder_ + "/f.bin.td"));
  EXPECT_FALSE(Exists(folder_ + "/f.bin.td.cfg"));
  EXPECT_EQ(XL_StartTask(task), 0);  // finished tasks do not run again
  // The second delete answers 0 because the first one already forgot the handle.
  EXPECT_EQ(XL_DeleteTask(task), 1);
  EXPECT_EQ(XL_DeleteTask(task), 0);
  int64_t size = 0;
  const std::u16string url = unicode::Utf8ToUtf16(server_.Url("/f.bin").c_str(), server_.Url("/f.bin").size());
  // The size stays known by URL even after the task is deleted.
  EXPECT_EQ(XL_GetFileSizeWithUrl(url.c_str(), &size), 1);
  EXPECT_EQ(size, 300000);
}

TEST_F(EngineTest, ResumesAfterACutWithoutFetchingTheFirstPartAgain) {
  // A 1,000,000-byte resource whose first answer ends after 400,000 bytes: the second request must
  // ask only for the rest and carry the validator in If-Range, and the server's 206 then sends the
  // remaining 600,000.
  Resource r = testing_server::Generated(1000000, 400000, 1);
  server_.Put("/cut.bin", r);
  const XlTaskHandle task = Launch("/cut.bin", "cut.bin");
  EXPECT_EQ(WaitEnd(task).state, kXlStateFinished);
  EXPECT_EQ(ReadAll(folder_ + "/cut.bin"), Pattern(0, 1000000));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[0].bytes_sent, 400000u);
  EXPECT_EQ(requests[1].range, "bytes=400000-");
  EXPECT_EQ(requests[1].if_range, "\"v1\"");
  EXPECT_EQ(requests[1].status, 206);
  EXPECT_EQ(requests[1].bytes_sent, 600000u);
}

TEST_F(EngineTest, RestartsFromZeroWhenTheServerAnswersWhole) {
  Resource r = testing_server::Generated(500000, 100000, 1);
  // The server answers the resumed range request with 200 and the whole body; the engine starts
  // over from byte 0, so two requests suffice and the file still matches the full pattern.
  r.ignore_range = true;
  server_.Put("/whole.bin", r);
  const XlTaskHandle task = Launch("/whole.bin", "whole.bin");
  EXPECT_EQ(WaitEnd(task).state, kXlStateFinished);
  EXPECT_EQ(ReadAll(folder_ + "/whole.bin"), Pattern(0, 500000));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].range, "bytes=100000-");
  EXPECT_EQ(requests[1].status, 200);
}

TEST_F(EngineTest, HttpErrorsFailWithTheirCodes) {
  const struct {
    int status;
    int fail_code;
  } cases[] = {{404, kXlFailHttp}, {403, kXlFailHttp}, {500, kXlFailServer}, {503, kXlFailServer}};
  for (const auto& c : cases) {
    Resource r;
    r.status = c.status;
    const std::string path = "/e" + std::to_string(c.status);
    server_.Put(path, r);
    const size_t before = server_.Requests().size();
    const XlTaskHandle task = Launch(path, "e.bin");
    const XlTaskInfo info = WaitEnd(task);
    EXPECT_EQ(info.state, kXlStateFailed) << c.status;
    EXPECT_EQ(info.fail_code, c.fail_code) << c.status;
    EXPECT_EQ(info.http_status, c.status);
    EXPECT_EQ(server_.Requests().size(), before + 1) << "no retry of " << c.status;
    EXPECT_FALSE(Exists(folder_ + "/e.bin"));
  }
}

// No file name is given, so the name comes from the URL, and the folder does not exist; the write
// failure is reported as kXlFailFile after a single request, with no retry.
TEST_F(EngineTest, UnwritableTargetFailsWithoutRetry) {
  Resource r;
  r.body = "body";
  server_.Put("/nowhere.bin", r);
  param_ = std::make_unique<XlTaskParam>();
  std::memset(param_.get(), 0, sizeof(XlTaskParam));
  CopyText(param_->url, server_.Url("/nowhere.bin"));
  CopyText(param_->save_folder, folder_ + "/missing/folder");
  const XlTaskHandle task = XL_CreateTask(param_.get());
  ASSERT_EQ(XL_StartTask(task), 1);
  const XlTaskInfo info = WaitEnd(task);
  EXPECT_EQ(info.state, kXlStateFailed);
  EXPECT_EQ(info.fail_code, kXlFailFile);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(EngineTest, NetworkFailureAfterTheEnginesOwnTries) {
  // The test expects the server's cuts to use up the engine's own tries (Task::kTries is 3), so
  // the task ends with kXlFailCut.
  Resource r = testing_server::Generated(100000, 1000, 3);
  server_.Put("/always_cut.bin", r);
  const XlTaskHandle task = Launch("/always_cut.bin", "c.bin");
  const XlTaskInfo info = WaitEnd(task);
  EXPECT_EQ(info.state, kXlStateFailed);
  EXPECT_EQ(info.fail_code, kXlFailCut);
  EXPECT_EQ(info.http_status, 0);  // every answer was 200 or 206; the connection ended early
  EXPECT_TRUE(Exists(folder_ + "/c.bin.td"));  // kept for a later resume
}

TEST_F(EngineTest, FollowsRedirectsAndNamesFileFromTheServer) {
  Resource target;
  target.body = "redirected body";
  // The "../" in the server's name must be dropped, leaving only the last component in the task's
  // folder.
  target.content_disposition = "attachment; filename=\"../served name.apk\"";
  server_.Put("/target", target);
  Resource hop;
  hop.redirect_to = "/target";
  server_.Put("/hop", hop);
  const XlTaskHandle task = Launch("/hop", "");
  const XlTaskInfo info = WaitEnd(task);
  EXPECT_EQ(info.state, kXlStateFinished);
  EXPECT_EQ(NameOf(info), "served name.apk");
  EXPECT_EQ(ReadAll(folder_ + "/served name.apk"), "redirected body");
}

TEST_F(EngineTest, NameFromUrlWhenTheServerGivesNone) {
  Resource r;
  r.body = "x";
  // The resource is registered under both the encoded and the decoded path, so the server finds it
  // whichever form it receives; the name must be the decoded last segment without the query.
  server_.Put("/dir/from%20url.txt", r);
  server_.Put("/dir/from url.txt", r);
  const XlTaskHandle task = Launch("/dir/from%20url.txt?v=2", "");
  const XlTaskInfo info = WaitEnd(task);
  EXPECT_EQ(info.state, kXlStateFinished);
  EXPECT_EQ(NameOf(info), "from url.txt");
}

TEST_F(EngineTest, StopThenDeleteKeepsThePartForTheNextTask) {
  Resource r;
  r.generated_size = 400000;
  // 400,000 bytes at 400,000 bytes per second keep the transfer running for about a second, long
  // enough to stop it part-way.
  r.bytes_per_second = 400000;
  server_.Put("/slow.bin", r);
  const XlTaskHandle task = Launch("/slow.bin", "slow.bin");
  ASSERT_NO_FATAL_FAILURE(WaitBytes(task, 50000));
  EXPECT_GT(Query(task).speed, 0u);
  // XL_StopTask waits for the worker, so the very next query already reports stopped with a speed
  // of 0.
  EXPECT_EQ(XL_StopTask(task), 1);
  const XlTaskInfo stopped = Query(task);
  EXPECT_EQ(stopped.state, kXlStateStopped);
  EXPECT_EQ(stopped.speed, 0u);
  EXPECT_EQ(XL_DeleteTask(task), 1);
  const uint64_t kept = std::filesystem::file_size(folder_ + "/slow.bin.td");
  EXPECT_GE(kept, 50000u);
  EXPECT_TRUE(Exists(folder_ + "/slow.bin.td.cfg"));

  r.bytes_per_second = 0;
  server_.Put("/slow.bin", r);
  // A new task with the same folder and name resumes from the kept ".td": its last request starts
  // exactly at the kept size, and downloaded_size counts the resumed bytes too.
  const XlTaskHandle again = Launch("/slow.bin", "slow.bin");
  const XlTaskInfo info = WaitEnd(again);
  EXPECT_EQ(info.state, kXlStateFinished);
  EXPECT_EQ(info.downloaded_size, 400000u);
  EXPECT_EQ(ReadAll(folder_ + "/slow.bin"), Pattern(0, 400000));
  EXPECT_EQ(server_.Requests().back().range, "bytes=" + std::to_string(kept) + "-");
}

TEST_F(EngineTest, DelTempFileRemovesThePart) {
  Resource r = testing_server::Generated(100000, 1000, 3);
  server_.Put("/part.bin", r);
  // With no file name in the block, the part is named from the URL, "part.bin.td".
  const XlTaskHandle task = Launch("/part.bin", "");
  EXPECT_EQ(WaitEnd(task).state, kXlStateFailed);
  ASSERT_TRUE(Exists(folder_ + "/part.bin.td"));
  XL_DeleteTask(task);
  EXPECT_EQ(XL_DelTempFile(param_.get()), 1);  // found through the resume record's URL
  EXPECT_FALSE(Exists(folder_ + "/part.bin.td"));
  EXPECT_FALSE(Exists(folder_ + "/part.bin.td.cfg"));
}

TEST_F(EngineTest, UserAgentAndDirectProxyApply) {
  Resource r;
  r.body = "ua";
  server_.Put("/ua", r);
  const std::u16string agent = u"Mozilla/5.0 test";
  ASSERT_EQ(XL_SetUserAgent(agent.c_str()), 1);
  auto proxy = std::make_unique<XlProxyRecord>();
  std::memset(proxy.get(), 0, sizeof(XlProxyRecord));
  // direct = 1 means no proxy, whatever the other fields say.
  proxy->direct = 1;
  ASSERT_EQ(XL_SetProxy(proxy.get()), 1);
  const XlTaskHandle task = Launch("/ua", "ua.txt");
  EXPECT_EQ(WaitEnd(task).state, kXlStateFinished);
  EXPECT_EQ(server_.Requests().back().user_agent, "Mozilla/5.0 test");
  // Sets the user agent back to empty once the check is done.
  XL_SetUserAgent(u"");
}

// Each block lacks one thing in turn: nothing at all, then a URL without a folder, then URL and
// folder with the name "..", and last a null block; every one must give 0.
TEST_F(EngineTest, RefusesBlocksWithoutUrlOrFolderOrWithABadName) {
  auto param = std::make_unique<XlTaskParam>();
  std::memset(param.get(), 0, sizeof(XlTaskParam));
  EXPECT_EQ(XL_CreateTask(param.get()), 0u);
  CopyText(param->url, server_.Url("/x"));
  EXPECT_EQ(XL_CreateTask(param.get()), 0u);
  CopyText(param->save_folder, folder_);
  CopyText(param->file_name, "..");
  EXPECT_EQ(XL_CreateTask(param.get()), 0u);
  EXPECT_EQ(XL_CreateTask(nullptr), 0u);
}

}  // namespace
