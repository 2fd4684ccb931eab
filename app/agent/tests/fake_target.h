// A data manager stand-in: records every reply it receives (command name,
// status, reply bytes, whether the reply check passed) and deletes the
// package as a real manager does, and the commands whose outcome it heard
// was unknown; as a manager does, it ends its commands before it goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/agent/base_response.h"
#include "app/agent/cmd_package.h"
#include "app/agent/socket_thread.h"
#include "foundation/xml/xml_document.h"

namespace testing_support {

struct ReceivedReply {
  std::u16string command;
  int status;
  std::string bytes;
  bool checked;
  std::u16string document;
};

class FakeTarget : public CBaseResponse {
 public:
  FakeTarget() = default;
  ~FakeTarget() override {
    if (CSocketThreadMgr* commands = CSocketThreadMgr::Existing()) commands->StopFor(this);
  }
  void OnResponse(CmdResponse& response) override {
    ReceivedReply r;
    r.command = response.package->GetCommand();
    delete response.package;
    response.package = nullptr;
    r.status = response.status;
    const unsigned char* data = response.reply.GetData();
    r.bytes.assign(reinterpret_cast<const char*>(data), response.reply.GetLength());
    // The buffer keeps a zero behind its content.
    const bool terminated = data != nullptr && data[response.reply.GetLength()] == 0;
    CXmlDocument document;
    r.checked = CheckResponseStatus(response) && CheckResponse(document, response.reply, &response.answered);
    r.document = document.GetDocument();
    std::lock_guard<std::mutex> hold(lock_);
    terminated_ = terminated_ && terminated;
    replies_.push_back(std::move(r));
    arrived_.notify_all();
  }

  void OnOutcomeUnknown(const std::u16string& command) override {
    std::lock_guard<std::mutex> hold(lock_);
    unknown_.push_back(command);
  }

  // Waits until `count` replies arrived; false once none came for `ms`, so
  // a burst's replies may take as long as a loaded machine needs for them.
  bool WaitFor(size_t count, int ms = 20000) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      const size_t seen = replies_.size();
      if (seen >= count) return true;
      if (!arrived_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return replies_.size() != seen; }))
        return false;
    }
  }
  std::vector<ReceivedReply> Replies() {
    std::lock_guard<std::mutex> hold(lock_);
    return replies_;
  }
  bool AllTerminated() {
    std::lock_guard<std::mutex> hold(lock_);
    return terminated_;
  }
  std::vector<std::u16string> UnknownOutcomes() {
    std::lock_guard<std::mutex> hold(lock_);
    return unknown_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<ReceivedReply> replies_;
  std::vector<std::u16string> unknown_;  // guarded by lock_ too
  bool terminated_ = true;  // guarded by lock_ too
};

}  // namespace testing_support
