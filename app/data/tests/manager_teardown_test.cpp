// The phone side going away: a data manager destroyed while its commands
// run or wait ends them first, while it is whole (a reply handled then
// reaches the manager itself), so no reply reaches it afterwards; a worker
// that asks for the phone as the connection manager is released finds none,
// and brings no manager back (one made then would never be freed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

struct ManagerCase {
  const char* name;
  const char* command;  // the count request
  uint32_t answered;    // what the manager posts for its reply
  std::unique_ptr<CDataMgr> (*make)();
  void (*request)(CDataMgr& manager);
};

template <typename Manager, void (Manager::*kRequest)()>
ManagerCase CaseOf(const char* name, const char* command, uint32_t answered) {
  return ManagerCase{name, command, answered, [] { return std::unique_ptr<CDataMgr>(std::make_unique<Manager>()); },
                     [](CDataMgr& manager) { (static_cast<Manager&>(manager).*kRequest)(); }};
}

// Holds the first reply of a command on the thread that handles it, just
// before its manager does (the reply hook), until let go.
class HeldReply {
 public:
  explicit HeldReply(const char* command) : command_(command, command + std::char_traits<char>::length(command)) {
    held_ = this;
    SetReplyHook(&Hook);
  }
  ~HeldReply() {
    LetGo();
    SetReplyHook(nullptr);
    held_ = nullptr;
  }
  bool WaitArrived() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return arrived_; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> hold(lock_);
    let_go_ = true;
    changed_.notify_all();
  }

 private:
  static void Hook(const CDataMgr*, const std::u16string& command) {
    HeldReply* self = held_;
    if (self == nullptr || command != self->command_) return;
    std::unique_lock<std::mutex> hold(self->lock_);
    if (self->arrived_) return;  // the first only
    self->arrived_ = true;
    self->changed_.notify_all();
    self->changed_.wait(hold, [&] { return self->let_go_; });
  }

  static inline HeldReply* held_ = nullptr;
  const std::u16string command_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool let_go_ = false;
};

class ManagerTeardownTest : public ::testing::TestWithParam<ManagerCase> {
 protected:
  data_test::PrivateFolders folders_;
  data_test::ScriptedAgent agent_;
  data_test::Posts posts_;
};

// A manager goes while a reply of its own waits to be handled, some of its
// commands hang and more wait. Its commands end before anything of its own
// goes: the waiting ones fail and the hung ones are cut short while the
// manager is whole, and the reply, handled then, reaches the manager itself
// (once the manager's own part were gone, the reply would find only the
// base of a manager: "pure virtual method called").
TEST_P(ManagerTeardownTest, DestroyingAManagerEndsItsCommandsFirst) {
  const ManagerCase& c = GetParam();
  std::unique_ptr<CDataMgr> manager = c.make();
  const CBaseResponse* const address = manager.get();
  CSocketThreadMgr* commands = CSocketThreadMgr::Instance();
  HeldReply held(c.command);  // goes before the manager: lets the reply go
  c.request(*manager);
  ASSERT_TRUE(held.WaitArrived());
  agent_.Set(c.command, {data_test::AgentAnswer::kHang, ""});
  for (int i = 0; i < kRequests; ++i) c.request(*manager);
  ASSERT_TRUE(testing_support::WaitUntil([&] { return agent_.Count(c.command) == kRunningAtOnce; }));
  EXPECT_EQ(commands->WaitingCount(address), static_cast<size_t>(kRequests - (kRunningAtOnce - 1)));
  posts_.Clear();

  std::thread destroyer([&] { manager.reset(); });
  struct Joiner {
    HeldReply& held;
    std::thread& thread;
    ~Joiner() {
      held.LetGo();
      if (thread.joinable()) thread.join();
    }
  } joiner{held, destroyer};
  // Only the reply held still runs: the manager's commands have ended.
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return commands->WaitingCount(address) == 0 && commands->RunningCount() == 1; }))
      << "waiting " << commands->WaitingCount(address) << ", running " << commands->RunningCount();
  held.LetGo();
  ASSERT_TRUE(posts_.WaitForMessage(c.answered)) << "the reply reached the manager";
  destroyer.join();
  EXPECT_EQ(commands->RunningCount(), 0u) << "a command still runs for the destroyed manager";
  EXPECT_EQ(commands->WaitingCount(address), 0u) << "commands still wait for the destroyed manager";
}

INSTANTIATE_TEST_SUITE_P(
    Managers, ManagerTeardownTest,
    ::testing::Values(CaseOf<CAppMgr, &CAppMgr::RequestAppCount>("apps", "package_count", msg::kAppCount),
                      CaseOf<CContactMgr, &CContactMgr::RequestContactCount>("contacts", "contact_count",
                                                                             msg::kContactCount),
                      CaseOf<CPictureMgr, &CPictureMgr::RequestImageCount>("pictures", "image_count",
                                                                           msg::kPictureCount),
                      CaseOf<CSmsMgr, &CSmsMgr::RequestSmsCount>("sms", "sms_count", msg::kSmsCount),
                      CaseOf<CMusicMgr, &CMusicMgr::RequestMusicCount>("music", "music_count", msg::kMusicCount),
                      CaseOf<CVideoMgr, &CVideoMgr::RequestVideoCount>("video", "video_count", msg::kVideoCount),
                      CaseOf<CEnvironmentMgr, &CEnvironmentMgr::RequestEnvironment>("environment", "environment",
                                                                                    msg::kEnvironmentParsed)),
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
