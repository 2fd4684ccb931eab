// A loopback TCP port that takes connections and never says a word: the
// kernel completes each connection into the listening socket's backlog,
// and the connections taken from there are held open and never written to.
// A client that waits for a greeting (an FTP server's) or a reply waits
// until its own time-out, as with a phone that stopped answering. Every
// connection is closed when the object goes.
//
// Threading: one thread (the test's).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace testing_support {

class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd_, 64) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~SilentPort() {
    for (int fd : taken_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  // 0 when no port could be had.
  int port() const { return port_; }
  // How many clients have connected so far (each connection is then held).
  int Connections() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (fd_ < 0 || poll(&p, 1, 0) <= 0) break;
      const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      taken_.push_back(fd);
    }
    return static_cast<int>(taken_.size());
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> taken_;
};

}  // namespace testing_support
