// The statistics stand-in, loaded as the program loads it.
#include <dlfcn.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "report.h"
#include "tallyhand.h"
#include "app/adb/tests/closed_port.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TallyhandReport, ActionReportCarriesIdentityAndText) {
  tallyhand::Identity id;
  id.union_id = 1111;
  id.app_id = 8;
  id.version = (2ULL << 48) | (1ULL << 32) | 35;
  // The quotes in the text come back escaped as \", while the non-ASCII characters pass through
  // unchanged.
  EXPECT_EQ(tallyhand::BuildReport(id, "action", "2026-12-10 13:20:02", 222, "删除 \"x\"", 0),
            "{\"action\":222,\"appid\":8,\"event\":\"action\",\"flag\":0,\"text\":\"删除 \\\"x\\\"\","
            "\"time\":\"2026-12-10 13:20:02\",\"unionid\":1111,\"version\":\"2.1.0.35\"}");
  // A report with no action, text or flag leaves the action, flag and text keys out entirely.
  EXPECT_EQ(tallyhand::BuildReport(id, "online", "t", 0, "", 0),
            "{\"appid\":8,\"event\":\"online\",\"time\":\"t\",\"unionid\":1111,\"version\":\"2.1.0.35\"}");
}

// libTallyhand.so from the program folder, beside libLettermill.so.
class Tallyhand : public ::testing::Test {
 protected:
  // PHONEDECK_STAT_URL is cleared so each test starts without an endpoint; a test that wants one
  // sets it before init_, since STInit reads it only on the first count.
  void SetUp() override {
    char pattern[] = "/tmp/tallyhand_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("PHONEDECK_PROGRAM_DIR", dir_.c_str(), 1);
    unsetenv("PHONEDECK_STAT_URL");
    // The library is opened per test, and every test pairs one init_ with one uninit_, so the init
    // count is back at zero at the end.
    library_ = dlopen(PD_BIN_DIR "/libTallyhand.so", RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
    init_ = reinterpret_cast<PfnSTInit>(dlsym(library_, "STInit"));
    uninit_ = reinterpret_cast<PfnSTUninit>(dlsym(library_, "STUninit"));
    app_id_ = reinterpret_cast<PfnSTAppID>(dlsym(library_, "STAppID"));
    union_id_ = reinterpret_cast<PfnSTUnionID>(dlsym(library_, "STUnionID"));
    online_ = reinterpret_cast<PfnSTOnline>(dlsym(library_, "STOnline"));
    action_ = reinterpret_cast<PfnSTAction>(dlsym(library_, "STAction"));
    // All six symbols must resolve, or the test stops here before calling through a null pointer.
    ASSERT_TRUE(init_ && uninit_ && app_id_ && union_id_ && online_ && action_);
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
    unsetenv("PHONEDECK_PROGRAM_DIR");
    unsetenv("PHONEDECK_STAT_URL");
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string LocalFile() const { return dir_ + "/log/tallyhand.log"; }

  std::string dir_;
  void* library_ = nullptr;
  PfnSTInit init_ = nullptr;
  PfnSTUninit uninit_ = nullptr;
  PfnSTAppID app_id_ = nullptr;
  PfnSTUnionID union_id_ = nullptr;
  PfnSTOnline online_ = nullptr;
  PfnSTAction action_ = nullptr;
};

// The first action_ is refused because Report returns false while the init count is 0, so it adds
// no line.
TEST_F(Tallyhand, WithoutEndpointReportsGoToTheLocalFile) {
  EXPECT_EQ(action_(1, "x", 1, 0), 0) << "nothing is recorded before STInit";
  ASSERT_TRUE(init_());
  app_id_(8);
  union_id_(1110);
  online_();
  // Only `length` bytes are taken: 3 of "abcdef" gives "abc", and the file ends with exactly two
  // lines (online and this action).
  EXPECT_EQ(action_(301, "abcdef", 3, 0), 1);
  uninit_();
  const std::string text = ReadFile(LocalFile());
  EXPECT_NE(text.find("\"event\":\"online\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"action\":301,\"appid\":8,\"event\":\"action\",\"flag\":0,\"text\":\"abc\""),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

// The server is listening before PHONEDECK_STAT_URL is set, so the worker's first post finds it.
TEST_F(Tallyhand, WithEndpointReportsArePostedThroughLettermill) {
  httplib::Server server;
  std::mutex lock;
  std::vector<std::string> bodies;
  server.Post("/stat", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> hold(lock);
    bodies.push_back(req.body);
    res.set_content("ok", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/stat";
  setenv("PHONEDECK_STAT_URL", url.c_str(), 1);

  ASSERT_TRUE(init_());
  online_();
  EXPECT_EQ(action_(7, "hi", 2, 1), 1);
  // uninit_ lets the worker finish the queued posts (within kStopGrace) before the server stops.
  // The test then expects them in call order and no local file.
  uninit_();
  server.stop();
  thread.join();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[0].find("\"event\":\"online\""), std::string::npos);
  EXPECT_NE(bodies[1].find("\"text\":\"hi\""), std::string::npos);
  EXPECT_TRUE(ReadFile(LocalFile()).empty());
}

// The refused post makes Deliver append the report on the worker; uninit_ has stopped the worker
// before the file is read.
TEST_F(Tallyhand, AnUnreachableEndpointFallsBackToTheLocalFile) {
  const testing_support::ClosedPort closed;  // connections are refused
  const int port = closed.port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/stat";
  setenv("PHONEDECK_STAT_URL", url.c_str(), 1);
  ASSERT_TRUE(init_());
  EXPECT_EQ(action_(9, "kept", 4, 0), 1);
  uninit_();
  EXPECT_NE(ReadFile(LocalFile()).find("\"text\":\"kept\""), std::string::npos);
}

// An endpoint on 127.0.0.1 that holds every post until Answer(); it
// answers and stops when it goes.
class HeldEndpoint {
 public:
  // The handler records the body, wakes WaitForPost, then blocks its server thread until Answer
  // sets answer_.
  HeldEndpoint() {
    server_.Post("/stat", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock<std::mutex> hold(lock_);
      bodies_.push_back(req.body);
      changed_.notify_all();
      changed_.wait(hold, [&] { return answer_; });
      res.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Answer comes first so a handler still blocked returns; otherwise stop and join could wait on
  // it.
  ~HeldEndpoint() {
    Answer();
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stat"; }
  // Returning means the worker is inside the first post and takes no further job until it is
  // answered.
  void WaitForPost() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return !bodies_.empty(); });
  }
  void Answer() {
    std::lock_guard<std::mutex> hold(lock_);
    answer_ = true;
    changed_.notify_all();
  }
  size_t Posts() {
    std::lock_guard<std::mutex> hold(lock_);
    return bodies_.size();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool answer_ = false;
  std::vector<std::string> bodies_;
};

// An endpoint that takes a post and does not answer holds no caller: the
// reports wait on the library's worker, a report that finds the queue full
// goes to the local file at once, and every report is posted or kept.
TEST_F(Tallyhand, AnEndpointThatHoldsAPostHoldsNoCallerAndLosesNoReport) {
  // After WaitForPost the loader job and the online post have both left the queue, so it is empty
  // and holds exactly kTallyhandQueuedReports more.
  HeldEndpoint endpoint;
  setenv("PHONEDECK_STAT_URL", endpoint.Url().c_str(), 1);
  ASSERT_TRUE(init_());
  online_();
  // A caller that waited for the post gave up on it by now and kept it.
  ASSERT_EQ(ReadFile(LocalFile()).find("\"event\":\"online\""), std::string::npos) << "the caller waited";
  endpoint.WaitForPost();  // held by the endpoint
  // Each of the 64 fits in the queue, so each returns 1 without touching the file.
  for (int i = 0; i < kTallyhandQueuedReports; ++i) ASSERT_EQ(action_(1, "queued", 6, 0), 1) << i;
  // The 65th finds the queue full; Report appends it from this thread, so the file holds it before
  // action_ returns.
  EXPECT_EQ(action_(2, "too many", 8, 0), 1);
  EXPECT_NE(ReadFile(LocalFile()).find("\"text\":\"too many\""), std::string::npos) << "kept at once";
  // Releases the held online post and every later one.
  endpoint.Answer();
  uninit_();  // what is queued is posted, or kept once the end's grace is over
  const std::string kept = ReadFile(LocalFile());
  EXPECT_EQ(kept.find("\"event\":\"online\""), std::string::npos) << "posted, not kept";
  // 1 online + 64 queued + 1 "too many" = 66 = 2 + kTallyhandQueuedReports. Each is counted once,
  // either as a body the server took or as a line in the file.
  EXPECT_EQ(endpoint.Posts() + std::count(kept.begin(), kept.end(), '\n'), 2u + kTallyhandQueuedReports);
}

}  // namespace
