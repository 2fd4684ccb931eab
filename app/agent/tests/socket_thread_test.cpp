// The agent transport against a stand-in agent on loopback.
#include "app/agent/socket_thread.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/adb/adbcmd_tool.h"
#include "app/adb/tests/closed_port.h"
#include "app/adb/tests/temp_folder.h"
#include "app/agent/tests/fake_agent.h"
#include "app/agent/tests/fake_target.h"
#include "foundation/base/tests/case_name.h"
#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "foundation/xml/xml_document.h"
#include "testing/address_space_limit.h"
#include "testing/wait_until.h"

namespace {

using testing_support::AgentAnswer;
using testing_support::FakeAgent;
using testing_support::FakeTarget;
using testing_support::SuccessReply;

constexpr uintptr_t kMainWnd = 0x77;

class SocketThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PHONEDECK_ADB", "/nonexistent/adb", 1);  // the retry's re-forward fails at once
    CAdbCmdTool::Instance();
    CConfigMgr::Instance()->SetMainWnd(kMainWnd);
    message_sink::Take();
  }
  void TearDown() override {
    CSocketThreadMgr::Instance()->StopAll();
    CSocketThreadMgr::Instance()->SetHost("", 0);
    unsetenv("PHONEDECK_ADB");
  }
  void PointAt(int port) { CSocketThreadMgr::Instance()->SetHost("127.0.0.1", port); }

  static CCmdPackage* Package(const std::u16string& command, CBaseResponse* target,
                              const std::u16string& value = u"") {
    CXmlDocument document;
    BuildRequestXml(document, command, u"GET");
    if (!value.empty()) {
      document.AddChildElement(u"packageName");
      document.SetChildAttribute(u"value", value);
    }
    auto* package = new CCmdPackage(command);
    package->SetRequest(document.GetDocument());
    package->SetTarget(target);
    return package;
  }
  static int LinkFailedPosts() {
    int count = 0;
    for (const PostedMessage& m : message_sink::Take()) {
      if (m.message == msg::kAgentLinkFailed && m.wnd == kMainWnd && m.wParam == 0 && m.lParam == 0) ++count;
    }
    return count;
  }
};

TEST_F(SocketThreadTest, LargeReplyArrivesWhole) {
  const std::string payload(100000, 'a');
  FakeAgent agent([&](const std::string&, const std::string&) {
    return AgentAnswer{AgentAnswer::kReply, SuccessReply("<x>" + payload + "</x>")};
  });
  PointAt(agent.port());
  FakeTarget target;
  ExecuteRequest(Package(u"package_list", &target), nullptr);
  ASSERT_EQ(target.Replies().size(), 1u);
  const auto reply = target.Replies()[0];
  EXPECT_EQ(reply.command, u"package_list");
  EXPECT_EQ(reply.status, 0);
  EXPECT_TRUE(reply.checked);
  EXPECT_EQ(reply.bytes, SuccessReply("<x>" + payload + "</x>"));
  EXPECT_EQ(LinkFailedPosts(), 0);
}

TEST_F(SocketThreadTest, LargeRequestArrivesWhole) {
  FakeAgent agent([](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kReply, SuccessReply()}; });
  PointAt(agent.port());
  FakeTarget target;
  const std::u16string value(3000000, u'v');
  ExecuteRequest(Package(u"package_info", &target, value), nullptr);
  ASSERT_EQ(target.Replies().size(), 1u);
  EXPECT_TRUE(target.Replies()[0].checked);
  EXPECT_NE(agent.LastRequest().find(std::string(3000000, 'v') + "\""), std::string::npos);
  EXPECT_NE(agent.LastRequest().find("</request>"), std::string::npos);
}

TEST_F(SocketThreadTest, RepliesOfExactlyTheBufferSizeStayTerminated) {
  for (size_t size : {511u, 512u, 4096u, 4608u}) {
    std::string reply = SuccessReply();
    reply.append(size - reply.size(), ' ');
    FakeAgent agent([&](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kReply, reply}; });
    PointAt(agent.port());
    FakeTarget target;
    ExecuteRequest(Package(u"sms_count", &target), nullptr);
    ASSERT_EQ(target.Replies().size(), 1u);
    EXPECT_TRUE(target.Replies()[0].checked) << size;
    EXPECT_EQ(target.Replies()[0].bytes.size(), size);
    EXPECT_TRUE(target.AllTerminated()) << size;
  }
}

