/*
 * The library's UDP socket and its SOCKS5 side. CUdpSocket creates the datagram socket, binds it
 * (walking up from the requested port while that port is taken), starts event dispatch and then
 * asks for a relay association. CUDPProxySocket keeps the TCP control connection to the proxy,
 * runs the handshake and UDP ASSOCIATE, and wraps or unwraps each datagram with the relay header.
 * The shared proxy settings are read again on each send and receive, so a change takes effect on
 * the next datagram. proxyMutex_ guards the control descriptor, the association flag and the relay
 * address while they are changed or copied.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "datagram.h"
#include "host_lookup.h"
#include "proxy_handshake.h"
#include "socks5.h"
#include "utility_link.h"

namespace udp {
namespace {

// The socket is switched to non-blocking and stays that way afterwards. A connect still in
// progress counts only when poll reports writability within timeoutMs and SO_ERROR is zero; a poll
// timeout (0) and a poll error (-1) both fail.
bool ConnectWithTimeout(int fd, const sockaddr_in& addr, int timeoutMs) {
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno != EINPROGRESS) return false;
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
  }
  return true;
}

}  // namespace

// The event code from dispatch is ignored: every receive event reaches the handler as
// kEventReceive, if a handler is set.
void CEventSocket::OnReceive(int) {
  if (handler_) handler_(kEventReceive);
}

// Gives the first IPv4 address, in list order, of an interface that is up and not loopback. It
// returns empty when getifaddrs fails or no interface qualifies.
std::string UdpLocalAddress() {
  std::string address;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return address;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
    address = text;
    break;
  }
  freeifaddrs(list);
  return address;
}

CUdpSocket::~CUdpSocket() { Close(); }

// A new socket: the dispatch and socket of before are closed first, and
// with them any association.
bool CUdpSocket::CreateSocket() {
  // The old association belongs to the old socket's local port, which UdpAssociate sends to the
  // proxy, so it must go with that socket.
  CloseControl();
  state_ = kSocketClosing;
  bool ok = Create(SOCK_DGRAM, IPPROTO_UDP, 0);
  state_ = ok ? kSocketCreated : kSocketClosed;
  return ok;
}

bool CUdpSocket::StartDispatch() {
  return SelectEvent(BASE_FD_READ | BASE_FD_WRITE | BASE_FD_OOB | BASE_FD_ACCEPT | BASE_FD_CONNECT | BASE_FD_CLOSE);
}

bool CUdpSocket::OpenClient() {
  if (!CreateSocket()) return false;
  return StartDispatch();
}

bool CUdpSocket::OpenServer(uint16_t port) {
  localAddress_ = UdpLocalAddress();
  return BindWithNextPort(port);
}

bool CUdpSocket::BindWithNextPort(uint16_t port) {
  state_ = kSocketClosing;
  if (!CreateSocket()) return false;
  Log("ip:%s\n", localAddress_.c_str());
  // An address in use moves on to the next port. For example, with 6011 busy and 6012 free, the
  // socket ends up bound to 6012. Any other bind error fails at once, and so does 65535, where the
  // next port would wrap to 0.
  for (;;) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (Bind(&addr)) break;
    if (GetErrno() != BASE_WSAEADDRINUSE || port == 65535) return false;
    ++port;
  }
  // Whether or not retries were needed, the port bound is the current one.
  currentPort_ = GetLocalPort();
  state_ = kSocketBound;
  if (!StartDispatch()) return false;
  Log("ip:%s port=%d\n", localAddress_.c_str(), int(currentPort_));
  // Associate returns true at once when no proxy is in use, so without a proxy a bind and dispatch
  // that succeed make the call succeed.
  return Associate();
}

void CUdpSocket::Close() {
  CloseControl();
  state_ = kSocketClosing;
  base_sock::Close(false);
  state_ = kSocketClosed;
}

CUDPProxySocket::~CUDPProxySocket() { CloseControl(); }

void CUDPProxySocket::CloseControl() {
  std::lock_guard<std::mutex> lock(proxyMutex_);
  if (controlFd_ >= 0) close(controlFd_);
  controlFd_ = -1;
  associated_ = false;
}

bool CUDPProxySocket::Associate() {
  ProxySettings proxy = SharedProxy::Instance().Read();
  // Nothing to do when the proxy is off or an association already exists.
  if (!proxy.InUse() || associated_) return true;
  // Looked up before the association is locked: a slow resolver holds up
  // neither the other senders nor a close.
  in_addr proxyAddr{};
  const bool resolved = LookupIPv4(proxy.ip, &proxyAddr, kProxyResolveTimeoutMs);
  std::lock_guard<std::mutex> lock(proxyMutex_);
  // Checked again under the lock: another thread may have associated while this one was resolving,
  // and its connection is kept.
  if (associated_) return true;
  if (controlFd_ >= 0) close(controlFd_);
  controlFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (controlFd_ < 0) return false;

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(proxy.port);
  // An unresolved proxy counts as not connected, so the log reports a connection failure rather
  // than a failed authentication.
  bool connected = resolved;
  to.sin_addr = proxyAddr;
  if (connected) connected = ConnectWithTimeout(controlFd_, to, kProxyConnectTimeoutMs);
  // One deadline covers the whole handshake; UdpAssociate then takes a fresh deadline of its own.
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProxyReplyTimeoutMs);
  bool ok = connected && ProxyHandshake(controlFd_, proxy, proxyAddr, deadline);
  if (!ok) {
    Log(connected ? "sock5代理认证失败!!!\n" : "连接sock5代理服务器失败!!!\n");
    close(controlFd_);
    controlFd_ = -1;
    return false;
  }
  // When the association fails, the control descriptor stays open with associated_ false; the next
  // Associate closes it and opens a new one.
  ok = UdpAssociate(proxy);
  if (ok && (relayHost_.empty() || relayHost_ == "0.0.0.0")) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &proxyAddr, text, sizeof text);
    relayHost_ = text;  // a relay on "any address" is reached at the proxy's address
  }
  associated_ = ok;
  return ok;
}

bool CUDPProxySocket::UdpAssociate(const ProxySettings&) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProxyReplyTimeoutMs);
  if (!SendAll(controlFd_, socks5::AssociateRequest(GetLocalPort()), deadline)) return false;
  uint8_t reply[512];
  // Five bytes first, from which AssociateReplyLength gives the full reply length; only the
  // missing remainder is read after that.
  size_t got = RecvExactly(controlFd_, reply, 5, deadline);
  size_t want = socks5::AssociateReplyLength(reply, got);
  if (want > got) got += RecvExactly(controlFd_, reply + got, want - got, deadline);
  socks5::AssociateReply parsed = socks5::ParseAssociateReply(reply, got);
  if (!parsed.ok) return false;
  relayAtyp_ = parsed.atyp;
  relayHost_ = parsed.relayHost;
  relayPort_ = parsed.relayPort;
  return true;
}

int CUDPProxySocket::ProxySendTo(const std::string& ip, uint16_t port, const uint8_t* data, size_t length) {
  int fd = GetHandle();
  if (ip.empty() || data == nullptr || length == 0 || fd < 0) return -1;
  ProxySettings proxy = SharedProxy::Instance().Read();
  // Without a proxy, ip must be a dotted IPv4 literal; a name fails in inet_pton.
  if (!proxy.InUse()) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) return -1;
    return int(sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
  }
  if (!Associate()) return -1;
  // The relay's header travels in the same datagram: the whole stays
  // within the datagram limit.
  std::vector<uint8_t> relayed = socks5::Socks5UdpHeader(ip, port);
  // Fails with -1 when the relay header plus the payload would exceed kMaxDatagram, rather than
  // splitting them.
  if (relayed.empty() || relayed.size() + length > kMaxDatagram) return -1;
  relayed.insert(relayed.end(), data, data + length);
  sockaddr_in relay{};
  relay.sin_family = AF_INET;
  std::string relayHost;
  {
    // The relay address is copied under the lock so that a concurrent Associate cannot change it
    // halfway. It is then resolved again on each send, outside the lock.
    std::lock_guard<std::mutex> lock(proxyMutex_);
    relay.sin_port = htons(relayPort_);
    relayHost = relayHost_;
  }
  if (!LookupIPv4(relayHost, &relay.sin_addr, kProxyResolveTimeoutMs)) return -1;
  return int(sendto(fd, relayed.data(), relayed.size(), 0, reinterpret_cast<sockaddr*>(&relay), sizeof relay));
}

int CUDPProxySocket::ProxyRecvFrom(uint8_t* buf, size_t size, std::string* senderIp, uint16_t* senderPort,
                                   ReadBy reader) {
  int fd = GetHandle();
  if (fd < 0) return -1;
  // Room for the relay header on top of the largest datagram.
  uint8_t raw[kMaxDatagram + socks5::kMaxUdpHeader];
  sockaddr_in from{};
  int n;
  if (reader == ReadBy::kDispatch) {
    // Through the base class, so that the dispatch raises the next read event.
    n = RecvFrom(reinterpret_cast<char*>(raw), int(sizeof raw), &from);
  } else {
    // The dispatch's read events are its own business: left as they are.
    socklen_t fromLength = sizeof from;
    n = int(recvfrom(fd, raw, sizeof raw, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength));
  }
  if (n < 0) return -1;
  ProxySettings proxy = SharedProxy::Instance().Read();
  if (!proxy.InUse()) {
    // An oversized datagram is dropped with -1, not truncated.
    if (size_t(n) > size) return -1;  // longer than any datagram of ours
    size_t copy = size_t(n);
    std::memcpy(buf, raw, copy);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    *senderIp = text;
    *senderPort = ntohs(from.sin_port);
    return int(copy);
  }
  // This check comes after the read, so a datagram arriving with no association is consumed and
  // lost.
  if (!associated_) {
    Log("ProxySendTo(), 没连接上代理服务器，不能接收数据\n");
    return -1;
  }
  socks5::UdpDatagram relayed = socks5::ParseUdpDatagram(raw, size_t(n));
  if (!relayed.ok) return -1;
  // The payload is what follows the relay header, and the sender is the one named in that header,
  // not the relay address held in from.
  size_t payload = size_t(n) - relayed.headerLength;
  if (payload > size) return -1;
  std::memcpy(buf, raw + relayed.headerLength, payload);
  *senderIp = relayed.senderIp;
  *senderPort = relayed.senderPort;
  return int(payload);
}

}  // namespace udp
