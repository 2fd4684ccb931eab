// base_sock with loopback TCP and UDP peers: connect, accept, read, write
// raised once, close, stopping and restarting the dispatch.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "utility/base_sock.h"

namespace {

using namespace std::chrono_literals;

// Port 0 lets the kernel choose a free port at Bind, which Listen and BindLoopbackUdp rely on and
// read back with GetLocalPort.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a;
  // Zeroing first clears sin_zero and any other field the three assignments below leave unset.
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  // htonl and htons put the address and port in network byte order, so on a little-endian host
  // port 6011 is not read as a different, byte-swapped port.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// A socket that records its events ("read", "write", ...) with their codes.
class Recorder : public base_sock {
 public:
  // Close(true) runs while the mutex, condition variable and event list still exist, because
  // members are destroyed only after this body returns.
  ~Recorder() override { Close(true); }

  // One entry per handler call, kept in the order the handlers were called; code is the int the
  // handler received.
  struct Event {
    std::string name;
    int code;
  };

  // Returns false once limit passes without count matching events. Tests use it both to wait and,
  // with a short limit such as 300ms, to show that an event did not come. The predicate is checked
  // under m_mutex, so a Push made before the wait starts is still counted.
  bool WaitFor(const std::string& name, int count = 1, std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return CountLocked(name) >= count; });
  }
  int Count(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked(name);
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  // Gives the code of the first matching event. -12345 stands for no such event, so a missing
  // event fails a comparison with 0 instead of passing it.
  int CodeOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Event& e : m_events) {
      if (e.name == name) return e.code;
    }
    return -12345;
  }
  std::string Received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data;
  }
  // Stays -1 until OnAccept runs; accept's result is stored as is, so a failed accept also leaves
  // a negative value.
  int AcceptedHandle() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepted;
  }

  // datagram and closeOnRead are set before SelectEvent and left alone afterwards. leaveUnread is
  // flipped by a test while the dispatch runs, which is why it is atomic.
  bool datagram = false;       // read with RecvFrom
  bool closeOnRead = false;    // Close(true) from inside the read handler
  std::atomic<bool> leaveUnread{false};  // the read handler records the event only

 protected:
  // Returning without reading leaves the data queued, letting tests see whether the read event is
  // raised again before anything is read.
  void OnReceive(int code) override {
    if (leaveUnread) {
      Push("read", code);
      return;
    }
    char buf[512];
    // When n <= 0 the event is recorded with no data, so Received only gains bytes that were
    // actually read.
    const int n = datagram ? RecvFrom(buf, sizeof(buf), m_fromIp, &m_fromPort) : Recv(buf, sizeof(buf));
    Push("read", code, n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
    // Runs on the dispatch thread. CloseFromInsideTheHandler then expects the handle to be invalid
    // and no further read event to be raised.
    if (closeOnRead) Close(true);
  }
  void OnSend(int code) override { Push("write", code); }
  void OnAccept(int code) override {
    // The listening handle is accepted here, on the dispatch thread. The new descriptor is later
    // given to another Recorder through Attach, or closed directly by the tests.
    const int fd = accept(GetHandle(), nullptr, nullptr);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_accepted = fd;
    }
    Push("accept", code);
  }
  void OnClose(int code) override { Push("close", code); }
  void OnConnect(int code) override { Push("connect", code); }

 public:
  // Sixteen bytes hold the longest dotted IPv4 text, 15 characters plus the terminator; "unset"
  // shows when RecvFrom never filled the field.
  char m_fromIp[16] = "unset";
  uint16_t m_fromPort = 0;

 private:
  // The caller must already hold m_mutex. WaitFor's predicate runs under that lock, so it cannot
  // call Count, which would lock it a second time.
  int CountLocked(const std::string& name) const {
    int n = 0;
    for (const Event& e : m_events) n += e.name == name;
    return n;
  }
  // Appends under the lock and wakes every waiter so WaitFor re-checks its count. Payloads are
  // concatenated in arrival order, so "one" then "two" give "onetwo".
  void Push(const char* name, int code, const std::string& data = std::string()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(Event{name, code});
    m_data += data;
    m_cv.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Event> m_events;
  std::string m_data;
  int m_accepted = -1;
};

