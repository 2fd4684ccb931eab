// The exports over the real engine and the loopback download server: a
// download completes and is recorded, resumes after a cut and after a stop,
// a corrupt scheme download is refused, HTTP errors fail; and the plain
// download behind P2SPWininetDown.
#include <string>

#include "download_server.h"
#include "foundation/base/code_page.h"
#include "swarmload_fixture.h"
#include "testing/umask_scope.h"

namespace {

using testing_server::Pattern;
using testing_server::Resource;

// The hash placed in the scheme links below: the body of /good.apk matches it and the body of
// /bad.apk does not.
constexpr char kGoodHash[] = "b64492ed17105728b0faaeb1687a39a8";  // the file digest of "good file"

class RealEngineTest : public SwarmloadFixture {
 protected:
  // Each test starts with a listening server and the library prepared over the real engine.
  void SetUp() override {
    ASSERT_GT(server_.port(), 0);
    ASSERT_NO_FATAL_FAILURE(Prepare(ENGINE_LIBRARY));
  }

  testing_server::DownloadServer server_;
};

TEST_F(RealEngineTest, DownloadCompletesAndIsRecorded) {
  Resource r;
  r.generated_size = 200000;
  server_.Put("/app.apk", r);
  const std::string url = server_.Url("/app.apk");
  const std::string path = downloads_ + "/app.apk";
  ASSERT_TRUE(P2SPNewTask(url.c_str(), path.c_str(), 0));
  // 6 is P2SP_STATUS_DONE: finished and recorded.
  EXPECT_EQ(WaitStatus(url), 6);
  EXPECT_EQ(ReadText(path), Pattern(0, 200000));
  EXPECT_EQ(RecordedPath(url), path);
  EXPECT_EQ(P2SPCheckTaskEx(url.c_str(), 2, path.c_str()), 1);  // the size the engine learnt
  // Requests made by the engine carry an agent string starting with this prefix.
  EXPECT_EQ(server_.Requests().back().user_agent.substr(0, 11), "Mozilla/5.0");
}

// The names the caller chose are the names on disk: quotes and blanks are
// ordinary characters, and the finished-file check finds the file by them.
TEST_F(RealEngineTest, CallerChosenNamesAreKept) {
  Resource r;
  r.body = "named";
  server_.Put("/named.bin", r);
  int n = 0;
  // Each name gets its own query string, so each becomes a separate task with its own url.
  for (const char* name : {"it's-файл.bin", "say \"hi\".apk", " blank .apk", "back\\slash.apk"}) {
    const std::string url = server_.Url("/named.bin") + "?" + std::to_string(n++);
    const std::string path = downloads_ + "/" + name;
    ASSERT_TRUE(P2SPNewTask(url.c_str(), path.c_str(), 0)) << name;
    EXPECT_EQ(WaitStatus(url), 6) << name;
    EXPECT_EQ(ReadText(path), "named") << name;
    EXPECT_EQ(RecordedPath(url), path) << name;
    EXPECT_EQ(P2SPCheckTaskEx(url.c_str(), 2, path.c_str()), 1) << name;
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(downloads_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 4u);  // nothing saved under a changed name
}

// A task database that is no database is set aside at the start and made
// again, and finished downloads are recorded in the new one.
TEST_F(RealEngineTest, DamagedTaskDatabaseIsMadeAgain) {
  // The fixture's init is closed first, so the next P2SPInit is the counted first call that opens
  // the database.
  P2SPClose();
  // 600 bytes of one letter, which is not a valid database file.
  const std::string damaged(600, 'Z');
  WriteText(work_ + "/DownLoadInfo.db", damaged);
  ASSERT_EQ(P2SPInit(work_.c_str()), 1);
  Resource r;
  r.body = "after";
  server_.Put("/after.bin", r);
  const std::string url = server_.Url("/after.bin");
  ASSERT_TRUE(P2SPNewTask(url.c_str(), (downloads_ + "/after.bin").c_str(), 0));
  EXPECT_EQ(WaitStatus(url), 6);
  EXPECT_EQ(RecordedPath(url), downloads_ + "/after.bin");
  std::string aside;
  for (const auto& entry : std::filesystem::directory_iterator(work_)) {
    const std::string name = entry.path().filename().string();
    // A prefix match finds the set-aside copy whatever suffix it got.
    if (name.rfind("DownLoadInfo.db.damaged-", 0) == 0) aside = name;
  }
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(ReadText(work_ + "/" + aside), damaged);
  const std::string log = ReadText(program_ + "/log/xldown.log");
  EXPECT_NE(log.find("DownLoadInfo.db is damaged(26): moved aside to " + work_ + "/" + aside), std::string::npos) << log;
  // Recording into the new database must not log a failure.
  EXPECT_EQ(log.find("UpdateDownLoadInfo failed"), std::string::npos) << log;
}

TEST_F(RealEngineTest, ResumesAfterACutAndAfterAStop) {
  Resource r = testing_server::Generated(600000, 250000, 1);
  server_.Put("/cut.bin", r);
  const std::string url = server_.Url("/cut.bin");
  ASSERT_TRUE(P2SPNewTask(url.c_str(), (downloads_ + "/cut.bin").c_str(), 0));
  EXPECT_EQ(WaitStatus(url), 6);
  EXPECT_EQ(ReadText(downloads_ + "/cut.bin"), Pattern(0, 600000));
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request resumes where the first was cut, and together the two requests carry the
  // file exactly once.
  EXPECT_EQ(requests[1].range, "bytes=250000-");
  EXPECT_EQ(requests[0].bytes_sent + requests[1].bytes_sent, 600000u);  // nothing fetched twice

  Resource slow;
  slow.generated_size = 300000;
  slow.bytes_per_second = 300000;
  server_.Put("/slow.bin", slow);
  const std::string slow_url = server_.Url("/slow.bin");
  ASSERT_TRUE(P2SPNewTask(slow_url.c_str(), (downloads_ + "/slow.bin").c_str(), 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits up to 30 seconds for at least 30,000 bytes at the throttled rate, so the stop leaves
  // partial data behind.
  while (P2SPGetTaskDownloadedSize(slow_url.c_str()) < 30000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(P2SPGetTaskFileSize(slow_url.c_str()), 300000u);
  EXPECT_EQ(P2SPStopTask(slow_url.c_str()), 1);
  // The status poll deletes the stopped task, so afterwards it no longer exists.
  EXPECT_EQ(P2SPGetTaskStatus(slow_url.c_str()), 5);
  EXPECT_EQ(P2SPIsExistTask(slow_url.c_str()), 0);
  // The engine's temporary beside the target keeps the partial data after the stop.
  const uint64_t kept = std::filesystem::file_size(downloads_ + "/slow.bin.td");
  EXPECT_GE(kept, 30000u);

  // No longer throttled. The new task for the same url and path must resume from the kept size.
  slow.bytes_per_second = 0;
  server_.Put("/slow.bin", slow);
  ASSERT_TRUE(P2SPNewTask(slow_url.c_str(), (downloads_ + "/slow.bin").c_str(), 0));
  EXPECT_EQ(WaitStatus(slow_url), 6);
  EXPECT_EQ(ReadText(downloads_ + "/slow.bin"), Pattern(0, 300000));
  EXPECT_EQ(server_.Requests().back().range, "bytes=" + std::to_string(kept) + "-");
}

TEST_F(RealEngineTest, SchemeDownloadIsRefusedWhenCorrupt) {
  Resource good;
  good.body = "good file";
  server_.Put("/good.apk", good);
  Resource bad;
  bad.body = "bad file!";
  server_.Put("/bad.apk", bad);
  const std::string link = std::string("QEN://game.apk&") + kGoodHash + "=1";
  const std::u16string bad_url = AnsiToWString(server_.Url("/bad.apk"));
  // The link resolves to the bad body, so the finished file fails the hash check: status 10, no
  // row and exactly one report.
  kit_answer_(0, bad_url.c_str(), u"game.apk");
  ASSERT_TRUE(P2SPNewTask(link.c_str(), downloads_.c_str(), 0));
  EXPECT_EQ(WaitStatus(link), 10);
  EXPECT_EQ(RecordedPath(link), "");
  EXPECT_EQ(Reports(), 1);

  const std::string other = std::string("QEN://other.apk&") + kGoodHash + "=2";
  const std::u16string good_url = AnsiToWString(server_.Url("/good.apk"));
  // The resolver now returns the matching body with an empty name, and the file is still saved and
  // recorded as other.apk.
  kit_answer_(0, good_url.c_str(), u"");
  ASSERT_TRUE(P2SPNewTask(other.c_str(), downloads_.c_str(), 0));
  EXPECT_EQ(WaitStatus(other), 6);
  EXPECT_EQ(RecordedPath(other), downloads_ + "/other.apk");
  EXPECT_EQ(ReadText(downloads_ + "/other.apk"), "good file");
}

TEST_F(RealEngineTest, HttpErrorsFailAfterTheirRetryRule) {
  Resource missing;
  missing.status = 404;
  server_.Put("/missing", missing);
  Resource broken;
  broken.status = 500;
  server_.Put("/broken", broken);
  const std::string missing_url = server_.Url("/missing");
  const std::string broken_url = server_.Url("/broken");
  ASSERT_TRUE(P2SPNewTask(missing_url.c_str(), (downloads_ + "/m").c_str(), 0));
  EXPECT_EQ(WaitStatus(missing_url), 7);  // 4xx: no retry
  ASSERT_TRUE(P2SPNewTask(broken_url.c_str(), (downloads_ + "/b").c_str(), 0));
  EXPECT_EQ(WaitStatus(broken_url), 7);  // 5xx: retried once, then failed
  // Why each failed: the engine's code and the server's status.
  EXPECT_EQ(P2SPGetTaskErrorCode(missing_url.c_str()), 8);
  EXPECT_EQ(P2SPGetTaskHttpStatus(missing_url.c_str()), 404);
  EXPECT_EQ(P2SPGetTaskErrorCode(broken_url.c_str()), 67);
  EXPECT_EQ(P2SPGetTaskHttpStatus(broken_url.c_str()), 500);
  EXPECT_EQ(P2SPGetTaskHttpStatus("http://127.0.0.1:9/no-task"), 0);
  size_t missing_requests = 0, broken_requests = 0;
  for (const auto& request : server_.Requests()) {
    missing_requests += request.path == "/missing";
    broken_requests += request.path == "/broken";
  }
  EXPECT_EQ(missing_requests, 1u);
  // The 500 is retried once, giving two requests; the 404 is not retried.
  EXPECT_EQ(broken_requests, 2u);
  // A failed task leaves no file at its target path.
  EXPECT_FALSE(PathExists(downloads_ + "/m"));
}

TEST_F(RealEngineTest, PlainDownloadWritesAllOrNothing) {
  Resource odd;
  odd.body = Pattern(0, 3000);  // not a multiple of 1,024
  server_.Put("/odd", odd);
  Resource empty;
  server_.Put("/empty", empty);
  Resource missing;
  missing.status = 404;
  server_.Put("/missing", missing);
  Resource cut;
  cut.body = Pattern(0, 5000);
  cut.cut_after = 1000;
  cut.cuts = 1;
  server_.Put("/cut", cut);
  const struct {
    const char* path;
    bool ok;
    std::string content;
  } cases[] = {
      {"/odd", true, Pattern(0, 3000)},
      {"/empty", true, ""},
      {"/missing", false, ""},
      {"/cut", false, ""},
  };
  // A success must leave exactly the body with mode 0640 (0666 less the umask 027); a failure must
  // leave no file at all.
  for (const auto& c : cases) {
    const std::string file = downloads_ + "/direct" + std::string(c.path).substr(1);
    const std::u16string url = AnsiToWString(server_.Url(c.path));
    {
      testing_support::UmaskScope umask(027);  // a download has the mode of any new file under it
      EXPECT_EQ(P2SPWininetDown(url.c_str(), AnsiToWString(file).c_str()), c.ok) << c.path;
    }
    EXPECT_EQ(PathExists(file), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(ReadText(file), c.content);
      EXPECT_EQ(testing_support::PermissionsOf(file), 0640) << c.path;
    }
  }
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(downloads_)) entries += entry.is_regular_file();
  // Only /odd and /empty produce files.
  EXPECT_EQ(entries, 2u);  // no temporary left behind
}

TEST(PlainDownload, NeedsTheSession) {
  // Without P2SPInit no download session is open, so the plain download answers false.
  EXPECT_FALSE(P2SPWininetDown(u"http://127.0.0.1:9/x", u"/tmp/never-written"));
}

TEST(CheckTaskEx, KindOneAnswersAtOnceEvenBeforeInit) { EXPECT_EQ(P2SPCheckTaskEx("u", 1, "p"), 1); }

}  // namespace
