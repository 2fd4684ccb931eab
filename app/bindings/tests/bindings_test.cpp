// Each binding with its stand-in beside the program, without it, and with a
// stand-in that lacks one export.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/bindings/crash_report.h"
#include "app/bindings/hostmark_interface.h"
#include "app/bindings/lettermill_interface.h"
#include "app/bindings/stat_library.h"
#include "app/bindings/tests/test_folder.h"
#include "app/bindings/zip_interface.h"
#include "app/config/config_mgr.h"
#include "foundation/base/code_page.h"

namespace {

using bindings_test::ProgramFolder;

enum class Beside { kStandIn, kNothing, kWithoutOneExport };

const char* Name(Beside beside) {
  switch (beside) {
    case Beside::kStandIn: return "stand-in";
    case Beside::kNothing: return "nothing";
    default: return "stand-in without one export";
  }
}

// Puts the stand-in `name`, or its variant from `variant_folder`, or nothing
// into the program folder.
void Prepare(ProgramFolder& folder, Beside beside, const std::string& name, const std::string& variant_folder) {
  // kNothing adds nothing, so the binding finds no library in the program folder.
  if (beside == Beside::kStandIn) {
    ASSERT_TRUE(folder.AddLibrary(PD_BIN_DIR, name));
  }
  if (beside == Beside::kWithoutOneExport) {
    ASSERT_TRUE(folder.AddLibrary(std::string(PD_VARIANTS_DIR) + "/" + variant_folder, name));
  }
}

TEST(HostmarkBinding, IdentifierOnlyWithTheWholeLibrary) {
  for (Beside beside : {Beside::kStandIn, Beside::kNothing, Beside::kWithoutOneExport}) {
    SCOPED_TRACE(Name(beside));
    ProgramFolder folder;
    ASSERT_NO_FATAL_FAILURE(Prepare(folder, beside, "Hostmark", "hostmark_without_export"));
    CHostmarkInterface hostmark;
    const bool whole = beside == Beside::kStandIn;
    EXPECT_EQ(hostmark.Load(), whole);
    unsigned char id[16] = {};
    // GetIdentify is expected to return 1 when it fills the buffer and 0 otherwise.
    EXPECT_EQ(hostmark.GetIdentify(id), whole ? 1 : 0);
    const unsigned char zero[16] = {};
    // The identifier buffer was zeroed above, so a non-zero result proves the library wrote it.
    EXPECT_EQ(std::memcmp(id, zero, 16) != 0, whole) << "the identifier stays zero without the library";
  }
}

// All eight threads race on the first Instance() call, and every one of them must get the same
// pointer.
TEST(HostmarkBinding, InstanceIsMadeOnceAcrossThreads) {
  std::vector<CHostmarkInterface*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = CHostmarkInterface::Instance(); });
  }
  for (std::thread& t : threads) t.join();
  for (CHostmarkInterface* p : seen) EXPECT_EQ(p, seen[0]);
}

// An APK-like archive with one icon.
std::string MakeArchive(const std::string& folder) {
  const std::string path = folder + "/app.apk";
  int error = 0;
  // ZIP_TRUNCATE replaces any archive already at that path, so every pass starts from a single
  // entry.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  static const char kIcon[] = "\x89PNG icon bytes";
  // sizeof minus one leaves the terminating null out of the stored entry.
  zip_file_add(zip, "res/drawable/icon.png", zip_source_buffer(zip, kIcon, sizeof kIcon - 1, 0), 0);
  zip_close(zip);
  return path;
}

TEST(ZipBinding, UnzipOnlyWhenAllThreeExportsAreBound) {
  for (Beside beside : {Beside::kStandIn, Beside::kNothing, Beside::kWithoutOneExport}) {
    SCOPED_TRACE(Name(beside));
    ProgramFolder folder;
    ASSERT_NO_FATAL_FAILURE(Prepare(folder, beside, "Packwell", "packwell_without_export"));
    const std::u16string archive = AnsiToWString(MakeArchive(folder.path()));
    const std::u16string out = AnsiToWString(folder.path() + "/icon.png");
    CZipInterface zip;
    const bool whole = beside == Beside::kStandIn;
    EXPECT_EQ(zip.Load(), whole);
    EXPECT_EQ(zip.IsLoaded(), whole);
    // UnZipFile is expected to succeed only when all exports are bound; a missing library and a
    // missing export both give false.
    EXPECT_EQ(zip.UnZipFile(archive, u"res/drawable/icon.png", out), whole);
    if (whole) {
      EXPECT_EQ(ProgramFolder::Read(folder.path() + "/icon.png"), "\x89PNG icon bytes");
      // An entry that is not in the archive fails even when the library is complete.
      EXPECT_FALSE(zip.UnZipFile(archive, u"res/missing.png", out));
    }
  }
}