// A datagram socket bound to a free loopback port.
void BindLoopbackUdp(base_sock& s) {
  // An ASSERT in a void helper only returns from the helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  ASSERT_TRUE(s.Create(SOCK_DGRAM, 0, 0));
  sockaddr_in local = Loopback(0);
  ASSERT_TRUE(s.Bind(&local));
}

// A listening TCP socket on a free loopback port.
uint16_t Listen(base_sock& s) {
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(s.Create(SOCK_STREAM, 0, 0));
  EXPECT_TRUE(s.SetReuseAddr(true));
  sockaddr_in a = Loopback(0);
  EXPECT_TRUE(s.Bind(&a));
  EXPECT_TRUE(s.Listen(8));
  return s.GetLocalPort();
}

TEST(BaseSock, TcpConnectAcceptReadWriteOnceClose) {
  Recorder listener;
  const uint16_t port = Listen(listener);
  ASSERT_TRUE(listener.SelectEvent(BASE_FD_ACCEPT));

  Recorder client;
  ASSERT_TRUE(client.Create(SOCK_STREAM, 0, 0));
  // After the connect, the test expects exactly one write event, and none from later sends or
  // idling.
  ASSERT_TRUE(client.SelectEvent(BASE_FD_CONNECT | BASE_FD_READ | BASE_FD_WRITE | BASE_FD_CLOSE));
  sockaddr_in to = Loopback(port);
  ASSERT_TRUE(client.Connect(&to));

  ASSERT_TRUE(client.WaitFor("connect"));
  EXPECT_EQ(client.CodeOf("connect"), 0);
  ASSERT_TRUE(client.WaitFor("write"));
  ASSERT_TRUE(listener.WaitFor("accept"));
  ASSERT_GE(listener.AcceptedHandle(), 0);

  Recorder server;
  // Attaching the accepted descriptor to its own Recorder keeps its events apart from the
  // listener's.
  server.Attach(listener.AcceptedHandle());
  ASSERT_TRUE(server.SelectEvent(BASE_FD_READ | BASE_FD_WRITE | BASE_FD_CLOSE));
  ASSERT_TRUE(server.WaitFor("write")) << "an accepted socket can send at once";

  ASSERT_EQ(client.Send("hello", 5), 5);
  ASSERT_TRUE(server.WaitFor("read"));
  EXPECT_EQ(server.Received(), "hello");
  EXPECT_EQ(server.GetRemotePort(), client.GetLocalPort());
  EXPECT_EQ(server.GetRemoteIps(), "127.0.0.1");

  // Sending and idling never raise the write event again.
  ASSERT_EQ(server.Send("world", 5), 5);
  ASSERT_TRUE(client.WaitFor("read"));
  EXPECT_EQ(client.Received(), "world");
  // The sleep gives the dispatch time to raise a second write if it were going to; the counts of 1
  // below show it did not.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(client.Count("write"), 1);
  EXPECT_EQ(server.Count("write"), 1);

  // An orderly close on the server side should reach the client as a single close event with code
  // 0.
  server.Close(false);
  ASSERT_TRUE(client.WaitFor("close"));
  EXPECT_EQ(client.CodeOf("close"), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(client.Count("close"), 1) << "close is raised once";
}

TEST(BaseSock, ResetByPeerReportsTheError) {
  Recorder listener;
  const uint16_t port = Listen(listener);
  ASSERT_TRUE(listener.SelectEvent(BASE_FD_ACCEPT));
  Recorder client;
  ASSERT_TRUE(client.Create(SOCK_STREAM, 0, 0));
  ASSERT_TRUE(client.SelectEvent(BASE_FD_CONNECT | BASE_FD_CLOSE));
  sockaddr_in to = Loopback(port);
  ASSERT_TRUE(client.Connect(&to));
  ASSERT_TRUE(listener.WaitFor("accept"));
  ASSERT_TRUE(client.WaitFor("connect"));
  // An abortive close: the peer answers with a reset.
  const int accepted = listener.AcceptedHandle();
  // SO_LINGER on with a zero timeout makes close send a reset instead of an orderly shutdown, so
  // the client's close event carries BASE_WSAECONNRESET.
  linger abort{1, 0};
  ASSERT_EQ(setsockopt(accepted, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort)), 0);
  close(accepted);
  ASSERT_TRUE(client.WaitFor("close"));
  EXPECT_EQ(client.CodeOf("close"), BASE_WSAECONNRESET);
}

