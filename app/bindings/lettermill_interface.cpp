/*
 * Binds the Lettermill library's posting functions behind one process-wide instance. The library
 * is opened by Load() or by the first post, always under lock_, and its InitPost runs only after
 * InitPost() asked for it and the export is bound. A post copies the export pointer under the lock
 * and calls it outside the lock, either at once through Lettermill() or later through poster_.
 * Teardown runs in a fixed order: stop the worker, then UinitPost, then Free.
 */
#include "app/bindings/lettermill_interface.h"

#include "app/bindings/bind_once.h"
#include "app/bindings/outside_library.h"
#include "foundation/base/log.h"
#include "platform/dynamic_library.h"

namespace {

// Instance() reads this holder and Release() takes the instance out and deletes it, so a later
// Instance() makes a fresh one.
app::BindOnce<CLettermillInterface, app::Opening::kOnFirstNeed> g_once;

}  // namespace

CLettermillInterface* CLettermillInterface::Instance() { return g_once.Get(); }

void CLettermillInterface::Release() { delete g_once.Take(); }

CLettermillInterface::~CLettermillInterface() {
  // Stopping the worker first means no queued task can still call Lettermill() on this object
  // while its exports are cleared below.
  poster_.Stop(kEndGrace);
  // Runs the library's uninit while the module is still loaded, because Free() unloads it next.
  UinitPost();
  Free();
  PD_LOG_TRACE("CLettermillInterface::~CLettermillInterface");
}

bool CLettermillInterface::Load() {
  std::lock_guard<std::mutex> hold(lock_);
  // InitLocked runs even when this open fails, and then does nothing because init_post_ stays
  // null.
  const bool opened = LoadLocked();
  InitLocked();
  return opened;
}

bool CLettermillInterface::LoadLocked() {
  if (module_ != nullptr) return true;
  // Set before the attempt so that a missing library is not looked for again by every post; Load()
  // still retries, and Free() clears the flag.
  tried_ = true;
  std::string error;
  module_ = app::LoadOutsideLibrary("Lettermill.dll", &error);
  if (module_ == nullptr) {
    PD_LOG_TRACE("Lettermill.dll failed(error:%s)", error.c_str());
    return false;
  }
  // Each lookup may come back null: the open still counts as a success, and callers check each
  // pointer before using it.
  init_post_ = reinterpret_cast<PfnInitPost>(platform::FindSymbol(module_, "InitPost"));
  uinit_post_ = reinterpret_cast<PfnUinitPost>(platform::FindSymbol(module_, "UinitPost"));
  lettermill_ = reinterpret_cast<PfnLettermill>(platform::FindSymbol(module_, "Lettermill"));
  lettermill_ex_ = reinterpret_cast<PfnLettermill>(platform::FindSymbol(module_, "LettermillEx"));
  return true;
}

void CLettermillInterface::InitLocked() {
  // Runs the library's init at most once per InitPost() request, and only when that export exists.
  if (!init_wanted_ || initialised_ || init_post_ == nullptr) return;
  init_post_();
  initialised_ = true;
}

void CLettermillInterface::Free() {
  std::lock_guard<std::mutex> hold(lock_);
  init_post_ = nullptr;
  uinit_post_ = nullptr;
  lettermill_ = nullptr;
  lettermill_ex_ = nullptr;
  initialised_ = false;
  // Cleared so that the next post tries to open the library again.
  tried_ = false;
  if (module_ != nullptr) {
    PD_LOG_TRACE("free Lettermill.dll start");
    platform::FreeLibrary(module_);
    PD_LOG_TRACE("free Lettermill.dll end");
    module_ = nullptr;
  } else {
    PD_LOG_TRACE("Lettermill.dll m_hMod is null ");
  }
}

void CLettermillInterface::InitPost() {
  std::lock_guard<std::mutex> hold(lock_);
  init_wanted_ = true;
}

void CLettermillInterface::UinitPost() {
  std::lock_guard<std::mutex> hold(lock_);
  // A post made after this call does not run the library's init again until InitPost() is called
  // once more.
  init_wanted_ = false;
  if (!initialised_) return;
  if (uinit_post_ != nullptr) uinit_post_();
  initialised_ = false;
}

unsigned char CLettermillInterface::Lettermill(const std::string& url, const std::string& body, int flag1,
                                               int flag2) {
  PfnLettermill post = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A failed earlier open is not retried here; only Load() retries it.
    if (module_ == nullptr && !tried_) LoadLocked();
    InitLocked();
    post = lettermill_ex_;
  }
  // Returns 0 both when the library is missing and when only LettermillEx is missing.
  if (post == nullptr) return 0;
  PD_LOG_TRACE("LettermillEx start: %s", url.c_str());
  const unsigned char result = post(url.c_str(), body.c_str(), flag1, flag2);
  PD_LOG_TRACE("LettermillEx end: %d", result);
  return result;
}

bool CLettermillInterface::PostLater(const std::string& url, const std::string& body, int flag1, int flag2) {
  // url and body are captured by value because the caller's strings may be gone by the time the
  // worker runs the task.
  const bool queued = poster_.Push([this, url, body, flag1, flag2](bool in_time) {
    if (in_time) {
      Lettermill(url, body, flag1, flag2);
    } else {
      PD_LOG_WARNING("statistics post dropped at the end: %s", url.c_str());
    }
  });
  // Push fails when kQueuedPosts tasks are already waiting or when stopping has begun.
  if (!queued) PD_LOG_WARNING("statistics post dropped (%d waiting): %s", static_cast<int>(kQueuedPosts), url.c_str());
  return queued;
}
