/*
 * Tracks UDP requests from creation to reply. CCommandAction pools up to 50 request contexts and
 * hands out request ids. CUdpCommandAction registers a context in pending_, sends its package
 * through the sender, and matches each arriving package to a pending context of the same request.
 * A waiting caller either reads the socket itself through the receiver or sleeps on its context's
 * condition variable until MatchReply, CancelWaits or the leaving reader wakes it. A context must
 * be unregistered before it is reset, and Release does the two in that order.
 */
#include "request_tracker.h"

#include <algorithm>
#include <chrono>

namespace udp {

CCommandAction::~CCommandAction() {
  // Only pooled contexts are freed here; contexts still held by callers are not.
  for (UdpRequestContext* context : free_) {
    FreePackage(context->sendPackage);
    delete context;
  }
}

// fetch_add returns the old value, so ids start at 1. After SetNextRequestIdForTest(41) the next
// id is 42, and 0xFFFFFFFF wraps to 0.
uint32_t CCommandAction::NextRequestId() { return lastId_.fetch_add(1) + 1; }

UdpRequestContext* CCommandAction::Acquire(uint8_t state, uint32_t waitSeconds) {
  UdpRequestContext* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(freeMutex_);
    if (!free_.empty()) {
      context = free_.front();
      free_.pop_front();
    }
  }
  if (context == nullptr) {
    // Only a new context gets a package and a header; a reused one keeps its package, which
    // ResetContext cleared on release.
    context = new UdpRequestContext;
    context->sendPackage = PackagePool::Instance().Take();
    context->sendPackage->BuildHeader(0, 1, 0, 0);
  }
  context->state = state;
  context->waitMs = waitSeconds * 1000;
  return context;
}

void CCommandAction::Release(UdpRequestContext* context) {
  if (context == nullptr) return;
  ResetContext(context);
  {
    std::lock_guard<std::mutex> lock(freeMutex_);
    if (free_.size() < 50) {
      free_.push_back(context);
      return;
    }
  }
  FreePackage(context->sendPackage);
  delete context;
}

void CCommandAction::FreePackage(CBasePackage* package) { PackagePool::Instance().Give(package); }

void CUdpCommandAction::SetSender(PackageSender* sender) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  sender_ = sender;
}

void CUdpCommandAction::ResetContext(UdpRequestContext* context) {
  std::vector<CBasePackage*> received;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    context->signalled = false;
    context->fragments.Clear();
    // Packages are taken out under the lock and given back to the pool after it, which keeps pool
    // calls out of pendingMutex_.
    received.swap(context->received);
  }
  context->sendPackage->Reset();
  for (CBasePackage* package : received) FreePackage(package);
}

void CUdpCommandAction::Release(UdpRequestContext* context) {
  if (context == nullptr) return;
  // Unregistering first keeps MatchReply from adding packages to a context that is being reset.
  Unregister(context);
  CCommandAction::Release(context);
}

void CUdpCommandAction::Unregister(UdpRequestContext* context) {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  if (!context->pending) return;
  pending_.remove(context);
  context->pending = false;
}

bool CUdpCommandAction::Send(UdpRequestContext* context, int mode) {
  if (context == nullptr) return false;
  if (mode & kUnregister) {
    Unregister(context);
    return false;
  }
  if (mode & kRegister) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (!context->pending) {
      pending_.push_back(context);
      context->pending = true;
      // Stamps the current cancel count, so UdpWaitRequest can tell that a CancelWaits came later.
      context->cut = cuts_;
    }
  }
  if (mode & kSend) {
    int sent = -1;
    {
      std::lock_guard<std::mutex> lock(sendMutex_);
      if (sender_ != nullptr) sent = sender_->Send(*context->sendPackage, context->peer);
    }
    if (sent < 0) {
      // Registering happens before sending so that a fast reply still finds the context; a failed
      // send takes the context back out.
      if (mode & kRegister) Unregister(context);
      return false;
    }
    std::lock_guard<std::mutex> lock(pendingMutex_);
    context->state = kStateSent;
  }
  return true;
}