TEST(ZipBinding, LoadsFromAGivenPath) {
  ProgramFolder folder;
  CZipInterface zip;
  EXPECT_TRUE(zip.Load(AnsiToWString(std::string(PD_BIN_DIR) + "/Packwell.dll").c_str()));
  // A failed load from a bad path leaves the object unloaded, even after the successful load just
  // before it.
  EXPECT_FALSE(zip.Load(u"/nonexistent/Packwell.dll"));
  EXPECT_FALSE(zip.IsLoaded());
}

// Whether the library file at `path` is loaded in this process.
bool IsOpen(const std::string& path) {
  // RTLD_NOLOAD only looks for an already loaded library and never loads one, so this check cannot
  // open it by itself.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

TEST(LettermillBinding, TheFirstPostOpensTheLibraryAndPostsGoWhenTheExtendedExportIsBound) {
  httplib::Server server;
  std::mutex lock;
  std::vector<std::string> bodies;
  server.Post("/service/ClientRep.ashx", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> hold(lock);
    bodies.push_back(req.body);
    res.set_content("ok", "text/plain");
  });
  // Binding to any free port lets runs in parallel avoid clashing; the loop below waits until the
  // server accepts connections.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url =
      "http://127.0.0.1:" + std::to_string(port) + "/service/ClientRep.ashx?act=apkstat&uid=1110&hostmark=";

  for (Beside beside : {Beside::kStandIn, Beside::kNothing, Beside::kWithoutOneExport}) {
    SCOPED_TRACE(Name(beside));
    ProgramFolder folder;
    ASSERT_NO_FATAL_FAILURE(Prepare(folder, beside, "Lettermill", "lettermill_without_export"));
    {
      std::lock_guard<std::mutex> hold(lock);
      bodies.clear();
    }
    const std::string library = folder.path() + "/libLettermill.so";
    // The variant without one export still posts, because it keeps LettermillEx, the only export
    // used for posting.
    const bool posts = beside != Beside::kNothing;
    {
      // Neither making the instance nor InitPost opens anything; the first
      // post opens the library and has it init (the stand-in refuses to
      // post before its InitPost), the queued one on the worker.
      CLettermillInterface poster;
      poster.InitPost();
      // Creating the instance and calling InitPost() must leave the library unloaded.
      EXPECT_FALSE(IsOpen(library));
      EXPECT_TRUE(poster.PostLater(url, "later\n", 1, 1));
      // Posting now waits for the answer. Without the plain export the
      // library still loads: it is never called.
      EXPECT_EQ(poster.Lettermill(url, "now\n", 1, 1), posts ? 1 : 0);
      EXPECT_EQ(IsOpen(library), posts);
      // Load() reports an open that has already happened; with nothing in the folder it tries
      // again and fails.
      EXPECT_EQ(poster.Load(), posts);
    }  // the queued post, UinitPost and free
    // The end of the block runs the destructor, which must unload the library in every setup.
    EXPECT_FALSE(IsOpen(library));
    std::lock_guard<std::mutex> hold(lock);
    // The queued post and the direct post race, so the bodies are sorted before comparison.
    std::sort(bodies.begin(), bodies.end());
    const std::vector<std::string> expected = {"later\n", "now\n"};
    EXPECT_EQ(bodies, posts ? expected : std::vector<std::string>());
  }
  server.stop();
  thread.join();
}

