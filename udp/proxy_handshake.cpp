/*
 * Runs the proxy handshake on a connected control socket. ProxyHandshake picks SOCKS4, SOCKS4a or
 * SOCKS5 by the settings' type. Each protocol's request is written by SendAll, and its
 * fixed-length reply is read by RecvExactly before the socks4 or socks5 parser judges it. Both I/O
 * helpers use non-blocking calls plus poll, so one steady-clock deadline bounds the whole exchange
 * however many pieces the bytes arrive in. A short read is handed on with its real length, and the
 * parsers reject it.
 */
#include "proxy_handshake.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include "socks4.h"
#include "socks5.h"
#include "udp.h"

namespace udp {
namespace {

// Clamped at 0 because poll treats a negative timeout as waiting forever; with a deadline already
// past, poll returns at once instead.
int RemainingMs(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

bool Socks4Exchange(int fd, const std::vector<uint8_t>& request, Deadline deadline) {
  if (!SendAll(fd, request, deadline)) return false;
  uint8_t reply[socks4::kReplyLength];
  return socks4::ParseConnectReply(reply, RecvExactly(fd, reply, sizeof reply, deadline));
}

}  // namespace

bool SendAll(int fd, const std::vector<uint8_t>& bytes, Deadline deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and MSG_DONTWAIT leaves
    // all waiting to the poll below, so the deadline holds.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, RemainingMs(deadline)) != 1) return false;
      continue;
    }
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

size_t RecvExactly(int fd, uint8_t* out, size_t count, Deadline deadline) {
  size_t done = 0;
  while (done < count) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or poll failure stops the loop with the partial count, and a closed peer ends it
    // when recv returns 0.
    if (poll(&p, 1, RemainingMs(deadline)) != 1) break;
    ssize_t n = recv(fd, out + done, count - done, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

bool Socks4Connect(int fd, in_addr proxyAddress, uint16_t proxyPort, Deadline deadline) {
  return Socks4Exchange(fd, socks4::ConnectRequest(proxyAddress, proxyPort), deadline);
}

bool Socks4aConnect(int fd, const std::string& proxyHost, uint16_t proxyPort, Deadline deadline) {
  return Socks4Exchange(fd, socks4::ConnectRequest4a(proxyHost, proxyPort), deadline);
}

bool Socks5Handshake(int fd, const std::string& user, const std::string& password, Deadline deadline) {
  if (!SendAll(fd, socks5::Greeting(), deadline)) return false;
  uint8_t reply[2];
  socks5::MethodReply method = socks5::ParseMethodReply(reply, RecvExactly(fd, reply, 2, deadline));
  if (!method.ok) return false;
  // When the proxy chooses no authentication, the handshake ends with no second exchange;
  // otherwise the reply buffer is reused for the user/password reply.
  if (method.method == socks5::Method::kNone) return true;
  if (method.method != socks5::Method::kUserPassword) return false;
  if (!SendAll(fd, socks5::UserPasswordRequest(user, password), deadline)) return false;
  return socks5::ParseUserPasswordReply(reply, RecvExactly(fd, reply, 2, deadline));
}

bool ProxyHandshake(int fd, const ProxySettings& proxy, in_addr proxyAddress, Deadline deadline) {
  switch (proxy.type) {
    case UDP_PROXY_SOCKS4A:
      return Socks4aConnect(fd, proxy.ip, proxy.port, deadline);
    case UDP_PROXY_SOCKS4:
      return Socks4Connect(fd, proxyAddress, proxy.port, deadline);
    case UDP_PROXY_SOCKS5:
      return Socks5Handshake(fd, proxy.user, proxy.password, deadline);
    default:
      return false;
  }
}

}  // namespace udp
