// A stand-in agent on loopback for the data manager tests: answers each
// command as the test set it (default: result 1, no payload) and keeps the
// requests it received, per command, in order. A command held (Hold) is
// answered only once released, with the answer set by then: the phone slow
// to answer it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/agent/socket_thread.h"
#include "app/agent/tests/fake_agent.h"

namespace data_test {

using testing_support::AgentAnswer;

class ScriptedAgent {
 public:
  ScriptedAgent()
      : agent_([this](const std::string& command, const std::string& request) {
          std::unique_lock<std::mutex> hold(lock_);
          requests_[command].push_back(request);
          if (held_.count(command) != 0) {
            ++waiting_[command];
            changed_.notify_all();
            changed_.wait(hold, [&] { return closing_ || held_.count(command) == 0; });
            --waiting_[command];
          }
          auto it = answers_.find(command);
          return it != answers_.end() ? it->second
                                      : AgentAnswer{AgentAnswer::kReply, testing_support::SuccessReply()};
        }) {
    CSocketThreadMgr::Instance()->SetHost("127.0.0.1", agent_.port());
  }
  ~ScriptedAgent() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closing_ = true;
    }
    changed_.notify_all();
    CSocketThreadMgr::Instance()->StopAll();
    CSocketThreadMgr::Instance()->SetHost("", 0);
  }
  // The requests of `command` from now on wait for Release before they are
  // answered.
  void Hold(const std::string& command) {
    std::lock_guard<std::mutex> hold(lock_);
    held_.insert(command);
  }
  // The requests of `command` that wait, and those to come, are answered.
  void Release(const std::string& command) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      held_.erase(command);
    }
    changed_.notify_all();
  }
  // Until a request of the held `command` waits; false after 30 s.
  bool WaitHeld(const std::string& command) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return waiting_[command] > 0; });
  }
  // How many requests of `command` wait for Release now.
  int Waiting(const std::string& command) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = waiting_.find(command);
    return it == waiting_.end() ? 0 : it->second;
  }
  void Set(const std::string& command, AgentAnswer answer) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[command] = std::move(answer);
  }
  void Reply(const std::string& command, const std::string& payload) {
    Set(command, {AgentAnswer::kReply, testing_support::SuccessReply(payload)});
  }
  // How many requests of one command were received. Counted from the kept
  // requests, so that a request counted is always among Requests().
  int Count(const std::string& command) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = requests_.find(command);
    return it == requests_.end() ? 0 : static_cast<int>(it->second.size());
  }
  // Replies held back now (AgentAnswer::kHeld), and letting them go.
  int Held() { return agent_.Held(); }
  void ReleaseHeld() { agent_.ReleaseHeld(); }
  // The requests of one command received so far, in order.
  std::vector<std::string> Requests(const std::string& command) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = requests_.find(command);
    return it == requests_.end() ? std::vector<std::string>{} : it->second;
  }

 private:
  // Guards the answers, the requests and the holds (agent threads, test
  // thread); changed_ tells the held requests of a release or the end, and
// WaitHeld of a request that waits.
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, AgentAnswer> answers_;
  std::map<std::string, std::vector<std::string>> requests_;
  std::set<std::string> held_;
  std::map<std::string, int> waiting_;
  bool closing_ = false;
  testing_support::FakeAgent agent_;
};

}  // namespace data_test
