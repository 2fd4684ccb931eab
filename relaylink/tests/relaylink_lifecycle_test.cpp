// relaylink's life in a process: started, finished and started again, then
// left at exit without its last Fini; and a last Fini while other threads
// are inside the exports (late calls fail cleanly).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "relaylink.h"
#include "udp_sim.h"
#include "udp_sim_test_support.h"

namespace {

constexpr uint8_t kSearch = 7;

// The private folders and names of one process's relaylink.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/pd-relaylink-life-XXXXXX";
    folder = mkdtemp(pattern);
    setenv("TMPDIR", folder.c_str(), 1);
    shm = "/pd-relaylink-life-" + std::to_string(getpid());
    setenv("PHONEDECK_UDP_PROXY_SHM", shm.c_str(), 1);
    setenv("PHONEDECK_UDP_SERVER_PORT", "0", 1);
  }
  ~Scratch() {
    shm_unlink(shm.c_str());
    (void)!std::system(("rm -rf '" + folder + "'").c_str());
  }
  std::string folder, shm;
};

// Forked before any thread exists; the child runs everything.
TEST(RelaylinkLifecycleTest, InitFiniInitThenExitWithoutTheLastFini) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    {
      Scratch scratch;
      udpsim::UdpPeerSim peer;
      udpsim::DispatchSim dispatch;
      char reply[16];
      bool ok = peer.Start(&udpsim::Echo) && dispatch.Start({{kSearch, peer.Port(), 0, 0, "127.0.0.1"}});
      ok = ok && RELAYLINKInit("127.0.0.1", dispatch.Port()) &&
           RELAYLINKSendToSync(kSearch, "one", 3, reply, sizeof reply, 1000) == 5;
      RELAYLINKFini();
      ok = ok && RELAYLINKInit("127.0.0.1", dispatch.Port()) &&
           RELAYLINKSendToSync(kSearch, "two", 3, reply, sizeof reply, 1000) == 5;
      code = ok ? 0 : 3;
      dispatch.Stop();
      peer.Stop();
    }
    std::exit(code);  // no last RELAYLINKFini: the library cleans up at exit
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// Before the first start there is no table and no binding yet: a request
// fails as one to any type the table lacks (-1) and queues the type's
// look-up, which the first start's retriever makes unasked; only a call
// that needs the binding itself (a receive) gets -3. After the last Fini
// every request gets -3. Run in a process of its own, where no earlier
// test has started relaylink; failures are told on standard error.
void CallsBeforeTheFirstInitAndAfterTheLastFini() {
  std::string failures;
  auto check = [&failures](bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
  };
  {
    Scratch scratch;
    udpsim::UdpPeerSim peer;
    udpsim::DispatchSim dispatch;
    constexpr uint8_t kListed = 9;  // the server list names only this type; the search type comes when asked
    check(peer.Start(&udpsim::Echo) &&
              dispatch.Start({{kListed, peer.Port(), 0, 0, "127.0.0.1"}}, {{kSearch, peer.Port(), 0, 0, "127.0.0.1"}}),
          "simulators did not start");
    char reply[16];
    int rc = RELAYLINKSendToSync(kSearch, "a", 1, reply, sizeof reply, 200);
    check(rc == -1, "request before the first start: " + std::to_string(rc) + ", not -1");
    rc = RELAYLINKSendToAsyn(kSearch, "a", 1);
    check(rc == -1, "send before the first start: " + std::to_string(rc) + ", not -1");
    rc = RELAYLINKRecvFrom(0, reply, sizeof reply, 0);
    check(rc == -3, "receive before the first start: " + std::to_string(rc) + ", not -3");
    check(RELAYLINKInit("127.0.0.1", dispatch.Port()), "the first start failed");
    check(udpsim::WaitFor([&] { return dispatch.AddrRequests() >= 1; }, 10000),
          "the look-up asked before the first start was never made");
    check(udpsim::WaitFor([] { return RELAYLINKGetServerAddr(kSearch, nullptr, nullptr, nullptr, nullptr, nullptr); },
                          10000),
          "the search server never reached the table");
    rc = RELAYLINKSendToSync(kSearch, "b", 1, reply, sizeof reply, 1000);
    check(rc == 3, "request once started: " + std::to_string(rc) + ", not 3");
    RELAYLINKFini();
    rc = RELAYLINKSendToSync(kSearch, "c", 1, reply, sizeof reply, 200);
    check(rc == -3, "request after the last Fini: " + std::to_string(rc) + ", not -3");
    rc = RELAYLINKSendToAsyn(kSearch, "c", 1);
    check(rc == -3, "send after the last Fini: " + std::to_string(rc) + ", not -3");
    dispatch.Stop();
    peer.Stop();
  }
  std::fputs(failures.c_str(), stderr);
  std::exit(failures.empty() ? 0 : 1);
}

TEST(RelaylinkFreshProcessTest, RequestsBeforeTheFirstInitFindNoEntryAndQueueTheirLookUp) {
  // "threadsafe": the statement runs in a new run of this program, with
  // relaylink as freshly loaded, whatever tests ran here before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CallsBeforeTheFirstInitAndAfterTheLastFini(), ::testing::ExitedWithCode(0), "");
}

TEST(RelaylinkLifecycleTest, TheLastFiniWhileOtherThreadsAreInsideTheExports) {
  Scratch scratch;
  udpsim::UdpPeerSim peer;
  udpsim::DispatchSim dispatch;
  ASSERT_TRUE(peer.Start(&udpsim::Echo));
  ASSERT_TRUE(dispatch.Start({{kSearch, peer.Port(), 0, 0, "127.0.0.1"}}));
  ASSERT_TRUE(RELAYLINKInit("127.0.0.1", dispatch.Port()));
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> users;
  for (int t = 0; t < 3; ++t) {
    users.emplace_back([&] {
      char reply[16];
      while (!stop) {
        int rc = RELAYLINKSendToSync(kSearch, "hi", 2, reply, sizeof reply, 200);
        EXPECT_TRUE(rc == 4 || rc < 0) << rc;  // an answer, or a clean failure
        RELAYLINKSendToAsyn(kSearch, "hi", 2);
        RELAYLINKRecvFrom(0, reply, sizeof reply, 0);
        ++calls;
      }
    });
  }
  ASSERT_TRUE(udpsim::WaitFor([&] { return calls.load() >= 3; }, 5000));
  RELAYLINKFini();
  const int at_fini = calls.load();
  ASSERT_TRUE(udpsim::WaitFor([&] { return calls.load() >= at_fini + 6; }, 5000)) << "late calls hang";
  char reply[16];
  EXPECT_LT(RELAYLINKSendToSync(kSearch, "late", 4, reply, sizeof reply, 200), 0);
  stop = true;
  for (std::thread& t : users) t.join();
  dispatch.Stop();
  peer.Stop();
}

}  // namespace
