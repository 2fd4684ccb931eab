// The main window's back end in the window benchmarks: a phone always
// connected, no tasks, no connection to start or end.
#pragma once

#include "ui/frame/frame_backend.h"

namespace ui_bench {

class BenchBackend : public IFrameBackend {
 public:
  void StartConnection() override {}
  void InitTasks() override {}
  CAutoTaskMgr* TaskManager() override { return nullptr; }
  DownloadListener* DownloadRequests() override { return nullptr; }
  bool IsPhoneConnected() override { return true; }
  bool ReConnect(bool) override { return false; }
  void CreatePhone() override {}
  void ReleaseConnection() override {}
  void ReleaseTasks() override {}
  void ReportUserAction(int) override {}
};

}  // namespace ui_bench
