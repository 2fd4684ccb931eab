// The phone going away (unplugged, or the program closing, on whichever
// thread drops it last: the UI thread at the end) while one of its workers
// waits on a phone that stopped answering: the screenshot thread on the adb
// server's framebuffer, the picture manager's queue on an FTP fetch. The
// destructor cuts the wait short instead of joining the worker at its
// deadline (20 s for a screenshot, 60 s for a thumbnail).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/adb/phone_ports.h"
#include "app/adb/tests/closed_port.h"
#include "app/agent/socket_thread.h"
#include "app/core/message_ids.h"
#include "app/data/phone.h"
#include "app/data/tests/data_test_support.h"
#include "app/data/tests/scripted_agent.h"
#include "app/ftp/ftpcmd_tool.h"
#include "testing/silent_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far below the deadlines above, far above the cancel's real cost.
constexpr int64_t kLongestWaitMs = 5000;

class PhoneTeardownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(silent_.port(), 0);
    // The keep-alive of a phone set up here knocks where nobody listens.
    setenv("PHONEDECK_AGENT_PORT", std::to_string(refused_.port()).c_str(), 1);
    message_sink::Take();
  }
  void TearDown() override {
    phone_.reset();
    unsetenv("ANDROID_ADB_SERVER_PORT");
    unsetenv("PHONEDECK_AGENT_PORT");
    CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", adb::FtpPort());
    CSocketThreadMgr::Instance()->CheckTcpThread().StopLoop();
  }
  // How long dropping the phone held the thread that dropped it, in ms.
  int64_t Drop() {
    const auto start = Clock::now();
    phone_.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  }

  data_test::PrivateFolders folders_;
  data_test::ScriptedAgent agent_;
  data_test::Posts posts_;
  testing_support::SilentPort silent_;
  testing_support::ClosedPort refused_;
  std::unique_ptr<CPhone> phone_ = std::make_unique<CPhone>();
};

TEST_F(PhoneTeardownTest, AScreenshotTheAdbServerNeverAnswersEndsWithThePhone) {
  setenv("ANDROID_ADB_SERVER_PORT", std::to_string(silent_.port()).c_str(), 1);
  phone_->Init(u"SER123");  // starts the screenshot thread
  ASSERT_TRUE(data_test::WaitUntil([&] { return silent_.Connections() >= 1; })) << "no screenshot was asked for";
  EXPECT_LT(Drop(), kLongestWaitMs) << "the phone waited for its screenshot";
  EXPECT_TRUE(posts_.Of(msg::kScreenshotInMemory).empty());
}

TEST_F(PhoneTeardownTest, APictureFetchTheFtpServerNeverAnswersEndsWithThePhone) {
  CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", silent_.port());
  agent_.Reply("image_list", "<p id=\"1\" addtm=\"1\" modtm=\"100\"/>");
  agent_.Reply("image_info",
               "<p id=\"1\" addtm=\"1\" modtm=\"100\" size=\"2048\" file=\"/storage/sdcard0/DCIM/Camera/a.jpg\" "
               "thumb=\"/storage/sdcard0/DCIM/.thumbnails/1.jpg\" bucket=\"Camera\" width=\"64\" height=\"48\"/>");
  CConfigMgr::Instance()->SetPhonePaths(u"SER123");
  phone_->RefreshImageList();
  ASSERT_TRUE(posts_.WaitForMessage(msg::kPictureCount));
  std::vector<int32_t> ids{1};
  phone_->RequestImageInfo(ids);
  ASSERT_TRUE(posts_.WaitFor(msg::kPictureDetailReady, 1));
  phone_->LoadThumbnail(1);
  ASSERT_TRUE(data_test::WaitUntil([&] { return silent_.Connections() >= 1; })) << "no thumbnail was fetched";
  EXPECT_LT(Drop(), kLongestWaitMs) << "the phone waited for its picture fetch";
}

}  // namespace
