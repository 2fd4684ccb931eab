/*
 * Keeps one process-wide CBaseLog; if nothrow new fails, GetInstance returns null and stores
 * nothing, so the next call tries again.
 */
#include "foundation/base/swarm_log.h"

#include <new>

namespace base {

namespace {
std::atomic<CBaseLog*> g_swarm_log{nullptr};
}  // namespace

CBaseLog* CBaseLog::GetInstance() {
  return LogInstanceIn(g_swarm_log, [] { return new (std::nothrow) CBaseLog(); });
}

void CBaseLog::ReleaseInstance() {
  CBaseLog* log = g_swarm_log.exchange(nullptr);
  if (log == nullptr) return;
  log->Close();
  delete log;
}

}  // namespace base
