#include "app/adb/tests/private_adb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process_list.h"

extern char** environ;

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

std::string NameOf(const std::string& setting) { return setting.substr(0, setting.find('=')); }

// Runs `args` in this process's environment changed by `env` ("NAME=value"
// sets, "NAME" removes), stdin and stderr as ours; its stdout goes to *out
// when given, else to /dev/null. Returns its exit status, or -1 when it did
// not run or end within `limit` (then it is killed: it is our own child).
int Run(std::vector<std::string> args, const std::vector<std::string>& env, std::string* out,
        std::chrono::seconds limit) {
  std::set<std::string> changed;
  for (const std::string& setting : env) changed.insert(NameOf(setting));
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    if (changed.count(NameOf(*e)) == 0) environment.push_back(*e);
  }
  for (const std::string& setting : env) {
    if (setting.find('=') != std::string::npos) environment.push_back(setting);
  }
  int pipe_fds[2] = {-1, -1};
  if (out && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (out) close(pipe_fds[1]);
  const auto end = Clock::now() + limit;
  bool open = out != nullptr && rc == 0;
  while (open && Clock::now() < end) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[512];
    const ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
    if (n > 0) out->append(chunk, static_cast<size_t>(n));
    open = n > 0;
  }
  if (out) close(pipe_fds[0]);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() >= end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the process is still the adb server this object started on `port`.
bool IsServerOn(pid_t pid, int port) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : line)
    if (c == '\0') c = ' ';
  return line.find(" -P " + std::to_string(port) + " fork-server server") != std::string::npos;
}

}  // namespace

bool PrivateAdbServer::Start(const std::string& adb, const std::string& home) {
  Stop();
  adb_ = adb;
  home_ = home;
  failure_.clear();
  std::string said;
  const int status = Run({"/usr/bin/python3", std::string(PD_SOURCE_DIR) + "/testing/phone_sim/adb_server.py",
                          "--adb", adb, "--home", home},
                         {}, &said, std::chrono::seconds(120));
  std::istringstream words(said.substr(0, said.find('\n')));
  std::string word;
  words >> word;
  if (status != 0 || word != "ADBSERVER" || !(words >> word) || word != "READY") {
    failure_ = "adb_server.py exited with " + std::to_string(status) + ", said: " + said;
    return false;
  }
  while (words >> word) {
    if (word.rfind("port=", 0) == 0) port_ = std::atoi(word.c_str() + 5);
    if (word.rfind("pid=", 0) == 0) pid_ = std::atoi(word.c_str() + 4);
  }
  if (port_ <= 0 || pid_ <= 0) {
    failure_ = "no port or process id in: " + said;
    port_ = 0;
    pid_ = 0;
    return false;
  }
  return true;
}

bool PrivateAdbServer::Stop() {
  if (pid_ <= 0) return true;
  // kill-server goes to whoever listens on the port: only while that is
  // still this object's server (one that ended early may have left the port
  // to another test's server).
  if (IsServerOn(pid_, port_))
    Run({adb_, "kill-server"},
        {"HOME=" + home_, "TMPDIR=" + home_, "ANDROID_ADB_SERVER_PORT=" + std::to_string(port_), "ADB_SERVER_SOCKET"},
        nullptr, std::chrono::seconds(15));
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = platform::IsProcessGone(pid_);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A server that did not hear kill-server is ended by its process id, as
  // long as that is still the server this object started.
  if (!gone && IsServerOn(pid_, port_))
    gone = platform::EndProcesses({pid_}, std::chrono::seconds(5)).front() == platform::EndResult::kEnded;
  pid_ = 0;
  port_ = 0;
  return gone;
}

}  // namespace testing_support
