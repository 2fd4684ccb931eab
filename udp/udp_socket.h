// The transport socket, in three layers: the event socket on the utility
// library's base_sock (its dispatch thread reports data to read), the proxy
// socket that sends and receives directly or through a SOCKS5 UDP relay,
// whose association is asked for after a SOCKS4, SOCKS4a or SOCKS5
// handshake on the proxy's control connection, and the one IPv4 datagram
// socket per process that opens in client or server mode.
#ifndef PHONEDECK_UDP_UDP_SOCKET_H
#define PHONEDECK_UDP_UDP_SOCKET_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proxy_settings.h"
#include "utility/base_sock.h"

namespace udp {

enum SocketState : uint8_t {
  kSocketClosing = 1,
  kSocketCreated = 2,
  kSocketBound = 3,
  kSocketConnecting = 5,
  kSocketConnected = 6,
  kSocketConnectFailed = 7,
  kSocketClosed = 8,
};

// Event codes reported to the receiver (only "data to read" is acted on).
constexpr int kEventReceive = 1;

// Bounds of every blocking step of the proxy's control connection.
constexpr int kProxyConnectTimeoutMs = 5000;
constexpr int kProxyReplyTimeoutMs = 5000;
constexpr int kProxyResolveTimeoutMs = 5000;  // a proxy or relay given by name

// The event target of a socket: "data to read" and the socket's state.
class CEventSocket : public base_sock {
 public:
  using EventHandler = std::function<void(int code)>;

  void SetEventHandler(EventHandler handler) { handler_ = std::move(handler); }
  uint8_t State() const { return state_; }
  // Runs on the dispatch thread for each datagram waiting: kEventReceive.
  void OnReceive(int error) override;

 protected:
  std::atomic<uint8_t> state_{kSocketClosed};

 private:
  EventHandler handler_;
};

// Sends and receives datagrams directly, or through the SOCKS5 UDP relay of
// the proxy that the shared settings name, over the association made on the
// proxy's control connection.
class CUDPProxySocket : public CEventSocket {
 public:
  ~CUDPProxySocket() override;

  // True when no proxy is in use or the association exists; else makes it.
  bool Associate();
  int ProxySendTo(const std::string& ip, uint16_t port, const uint8_t* data, size_t length);
  // Who reads: the dispatch thread from its read event, or a waiting caller.
  enum class ReadBy { kDispatch, kCaller };
  // Receives one datagram into buf (at least 1500 bytes); -1 when none.
  int ProxyRecvFrom(uint8_t* buf, size_t size, std::string* senderIp, uint16_t* senderPort,
                    ReadBy reader = ReadBy::kDispatch);

 protected:
  // Closes the control connection, and with it the association.
  void CloseControl();

 private:
  bool UdpAssociate(const ProxySettings& proxy);

  // Guards the association: the control connection and the relay address.
  // Never held while a name is looked up.
  std::mutex proxyMutex_;
  int controlFd_ = -1;
  std::atomic<bool> associated_{false};
  std::string relayHost_;
  uint16_t relayPort_ = 0;
  uint8_t relayAtyp_ = 0;
};

// The IPv4 text of the first interface that is up and not loopback, or
// empty; only remembered and logged.
std::string UdpLocalAddress();

class CUdpSocket : public CUDPProxySocket {
 public:
  ~CUdpSocket() override;

  // Client mode: a fresh unbound socket; the system assigns its port on
  // the first send.
  bool OpenClient();
  // Server mode: the local address found again, then BindWithNextPort.
  bool OpenServer(uint16_t port);
  // Binds INADDR_ANY at port, or the next free port above; the port bound
  // becomes the current port. Then the proxy association.
  bool BindWithNextPort(uint16_t port);
  void Close();

  bool IsOpen() const { return open_; }
  void SetOpen(bool open) { open_ = open; }
  uint16_t CurrentPort() const { return currentPort_; }
  void SetCurrentPort(uint16_t port) { currentPort_ = port; }
  const std::string& LocalAddress() const { return localAddress_; }

 private:
  bool CreateSocket();
  bool StartDispatch();

  std::atomic<bool> open_{false};
  std::atomic<uint16_t> currentPort_{6011};
  std::string localAddress_;
};

}  // namespace udp

#endif  // PHONEDECK_UDP_UDP_SOCKET_H
