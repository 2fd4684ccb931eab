// The phone side going away: a data manager destroyed while its commands
// run or wait ends them first, so no reply reaches it afterwards; a worker
// that asks for the phone as the connection manager is released finds none,
// and brings no manager back (one made then would never be freed).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/connect/connect_mgr.h"
#include "app/data/phone.h"
#include "app/data/tests/data_test_support.h"
#include "app/data/tests/scripted_agent.h"
#include "foundation/base/tests/case_name.h"
#include "testing/wait_until.h"

namespace {

// More count requests than one manager may run at once: some run (and
// hang on the agent), the others wait in its line.
constexpr int kRequests = static_cast<int>(kMaxSocketThreads);
constexpr int kRunningAtOnce = static_cast<int>(kMaxSocketThreads - kReservedSocketThreads);

template <typename Manager>
std::unique_ptr<CDataMgr> Requesting(void (Manager::*request)()) {
  auto manager = std::make_unique<Manager>();
  for (int i = 0; i < kRequests; ++i) (manager.get()->*request)();
  return manager;
}

struct ManagerCase {
  const char* name;
  const char* command;
  std::unique_ptr<CDataMgr> (*make)();
};

class ManagerTeardownTest : public ::testing::TestWithParam<ManagerCase> {
 protected:
  data_test::PrivateFolders folders_;
  data_test::ScriptedAgent agent_;
  data_test::Posts posts_;
};

TEST_P(ManagerTeardownTest, DestroyingAManagerEndsItsCommandsFirst) {
  const ManagerCase& c = GetParam();
  agent_.Set(c.command, {data_test::AgentAnswer::kHang, ""});
  std::unique_ptr<CDataMgr> manager = c.make();
  const CBaseResponse* const address = manager.get();
  CSocketThreadMgr* commands = CSocketThreadMgr::Instance();
  ASSERT_TRUE(testing_support::WaitUntil([&] { return agent_.Count(c.command) == kRunningAtOnce; }));
  EXPECT_EQ(commands->WaitingCount(address), static_cast<size_t>(kRequests - kRunningAtOnce));
  manager.reset();
  EXPECT_EQ(commands->RunningCount(), 0u) << "a command still runs for the destroyed manager";
  EXPECT_EQ(commands->WaitingCount(address), 0u) << "commands still wait for the destroyed manager";
}

INSTANTIATE_TEST_SUITE_P(
    Managers, ManagerTeardownTest,
    ::testing::Values(ManagerCase{"apps", "package_count", [] { return Requesting(&CAppMgr::RequestAppCount); }},
                      ManagerCase{"contacts", "contact_count",
                                  [] { return Requesting(&CContactMgr::RequestContactCount); }},
                      ManagerCase{"pictures", "image_count",
                                  [] { return Requesting(&CPictureMgr::RequestImageCount); }},
                      ManagerCase{"sms", "sms_count", [] { return Requesting(&CSmsMgr::RequestSmsCount); }},
                      ManagerCase{"music", "music_count", [] { return Requesting(&CMusicMgr::RequestMusicCount); }},
                      ManagerCase{"video", "video_count", [] { return Requesting(&CVideoMgr::RequestVideoCount); }},
                      ManagerCase{"environment", "environment",
                                  [] { return Requesting(&CEnvironmentMgr::RequestEnvironment); }}),
    testing_support::NamedBy(&ManagerCase::name));

TEST(CurrentPhoneTest, AWorkerAskingAsTheProgramClosesBringsNoManagerBack) {
  CConnectMgr::Instance();
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  std::atomic<int> found{0};
  std::thread worker([&] {
    while (!stop.load()) {
      if (CurrentPhone() != nullptr) found.fetch_add(1);
      asked.fetch_add(1);
    }
  });
  ASSERT_TRUE(testing_support::WaitUntil([&] { return asked.load() > 10; }));
  CConnectMgr::Release();
  const int at_release = asked.load();
  EXPECT_TRUE(testing_support::WaitUntil([&] { return asked.load() > at_release + 10; }));
  stop = true;
  worker.join();
  EXPECT_EQ(CConnectMgr::Existing(), nullptr) << "the worker made a new connection manager";
  EXPECT_EQ(found.load(), 0);
  CConnectMgr::Release();
}

}  // namespace
