// Host lookups with a bounded wait: dotted texts, a name the machine knows
// without any network (localhost, from the hosts file), and no name; a
// resolver that never answers keeps no more than a few threads.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host_lookup.h"

namespace udp {
namespace {

TEST(HostLookupTest, DottedNamedAndUnknownHosts) {
  struct Case {
    const char* host;
    bool found;
    const char* address;
  } cases[] = {
      {"127.0.0.1", true, "127.0.0.1"},
      {"localhost", true, "127.0.0.1"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    in_addr out{};
    EXPECT_EQ(LookupIPv4(c.host, &out, 2000), c.found);
    if (c.found) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &out, text, sizeof text);
      EXPECT_STREQ(text, c.address);
    }
  }
}

// A resolver that holds every lookup until let go.
struct HeldResolver {
  static std::mutex lock;
  static std::condition_variable changed;
  static bool open;
  static int calls;
  static bool Resolve(const std::string&, in_addr* out) {
    std::unique_lock<std::mutex> hold(lock);
    ++calls;
    changed.notify_all();
    changed.wait(hold, [] { return open; });
    out->s_addr = htonl(0x7F000002);
    return true;
  }
};
std::mutex HeldResolver::lock;
std::condition_variable HeldResolver::changed;
bool HeldResolver::open = false;
int HeldResolver::calls = 0;

// Every lookup given up on leaves its resolver thread running until the
// resolver answers: beyond kMaxLookupsInFlight of them a lookup fails at
// once and starts none; once they end, lookups go through again.
TEST(HostLookupTest, AResolverThatNeverAnswersKeepsAFewThreadsAtMost) {
  in_addr out{};
  for (size_t i = 0; i < kMaxLookupsInFlight + 5; ++i) {
    EXPECT_FALSE(LookupIPv4With("held.invalid", &out, 5, &HeldResolver::Resolve));
  }
  EXPECT_EQ(LookupsInFlight(), kMaxLookupsInFlight);
  {
    std::unique_lock<std::mutex> hold(HeldResolver::lock);
    HeldResolver::changed.wait(hold, [] { return HeldResolver::calls == static_cast<int>(kMaxLookupsInFlight); });
    HeldResolver::open = true;
  }
  HeldResolver::changed.notify_all();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (LookupsInFlight() != 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(LookupsInFlight(), 0u);
  EXPECT_TRUE(LookupIPv4With("held.invalid", &out, 60000, &HeldResolver::Resolve));
  EXPECT_EQ(out.s_addr, htonl(0x7F000002));
  std::lock_guard<std::mutex> hold(HeldResolver::lock);
  EXPECT_EQ(HeldResolver::calls, static_cast<int>(kMaxLookupsInFlight) + 1);
}

}  // namespace
}  // namespace udp
