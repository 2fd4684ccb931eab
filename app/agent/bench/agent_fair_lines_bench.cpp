// A manager's command while another manager's burst waits: the user ticks
// every conversation and deletes (3,000 "sms_del_thread", each taking the
// agent 200 ms), then opens Contacts. The "contact_list" asked then against
// one asked alone, on a stand-in agent on 127.0.0.1 that takes 200 ms for
// every command.
//   alone:   RunAsync "contact_list" of the contact target; the time until
//            its reply has been handled.
//   behind:  the same, asked once the SMS target's 3,000 deletions are queued
//            and the first of them reach the agent (they are dropped after
//            each run, not timed).
//   next:    the contacts' second "contact_list", asked while their first
//            runs and the SMS target's 3,000 deletions hang on every thread
//            the sharing rule leaves them beside it: the time from the
//            first's reply to the second's (the second runs as soon as the
//            first has ended, on a thread of its own).
// Prints RATIO agent_list_behind_3000_deletions: behind / alone, with the
// target 1.5 plus one exchange (200 ms) in units of the time alone, and
// RATIO agent_next_list_beside_hung: next / alone, target 1.5.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/agent/base_response.h"
#include "app/agent/cmd_package.h"
#include "app/agent/socket_thread.h"
#include "app/agent/tests/fake_agent.h"
#include "foundation/xml/xml_document.h"
#include "testing/bench/ratio_report.h"

namespace {

constexpr int kExchangeMs = 200;
constexpr int kDeletions = 3000;
// The deletions that run beside one command of another manager.
constexpr int kDeletionsBesideOne = static_cast<int>(kMaxSocketThreads - kReservedSocketThreads - 1);

// Counts its replies, with the time each was handled; the benchmark waits
// for the next one.
class CountingTarget : public CBaseResponse {
 public:
  void OnResponse(CmdResponse& response) override {
    delete response.package;
    response.package = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    times_.push_back(std::chrono::steady_clock::now());
    failed_ += response.status < 0 ? 1 : 0;
    arrived_.notify_all();
  }
  int Replies() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(times_.size());
  }
  int Failed() {
    std::lock_guard<std::mutex> hold(lock_);
    return failed_;
  }
  bool WaitFor(int count, std::chrono::seconds limit = std::chrono::minutes(5)) {
    std::unique_lock<std::mutex> hold(lock_);
    return arrived_.wait_for(hold, limit, [&] { return static_cast<int>(times_.size()) >= count; });
  }
  // When reply `n` (counted from 1) was handled.
  std::chrono::steady_clock::time_point TimeOf(int n) {
    std::lock_guard<std::mutex> hold(lock_);
    return times_.at(static_cast<size_t>(n - 1));
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  int failed_ = 0;
};

testing_support::FakeAgent* g_agent = nullptr;
std::atomic<bool> g_deletions_hang{false};  // "sms_del_thread" hangs until its command is stopped

// The time until the reply of one "contact_list" has been handled.
double TimeOneList(CountingTarget& contacts) {
  const int before = contacts.Replies();
  const auto start = std::chrono::steady_clock::now();
  CSocketThreadMgr::Instance()->RunAsync(NewGetPackage(&contacts, u"contact_list"));
  contacts.WaitFor(before + 1);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ListAlone(benchmark::State& state) {
  CountingTarget contacts;
  for (auto _ : state) state.SetIterationTime(TimeOneList(contacts));
  if (contacts.Failed() != 0) state.SkipWithError("a list failed");
}

void BM_ListBehindDeletions(benchmark::State& state) {
  CountingTarget contacts;
  CSocketThreadMgr* commands = CSocketThreadMgr::Instance();
  for (auto _ : state) {
    CountingTarget sms;
    const int reached = g_agent->Count("sms_del_thread");
    for (int i = 0; i < kDeletions; ++i) commands->RunAsync(NewGetPackage(&sms, u"sms_del_thread"));
    // The deletions hold the threads they may: the list comes after them.
    while (g_agent->Count("sms_del_thread") < reached + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.SetIterationTime(TimeOneList(contacts));
    commands->StopFor(&sms);  // the rest fail at once
  }
  if (contacts.Failed() != 0) state.SkipWithError("a list failed");
}

void BM_NextListBesideHungDeletions(benchmark::State& state) {
  CountingTarget contacts;
  CSocketThreadMgr* commands = CSocketThreadMgr::Instance();
  g_deletions_hang = true;
  for (auto _ : state) {
    CountingTarget sms;
    const int before = contacts.Replies();
    const int reached = g_agent->Count("sms_del_thread");
    commands->RunAsync(NewGetPackage(&contacts, u"contact_list"));
    for (int i = 0; i < kDeletions; ++i) commands->RunAsync(NewGetPackage(&sms, u"sms_del_thread"));
    // The deletions hang on every thread they may take beside the first list.
    while (g_agent->Count("sms_del_thread") < reached + kDeletionsBesideOne) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    commands->RunAsync(NewGetPackage(&contacts, u"contact_list"));  // waits for the first
    if (!contacts.WaitFor(before + 2, std::chrono::seconds(30))) {
      state.SkipWithError("the next list waited beside the hung deletions");
      commands->StopFor(&sms);
      break;
    }
    const auto between = contacts.TimeOf(before + 2) - contacts.TimeOf(before + 1);
    state.SetIterationTime(std::chrono::duration<double>(between).count());
    commands->StopFor(&sms);  // the hung ones are cut short, the rest fail at once
  }
  g_deletions_hang = false;
  if (contacts.Failed() != 0) state.SkipWithError("a list failed");
}

BENCHMARK(BM_ListAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListBehindDeletions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NextListBesideHungDeletions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::FakeAgent agent([](const std::string& command, const std::string&) {
    using testing_support::AgentAnswer;
    if (command == "sms_del_thread" && g_deletions_hang) return AgentAnswer{AgentAnswer::kHang, ""};
    std::this_thread::sleep_for(std::chrono::milliseconds(kExchangeMs));
    return AgentAnswer{AgentAnswer::kReply, testing_support::SuccessReply()};
  });
  g_agent = &agent;
  CSocketThreadMgr::Instance()->SetHost("127.0.0.1", agent.port());
  bench_ratio::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_ratio::PrintBehindRatio(reporter, "agent_list_behind_3000_deletions", "BM_ListAlone/iterations:5/manual_time",
                               "BM_ListBehindDeletions/iterations:5/manual_time", kExchangeMs);
  bench_ratio::PrintBehindRatio(reporter, "agent_next_list_beside_hung",
                               "BM_ListAlone/iterations:5/manual_time",
                               "BM_NextListBesideHungDeletions/iterations:5/manual_time", 0);
  CSocketThreadMgr::Release();
  benchmark::Shutdown();
  return 0;
}