TEST(BaseSock, OrderlyCloseWaitsForUnreadData) {
  Recorder listener;
  const uint16_t port = Listen(listener);
  ASSERT_TRUE(listener.SelectEvent(BASE_FD_ACCEPT));
  Recorder client;
  // "bye" stays queued, and the test expects the close event to be held back until it has been
  // read.
  client.leaveUnread = true;
  ASSERT_TRUE(client.Create(SOCK_STREAM, 0, 0));
  ASSERT_TRUE(client.SelectEvent(BASE_FD_CONNECT | BASE_FD_READ | BASE_FD_CLOSE));
  sockaddr_in to = Loopback(port);
  ASSERT_TRUE(client.Connect(&to));
  ASSERT_TRUE(listener.WaitFor("accept"));
  const int accepted = listener.AcceptedHandle();
  ASSERT_EQ(send(accepted, "bye", 3, 0), 3);
  close(accepted);

  ASSERT_TRUE(client.WaitFor("read"));
  EXPECT_FALSE(client.WaitFor("close", 1, 300ms)) << "the data before the close is still unread";
  EXPECT_EQ(client.Count("read"), 1);
  char buf[8];
  // This direct Recv, made outside the handler, is what lets the pending close event be raised.
  ASSERT_EQ(client.Recv(buf, sizeof(buf)), 3);
  ASSERT_TRUE(client.WaitFor("close"));
  EXPECT_EQ(client.CodeOf("close"), 0);
}

TEST(BaseSock, ConnectToClosedPortReportsRefusal) {
  uint16_t port;
  {
    base_sock probe;
    // The listener is closed when this scope ends, so nothing is listening on the port the client
    // connects to next.
    port = Listen(probe);  // closed again at the end of the scope
  }
  Recorder client;
  ASSERT_TRUE(client.Create(SOCK_STREAM, 0, 0));
  ASSERT_TRUE(client.SelectEvent(BASE_FD_CONNECT | BASE_FD_WRITE));
  sockaddr_in to = Loopback(port);
  ASSERT_TRUE(client.Connect(&to));
  ASSERT_TRUE(client.WaitFor("connect"));
  // The refusal arrives through the connect event as its code, and no write event follows.
  EXPECT_EQ(client.CodeOf("connect"), BASE_WSAECONNREFUSED);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(client.Count("write"), 0);
}

TEST(BaseSock, UdpReadAndWriteOnce) {
  Recorder udp;
  udp.datagram = true;
  ASSERT_NO_FATAL_FAILURE(BindLoopbackUdp(udp));
  ASSERT_TRUE(udp.SelectEvent(BASE_FD_READ | BASE_FD_WRITE));
  // A second SelectEvent while a dispatch is already running is refused.
  EXPECT_FALSE(udp.SelectEvent(BASE_FD_READ)) << "a dispatch already runs";
  ASSERT_TRUE(udp.WaitFor("write"));

  base_sock peer;
  ASSERT_TRUE(peer.Create(SOCK_DGRAM, 0, 0));
  sockaddr_in peerAddr = Loopback(0);
  ASSERT_TRUE(peer.Bind(&peerAddr));
  ASSERT_EQ(peer.SendTo("ping", 4, "127.0.0.1", udp.GetLocalPort()), 4);
  ASSERT_TRUE(udp.WaitFor("read"));
  EXPECT_EQ(udp.Received(), "ping");
  EXPECT_STREQ(udp.m_fromIp, "127.0.0.1");
  EXPECT_EQ(udp.m_fromPort, peer.GetLocalPort());

  ASSERT_EQ(udp.SendTo("pong", 4, "127.0.0.1", peer.GetLocalPort()), 4);
  char buf[8];
  char ip[16];
  uint16_t port = 0;
  // Bounds the blocking RecvFrom, so a lost reply fails the test instead of hanging it.
  ASSERT_TRUE(peer.SetRecvTimeOut(2000));
  ASSERT_EQ(peer.RecvFrom(buf, sizeof(buf), ip, &port), 4);
  EXPECT_EQ(port, udp.GetLocalPort());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(udp.Count("write"), 1);
}

