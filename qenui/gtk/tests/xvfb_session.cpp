#include "xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace qenui_gtk_test {

namespace {
// How long a start may take before the server or manager is taken for hung.
constexpr int kStartGuardSeconds = 120;

// The program's path through PATH, or empty.
std::string FindInPath(const char* prog) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + prog;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// Starts `path` with its output to /dev/null (and `keepFd` open across
// exec, when not -1) as a child that the kernel ends with SIGTERM when this
// process dies: a test that crashes leaves no X server or window manager
// behind. The signal follows the thread that forks, so sessions are started
// from the test's main thread. Only async-signal-safe calls after the fork.
// Answers the process id, or -1 with errno set.
pid_t SpawnTied(const std::string& path, const std::vector<const char*>& argv, int keepFd) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
  if (keepFd >= 0 && fcntl(keepFd, F_SETFD, 0) != 0) _exit(127);
  execve(path.c_str(), const_cast<char**>(argv.data()), environ);
  _exit(127);
}
}  // namespace

bool XvfbSession::Start(std::string* error, const std::vector<std::string>& extraArgs) {
  const std::string xvfb = FindInPath("Xvfb");
  m_missing = xvfb.empty();
  if (m_missing) { *error = "Xvfb is not installed (Debian package xvfb)"; return false; }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) { *error = std::strerror(errno); return false; }
  std::string fdArg = std::to_string(fds[1]);
  std::vector<const char*> argv = {"Xvfb", "-displayfd", fdArg.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
  for (const std::string& a : extraArgs) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // The write end must survive exec in the child.
  m_pid = SpawnTied(xvfb, argv, fds[1]);
  const int spawnError = errno;
  close(fds[1]);
  if (m_pid < 0) { close(fds[0]); m_pid = 0; *error = std::string("cannot start Xvfb: ") + std::strerror(spawnError); return false; }
  // Until Xvfb reports its display or ends (the pipe's end: only it held the
  // write end). On a loaded machine its start, keymaps and all, can take
  // long; the deadline only guards against a server that hangs.
  std::string number;
  bool ended = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartGuardSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { ended = true; break; }
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    Stop();
    *error = ended ? "Xvfb ended without reporting its display"
                   : "Xvfb did not report its display within " + std::to_string(kStartGuardSeconds) + " s";
    return false;
  }
  m_display = ":" + number;
  setenv("DISPLAY", m_display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XAUTHORITY");
  return true;
}

bool XvfbSession::StartWindowManager(const std::string& name, std::string* error) {
  if (name != "openbox") { *error = "unknown window manager \"" + name + "\" (PD_XVFB_WM)"; return false; }
  if (m_display.empty()) { *error = "no X server for the window manager"; return false; }
  const std::string openbox = FindInPath("openbox");
  m_missing = openbox.empty();
  if (m_missing) { *error = "openbox is not installed (Debian package openbox)"; return false; }
  // Openbox runs its --startup command once it manages the screen: the command
  // makes a file whose appearance is the sign.
  char tmpl[] = "/tmp/xvfb_wm_XXXXXX";
  if (!mkdtemp(tmpl)) { *error = std::strerror(errno); return false; }
  const std::string ready = std::string(tmpl) + "/ready";
  const std::string startup = "touch " + ready;
  std::vector<const char*> argv = {"openbox", "--sm-disable", "--startup", startup.c_str(), nullptr};
  m_wmPid = SpawnTied(openbox, argv, -1);
  if (m_wmPid < 0) {
    const int spawnError = errno;
    m_wmPid = 0;
    rmdir(tmpl);
    *error = std::string("cannot start openbox: ") + std::strerror(spawnError);
    return false;
  }
  // Until it manages the screen or ends; the deadline only guards against
  // one that hangs.
  bool up = false, ended = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartGuardSeconds);
  while (!up && !ended && std::chrono::steady_clock::now() < deadline) {
    up = access(ready.c_str(), F_OK) == 0;
    if (!up) ended = waitpid(m_wmPid, nullptr, WNOHANG) == m_wmPid;
    if (!up && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  unlink(ready.c_str());
  rmdir(tmpl);
  if (ended) m_wmPid = 0;
  if (!up) *error = ended ? "openbox ended before it managed the screen" : "openbox did not come up";
  return up;
}

bool XvfbSession::StartWindowManagerOfEnvironment(std::string* error) {
  const char* name = std::getenv("PD_XVFB_WM");
  return !name || !*name || StartWindowManager(name, error);
}

void XvfbSession::Stop() {
  if (m_wmPid > 0) {
    kill(m_wmPid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(m_wmPid, nullptr, WNOHANG) != m_wmPid; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_wmPid = 0;
  }
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) { m_pid = 0; return; }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Not gone after five seconds: leave it rather than wait without end.
  m_pid = 0;
}

}  // namespace qenui_gtk_test
