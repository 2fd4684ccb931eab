// The exports of libTallyhand.so.
#include "tallyhand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/base/bounded_worker.h"
#include "outside/lettermill/lettermill.h"
#include "platform/dynamic_library.h"
#include "platform/module_path.h"
#include "report.h"

namespace {

// Reports bound for the endpoint are posted on a worker of their own, so no
// caller waits on the network: at most kTallyhandQueuedReports wait, and a report
// that finds the queue full is written to the local file instead. The
// poster (the library and its exports) is opened by the worker's first job,
// used by the worker only, and closed after the worker stopped.
// At STUninit, reports still queued are posted while this lasts; later ones
// go to the local file.
constexpr std::chrono::milliseconds kStopGrace(2000);

struct Poster {
  std::string endpoint;
  std::string local_file;
  void* lettermill = nullptr;
  PfnUinitPost uinit_post = nullptr;
  PfnLettermill post = nullptr;
};

// All state of the library. Threading: every export may be called from any
// thread; `lock` guards all fields (the poster's fields belong to the
// worker, see above) and is never held while a report is posted.
struct State {
  std::mutex lock;
  int init_count = 0;
  tallyhand::Identity identity;
  std::string local_file;
  std::shared_ptr<Poster> poster;          // null: reports go to the local file only
  std::unique_ptr<CBoundedWorker> worker;  // with `poster`
};

State& GetState() {
  static State state;  // lives until the library is unloaded
  return state;
}

std::string Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string OwnFolder() {
  std::string path = platform::ModulePathOf(reinterpret_cast<const void*>(&STInit));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool AppendLine(const std::string& file, const std::string& line) {
  size_t slash = file.rfind('/');
  if (slash != std::string::npos) mkdir(file.substr(0, slash).c_str(), 0755);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  // One write with O_APPEND keeps lines of several processes whole.
  ssize_t n;
  do {
    n = write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// On the worker: the poster's library, its InitPost and its exports.
void LoadPoster(Poster& poster) {
  poster.lettermill = platform::LoadLibraryFrom(OwnFolder(), "Lettermill.dll");
  if (poster.lettermill == nullptr) return;
  auto init = reinterpret_cast<PfnInitPost>(platform::FindSymbol(poster.lettermill, "InitPost"));
  poster.uinit_post = reinterpret_cast<PfnUinitPost>(platform::FindSymbol(poster.lettermill, "UinitPost"));
  poster.post = reinterpret_cast<PfnLettermill>(platform::FindSymbol(poster.lettermill, "LettermillEx"));
  if (init == nullptr || poster.uinit_post == nullptr || poster.post == nullptr || init() != 1) {
    platform::FreeLibrary(poster.lettermill);
    poster.lettermill = nullptr;
    poster.uinit_post = nullptr;
    poster.post = nullptr;
  }
}

// After the worker stopped.
void UnloadPoster(Poster& poster) {
  if (poster.lettermill == nullptr) return;
  poster.uinit_post();
  platform::FreeLibrary(poster.lettermill);
  poster.lettermill = nullptr;
  poster.uinit_post = nullptr;
  poster.post = nullptr;
}

// On the worker: posted when in time and the post is taken, else kept in
// the local file.
void Deliver(const Poster& poster, const std::string& report, bool in_time) {
  if (in_time && poster.post != nullptr && poster.post(poster.endpoint.c_str(), report.c_str(), 1, 1) == 1) return;
  AppendLine(poster.local_file, report);
}

bool Report(const std::string& event, int action = 0, const std::string& text = std::string(), int flag = 0) {
  State& state = GetState();
  std::string report;
  std::string local_file;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.init_count == 0) return false;
    report = tallyhand::BuildReport(state.identity, event, Now(), action, text, flag);
    local_file = state.local_file;
    if (state.worker != nullptr) {
      std::shared_ptr<Poster> poster = state.poster;
      if (state.worker->Push([poster, report](bool in_time) { Deliver(*poster, report, in_time); })) return true;
    }
  }
  // No endpoint, or its queue is full: the local file keeps the report.
  return AppendLine(local_file, report);
}

}  // namespace

bool STInit(void) {
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.init_count++ > 0) return true;
  state.local_file = platform::ProgramDirectory() + "log/tallyhand.log";
  const char* endpoint = std::getenv("PHONEDECK_STAT_URL");
  if (endpoint != nullptr && endpoint[0] != '\0') {
    // Opening the poster loads libcurl and its TLS libraries: the worker's
    // first job, so STInit returns at once.
    auto poster = std::make_shared<Poster>();
    poster->endpoint = endpoint;
    poster->local_file = state.local_file;
    auto worker = std::make_unique<CBoundedWorker>(kTallyhandQueuedReports);
    if (worker->Push([poster](bool) { LoadPoster(*poster); })) {
      state.poster = poster;
      state.worker = std::move(worker);
    }
  }
  return true;
}

void STUninit(void) {
  State& state = GetState();
  std::shared_ptr<Poster> poster;
  std::unique_ptr<CBoundedWorker> worker;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.init_count == 0 || --state.init_count > 0) return;
    poster = std::move(state.poster);
    worker = std::move(state.worker);
  }
  if (worker == nullptr) return;
  worker->Stop(kStopGrace);
  UnloadPoster(*poster);
}

void STUnionID(uint16_t union_id) {
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.identity.union_id = union_id;
}

void STAppID(uint8_t app_id) {
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.identity.app_id = app_id;
}

int STVersion(uint64_t version) {
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.init_count == 0) return 0;
  state.identity.version = version;
  return 1;
}

void STOnline(void) { Report("online"); }

void STOffline(void) { Report("offline"); }

#ifndef TALLYHAND_WITHOUT_ACTION
int STAction(int action, const char* text, int length, uint8_t flag) {
  std::string body;
  if (text != nullptr && length > 0) body.assign(text, static_cast<size_t>(length));
  return Report("action", action, body, flag) ? 1 : 0;
}
#endif

int STUDPProxy(const char*, int) { return 0; }
int STUDPTransfer(int) { return 0; }
int STCmdApp(const char*) { return 0; }
int STEntryAddr(const char*, int) { return 0; }
