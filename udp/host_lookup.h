// A host's IPv4 address with a bounded wait: a dotted text at once, a name
// through the system resolver, given up after the time-out (the resolver
// may finish later on its own; nothing waits for it).
//
// The resolver cannot be interrupted, so a name is looked up on a thread of
// its own that ends with the resolver; at most kMaxLookupsInFlight of them
// run at once (a resolver that never answers cannot make the process keep
// a thread per lookup). A lookup beyond them, or one whose thread cannot
// start, fails at once, as one that timed out.
#ifndef PHONEDECK_UDP_HOST_LOOKUP_H
#define PHONEDECK_UDP_HOST_LOOKUP_H

#include <netinet/in.h>

#include <cstddef>
#include <string>

namespace udp {

constexpr size_t kMaxLookupsInFlight = 4;

// False when the host is empty, unknown, or not resolved within timeoutMs.
bool LookupIPv4(const std::string& host, in_addr* out, int timeoutMs);

// The same with `resolve` in place of the system resolver (tests): true
// with the address, false when the name is unknown.
using Resolver = bool (*)(const std::string& host, in_addr* out);
bool LookupIPv4With(const std::string& host, in_addr* out, int timeoutMs, Resolver resolve);
// Resolver threads running now.
size_t LookupsInFlight();

}  // namespace udp

#endif  // PHONEDECK_UDP_HOST_LOOKUP_H
