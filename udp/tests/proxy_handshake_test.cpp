// The proxy handshakes over a socket pair with a scripted proxy on the
// other end: what each one sends, and which replies it takes, also when the
// proxy writes a reply in pieces, falls silent (the time limit ends the wait) or hangs up early.
#include "proxy_handshake.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "socks4.h"
#include "socks5.h"

namespace udp {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The proxy's end: writes its reply pieces a little apart, then collects
// what the client sent until the client's end shuts; stays open until then.
class ScriptedProxy {
 public:
  explicit ScriptedProxy(std::vector<Bytes> pieces, bool hang_up) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_ = fds[0];
    proxy_ = fds[1];
    thread_ = std::thread([this, pieces = std::move(pieces), hang_up] {
      for (const Bytes& piece : pieces) {
        std::this_thread::sleep_for(10ms);
        if (send(proxy_, piece.data(), piece.size(), MSG_NOSIGNAL) != ssize_t(piece.size())) return;
      }
      if (hang_up) shutdown(proxy_, SHUT_WR);
      uint8_t buffer[512];
      for (ssize_t n; (n = recv(proxy_, buffer, sizeof buffer, 0)) > 0;) received_.insert(received_.end(), buffer, buffer + n);
    });
  }
  ~ScriptedProxy() {
    if (thread_.joinable()) Finish();
    close(client_);
    close(proxy_);
  }
  int Client() const { return client_; }
  // What the client sent, once it is done.
  Bytes Finish() {
    shutdown(client_, SHUT_WR);
    thread_.join();
    return received_;
  }

 private:
  int client_ = -1;
  int proxy_ = -1;
  std::thread thread_;
  Bytes received_;
};

TEST(ProxyHandshakeTest, RequestsAndReplies) {
  in_addr proxy_address{};
  inet_pton(AF_INET, "10.1.2.3", &proxy_address);
  const Bytes granted = {0x00, 0x5A, 1, 2, 3, 4, 5, 6};
  const Bytes socks4 = socks4::ConnectRequest(proxy_address, 1080);
  const Bytes socks4a = socks4::ConnectRequest4a("proxy.lan", 1080);
  const Bytes greeting = socks5::Greeting();
  const Bytes login = Cat(greeting, socks5::UserPasswordRequest("u", "pw"));
  struct Case {
    const char* name;
    uint8_t type;
    std::vector<Bytes> reply;  // as the proxy writes it
    bool hang_up;              // the proxy closes after its reply
    bool ok;
    Bytes sent;
  } cases[] = {
      {"SOCKS4 granted", 4, {granted}, false, true, socks4},
      {"SOCKS4 granted in two pieces", 4, {{0x00}, {0x5A, 1, 2, 3, 4, 5, 6}}, false, true, socks4},
      {"SOCKS4 refused", 4, {{0x00, 0x5B, 1, 2, 3, 4, 5, 6}}, false, false, socks4},
      {"SOCKS4 reply cut short", 4, {{0x00, 0x5A, 1, 2, 3, 4, 5}}, true, false, socks4},
      {"SOCKS4 silent proxy", 4, {}, false, false, socks4},
      {"SOCKS4a granted in pieces", 3, {{0x00, 0x5A}, {1, 2, 3}, {4, 5, 6}}, false, true, socks4a},
      {"SOCKS5 without login", 5, {{0x05, 0x00}}, false, true, greeting},
      {"SOCKS5 login accepted, replies split", 5, {{0x05}, {0x02, 0x01}, {0x00}}, false, true, login},
      {"SOCKS5 login refused", 5, {{0x05, 0x02}, {0x01, 0x01}}, false, false, login},
      {"SOCKS5 no acceptable method", 5, {{0x05, 0xFF}}, false, false, greeting},
      {"SOCKS5 proxy hangs up", 5, {{0x05}}, true, false, greeting},
      {"unknown type", 2, {}, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy(c.reply, c.hang_up);
    ProxySettings settings;
    settings.ip = "proxy.lan";
    settings.port = 1080;
    settings.type = c.type;
    settings.user = "u";
    settings.password = "pw";
    // Only a silent proxy's wait ends by the time limit; every other case
    // ends on what the proxy writes, however late a busy machine runs its
    // script, so the limit is out of its way.
    const bool silent = c.reply.empty() && !c.hang_up;
    const auto deadline = std::chrono::steady_clock::now() + (silent ? 300ms : 30s);
    EXPECT_EQ(ProxyHandshake(proxy.Client(), settings, proxy_address, deadline), c.ok);
    EXPECT_EQ(proxy.Finish(), c.sent);
  }
}

// A reply is read to its length and no further: what follows stays for the
// next step on the connection.
TEST(ProxyHandshakeTest, ReadsNoFurtherThanTheReply) {
  in_addr proxy_address{};
  inet_pton(AF_INET, "127.0.0.1", &proxy_address);
  ScriptedProxy proxy({{0x00, 0x5A, 0, 0, 0, 0, 0, 0, 0x05, 0x00}}, true);
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  ASSERT_TRUE(Socks4Connect(proxy.Client(), proxy_address, 1080, deadline));
  uint8_t next[4];
  EXPECT_EQ(RecvExactly(proxy.Client(), next, sizeof next, deadline), 2u);
  EXPECT_EQ(next[0], 0x05);
}

}  // namespace
}  // namespace udp
