// A loopback TCP port that takes connections and never says a word: the
// kernel completes each connection into the listening socket's backlog,
// and the connections taken from there are held open and never written to.
// A client that waits for a greeting (an FTP server's) or a reply waits
// until its own time-out, as with a phone that stopped answering. Every
// connection is closed when the object goes.
//
// Threading: one thread (the test's).
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "testing/loopback_listen.h"

namespace testing_support {

class SilentPort {
 public:
  SilentPort() {
    fd_ = ListenOnLoopback(64, &port_);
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
