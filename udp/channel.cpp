/*
 * Moves datagrams between the socket and the rest of the channel. Sending writes a package as it
 * is, or an enciphered copy when its cipher flag is set. Receiving reads each datagram into a
 * package taken from the pool, checks and deciphers it, and then either hands it to the tracker's
 * MatchReply, puts it in the bounded remote-request queue, or gives it back to the pool. Start
 * sets running_ and starts the worker thread, which pops queued requests and passes them to the
 * processor under processorMutex_. Stop closes the socket, ends the worker and drains the queue.
 * ReceiveFor lets a waiting caller poll the socket alongside an eventfd, and Interrupt writes to
 * that eventfd to end the wait.
 */
#include "channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "utility_link.h"

namespace udp {

// Returns -1 when there is no socket or the socket is closing; otherwise returns whatever
// ProxySendTo reports.
int CUdpSender::SendRaw(const uint8_t* data, size_t length, const std::string& ip, uint16_t port) {
  if (socket_ == nullptr) {
    Log("CUdpSender::Send(), m_udp == NULL\n");
    return -1;
  }
  if (socket_->State() == kSocketClosing) return -1;
  return socket_->ProxySendTo(ip, port, data, length);
}

int CUdpSender::SendTo(const CBasePackage& package, const std::string& ip, uint16_t port) {
  // A plain package, or one with nothing past its header, goes out exactly as stored.
  if ((package.GetFlags() & kFlagCiphered) == 0 || package.Length() <= kHeaderSize) {
    return SendRaw(package.Data(), package.Length(), ip, port);
  }
  // The package stays plain; a copy goes out enciphered.
  uint8_t copy[kMaxDatagram];
  std::memcpy(copy, package.Data(), package.Length());
  // Only the payload is enciphered; the header stays readable, so the receiver can see the flag.
  // For example, a 75-byte package has bytes 11 to 74 enciphered and still sends 75 bytes.
  CipherInPlace(copy + kHeaderSize, package.Length() - kHeaderSize);
  return SendRaw(copy, package.Length(), ip, port);
}

int CUdpSender::Send(const CBasePackage& package, const PeerAddress& peer) {
  return SendTo(package, peer.ip, peer.port);
}

// The notify comes after the lock is released, so the woken Pop can take the mutex at once.
bool CUdpRemoteBuffer::Push(CBasePackage* package) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() >= kMaxWaitingRemoteRequests) return false;
    queue_.push_back(package);
  }
  ready_.notify_one();
  return true;
}

CBasePackage* CUdpRemoteBuffer::Pop(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return stopped_ || !queue_.empty(); });
  // Once the buffer is stopped, Pop returns null even while packages wait; Drain returns those
  // packages to the pool.
  if (stopped_ || queue_.empty()) return nullptr;
  CBasePackage* package = queue_.front();
  queue_.pop_front();
  return package;
}

void CUdpRemoteBuffer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  // Wakes every waiting Pop, so the worker sees the stop without sitting out its full time-out.
  ready_.notify_all();
}

void CUdpRemoteBuffer::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The queue's contents are left as they are; Start calls this so a buffer stopped by an earlier
  // Stop works again.
  stopped_ = false;
}

void CUdpRemoteBuffer::Drain() {
  std::deque<CBasePackage*> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue is swapped out under the lock and the packages are given back after it is
    // released, so the pool's lock is never taken while this one is held.
    taken.swap(queue_);
  }
  for (CBasePackage* package : taken) PackagePool::Instance().Give(package);
}

void CUDPRemoteReqProcessorImpl::SetCallback(RemoteRequestCallback callback, void* userData) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = callback;
  userData_ = userData;
}

int CUDPRemoteReqProcessorImpl::Process(const CBasePackage& package) {
  RemoteRequestCallback callback;
  void* userData;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
    userData = userData_;
  }
  // The callback runs outside mutex_, so a callback that calls SetCallback does not block on it.
  // The payload starts right after the header, and its length is 0 when the package has only a
  // header.
  if (callback != nullptr) {
    const PeerAddress& peer = package.GetPeer();
    callback(reinterpret_cast<const char*>(package.Data() + kHeaderSize), int(package.PayloadLength()),
             peer.ip.c_str(), peer.port, userData);
  }
  return 1;
}

CUdpController::CUdpController() {
  PackagePool::Instance();  // built first, so it outlives the controller
  socket_.SetEventHandler([this](int code) { UdpSocketEvent(code); });
  interruptFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Without the eventfd a waiting caller only sleeps; the socket's thread delivers.
  if (interruptFd_ >= 0) tracker_.SetReceiver(this);
}

// Stop joins the worker before the eventfd is closed.
CUdpController::~CUdpController() {
  Stop();
  if (interruptFd_ >= 0) close(interruptFd_);
}