TEST_F(SocketThreadTest, CloseWithoutDataIsAnEmptyReplyThatFailsTheCheck) {
  FakeAgent agent([](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kClose, ""}; });
  PointAt(agent.port());
  FakeTarget target;
  ExecuteRequest(Package(u"contact_list", &target), nullptr);
  ASSERT_EQ(target.Replies().size(), 1u);
  EXPECT_EQ(target.Replies()[0].status, 0);
  EXPECT_TRUE(target.Replies()[0].bytes.empty());
  EXPECT_FALSE(target.Replies()[0].checked);
  EXPECT_EQ(agent.Count("connect"), 0);  // no retry: the agent did answer
  EXPECT_EQ(LinkFailedPosts(), 0);
}

TEST_F(SocketThreadTest, UnreachableAgentRetriesOnceThenTellsTargetAndWindow) {
  const testing_support::ClosedPort nobody;
  PointAt(nobody.port());
  FakeTarget target;
  ExecuteRequest(Package(u"music_list", &target), nullptr);
  ASSERT_EQ(target.Replies().size(), 1u);
  EXPECT_LT(target.Replies()[0].status, 0);
  EXPECT_FALSE(target.Replies()[0].checked);
  EXPECT_EQ(LinkFailedPosts(), 1);
  EXPECT_FALSE(IsAgentRetryRunning());
}

TEST_F(SocketThreadTest, RetryBringsTheLinkBack) {
  std::atomic<int> calls{0};
  FakeAgent agent([&](const std::string& command, const std::string&) {
    if (command == "video_list" && calls++ == 0) return AgentAnswer{AgentAnswer::kReset, ""};
    return AgentAnswer{AgentAnswer::kReply, SuccessReply("<count>2</count>")};
  });
  PointAt(agent.port());
  FakeTarget target;
  ExecuteRequest(Package(u"video_list", &target), nullptr);
  ASSERT_EQ(target.Replies().size(), 1u);
  EXPECT_EQ(target.Replies()[0].status, 0);
  EXPECT_TRUE(target.Replies()[0].checked);
  EXPECT_EQ(agent.Count("connect"), 1);
  EXPECT_EQ(agent.Count("video_list"), 2);
  EXPECT_EQ(LinkFailedPosts(), 0);
}

// The retry's probe fails and adb cannot make the forward again (another
// program listens on the port now): no further probe goes to that port,
// and the command fails as with a link that is gone.
TEST_F(SocketThreadTest, RetryProbesNoMoreWhenItsForwardFails) {
  testing_support::TempFolder dir;
  setenv("PHONEDECK_ADB",
         dir.Script("adb", "echo 'adb: error: cannot bind listener: Address already in use'\nexit 1\n").c_str(), 1);
  std::atomic<int> probes{0};
  FakeAgent agent([&](const std::string& command, const std::string&) {
    if (command == "connect" && probes++ > 0) return AgentAnswer{AgentAnswer::kReply, SuccessReply()};
    return AgentAnswer{AgentAnswer::kReset, ""};
  });
  PointAt(agent.port());
  FakeTarget target;
  ExecuteRequest(Package(u"sms_list", &target), nullptr);
  ASSERT_EQ(target.Replies().size(), 1u);
  EXPECT_LT(target.Replies()[0].status, 0);
  EXPECT_EQ(agent.Count("connect"), 1);
  EXPECT_EQ(agent.Count("sms_list"), 1);
  EXPECT_EQ(LinkFailedPosts(), 1);
}

TEST_F(SocketThreadTest, TwoFailingCommandsRetryOnlyOnce) {
  FakeAgent agent([](const std::string& command, const std::string&) {
    if (command == "connect") {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return AgentAnswer{AgentAnswer::kReply, SuccessReply()};
    }
    return AgentAnswer{AgentAnswer::kReset, ""};
  });
  PointAt(agent.port());
  FakeTarget target;
  CSocketThreadMgr::Instance()->RunAsync(Package(u"image_list", &target));
  CSocketThreadMgr::Instance()->RunAsync(Package(u"image_count", &target));
  ASSERT_TRUE(target.WaitFor(2));
  EXPECT_EQ(agent.Count("connect"), 1);
  EXPECT_EQ(agent.Count("image_list"), 2);
  EXPECT_EQ(agent.Count("image_count"), 2);
  for (const auto& reply : target.Replies()) EXPECT_LT(reply.status, 0);
  // Each thread posts its link failure just after its target heard the reply.
  int posts = 0;
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    posts += LinkFailedPosts();
    return posts >= 2;
  }));
  EXPECT_EQ(posts, 2);
}

