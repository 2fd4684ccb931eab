#include "host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace udp {
namespace {

// One lookup, shared by the caller that waits for it and the thread that
// asks the resolver: whichever lets go last frees it, so a caller that gave
// up never leaves the resolver writing into freed memory. (A thread of our
// own rather than getaddrinfo_a: the resolver's internal threads are not
// seen by the thread sanitizer, which then crashes in them.)
// Threading: `mutex` guards `finished`, `found` and `address`.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool found = false;
  in_addr address{};
};

// Resolver threads running (each counts itself out as it ends).
std::atomic<size_t> g_in_flight{0};

bool SystemResolve(const std::string& host, in_addr* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  const bool ok = getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0 && result != nullptr;
  if (ok) *out = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
  if (result != nullptr) freeaddrinfo(result);
  return ok;
}

void Resolve(const std::string& host, const std::shared_ptr<PendingLookup>& lookup, Resolver resolve) {
  in_addr address{};
  const bool ok = resolve(host, &address);
  {
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->address = address;
    lookup->found = ok;
    lookup->finished = true;
    lookup->done.notify_all();
  }
  g_in_flight.fetch_sub(1);
}

}  // namespace

size_t LookupsInFlight() { return g_in_flight.load(); }

bool LookupIPv4(const std::string& host, in_addr* out, int timeoutMs) {
  return LookupIPv4With(host, out, timeoutMs, &SystemResolve);
}

bool LookupIPv4With(const std::string& host, in_addr* out, int timeoutMs, Resolver resolve) {
  if (host.empty()) return false;
  if (inet_pton(AF_INET, host.c_str(), out) == 1) return true;
  // A place among the resolver threads, or no lookup.
  size_t running = g_in_flight.load();
  do {
    if (running >= kMaxLookupsInFlight) return false;
  } while (!g_in_flight.compare_exchange_weak(running, running + 1));
  auto lookup = std::make_shared<PendingLookup>();
  try {
    std::thread(Resolve, host, lookup, resolve).detach();
  } catch (const std::system_error&) {
    g_in_flight.fetch_sub(1);
    return false;  // no thread: no lookup
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  lookup->done.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                        [&lookup] { return lookup->finished; });
  if (!lookup->finished || !lookup->found) return false;
  *out = lookup->address;
  return true;
}

}  // namespace udp