// A statistics host that takes a post and does not answer holds no caller:
// the post waits on the worker, later ones queue behind it up to the
// queue's size and the next is dropped at once; none queued is lost.
TEST(LettermillBinding, APostHeldByTheHostHoldsNoCallerAndAFullQueueDrops) {
  ProgramFolder folder;
  ASSERT_TRUE(folder.AddLibrary(PD_BIN_DIR, "Lettermill"));
  httplib::Server server;
  std::mutex lock;
  std::condition_variable changed;
  bool answer = false;
  size_t posts = 0;
  // The handler counts the request and then blocks until the test sets answer, which holds the
  // first post on the worker.
  server.Post("/stat", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> hold(lock);
    ++posts;
    changed.notify_all();
    changed.wait(hold, [&] { return answer; });
    res.set_content("ok", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/stat";
  const size_t queued = CLettermillInterface::kQueuedPosts;
  {
    CLettermillInterface poster;
    poster.InitPost();
    ASSERT_TRUE(poster.PostLater(url, "held", 1, 1));
    {
      std::unique_lock<std::mutex> hold(lock);
      // Waiting until the host holds the first post makes sure that post has left the queue, so
      // the queue is empty again.
      changed.wait(hold, [&] { return posts == 1; });  // the host holds it
    }
    // Exactly kQueuedPosts further posts fit behind the held one.
    for (size_t i = 0; i < queued; ++i) ASSERT_TRUE(poster.PostLater(url, "queued", 1, 1)) << i;
    // One more post is refused at once instead of blocking the caller.
    EXPECT_FALSE(poster.PostLater(url, "one too many", 1, 1));
    std::unique_lock<std::mutex> hold(lock);
    answer = true;
    changed.notify_all();
    // Once the host answers, every queued post must arrive before the destructor returns; 1 + 64
    // requests with kQueuedPosts at 64.
    changed.wait(hold, [&] { return posts == 1 + queued; });
  }
  server.stop();
  thread.join();
}

TEST(LettermillBinding, InstanceCanBeReleasedAndMadeAgain) {
  ProgramFolder folder;
  CLettermillInterface* first = CLettermillInterface::Instance();
  // A second call returns the same instance without making a new one.
  EXPECT_EQ(first, CLettermillInterface::Instance());
  CLettermillInterface::Release();
  // After Release() a new instance is made on demand.
  CLettermillInterface* second = CLettermillInterface::Instance();
  EXPECT_NE(second, nullptr);
  CLettermillInterface::Release();
}

TEST(StatBinding, ReportsOnlyWithTheirExports) {
  for (Beside beside : {Beside::kStandIn, Beside::kNothing, Beside::kWithoutOneExport}) {
    SCOPED_TRACE(Name(beside));
    ProgramFolder folder;
    // Clears PHONEDECK_STAT_URL so no pass runs with it set.
    unsetenv("PHONEDECK_STAT_URL");
    ASSERT_NO_FATAL_FAILURE(Prepare(folder, beside, "Tallyhand", "tallyhand_without_export"));
    // The library opens even when it lacks one export; only a missing library fails.
    EXPECT_EQ(OpenStatLibrary(), beside != Beside::kNothing);
    StatSetAppID(8);
    StatSetUnionID(1110);
    // StatSetVersion works for the variant too, so its missing export must be a different one.
    EXPECT_EQ(StatSetVersion(35, 0x00020001), beside == Beside::kNothing ? 0 : 1);
    StatOnline();
    EXPECT_EQ(StatAction(301, "abc", 3, false), beside == Beside::kStandIn ? 1 : 0);
    StatOffline();
    CloseStatLibrary();
    // After closing, the calls are unbound and return 0 instead of reaching the freed library.
    EXPECT_EQ(StatAction(301, "abc", 3, false), 0) << "unbound after closing";

    const std::string reports = ProgramFolder::Read(folder.path() + "/log/tallyhand.log");
    const bool online = reports.find("\"event\":\"online\",\"time\"") != std::string::npos;
    EXPECT_EQ(online, beside != Beside::kNothing) << reports;
    EXPECT_EQ(reports.find("\"action\":301") != std::string::npos, beside == Beside::kStandIn);
    // The test expects version 35 with 0x00020001 to be written as 2.1.0.35.
    EXPECT_EQ(reports.find("\"version\":\"2.1.0.35\"") != std::string::npos, beside != Beside::kNothing);
  }
}

// Runs `body` in a child process (the reporter installs signal handlers) and
// returns its exit code, or 128 + the signal that ended it.
template <typename Body>
int InChild(Body body) {
  pid_t pid = fork();
  // _exit ends the child without running the parent's exit handlers or test teardown.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus that signal, the same way a shell does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

size_t CountCrashReports(const std::string& folder) {
  size_t count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (struct dirent* entry = readdir(dir)) count += std::strncmp(entry->d_name, "crash_", 6) == 0;
    closedir(dir);
  }
  return count;
}

TEST(CrashReportBinding, StartsOnlyWithTheReporter) {
  {
    ProgramFolder folder;
    // With nothing in the folder, starting the reporter fails without any side effect, so no child
    // process is needed.
    EXPECT_FALSE(InitCrashReport(nullptr, 10, 0, false, 0)) << "no reporter beside the program";
  }
  {
    ProgramFolder folder;
    ASSERT_TRUE(folder.AddLibrary(PD_BIN_DIR, "QenCrashCatch"));
    const int ended = InChild([] {
      // The distinct exit codes show which step failed: 1 for the start, 2 when the raised signal
      // did not end the process.
      if (!InitCrashReport(nullptr, 10, 0, false, 0)) return 1;
      raise(SIGSEGV);
      return 2;
    });
    EXPECT_EQ(ended, 128 + SIGSEGV);
    // The reporter must leave exactly one crash_ file in the folder's log subfolder.
    EXPECT_EQ(CountCrashReports(folder.path() + "/log"), 1u);
  }
}

TEST(CrashReportBinding, AFailedStartForgetsTheFreedLibrary) {
  ProgramFolder folder;
  ASSERT_TRUE(folder.AddLibrary(std::string(PD_VARIANTS_DIR) + "/qencrashcatch_without_export", "QenCrashCatch"));
  const std::string path = folder.path();
  const int code = InChild([&path] {
    // The variant lacks CCInit, so the start fails and the library it opened is freed again.
    if (InitCrashReport(nullptr, 10, 0, false, 0)) return 1;  // CCInit is missing
    // The reporter is replaced; the next start must load it afresh rather
    // than use the handle freed above.
    if (!ProgramFolder::Copy(PD_BIN_DIR "/libQenCrashCatch.so", path + "/libQenCrashCatch.so")) return 2;
    // Succeeds only if the second start opens the replaced file afresh.
    return InitCrashReport(nullptr, 10, 0, false, 0) ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
