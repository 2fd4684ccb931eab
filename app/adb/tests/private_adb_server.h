// A private adb server for a test, started as the simulated phone starts
// its own (testing/phone_sim/adb_server.py): adb listens on no port 0, so a
// port is picked free and the start is retried on another one when someone
// took it meanwhile. The server runs on its own, no child of the test, as
// one `adb start-server` leaves behind; Stop() (or the destructor) ends it
// with `adb kill-server`. The simulator's messages pass through to stderr.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class PrivateAdbServer {
 public:
  PrivateAdbServer() = default;
  ~PrivateAdbServer() { Stop(); }
  PrivateAdbServer(const PrivateAdbServer&) = delete;
  PrivateAdbServer& operator=(const PrivateAdbServer&) = delete;

  // Runs `adb` (Debian's, or a copy of it under a name of the test's own)
  // as the server, with `home` as its HOME; true once it listens. On false,
  // Failure() tells why.
  bool Start(const std::string& adb, const std::string& home);
  // `adb kill-server` on its port, then waits up to 10 s for it to end;
  // true when it ended (or none was started).
  bool Stop();

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& Failure() const { return failure_; }

 private:
  std::string adb_, home_, failure_;
  int port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace testing_support