TEST_F(SocketThreadTest, StopAllCutsHangingCommandsShort) {
  FakeAgent agent([](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kHang, ""}; });
  PointAt(agent.port());
  FakeTarget target;
  for (const char16_t* command : {u"sms_list", u"contact_list", u"package_list"}) {
    CSocketThreadMgr::Instance()->RunAsync(Package(command, &target));
  }
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] { return agent.Count("sms_list") + agent.Count("contact_list") + agent.Count("package_list") == 3; }));
  EXPECT_EQ(CSocketThreadMgr::Instance()->RunningCount(), 3u);
  const auto start = std::chrono::steady_clock::now();
  CSocketThreadMgr::Instance()->StopAll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(CSocketThreadMgr::Instance()->RunningCount(), 0u);
  ASSERT_EQ(target.Replies().size(), 3u);  // every target heard of its failure
  for (const auto& reply : target.Replies()) EXPECT_LT(reply.status, 0);
  EXPECT_EQ(LinkFailedPosts(), 0);        // a stop is no link failure
  EXPECT_EQ(agent.Count("connect"), 0);   // and starts no retry
}

// A thread that has run its command takes the next one: no command starts
// a thread of its own.
TEST_F(SocketThreadTest, IdleThreadsTakeTheNextCommandAndTextTravelsAsUtf8) {
  FakeAgent agent([](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kReply, SuccessReply()}; });
  PointAt(agent.port());
  FakeTarget target;
  CSocketThreadMgr* commands = CSocketThreadMgr::Instance();
  const size_t threads_before = commands->ThreadCount();
  commands->RunAsync(Package(u"package_info", &target, u"张三 & <b>"));
  ASSERT_TRUE(target.WaitFor(1));
  EXPECT_NE(agent.LastRequest().find("\xE5\xBC\xA0\xE4\xB8\x89 &amp; &lt;b&gt;"), std::string::npos)
      << agent.LastRequest();
  // Once its command has ended the thread is idle, and takes the next one.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return commands->RunningCount() == 0; }));
  const size_t threads = commands->ThreadCount();
  EXPECT_LE(threads, std::max<size_t>(threads_before, 1));
  commands->RunAsync(Package(u"package_count", &target));
  ASSERT_TRUE(target.WaitFor(2));
  EXPECT_EQ(commands->ThreadCount(), threads);
}