TEST(BaseSock, UnreadDataIsReportedAgainOnlyAfterARead) {
  Recorder udp;
  udp.datagram = true;
  udp.leaveUnread = true;
  ASSERT_NO_FATAL_FAILURE(BindLoopbackUdp(udp));
  ASSERT_TRUE(udp.SelectEvent(BASE_FD_READ));

  base_sock peer;
  ASSERT_TRUE(peer.Create(SOCK_DGRAM, 0, 0));
  ASSERT_EQ(peer.SendTo("one", 3, "127.0.0.1", udp.GetLocalPort()), 3);
  ASSERT_EQ(peer.SendTo("two", 3, "127.0.0.1", udp.GetLocalPort()), 3);
  ASSERT_TRUE(udp.WaitFor("read"));
  // Both datagrams are queued, but because the first handler did not read, no second read event
  // may arrive within 300ms.
  EXPECT_FALSE(udp.WaitFor("read", 2, 300ms)) << "a handler that does not read is not called again";

  // A read of this object raises the event again for what remains.
  udp.leaveUnread = false;
  char buf[8];
  // The null sockaddr_in pointer selects the overload that discards the sender. "one" is taken,
  // and "two" remains for the next read event.
  ASSERT_EQ(udp.RecvFrom(buf, sizeof(buf), static_cast<sockaddr_in*>(nullptr)), 3);
  EXPECT_EQ(std::string(buf, 3), "one");
  ASSERT_TRUE(udp.WaitFor("read", 2));
  EXPECT_EQ(udp.Received(), "two");
}

TEST(BaseSock, ReadComesFirstWhenReadAndWriteAreReady) {
  Recorder udp;
  udp.datagram = true;
  ASSERT_NO_FATAL_FAILURE(BindLoopbackUdp(udp));
  base_sock peer;
  ASSERT_TRUE(peer.Create(SOCK_DGRAM, 0, 0));
  ASSERT_EQ(peer.SendTo("x", 1, "127.0.0.1", udp.GetLocalPort()), 1);
  // The sleep lets the datagram arrive before the dispatch starts, so read and write are both
  // ready on its first wake.
  std::this_thread::sleep_for(50ms);  // the datagram waits before dispatch starts

  ASSERT_TRUE(udp.SelectEvent(BASE_FD_READ | BASE_FD_WRITE));
  ASSERT_TRUE(udp.WaitFor("read"));
  ASSERT_TRUE(udp.WaitFor("write")) << "the write is kept for the next wake";
  EXPECT_EQ(udp.Events().front().name, "read");
}

TEST(BaseSock, RecvFromWithoutDataLeavesOutputsAlone) {
  base_sock udp;
  ASSERT_NO_FATAL_FAILURE(BindLoopbackUdp(udp));
  // With non-blocking mode and nothing queued, RecvFrom must fail with BASE_WSAEWOULDBLOCK and
  // leave ip and port untouched.
  ASSERT_TRUE(udp.SetNoblock(true));
  char buf[4];
  char ip[16] = "keep";
  uint16_t port = 77;
  EXPECT_EQ(udp.RecvFrom(buf, sizeof(buf), ip, &port), -1);
  EXPECT_EQ(udp.GetErrno(), BASE_WSAEWOULDBLOCK);
  EXPECT_FALSE(udp.GetError().empty());
  EXPECT_STREQ(ip, "keep");
  EXPECT_EQ(port, 77);
}

TEST(BaseSock, NoSocketRefusesEverything) {
  base_sock s;
  sockaddr_in a = Loopback(1);
  char buf[4];
  // A fresh base_sock has no handle: each call below must fail, and StopSelect and Close must do
  // nothing harmful.
  EXPECT_EQ(s.GetHandle(), BASE_INVALID_SOCKET);
  EXPECT_FALSE(s.Bind(&a));
  EXPECT_FALSE(s.Connect(&a));
  EXPECT_FALSE(s.Listen(1));
  EXPECT_EQ(s.Send("x", 1), -1);
  EXPECT_EQ(s.Recv(buf, 4), -1);
  EXPECT_FALSE(s.SetNoblock(true));
  EXPECT_FALSE(s.SetRecvBufferSize(4096));
  EXPECT_FALSE(s.SelectEvent(BASE_FD_READ));
  s.StopSelect(true);  // nothing to stop
  s.Close(true);
}

