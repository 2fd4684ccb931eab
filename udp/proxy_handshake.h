// The handshakes udp runs on a proxy's control connection before it asks
// for a SOCKS5 UDP ASSOCIATE on the same connection, and the exact reads
// and writes they are made of. Each function works on a connected stream
// socket and gives up at `deadline`: a reply is read to its exact length
// (a proxy may send it in pieces), never past it.
#ifndef PHONEDECK_UDP_PROXY_HANDSHAKE_H
#define PHONEDECK_UDP_PROXY_HANDSHAKE_H

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "proxy_settings.h"

namespace udp {

using Deadline = std::chrono::steady_clock::time_point;

// Writes every byte; false when the peer is gone or the time is up.
bool SendAll(int fd, const std::vector<uint8_t>& bytes, Deadline deadline);
// Reads until `count` bytes are in `out`, the peer closes or the time is
// up; the number of bytes read.
size_t RecvExactly(int fd, uint8_t* out, size_t count, Deadline deadline);

// SOCKS4 CONNECT naming the proxy's own address and port; true when granted.
bool Socks4Connect(int fd, in_addr proxyAddress, uint16_t proxyPort, Deadline deadline);
// SOCKS4a CONNECT naming the proxy by its host text; true when granted.
bool Socks4aConnect(int fd, const std::string& proxyHost, uint16_t proxyPort, Deadline deadline);
// SOCKS5 method negotiation, and user/password when the proxy asks for it;
// true when the proxy accepted.
bool Socks5Handshake(int fd, const std::string& user, const std::string& password, Deadline deadline);
// By the proxy's type (a ProxyType of udp.h): 3 SOCKS4a, 4 SOCKS4, 5 SOCKS5;
// any other type fails without a byte sent.
bool ProxyHandshake(int fd, const ProxySettings& proxy, in_addr proxyAddress, Deadline deadline);

}  // namespace udp

#endif  // PHONEDECK_UDP_PROXY_HANDSHAKE_H
