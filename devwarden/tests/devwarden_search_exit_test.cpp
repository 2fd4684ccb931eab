// The end of the program while the driver search service holds its
// replies: libdevwarden.so from a program folder with the real driver
// information libraries (kitfinder, kitoracle and what they load) and the
// fake detection library, which plugs in several phones at once; the
// search service simulator on 127.0.0.1 takes their queries and answers
// none.
#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/adb/tests/temp_folder.h"
#include "devwarden.h"
#include "search_sim.h"

namespace {

const uint8_t kAdbPhone[] = {0, 0x08, 0x06, 0x50, 1, 0xFF, 0x42, 0x01};

template <typename Fn>
Fn* Export(void* lib, const char* name) {
  return reinterpret_cast<Fn*>(dlsym(lib, name));
}

// What the host's callback saw.
struct Host {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::pair<int, int>> events;  // event, device

  static int Callback(int event, int device, uintptr_t context) {
    Host* self = reinterpret_cast<Host*>(context);
    std::lock_guard<std::mutex> hold(self->mu);
    self->events.emplace_back(event, device);
    self->changed.notify_all();
    return 0;
  }
  static int Download(int, int*, uint64_t*, uint64_t*, int*, uintptr_t) { return 0; }
  int Count(int event) {
    std::lock_guard<std::mutex> hold(mu);
    int n = 0;
    for (const auto& e : events) n += e.first == event;
    return n;
  }
  // True once `count` events `event` came (false when not within 30 s).
  bool WaitFor(int event, int count) {
    std::unique_lock<std::mutex> hold(mu);
    return changed.wait_for(hold, std::chrono::seconds(30), [&] {
      int n = 0;
      for (const auto& e : events) n += e.first == event;
      return n >= count;
    });
  }
};

// Several phones query at once and the service never answers: PNP_UnInit
// ends every query, the search in progress and those waiting for their
// turn, and returns while the service still holds the reply. Each search
// would otherwise wait for its own time-out, one after another (ten
// seconds each over HTTP): the deadline below lies well short of their sum
// and far beyond what the end takes.
TEST(SearchServiceHoldsTest, UnInitEndsEveryDriverQueryWhileTheServiceHoldsItsReplies) {
  constexpr int kPhones = 5;
  constexpr auto kDeadline = std::chrono::seconds(25);
  testing_support::TempFolder folder;
  searchsim::SearchServiceSim sim;
  // Whatever an assertion cuts short, the libraries end before the service
  // and the folder go.
  struct Ending {
    searchsim::SearchServiceSim& sim;
    void* lib = nullptr;
    void* detection = nullptr;
    ~Ending() {
      sim.ReleaseHeld();
      if (lib) {
        Export<decltype(PNP_UnInit)>(lib, "PNP_UnInit")();
        dlclose(lib);
      }
      if (detection) dlclose(detection);
      sim.Stop();
    }
  } ending{sim};
  ASSERT_TRUE(sim.Start());
  sim.SetDispatchEmpty(true);  // no UDP: every search goes over HTTP, where the service holds it
  sim.ExportEnvironment();
  // The program folder: every library of the build, the detection library
  // the fake one.
  DIR* bin = opendir(PD_BIN_DIR);
  ASSERT_NE(bin, nullptr);
  while (dirent* e = readdir(bin)) {
    const std::string name = e->d_name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 && name != "libportsniffer.so") {
      ASSERT_EQ(symlink((std::string(PD_BIN_DIR) + "/" + name).c_str(), folder.File(name).c_str()), 0);
    }
  }
  closedir(bin);
  ASSERT_EQ(symlink(FAKE_PORTSNIFFER, folder.File("libportsniffer.so").c_str()), 0);
  ASSERT_EQ(mkdir(folder.File("log").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.File("home").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.File("run").c_str(), 0700), 0);
  setenv("PHONEDECK_PROGRAM_DIR", folder.path().c_str(), 1);
  // The search lock of this test's own: no other test's exchange holds it.
  setenv("XDG_RUNTIME_DIR", folder.File("run").c_str(), 1);
  setenv("HOME", folder.File("home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", folder.File("home/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", folder.File("home/.cache").c_str(), 1);
  setenv("LEDGERBOX_DIR", folder.File("cache").c_str(), 1);
  setenv("PHONEDECK_STRAY_ADB_NAMES", "", 1);  // no model query stops a real adb here

  void* detection = dlopen(folder.File("libportsniffer.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(detection, nullptr) << dlerror();
  ending.detection = detection;
  auto inject = Export<void(int, int32_t, uint16_t, uint16_t, const uint8_t*, int, const char16_t*, const char16_t*,
                            const char16_t*)>(detection, "FakeUd_InjectArrival");
  auto delivered = Export<int(int)>(detection, "FakeUd_WaitDelivered");
  ASSERT_NE(inject, nullptr);
  ASSERT_NE(delivered, nullptr);
  void* lib = dlopen(folder.File("libdevwarden.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  ending.lib = lib;
  Host host;
  ASSERT_EQ(Export<decltype(PNP_Init)>(lib, "PNP_Init")(Host::Callback, reinterpret_cast<uintptr_t>(&host),
                                                        Host::Download, 0),
            1);
  ASSERT_EQ(Export<decltype(PNP_Start)>(lib, "PNP_Start")(), 1);

  sim.HoldReplies();
  for (int i = 0; i < kPhones; ++i) {
    const std::u16string serial = u"HELD" + std::u16string(1, char16_t(u'0' + i));
    inject(0, 40 + i, 0x18d1, static_cast<uint16_t>(0x4ee0 + i), kAdbPhone, 2, serial.c_str(), u"Maker", u"Phone");
  }
  ASSERT_TRUE(delivered(10000));
  ASSERT_TRUE(host.WaitFor(PNP_EVENT_QUERY_STARTED, kPhones));
  ASSERT_TRUE(sim.WaitForHeld(1, 30000)) << "no search reached the service";

  auto uninit = std::async(std::launch::async, [lib] { Export<decltype(PNP_UnInit)>(lib, "PNP_UnInit")(); });
  const bool ended = uninit.wait_for(kDeadline) == std::future_status::ready;
  const int held = sim.Held();
  sim.ReleaseHeld();  // a PNP_UnInit still waiting ends now
  uninit.wait();
  EXPECT_TRUE(ended) << "PNP_UnInit waited for the searches' time-outs";
  EXPECT_EQ(held, 1) << "the service had let the reply go";
  EXPECT_EQ(host.Count(PNP_EVENT_QUERY_FINISHED), kPhones) << "a query ended without its event";
  EXPECT_TRUE(sim.Errors().empty());
}

}  // namespace
