// The download library against a loopback HTTP server on a free port.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "webpuller.h"
#include "app/adb/tests/closed_port.h"
#include "testing/address_space_limit.h"
#include "testing/umask_scope.h"

namespace {

// The download address ends in this key spelled as hex, and kKeyHex below must be that spelling.
// It is the only route that serves the full body, and the name the finished file is checked
// against.
const uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
const char kKeyHex[] = "0123456789abcdef1032547698badcfe";
const uint8_t kSlowKey[16] = {0xaa, 0xbb};
// Must spell kSlowKey the same way, or the slow route is never hit and the progress test sees a
// 404 instead.
const char kSlowHex[] = "aabb0000000000000000000000000000";
// No route is registered for this key's address, so the server answers 404.
const uint8_t kMissingKey[16] = {0x99};


// Serves /drivers/<hex>: the package body at once, or in slow pieces for
// the slow key; anything else is 404.
class PackageServer {
 public:
  // Routes are registered before binding, and the constructor returns only once the listener
  // thread reports running, so a test may start a download at once.
  PackageServer() {
    body_.assign(200000, 'p');
    // Letters every 997 bytes make the body non-uniform, so a dropped or shifted piece shows in
    // the content comparison.
    for (size_t i = 0; i < body_.size(); i += 997) body_[i] = static_cast<char>('a' + i % 26);
    server_.Get(std::string("/drivers/") + kKeyHex, [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/octet-stream");
    });
    server_.Get(std::string("/drivers/") + kSlowHex, [this](const httplib::Request&, httplib::Response& res) {
      // The provider declares kSlowSize up front, so the client knows the total at once. The body
      // then arrives 4096 bytes every 50 ms, about 80 KB a second: 1638400 bytes take about 20 s.
      res.set_content_provider(kSlowSize, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Once the destructor sets quit_, the response breaks off instead
                                 // of holding the listener thread for the rest of the 20 s body.
                                 if (quit_.load()) return false;
                                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 // The last piece is cut to what remains, so the pieces add up to
                                 // exactly kSlowSize.
                                 std::string piece(std::min<size_t>(4096, kSlowSize - offset), 's');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    // Binds loopback on a free port; Base() reports the port chosen here.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // quit_ is set before stop() so a provider call in progress returns false rather than writing
  // on; join then waits for the listener thread.
  ~PackageServer() {
    quit_ = true;
    server_.stop();
    thread_.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/drivers"; }
  const std::string& body() const { return body_; }
  static constexpr size_t kSlowSize = 4096 * 400;  // about 20 s at the slow pace

 private:
  httplib::Server server_;
  std::string body_;
  std::atomic<bool> quit_{false};
  int port_ = 0;
  std::thread thread_;
};

class WebpullerTest : public ::testing::Test {
 protected:
  // Each test gets its own folder and base address. Later tests change WEBPULLER_BASE_URL between
  // starts and expect each start to use the value set at that moment.
  void SetUp() override {
    char tmpl[] = "/tmp/webpuller-test-XXXXXX";
    folder_ = mkdtemp(tmpl);
    setenv("WEBPULLER_BASE_URL", server_.Base().c_str(), 1);
    const std::u16string wide(folder_.begin(), folder_.end());
    DLSetDownloadPath(wide.c_str());
  }
  void TearDown() override {
    // DLDestroyAll comes first so no worker is still writing into the folder when it is removed.
    DLDestroyAll();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  // Polls every 10 ms until the state leaves RUNNING or the time is up. It returns the last
  // status, so a hang fails as a RUNNING mismatch rather than blocking the test.
  static int WaitWhileRunning(int id, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status;
    while ((status = DLGetDownloadStatus(id)) == WEBPULLER_RUNNING && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return status;
  }
  int FilesInFolder() {
    // Returns 0 for an empty folder and 1 for any other count; -A makes hidden entries count too.
    return std::system(("test $(ls -A '" + folder_ + "' | wc -l) -eq 0").c_str()) == 0 ? 0 : 1;
  }

  PackageServer server_;
  std::string folder_;
};

TEST_F(WebpullerTest, DownloadsAPackageToItsKeyName) {
  int id = 0;
  {
    // The file is created while this umask holds, so its mode is 0666 & ~027 = 0640, as checked
    // below.
    testing_support::UmaskScope umask(027);  // the download has the mode of any new file under it
    id = DLStartDownload(kKey);
    ASSERT_GT(id, 0);
    ASSERT_EQ(WaitWhileRunning(id), WEBPULLER_FINISHED);
  }
  EXPECT_EQ(DLGetDownloadSize(id), server_.body().size());
  EXPECT_EQ(DLGetTotalSize(id), server_.body().size());
  char16_t path[260];
  const int length = DLGetDownloadFileName(id, path);
  const std::string expected = folder_ + "/" + kKeyHex;
  EXPECT_EQ(std::u16string(path), std::u16string(expected.begin(), expected.end()));
  // The returned length counts the characters without the terminator.
  EXPECT_EQ(length, static_cast<int>(expected.size()));
  std::ifstream f(expected, std::ios::binary);
  std::stringstream content;
  content << f.rdbuf();
  EXPECT_EQ(content.str(), server_.body());
  EXPECT_EQ(testing_support::PermissionsOf(expected), 0640);
  // Only the finished file: the temporary one was renamed.
  EXPECT_EQ(std::system(("test $(ls -A '" + folder_ + "' | wc -l) -eq 1").c_str()), 0);
  // A second download of the same key gets its own id.
  const int again = DLStartDownload(kKey);
  // A repeated key still gets a fresh id while the first download's record is kept.
  EXPECT_NE(again, id);
  EXPECT_EQ(WaitWhileRunning(again), WEBPULLER_FINISHED);
}

TEST_F(WebpullerTest, ProgressWhileRunningThenStopRemovesTheTemporaryFile) {
  const int id = DLStartDownload(kSlowKey);
  ASSERT_GT(id, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // 40000 bytes is about ten 4096-byte pieces, half a second at the slow pace and far below
  // kSlowSize, so the download should still be running.
  while (DLGetDownloadSize(id) < 40000 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(DLGetDownloadStatus(id), WEBPULLER_RUNNING);
  EXPECT_GE(DLGetDownloadSize(id), 40000u);
  // The total is already known while running, because the slow route announces its length.
  EXPECT_EQ(DLGetTotalSize(id), PackageServer::kSlowSize);
  // Over a second of transfer gives the speed measure, taken over about the last second, something
  // to report.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_GT(DLGetDownloadSpeed(id), 0);
  DLStopDownload(id);
  // Checked at once with no polling: the state must be STOPPED when the stop call returns.
  EXPECT_EQ(DLGetDownloadStatus(id), WEBPULLER_STOPPED);
  DLDestroyAll();  // waits for the worker
  EXPECT_EQ(FilesInFolder(), 0) << "no partial file stays behind";
}

TEST_F(WebpullerTest, FailuresAreFinalAndLeaveNoFile) {
  const int missing = DLStartDownload(kMissingKey);
  ASSERT_GT(missing, 0);
  EXPECT_EQ(WaitWhileRunning(missing), WEBPULLER_FAILED);  // 404
  // A refused connection: nothing listens on the port any more.
  const testing_support::ClosedPort closed;  // connections are refused
  const int port = closed.port();
  // Only the next start uses this base; the finished 404 download keeps its state.
  setenv("WEBPULLER_BASE_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  const int refused = DLStartDownload(kKey);
  ASSERT_GT(refused, 0);
  EXPECT_EQ(WaitWhileRunning(refused), WEBPULLER_FAILED);
  EXPECT_EQ(FilesInFolder(), 0);
  // Other schemes are refused by the transfer itself.
  setenv("WEBPULLER_BASE_URL", "file:///etc", 1);
  const int file = DLStartDownload(kKey);
  EXPECT_EQ(WaitWhileRunning(file), WEBPULLER_FAILED);
  // 12345 was never handed out here, so it answers as an unknown id: FAILED and size 0.
  EXPECT_EQ(DLGetDownloadStatus(12345), WEBPULLER_FAILED);
  EXPECT_EQ(DLGetDownloadSize(12345), 0u);
}

TEST_F(WebpullerTest, StartIsRefusedWithoutAddressOrKey) {
  // 0 is the refusal value; ids start at 1, so no real download gets it.
  EXPECT_EQ(DLStartDownload(nullptr), 0);
  unsetenv("WEBPULLER_BASE_URL");
  EXPECT_EQ(DLStartDownload(kKey), 0);
}

// Under a limit of address space no thread can start: the download is
// refused (0), and the program goes on. (No server: its own threads would
// not start either.)
void StartUnderAnAddressSpaceLimit() {
  // Runs in a death-test child. Each nonzero exit marks the step that failed, and _Exit skips
  // destructors and exit handlers.
  char tmpl[] = "/tmp/webpuller-limit-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::_Exit(7);
  const std::string folder = tmpl;
  // A base is set so that a refusal can only come from the thread that cannot start, not from a
  // missing address.
  setenv("WEBPULLER_BASE_URL", "http://127.0.0.1:9", 1);
  DLSetDownloadPath(std::u16string(folder.begin(), folder.end()).c_str());
  if (!testing_support::LimitAddressSpaceToNow()) std::_Exit(9);
  const int id = DLStartDownload(kKey);
  ::rmdir(folder.c_str());  // empty: nothing was downloaded
  std::_Exit(id == 0 ? 0 : 10);
}

TEST(WebpullerLimits, ADownloadWhoseThreadCannotStartIsRefused) {
  PD_SKIP_UNDER_SANITIZERS();
  // The threadsafe style re-runs the test binary for the child instead of forking this
  // multi-threaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartUnderAnAddressSpaceLimit(), ::testing::ExitedWithCode(0), "");
}

// At least 250 characters of folder, plus '/' and 32 hex digits, exceed the 260-character buffer,
// so the path cannot be returned whole.
TEST_F(WebpullerTest, AFileNameThatDoesNotFitIsNotCut) {
  std::string deep = folder_;
  while (deep.size() < 250) {
    deep += "/folder-of-a-long-path";
    ::mkdir(deep.c_str(), 0755);
  }
  const std::u16string wide(deep.begin(), deep.end());
  DLSetDownloadPath(wide.c_str());
  const int id = DLStartDownload(kKey);
  ASSERT_GT(id, 0);
  EXPECT_EQ(WaitWhileRunning(id), WEBPULLER_FINISHED);
  char16_t path[260];
  // The '#' fill shows exactly what was written: the terminator at [0] and nothing after it.
  std::fill(std::begin(path), std::end(path), u'#');
  EXPECT_EQ(DLGetDownloadFileName(id, path), 0);
  EXPECT_EQ(path[0], 0);
  EXPECT_EQ(path[1], u'#');
}

}  // namespace
