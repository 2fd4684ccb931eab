// The receive path and the worker of one process's channel: the sender
// (enciphers a copy when asked), the receiver (checks and deciphers each
// datagram, hands a reply straight to the request waiting for it and queues
// a remote request), the remote-request queue with its worker thread and
// the remote-request processor.
#ifndef PHONEDECK_UDP_CHANNEL_H
#define PHONEDECK_UDP_CHANNEL_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "datagram.h"
#include "package.h"
#include "request_tracker.h"
#include "udp_socket.h"

namespace udp {

using RemoteRequestCallback = void (*)(const char*, int, const char*, unsigned short, void*);

// Each returns the byte count the socket sent, or -1.
class CUdpSender : public PackageSender {
 public:
  explicit CUdpSender(CUdpSocket* socket) : socket_(socket) {}
  // The bytes as they are, to ip and port.
  int SendRaw(const uint8_t* data, size_t length, const std::string& ip, uint16_t port);
  // The package, through a copy enciphered when its cipher flag is set.
  int SendTo(const CBasePackage& package, const std::string& ip, uint16_t port);
  int Send(const CBasePackage& package, const PeerAddress& peer) override;

 private:
  CUdpSocket* socket_;
};

// First-in first-out packages handed from the receive thread to the
// remote-request worker: at most kMaxWaitingRemoteRequests wait, so peers
// that send faster than the worker answers (or a worker whose thread could
// not start) cost a bounded amount.
constexpr size_t kMaxWaitingRemoteRequests = 256;

class CUdpRemoteBuffer {
 public:
  // False, with the package still the caller's, when the buffer is full.
  bool Push(CBasePackage* package);
  CBasePackage* Pop(int timeoutMs);  // null on time-out or when stopped
  void Stop();
  void Restart();
  void Drain();  // returns every queued package to the pool

 private:
  std::mutex mutex_;  // guards queue_ and stopped_
  std::condition_variable ready_;
  std::deque<CBasePackage*> queue_;
  bool stopped_ = false;
};

// Takes the remote requests the worker offers it.
class CUdpRemoteReqActionProcessor {
 public:
  virtual ~CUdpRemoteReqActionProcessor() = default;
  virtual int Process(const CBasePackage& package) = 0;  // 1: handled
};

// Hands each remote request to the callback of server mode.
class CUDPRemoteReqProcessorImpl : public CUdpRemoteReqActionProcessor {
 public:
  void SetCallback(RemoteRequestCallback callback, void* userData);
  int Process(const CBasePackage& package) override;  // 1, with a callback or without

 private:
  std::mutex mutex_;  // guards the callback pair
  RemoteRequestCallback callback_ = nullptr;
  void* userData_ = nullptr;
};

class CUdpController : private ReplyReceiver {
 public:
  CUdpController();
  ~CUdpController() override;

  bool Start(bool serverMode, uint16_t port);
  void Stop();
  bool Reset(bool serverMode);

  CUdpCommandAction& Tracker() { return tracker_; }
  CUdpSocket& Socket() { return socket_; }
  void SetIsRequestTest(IsRequestTest test) { isRequest_ = test; }
  void SetProcessor(CUdpRemoteReqActionProcessor* processor);

  // The receive step for one datagram, run on the socket's thread when it
  // reports data and on a waiting caller's thread (ReceiveFor), whichever
  // reads the datagram first. A reply is matched to its request right here:
  // the waiting caller, when it did not read it itself, is woken by the
  // thread that did, with no hand-off in between. A remote request goes to
  // the remote-request worker, whose thread runs the callback.
  void OnReceive(CUdpSocket::ReadBy reader);

 private:
  bool ReceiveFor(int timeoutMs) override;
  void Interrupt() override;
  // The socket's event callback, on its dispatch thread.
  void UdpSocketEvent(int code);
  void UdpRemoteRequestWorker();

  CUdpSocket socket_;
  CUdpSender sender_{&socket_};
  CUdpCommandAction tracker_;
  CUdpRemoteBuffer remoteRequests_;
  std::atomic<bool> running_{false};
  std::thread remoteThread_;  // runs the remote-request callback
  int interruptFd_ = -1;      // eventfd that ends a caller's ReceiveFor
  std::atomic<IsRequestTest> isRequest_{nullptr};
  std::mutex processorMutex_;  // guards processor_ against UDPClose
  CUdpRemoteReqActionProcessor* processor_ = nullptr;
};

}  // namespace udp

#endif  // PHONEDECK_UDP_CHANNEL_H
