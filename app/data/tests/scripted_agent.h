// A stand-in agent on loopback for the data manager tests: answers each
// command as the test set it (default: result 1, no payload) and keeps the
// requests it received, per command, in order. A command may be held: its
// requests then wait at the agent, their replies unsent, until let go.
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
          if (held_.count(command) > 0) {
            ++waiting_[command];
            changed_.notify_all();
            changed_.wait(hold, [&] { return held_.count(command) == 0; });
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
      held_.clear();  // the agent joins its exchanges as it goes
      changed_.notify_all();
    }
    CSocketThreadMgr::Instance()->StopAll();
    CSocketThreadMgr::Instance()->SetHost("", 0);
  }
  // Requests of `command` wait at the agent from now on, until LetGo.
  void Hold(const std::string& command) {
    std::lock_guard<std::mutex> hold(lock_);
    held_.insert(command);
  }
  // Until a request of the held `command` waits; false after 30 s.
  bool WaitHeld(const std::string& command) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return waiting_[command] > 0; });
  }
  // The waiting requests of `command` are answered (as set then), and the
  // next ones at once.
  void LetGo(const std::string& command) {
    std::lock_guard<std::mutex> hold(lock_);
    held_.erase(command);
    changed_.notify_all();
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
  // The requests of one command received so far, in order.
  std::vector<std::string> Requests(const std::string& command) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = requests_.find(command);
    return it == requests_.end() ? std::vector<std::string>{} : it->second;
  }

 private:
  std::mutex lock_;  // guards everything below but the agent (agent threads, test thread)
  std::condition_variable changed_;
  std::map<std::string, AgentAnswer> answers_;
  std::map<std::string, std::vector<std::string>> requests_;
  std::set<std::string> held_;
  std::map<std::string, int> waiting_;  // requests waiting at the agent, per held command
  testing_support::FakeAgent agent_;
};

}  // namespace data_test