TEST_F(SocketThreadTest, ProbeAndLogTexts) {
  testing_support::TempFolder dir;
  mkdir(dir.File("log").c_str(), 0755);
  setenv("PHONEDECK_PROGRAM_DIR", dir.path().c_str(), 1);
  base::BaseLog* log = base::BaseLog::GetInstance();
  ASSERT_TRUE(log->Open("log/agent.log"));
  {
    FakeAgent agent([](const std::string& command, const std::string&) {
      return AgentAnswer{AgentAnswer::kReply, command == "connect" ? SuccessReply() : "<response result=\"0\"/>"};
    });
    PointAt(agent.port());
    CXmlDocument connect;
    BuildRequestXml(connect, u"connect", u"GET");
    EXPECT_EQ(ExchangeAndCheck(connect.GetDocument()), 0);
    CXmlDocument list;
    BuildRequestXml(list, u"sms_list", u"GET");
    EXPECT_EQ(ExchangeAndCheck(list.GetDocument()), -1);
  }
  const testing_support::ClosedPort nobody;
  PointAt(nobody.port());
  FakeTarget target;
  ExecuteRequest(Package(u"music_count", &target), nullptr);
  log->Close();
  unsetenv("PHONEDECK_PROGRAM_DIR");
  const std::string text = dir.Read("log/agent.log");
  for (const char* line : {"connect succs!", "Send data", "Recv data", "Connection closed", "closesocket!",
                           "get package success!", "xml response result = 0", "connect failed: 111",
                           "retry socket!", "retry socket result=0!", "socket sever communication failed!"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_NE(text.find("(socket_thread:"), std::string::npos);
  EXPECT_NE(text.find("(cmd_package:"), std::string::npos);
}

// A burst of asynchronous commands (a page deleting conversations one by
// one) runs on at most the threads a manager may hold, at most
// kMaxWaitingCommands wait in its line; a command beyond fails at once, as
// that command, and the main window is told once; a stop fails the waiting
// ones as it cuts the running ones short.
TEST_F(SocketThreadTest, ABurstOfCommandsKeepsABoundedSetOfThreads) {
  FakeAgent agent([](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kHang, ""}; });
  PointAt(agent.port());
  FakeTarget target;
  CSocketThreadMgr* commands = CSocketThreadMgr::Instance();
  TakeRefusedCommands();
  constexpr size_t kBeyond = 3;
  const size_t burst = kMaxSocketThreads + kMaxWaitingCommands + kBeyond;
  for (size_t i = 0; i < burst; ++i) commands->RunAsync(Package(u"sms_del_thread", &target));
  EXPECT_LE(commands->ThreadCount(), kMaxSocketThreads);
  EXPECT_LE(commands->WaitingCount(&target), kMaxWaitingCommands);
  EXPECT_LE(commands->RunningCount(), kMaxSocketThreads - kReservedSocketThreads);
  // At most so many run and so many wait: the rest were refused, each heard at once.
  const std::vector<testing_support::ReceivedReply> refused = target.Replies();
  EXPECT_GE(refused.size(), burst - kMaxWaitingCommands - (kMaxSocketThreads - kReservedSocketThreads));
  for (const auto& reply : refused) EXPECT_LT(reply.status, 0);
  int notices = 0;
  for (const PostedMessage& m : message_sink::Take()) notices += m.message == msg::kCommandsRefused ? 1 : 0;
  EXPECT_EQ(notices, 1) << "the user is told once, not once per command";
  EXPECT_EQ(TakeRefusedCommands(), refused.size());
  commands->StopAll();
  EXPECT_EQ(commands->RunningCount(), 0u);
  EXPECT_EQ(commands->WaitingCount(), 0u);
  EXPECT_EQ(target.Replies().size(), burst) << "every target heard of its command";
  EXPECT_EQ(LinkFailedPosts(), 0);  // neither a refusal nor a stop is a link failure
  EXPECT_EQ(TakeRefusedCommands(), 0u) << "a stop is no refusal";
}

// The waiting commands run in turn as threads free up.
TEST_F(SocketThreadTest, WaitingCommandsRunAsThreadsFreeUp) {
  FakeAgent agent(
      [](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kReply, SuccessReply()}; });
  PointAt(agent.port());
  FakeTarget target;
  constexpr size_t kCommands = 10 * kMaxSocketThreads;
  for (size_t i = 0; i < kCommands; ++i) CSocketThreadMgr::Instance()->RunAsync(Package(u"image_count", &target));
  EXPECT_LE(CSocketThreadMgr::Instance()->ThreadCount(), kMaxSocketThreads);
  ASSERT_TRUE(target.WaitFor(kCommands));
  for (const auto& reply : target.Replies()) EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(agent.Count("image_count"), static_cast<int>(kCommands));
}