TEST(BaseSock, OptionsOnALiveSocket) {
  base_sock s;
  ASSERT_TRUE(s.Create(SOCK_DGRAM, 0, 0));
  EXPECT_TRUE(s.SetRecvBufferSize(65536));
  EXPECT_TRUE(s.SetSendBufferSize(65536));
  EXPECT_TRUE(s.SetRecvTimeOut(1500));
  EXPECT_TRUE(s.SetSendTimeOut(1500));
  EXPECT_TRUE(s.SetReuseAddr(true));
  EXPECT_TRUE(s.SetBroadcast(true));
  // The static helpers take a raw handle; -1 is never a valid descriptor, so _SetReuseAddr must
  // fail.
  EXPECT_TRUE(base_sock::_SetNoblock(s.GetHandle(), true));
  EXPECT_FALSE(base_sock::_SetReuseAddr(-1, true));
  char name[256];
  EXPECT_EQ(base_sock::_GetHostName(name, sizeof(name)), 0);
  EXPECT_NE(base_sock::_GetHostByName("localhost"), nullptr);
}

TEST(BaseSock, StopWhileIdleThenRestart) {
  Recorder udp;
  udp.datagram = true;
  ASSERT_NO_FATAL_FAILURE(BindLoopbackUdp(udp));
  ASSERT_TRUE(udp.SelectEvent(BASE_FD_READ));
  // Stops an idle dispatch; the datagram sent next must not reach a handler.
  udp.StopSelect(false);  // idle: woken and joined

  base_sock peer;
  ASSERT_TRUE(peer.Create(SOCK_DGRAM, 0, 0));
  ASSERT_EQ(peer.SendTo("one", 3, "127.0.0.1", udp.GetLocalPort()), 3);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(udp.Count("read"), 0) << "no handler runs after the stop";

  // A new dispatch after a stop runs (its stop flag is its own).
  ASSERT_TRUE(udp.SelectEvent(BASE_FD_READ));
  ASSERT_TRUE(udp.WaitFor("read"));
  // The datagram sent while stopped stayed queued on the socket, and the new dispatch reads it.
  EXPECT_EQ(udp.Received(), "one");
  udp.StopSelect(true);
  ASSERT_TRUE(udp.SelectEvent(BASE_FD_READ));
  ASSERT_EQ(peer.SendTo("two", 3, "127.0.0.1", udp.GetLocalPort()), 3);
  ASSERT_TRUE(udp.WaitFor("read", 2));
  // The second payload is appended to the first, which gives "onetwo".
  EXPECT_EQ(udp.Received(), "onetwo");
}

TEST(BaseSock, CloseFromInsideTheHandler) {
  Recorder udp;
  udp.datagram = true;
  udp.closeOnRead = true;
  ASSERT_NO_FATAL_FAILURE(BindLoopbackUdp(udp));
  const uint16_t port = udp.GetLocalPort();
  ASSERT_TRUE(udp.SelectEvent(BASE_FD_READ));
  base_sock peer;
  ASSERT_TRUE(peer.Create(SOCK_DGRAM, 0, 0));
  ASSERT_EQ(peer.SendTo("a", 1, "127.0.0.1", port), 1);
  ASSERT_TRUE(udp.WaitFor("read"));
  // The sleep lets the handler's Close finish on the dispatch thread before the handle is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(udp.GetHandle(), BASE_INVALID_SOCKET);
  // The send result is ignored; what matters is that no handler runs after the close, so the count
  // stays 1.
  peer.SendTo("b", 1, "127.0.0.1", port);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(udp.Count("read"), 1);
}

// A peer that keeps sending while the receiving object is destroyed: the
// destructor must end the dispatch before the object goes (ASan reports a
// use after free otherwise).
TEST(BaseSock, DestroyWithRunningDispatchUnderTraffic) {
  base_sock peer;
  ASSERT_TRUE(peer.Create(SOCK_DGRAM, 0, 0));
  // Each round floods a fresh object with datagrams and deletes it at once, making it likely that
  // a handler is running during destruction.
  for (int round = 0; round < 20; ++round) {
    auto* udp = new Recorder;
    udp->datagram = true;
    ASSERT_TRUE(udp->Create(SOCK_DGRAM, 0, 0));
    sockaddr_in local = Loopback(0);
    ASSERT_TRUE(udp->Bind(&local));
    ASSERT_TRUE(udp->SelectEvent(BASE_FD_READ | BASE_FD_WRITE));
    const uint16_t port = udp->GetLocalPort();
    for (int i = 0; i < 20; ++i) peer.SendTo("z", 1, "127.0.0.1", port);
    // ~Recorder calls Close(true) first, then base_sock's destructor runs; the dispatch must be
    // over by then, or a handler would touch freed memory.
    delete udp;
  }
}

}  // namespace
