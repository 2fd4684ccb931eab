/*
 * Takes one screenshot by speaking the adb smart-socket protocol to the local adb server over a
 * nonblocking TCP socket. AdbScreenShot runs the steps in a fixed order: connect, ask for the
 * phone's transport and read OKAY, ask for the framebuffer, pause, read OKAY, read the header in
 * two parts, check it, then let ReadFrame fetch the pixels. One Deadline made at the start bounds
 * every wait, because SendAll and ReceiveExactly call WaitFor before each piece. Socket ties the
 * descriptor to the optional ExchangeControl while it is open, and ScreenShotAndPost turns the
 * result into a message to the main window.
 */
#include "app/connect/adb_screenshot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/adb/phone_ports.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/image/framebuffer_image.h"
#include "foundation/base/log.h"

namespace {

using Clock = std::chrono::steady_clock;

// An absolute end on the steady clock, so changes to the wall clock neither stretch nor cut the
// budget; Left counts down to 0 and never goes negative.
class Deadline {
 public:
  explicit Deadline(int ms) : end_(Clock::now() + std::chrono::milliseconds(ms)) {}
  int Left() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  Clock::time_point end_;
};

// The shot's socket, known to its control (when it has one) while open.
class Socket {
 public:
  Socket(int fd, ExchangeControl* control) : fd_(fd), control_(control) {
    // Attach refusing means the exchange was cancelled before the socket existed; the descriptor
    // is closed and fd() turns -1, so AdbScreenShot stops at its next check.
    if (fd_ >= 0 && control_ != nullptr && !control_->Attach(fd_)) {  // cancelled already
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Socket() {
    if (fd_ < 0) return;
    // An attached descriptor is closed through its control rather than directly.
    if (control_ != nullptr) control_->CloseAttached(fd_);
    else ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  ExchangeControl* control_;
};

// poll is retried on EINTR with the time left worked out again. A ready result may also be an
// error or hang-up, which the following send or recv then reports.
bool WaitFor(int fd, short events, const Deadline& deadline) {
  for (;;) {
    const int left = deadline.Left();
    if (left == 0) return false;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, left);
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}

bool SendAll(int fd, const uint8_t* data, size_t count, const Deadline& deadline) {
  size_t sent = 0;
  while (sent < count) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of SIGPIPE. EAGAIN after a
    // ready poll just goes back to waiting.
    const ssize_t n = ::send(fd, data + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Exactly `count` bytes in pieces of at most 5120, or failure.
bool ReceiveExactly(int fd, uint8_t* destination, size_t count, const Deadline& deadline) {
  constexpr size_t kPiece = 5120;
  size_t got = 0;
  while (got < count) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    // With count 12000 and got 10240, want is 1760 rather than 5120.
    const size_t want = count - got < kPiece ? count - got : kPiece;
    const ssize_t n = ::recv(fd, destination + got, want, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // recv returning 0 means the server closed the connection, so a stream that ends early is a
    // failure, never a short success.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// A request written at the start of a zero-filled block, the whole block sent.
bool SendRequest(int fd, const std::string& text, const Deadline& deadline) {
  const std::string request = AdbRequest(text);
  // The whole request, prefix included, must fit the block. "host:transport:ABC" becomes 22 bytes,
  // followed by 234 zero bytes.
  if (request.size() > kAdbRequestBytes) return false;
  uint8_t block[kAdbRequestBytes] = {};
  std::memcpy(block, request.data(), request.size());
  return SendAll(fd, block, sizeof block, deadline);
}

bool ReceiveOkay(int fd, const Deadline& deadline) {
  uint8_t answer[4];
  return ReceiveExactly(fd, answer, sizeof answer, deadline) && std::memcmp(answer, "OKAY", 4) == 0;
}

bool ReadFrame(ScreenShotSource& source, int fd, const char16_t* path, const FramebufferHeader& header,
               const Deadline& deadline, ScreenShotResult* result) {
  const size_t size = static_cast<size_t>(header.size);
  // The buffer only grows, so later shots of the same size reuse it without reallocating.
  if (source.buffer.size() < size) source.buffer.resize(size);
  // The request for the pixels.
  const uint8_t nudge[kAdbRequestBytes] = {};
  if (!SendAll(fd, nudge, sizeof nudge, deadline)) return false;
  uint8_t* pixels = source.buffer.data();
  if (!ReceiveExactly(fd, pixels, size, deadline)) return false;
  // Red in the first byte (RGBA): swap red and blue into BGRA.
  if (header.red_offset == 0 && header.bpp == 32) {
    // k + 3 < size skips a trailing partial pixel.
    for (size_t k = 0; k + 3 < size; k += 4) std::swap(pixels[k], pixels[k + 2]);
  }
  // A null or empty path means the caller wants the bitmap; a failed conversion leaves result
  // empty.
  if (path == nullptr || path[0] == u'\0') {
    result->bitmap = FramebufferToBitmap(header.width, header.height, pixels, size, header.bpp);
    return result->bitmap != nullptr;
  }
  // Only a positive return from SaveFramebufferPng counts as written. AdbScreenShot reads the
  // outcome from result, not from this return.
  if (SaveFramebufferPng(path, header.width, header.height, pixels, size, header.bpp) > 0) {
    PD_LOG_TRACE("save_bmp sucess!");
    result->saved = true;
    return true;
  }
  return false;
}

}  // namespace

int ConnectAdbServer(int timeout_ms) {
  // The socket stays nonblocking for the whole exchange, which is why every send and receive polls
  // first.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(adb::AdbServerPort()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // EINPROGRESS is the usual answer from a nonblocking connect. Writability only ends the wait,
    // and SO_ERROR then gives the real outcome.
    if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, Deadline(timeout_ms))) {
      ::close(fd);
      return -1;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

std::string AdbRequest(const std::string& text) {
  char prefix[8];
  // The length is four lowercase hex digits, masked to 16 bits: 18 gives "0012", and
  // "framebuffer:" gives "000c".
  std::snprintf(prefix, sizeof prefix, "%04zx", text.size() & 0xFFFF);
  return prefix + text;
}

ScreenShotResult AdbScreenShot(ScreenShotSource& source, const char16_t* path, int timeout_ms,
                               ExchangeControl* control) {
  ScreenShotResult result;
  // A control cancelled before the start yields an empty result, so nothing is posted.
  if (control != nullptr && control->IsCancelled()) return result;
  const Deadline deadline(timeout_ms);
  // The connect shares the overall budget through deadline.Left(). A -1 from it still builds a
  // Socket, whose constructor and destructor skip negative descriptors.
  Socket socket(ConnectAdbServer(deadline.Left()), control);
  if (socket.fd() < 0) return result;
  const int fd = socket.fd();
  if (!SendRequest(fd, "host:transport:" + source.serial, deadline) || !ReceiveOkay(fd, deadline)) return result;
  if (!SendRequest(fd, "framebuffer:", deadline)) return result;
  std::this_thread::sleep_for(std::chrono::milliseconds(kScreenShotSettleMs));
  if (!ReceiveOkay(fd, deadline)) return result;
  uint8_t word[4];
  if (!ReceiveExactly(fd, word, sizeof word, deadline)) return result;
  // The first header word is little-endian. FramebufferHeaderRest gives how many header bytes
  // still follow, and a negative count refuses the header.
  const uint32_t first = uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24;
  const int rest = FramebufferHeaderRest(first);
  if (rest < 0) return result;
  uint8_t header_bytes[64] = {};
  if (!ReceiveExactly(fd, header_bytes, static_cast<size_t>(rest), deadline)) return result;
  FramebufferHeader header;
  if (!ParseFramebufferHeader(first, header_bytes, static_cast<size_t>(rest), &header)) return result;
  // The header is checked before header.size sizes the buffer or bounds the pixel read.
  if (!FramebufferHeaderSane(header)) {
    PD_LOG_WARNING("framebuffer header refused: bpp %d size %d %dx%d", header.bpp, header.size, header.width,
                   header.height);
    return result;
  }
  ReadFrame(source, fd, path, header, deadline, &result);
  return result;
}

void ScreenShotAndPost(ScreenShotSource& source, const char16_t* path, int timeout_ms, ExchangeControl* control) {
  ScreenShotResult result = AdbScreenShot(source, path, timeout_ms, control);
  // The bitmap is released before posting so the receiver can own it; when the post fails it is
  // deleted here.
  if (result.bitmap) {
    PD_LOG_TRACE("GetScreenShot sucess!");
    ScreenBitmap* bitmap = result.bitmap.release();
    if (!PostPhoneMessage(msg::kScreenshotInMemory, reinterpret_cast<uintptr_t>(bitmap), 0)) delete bitmap;
  } else if (result.saved) {
    PostPhoneMessage(msg::kScreenshotSaved, 0, 0);
  }
}