// Every manager of a phone but one has commands that hang (one of them a
// burst): the last one's commands are still answered - its next one as soon
// as the one before has ended, though the burst took every thread the
// sharing rule let it meanwhile - and stopping one manager's commands leaves
// the others' running.
TEST_F(SocketThreadTest, HungCommandsOfSomeManagersNeverHoldAnothers) {
  // The first "contact_list" is held at the agent until the test lets it go.
  std::mutex gate_lock;
  std::condition_variable gate_changed;
  bool first_list_came = false;
  bool let_go = false;
  FakeAgent agent([&](const std::string& command, const std::string&) {
    if (command != "contact_list") return AgentAnswer{AgentAnswer::kHang, ""};
    std::unique_lock<std::mutex> hold(gate_lock);
    if (!first_list_came) {
      first_list_came = true;
      gate_changed.wait(hold, [&] { return let_go; });
    }
    return AgentAnswer{AgentAnswer::kReply, SuccessReply()};
  });
  const auto open_gate = [&] {
    std::lock_guard<std::mutex> hold(gate_lock);
    let_go = true;
    gate_changed.notify_all();
  };
  struct GateOpener {
    std::function<void()> open;
    ~GateOpener() { open(); }  // before the agent goes: it joins the exchange held at the gate
  } opener{open_gate};
  PointAt(agent.port());
  CSocketThreadMgr* commands = CSocketThreadMgr::Instance();
  // The other managers of a phone, each with a command of its own.
  const char16_t* const kHangingCommands[] = {u"sms_del_thread", u"image_list", u"music_list",
                                              u"video_list",     u"package_list", u"environment"};
  constexpr size_t kHanging = std::size(kHangingCommands);
  static_assert(kHanging == kReservedSocketThreads, "one for each other manager");
  std::vector<FakeTarget> hanging(kHanging);
  FakeTarget contacts;

  // The contacts' first command runs; the burst takes every thread the
  // sharing rule leaves it beside it; the contacts' second waits for the first.
  commands->RunAsync(Package(u"contact_list", &contacts));
  ASSERT_TRUE(testing_support::WaitUntil([&] { return agent.Count("contact_list") == 1; }));
  for (size_t i = 0; i < 3 * kMaxSocketThreads; ++i) commands->RunAsync(Package(kHangingCommands[0], &hanging[0]));
  constexpr int kBurstBesideOne = static_cast<int>(kMaxSocketThreads - kReservedSocketThreads - 1);
  ASSERT_TRUE(testing_support::WaitUntil([&] { return agent.Count("sms_del_thread") == kBurstBesideOne; }));
  commands->RunAsync(Package(u"contact_list", &contacts));
  open_gate();
  ASSERT_TRUE(contacts.WaitFor(2)) << "the manager's next command waits behind the hung ones while "
                                   << kMaxSocketThreads - commands->RunningCount() << " threads are free";

  for (size_t m = 1; m < kHanging; ++m) {
    for (int i = 0; i < 3; ++i) commands->RunAsync(Package(kHangingCommands[m], &hanging[m]));
  }
  // Each of them has an exchange hanging (or, were the threads not shared
  // out, every thread is held).
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    if (commands->RunningCount() == kMaxSocketThreads) return true;
    for (const char16_t* command : kHangingCommands) {
      if (agent.Count(WStringToAnsi(command)) == 0) return false;
    }
    return true;
  }));
  commands->RunAsync(Package(u"contact_list", &contacts));
  ASSERT_TRUE(contacts.WaitFor(3)) << "the last manager's command waits behind the hung ones";
  for (const auto& reply : contacts.Replies()) EXPECT_EQ(reply.status, 0);

  commands->StopFor(&hanging[0]);
  EXPECT_EQ(hanging[0].Replies().size(), 3 * kMaxSocketThreads);
  for (const auto& reply : hanging[0].Replies()) EXPECT_LT(reply.status, 0);
  EXPECT_EQ(commands->WaitingCount(&hanging[0]), 0u);
  for (size_t m = 1; m < kHanging; ++m) EXPECT_TRUE(hanging[m].Replies().empty()) << m;
  commands->StopAll();
  for (size_t m = 1; m < kHanging; ++m) EXPECT_EQ(hanging[m].Replies().size(), 3u) << m;
}

// Under a limit of address space no thread can start: the command fails as
// that command (its target hears at once), and the program goes on.
void CommandUnderAnAddressSpaceLimit() {
  FakeTarget target;
  if (!testing_support::LimitAddressSpaceToNow()) std::_Exit(10);
  CSocketThreadMgr::Instance()->RunAsync(NewGetPackage(&target, u"sms_list"));
  const std::vector<testing_support::ReceivedReply> replies = target.Replies();
  if (replies.size() != 1 || replies[0].status >= 0) std::_Exit(12);
  std::_Exit(CSocketThreadMgr::Instance()->ThreadCount() == 0 ? 0 : 13);
}

// How the command of a job ends once the job was let go while the agent
// held its reply.
enum class HeldEnd { kAnswered, kAnsweredFailed, kClosedUnanswered, kTargetStopped };

struct LetGoCase {
  const char* name;
  HeldEnd end;
  bool checked;  // the target took a reply that passed the check
  bool unknown;  // the target heard that the outcome is unknown
};