bool CUdpCommandAction::MatchReply(CBasePackage* package) {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  for (UdpRequestContext* context : pending_) {
    // Only the first pending, incomplete context of the same request gets the package. A duplicate
    // fragment goes back to the pool, and any other package now belongs to the context.
    if (context->state == kStateComplete || !context->sendPackage->IsSameRequest(*package)) continue;
    if (context->fragments.Add(package->Header()) == FragmentSet::AddResult::kDuplicate) {
      FreePackage(package);
    } else {
      context->received.push_back(package);
      context->signalled = true;
      context->event.notify_one();
      // Read by another thread (the socket's own) while its caller polls.
      if (context == reading_ && readingThread_ != std::this_thread::get_id()) receiver_->Interrupt();
    }
    return true;
  }
  return false;
}

uint8_t CUdpCommandAction::UdpWaitRequest(UdpRequestContext* context) {
  using Clock = std::chrono::steady_clock;
  // A slice of reading: a socket replaced under a reading caller is taken
  // up again after at most this long.
  constexpr int kReadSliceMs = 200;
  const auto waitTime = std::chrono::milliseconds(context->waitMs);
  std::unique_lock<std::mutex> lock(pendingMutex_);
  Clock::time_point deadline = Clock::now() + waitTime;
  for (;;) {
    if (context->signalled) {
      context->signalled = false;
      if (context->fragments.Complete()) {
        context->state = kStateComplete;
        return kStateComplete;
      }
      deadline = Clock::now() + waitTime;
      continue;
    }
    if (context->cut != cuts_) {
      context->state = kStateWaitFailed;
      return kStateWaitFailed;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      context->state = kStateTimedOut;
      return kStateTimedOut;
    }
    // Adds one millisecond so that a sub-millisecond remainder still gives a nonzero slice: 0.4 ms
    // left gives 1, and 5000 ms left is capped at 200.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    const int slice = int(std::min<long long>(left, kReadSliceMs));
    // With no receiver, or while another caller reads, the caller sleeps until the deadline;
    // MatchReply, CancelWaits or a leaving reader wakes it.
    if (receiver_ == nullptr || reading_ != nullptr) {
      context->event.wait_until(lock, deadline);
      continue;
    }
    reading_ = context;
    readingThread_ = std::this_thread::get_id();
    // The lock is dropped while reading because ReceiveFor files replies through MatchReply, which
    // takes pendingMutex_.
    lock.unlock();
    const bool read = receiver_->ReceiveFor(slice);
    lock.lock();
    reading_ = nullptr;
    WakeWaiters(context);
    // Nothing to read from: the socket's own thread delivers, if anyone.
    if (!read) context->event.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(slice)));
  }
}

void CUdpCommandAction::CancelWaits() {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  // Contexts registered after this get the new count, so this cancel does not affect them.
  ++cuts_;
  for (UdpRequestContext* context : pending_) context->event.notify_one();
  // The caller reading the socket looks again once its read ends.
  if (reading_ != nullptr) receiver_->Interrupt();
}

void CUdpCommandAction::WakeWaiters(UdpRequestContext* except) {
  for (UdpRequestContext* other : pending_) {
    if (other != except) other->event.notify_one();
  }
}

JoinResult CUdpCommandAction::Join(UdpRequestContext* context, uint8_t* out, size_t outSize) {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  std::vector<std::pair<const uint8_t*, size_t>> pieces;
  // The packages go in their order in received, and the pointers stay valid only while the lock
  // keeps ResetContext away.
  for (CBasePackage* package : context->received) pieces.emplace_back(package->Data(), package->Length());
  return JoinFragments(pieces, out, outSize);
}

size_t CUdpCommandAction::PendingCount() {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  return pending_.size();
}

}  // namespace udp
