// The bounds of a driver package download: the floor of free space on its
// disk, the size cap and the overall deadline, against the loopback raw
// server (endless bodies, lengths no disk holds) and the throttled download
// server. Every failed download ends in state 7 and leaves no file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/statvfs.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "download_server.h"
#include "foundation/base/tests/case_name.h"
#include "raw_http_server.h"
#include "src/download.h"
#include "webpuller.h"

namespace {

using testing_server::RawAnswer;

const uint8_t kKey[16] = {0x5d, 0xab, 0xb4, 0x56};

// A private download folder; the floor of free space set relative to what
// the folder's disk has free now.
class LimitsFixture {
 protected:
  void Open() {
    char pattern[] = "/tmp/webpuller-limits-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void Close() {
    ::unsetenv("PHONEDECK_XLDL_FREE_FLOOR");
    ::unsetenv("WEBPULLER_BASE_URL");
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  uint64_t FreeBytes() const {
    struct statvfs st {};
    EXPECT_EQ(::statvfs(folder_.c_str(), &st), 0);
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  }
  size_t FilesInFolder() const {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) count += entry.exists() ? 1 : 0;
    return count;
  }
  static int WaitWhileRunning(const webpuller::Download& download) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (download.Get().status == WEBPULLER_RUNNING && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return download.Get().status;
  }

  std::string folder_;
};

RawAnswer Answer(const std::string& head, bool endless) {
  RawAnswer answer;
  answer.head = head + "\r\nConnection: close";
  answer.endless = endless;
  return answer;
}

constexpr uint64_t kRoom = 8 * 1024 * 1024;  // what the floor leaves, where a case sets one

struct HostileCase {
  const char* label;
  RawAnswer answer;
  bool floor_near;     // the floor set kRoom under the free space
  bool disk_at_floor;  // the floor set above the free space
  uint64_t most_written;
  bool asked;          // a request reached the server
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }

const HostileCase kHostileCases[] = {
    {"endless body stops at the floor", Answer("HTTP/1.1 200 OK", true), true, false, kRoom, true},
    {"announced length over the cap", Answer("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000", true), false, false,
     0, true},
    {"announced length over the room left", Answer("HTTP/1.1 200 OK\r\nContent-Length: 104857600", true),
     true, false, 0, true},
    {"disk at its floor: nothing asked", Answer("HTTP/1.1 200 OK\r\nContent-Length: 4", false), false, true, 0, false},
};

class HostileServerTest : public LimitsFixture, public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.port(), 0);
    ASSERT_NO_FATAL_FAILURE(Open());
    ::setenv("WEBPULLER_BASE_URL", server_.Url("/drivers").c_str(), 1);
    const std::u16string wide(folder_.begin(), folder_.end());
    DLSetDownloadPath(wide.c_str());
  }
  void TearDown() override {
    DLDestroyAll();
    Close();
  }

  testing_server::RawHttpServer server_;
};

TEST_P(HostileServerTest, FailsAndLeavesNoFile) {
  const HostileCase& c = GetParam();
  server_.SetAnswer(c.answer);
  const uint64_t free_bytes = FreeBytes();
  ASSERT_GT(free_bytes, 2 * kRoom);
  if (c.floor_near) ::setenv("PHONEDECK_XLDL_FREE_FLOOR", std::to_string(free_bytes - kRoom).c_str(), 1);
  if (c.disk_at_floor) ::setenv("PHONEDECK_XLDL_FREE_FLOOR", std::to_string(free_bytes + (1ull << 40)).c_str(), 1);
  const int id = DLStartDownload(kKey);
  ASSERT_GT(id, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (DLGetDownloadStatus(id) == WEBPULLER_RUNNING && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(DLGetDownloadStatus(id), WEBPULLER_FAILED);
  // Room others freed on the machine meanwhile may let a little more in.
  EXPECT_LE(DLGetDownloadSize(id), c.most_written + (c.most_written > 0 ? 64 * 1024 * 1024 : 0));
  EXPECT_EQ(server_.Requests().size(), c.asked ? 1u : 0u);
  EXPECT_EQ(FilesInFolder(), 0u) << "a failed download leaves nothing";
}

INSTANTIATE_TEST_SUITE_P(Webpuller, HostileServerTest, ::testing::ValuesIn(kHostileCases),
                         testing_support::NamedBy(&HostileCase::label));

class PackageLimitsTest : public LimitsFixture, public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open()); }
  void TearDown() override { Close(); }
};

// An endless body without a length fails at the size cap.
TEST_F(PackageLimitsTest, EndlessBodyStopsAtTheCap) {
  testing_server::RawHttpServer server;
  ASSERT_GT(server.port(), 0);
  server.SetAnswer(Answer("HTTP/1.1 200 OK", true));
  webpuller::Limits limits;
  limits.max_bytes = 1024 * 1024;
  webpuller::Download download(server.Url("/endless"), folder_ + "/package", limits);
  download.Start();
  EXPECT_EQ(WaitWhileRunning(download), WEBPULLER_FAILED);
  EXPECT_LE(download.Get().downloaded, limits.max_bytes);
  EXPECT_EQ(FilesInFolder(), 0u);
}

// A body that trickles in fails at the overall deadline (the server would
// take ten seconds), though it never falls under the low-speed limit.
TEST_F(PackageLimitsTest, SlowBodyFailsAtTheDeadline) {
  testing_server::DownloadServer server;
  ASSERT_GT(server.port(), 0);
  testing_server::Resource slow = testing_server::Generated(200 * 1024);
  slow.bytes_per_second = 20 * 1024;
  server.Put("/slow", slow);
  webpuller::Limits limits;
  limits.deadline = std::chrono::seconds(1);
  webpuller::Download download(server.Url("/slow"), folder_ + "/package", limits);
  download.Start();
  EXPECT_EQ(WaitWhileRunning(download), WEBPULLER_FAILED);
  EXPECT_LT(download.Get().downloaded, 200u * 1024);
  EXPECT_EQ(FilesInFolder(), 0u);
}

}  // namespace