const LetGoCase kLetGoCases[] = {
    {"answered", HeldEnd::kAnswered, true, false},
    {"answered that it failed", HeldEnd::kAnsweredFailed, false, false},
    {"closed with no answer", HeldEnd::kClosedUnanswered, false, true},
    {"cut short by its target's stop", HeldEnd::kTargetStopped, false, false},
};

class JobCommandTest : public SocketThreadTest, public ::testing::WithParamInterface<LetGoCase> {};

// The job's worker waits for its command in hand; letting the job go ends
// the wait at once while the agent still holds the reply, and the command
// then ends by itself: its target takes the reply as of any command, and
// hears that the outcome is unknown only when no answer came (not when its
// own stop cut it).
TEST_P(JobCommandTest, LettingTheJobGoEndsTheWaitAndTheCommandEndsByItself) {
  const LetGoCase& c = GetParam();
  const std::string reply = c.end == HeldEnd::kAnswered         ? SuccessReply()
                            : c.end == HeldEnd::kAnsweredFailed ? "<response result=\"0\"/>"
                                                                : "";
  FakeAgent agent([&](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kHeld, reply}; });
  PointAt(agent.port());
  FakeTarget target;
  JobCommands job;
  std::atomic<int> waited{-1};
  std::thread worker(
      [&] { waited = CSocketThreadMgr::Instance()->RunForJob(Package(u"contact_del", &target), job) ? 1 : 0; });
  ASSERT_TRUE(testing_support::WaitUntil([&] { return agent.Held() == 1; }));
  job.Release();
  worker.join();  // while the agent still holds the reply
  EXPECT_EQ(waited.load(), 0);
  EXPECT_TRUE(target.Replies().empty());
  if (c.end == HeldEnd::kTargetStopped) {
    CSocketThreadMgr::Instance()->StopFor(&target);
  } else {
    agent.ReleaseHeld();
  }
  ASSERT_TRUE(target.WaitFor(1));
  ASSERT_TRUE(testing_support::WaitUntil([] { return CSocketThreadMgr::Instance()->RunningCount() == 0; }));
  const std::vector<testing_support::ReceivedReply> replies = target.Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].checked, c.checked);
  EXPECT_EQ(target.UnknownOutcomes(), c.unknown ? std::vector<std::u16string>{u"contact_del"}
                                                : std::vector<std::u16string>{});
  EXPECT_EQ(agent.Count("contact_del"), 1);
}

INSTANTIATE_TEST_SUITE_P(Agent, JobCommandTest, ::testing::ValuesIn(kLetGoCases),
                         testing_support::NamedBy(&LetGoCase::name));

// Before the job is let go its worker hears each command's end, the reply
// taken in first. After it, a command is not sent at all (its target hears
// a failure), but for one that finishes its item, which is sent and taken
// in while the worker goes on at once.
TEST_F(SocketThreadTest, AfterItsJobWasLetGoOnlyACommandThatFinishesItsItemIsSent) {
  FakeAgent agent(
      [](const std::string&, const std::string&) { return AgentAnswer{AgentAnswer::kReply, SuccessReply()}; });
  PointAt(agent.port());
  FakeTarget target;
  JobCommands job;
  EXPECT_TRUE(CSocketThreadMgr::Instance()->RunForJob(Package(u"music_del", &target), job));
  ASSERT_EQ(target.Replies().size(), 1u);
  EXPECT_TRUE(target.Replies()[0].checked);

  job.Release();
  EXPECT_FALSE(CSocketThreadMgr::Instance()->RunForJob(Package(u"music_del", &target), job));
  ASSERT_EQ(target.Replies().size(), 2u);
  EXPECT_LT(target.Replies()[1].status, 0);
  EXPECT_FALSE(CSocketThreadMgr::Instance()->RunForJob(Package(u"music_add", &target), job, true));
  ASSERT_TRUE(target.WaitFor(3));
  EXPECT_EQ(target.Replies()[2].command, u"music_add");
  EXPECT_TRUE(target.Replies()[2].checked);
  EXPECT_EQ(agent.Count("music_del"), 1);
  EXPECT_EQ(agent.Count("music_add"), 1);
  EXPECT_TRUE(target.UnknownOutcomes().empty());
}

TEST_F(SocketThreadTest, ACommandWhoseThreadCannotStartFailsAtOnce) {
  PD_SKIP_UNDER_SANITIZERS();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CommandUnderAnAddressSpaceLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
