// The HTTP posting library Lettermill.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "foundation/base/bounded_worker.h"
#include "outside/lettermill/lettermill.h"

// The statistics reports are posted on a worker of the binding's own, so
// that nobody waits for a post: PostLater() queues one (at most
// kQueuedPosts wait; a full queue drops the post with a log line) and
// returns at once. Instance() opens nothing and InitPost() is remembered:
// the first post opens the library and calls its InitPost, on the worker,
// since opening it loads libcurl with the TLS, Kerberos and LDAP libraries
// beside it, which the start of the program and its first window need not
// wait for (nor share the loader and the processor with). At the end the
// destructor wakes the worker and waits for it: posts still queued are sent
// while kEndGrace lasts and dropped after it, and the post under way ends
// by its own deadline; then UinitPost, and the library is freed.
//
// Threading: Instance() may be called from any thread; the other calls from
// any thread while the instance lives (lock_ guards the library's handle,
// its exports and the init state, and is never held across a post; a post
// holds it while it opens the library, and PostLater never takes it);
// Release() at teardown after the other workers stopped.
class CLettermillInterface {
 public:
  static constexpr size_t kQueuedPosts = 64;
  static constexpr std::chrono::milliseconds kEndGrace{2000};

  static CLettermillInterface* Instance();
  static void Release();

  CLettermillInterface() = default;
  // Stops the worker (see above), calls UinitPost, then frees the library.
  ~CLettermillInterface();
  CLettermillInterface(const CLettermillInterface&) = delete;
  CLettermillInterface& operator=(const CLettermillInterface&) = delete;

  // Opens "Lettermill.dll" from the program folder now (once; missing
  // exports stay unbound); false when it does not open.
  bool Load();
  void Free();

  // The library's InitPost, called by the first post after it (which opens
  // the library first when needed).
  void InitPost();
  // The library's UinitPost, after an InitPost that reached it.
  void UinitPost();
  // Posts `body` to `url` through LettermillEx now, opening the library
  // first when needed, and waits for the answer (up to the library's own
  // deadline): never on the UI thread. Its answer, 0 when the library or
  // the export is missing.
  unsigned char Lettermill(const std::string& url, const std::string& body, int flag1, int flag2);
  // The same post on the worker; returns at once: false when it was
  // dropped (the queue is full, or the end has begun).
  bool PostLater(const std::string& url, const std::string& body, int flag1, int flag2);

 private:
  bool LoadLocked();
  void InitLocked();

  CBoundedWorker poster_{kQueuedPosts};  // stopped first in the destructor
  std::mutex lock_;
  void* module_ = nullptr;
  bool tried_ = false;         // an opening was tried (a missing library is not tried per post)
  bool init_wanted_ = false;   // InitPost() was called
  bool initialised_ = false;   // the library's InitPost ran and no UinitPost since
  PfnInitPost init_post_ = nullptr;
  PfnUinitPost uinit_post_ = nullptr;
  PfnLettermill lettermill_ = nullptr;
  PfnLettermill lettermill_ex_ = nullptr;
};