bool CUdpController::ReceiveFor(int timeoutMs) {
  const int fd = socket_.GetHandle();
  if (fd < 0 || !running_) return false;
  pollfd fds[2] = {{fd, POLLIN, 0}, {interruptFd_, POLLIN, 0}};
  // A time-out or an interrupted poll returns true with nothing read.
  if (poll(fds, 2, timeoutMs) <= 0) return true;
  if (fds[1].revents & POLLIN) {
    uint64_t count;
    // Reading an eventfd takes its whole count and sets it to zero, so the next poll blocks again.
    ssize_t ignored = read(interruptFd_, &count, sizeof count);
    (void)ignored;
  }
  if (fds[0].revents & POLLNVAL) return false;  // closed under the poll
  // The socket's thread may take the datagram first: then this read finds none.
  if (fds[0].revents & (POLLIN | POLLERR)) OnReceive(CUdpSocket::ReadBy::kCaller);
  return true;
}

void CUdpController::Interrupt() {
  // Several calls before the next read wake the caller only once.
  const uint64_t one = 1;
  ssize_t ignored = write(interruptFd_, &one, sizeof one);
  (void)ignored;
}

void CUdpController::UdpSocketEvent(int code) {
  if (code == kEventReceive) OnReceive(CUdpSocket::ReadBy::kDispatch);
}

void CUdpController::SetProcessor(CUdpRemoteReqActionProcessor* processor) {
  std::lock_guard<std::mutex> lock(processorMutex_);
  processor_ = processor;
}

bool CUdpController::Start(bool serverMode, uint16_t port) {
  // running_ is set before the worker starts, so the worker's loop does not end at once. If the
  // thread cannot start, requests collect up to 256 and any beyond that go back to the pool.
  tracker_.SetSender(&sender_);
  remoteRequests_.Restart();
  running_ = true;
  try {
    remoteThread_ = std::thread(&CUdpController::UdpRemoteRequestWorker, this);
  } catch (...) {
    Log("CUdpController::Start(), a worker thread could not be started\n");
  }
  socket_.SetOpen(true);
  if (!serverMode) return socket_.OpenClient();
  return socket_.OpenServer(port);
}

void CUdpController::Stop() {
  // The socket is closed first so that no new OnReceive starts. The queue is drained only after
  // the join, when no worker can pop. A second call finds the thread already joined.
  socket_.Close();
  socket_.SetOpen(false);
  running_ = false;
  remoteRequests_.Stop();
  if (remoteThread_.joinable()) remoteThread_.join();
  remoteRequests_.Drain();
}

bool CUdpController::Reset(bool serverMode) {
  if (!socket_.IsOpen()) return false;
  if (!serverMode) return socket_.OpenClient();
  // In server mode the socket reopens on the next port, so 5060 becomes 5061 and 65535 wraps to 0.
  return socket_.OpenServer(uint16_t(socket_.CurrentPort() + 1));
}

void CUdpController::OnReceive(CUdpSocket::ReadBy reader) {
  // Received straight into the package that carries it on.
  CBasePackage* package = PackagePool::Instance().Take();
  std::string ip;
  uint16_t port = 0;
  const int n = socket_.ProxyRecvFrom(package->Data(), package->Capacity(), &ip, &port, reader);
  package->SetLength(n > 0 ? size_t(n) : 0);
  ParsedDatagram parsed = ParseDatagram(package->Data(), package->Length());  // not without a whole header
  bool intact = parsed.ok;
  if (intact && (package->GetFlags() & kFlagCiphered)) {
    uint8_t* payload = package->Data() + kHeaderSize;
    // The payload is deciphered before the CRC check because SetChecksum computes the CRC over the
    // plain payload.
    CipherInPlace(payload, package->PayloadLength());
    // A CRC of 0 is none; any other must match, or it was damaged on the way.
    intact = package->GetCrc() == 0 || Crc32(payload, package->PayloadLength()) == package->GetCrc();
  }
  if (!intact) {
    PackagePool::Instance().Give(package);
    return;
  }
  package->SetPeer({ip, port});
  // The test is loaded once per datagram; with no test set, every datagram counts as a reply.
  if (IsRemoteRequest(parsed, isRequest_.load())) {
    if (!remoteRequests_.Push(package)) PackagePool::Instance().Give(package);  // too many wait: unanswered
  } else if (!tracker_.MatchReply(package)) {
    PackagePool::Instance().Give(package);  // nobody waits for it
  }
}

void CUdpController::UdpRemoteRequestWorker() {
  while (running_) {
    // The one-second time-out makes the loop recheck running_ even when no notify comes.
    CBasePackage* package = remoteRequests_.Pop(1000);
    if (package == nullptr) continue;
    {
      // The processor is held under processorMutex_, so SetProcessor waits for a Process that is
      // running to finish before it replaces the processor.
      std::lock_guard<std::mutex> lock(processorMutex_);
      if (processor_ != nullptr) processor_->Process(*package);
    }
    PackagePool::Instance().Give(package);
  }
}

}  // namespace udp
