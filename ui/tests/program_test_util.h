// Running the real program as a child process in a temporary user's
// folders: spawn with extra environment, wait with a time-out, read its log.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup/single_instance.h"

extern char** environ;

namespace ui_test {

struct Child {
  pid_t pid = -1;
};

// Starts `program` with `args`; `env` entries ("NAME=value") are added to
// this process's environment. The child leads a process group of its own,
// so what it starts in turn (the program under umockdev-run) ends with it
// when it has to be killed.
inline Child Spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  std::vector<std::string> envs(env);
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  Child c;
  if (posix_spawn(&c.pid, program.c_str(), nullptr, &attr, argv.data(), envp.data()) != 0) c.pid = -1;
  posix_spawnattr_destroy(&attr);
  return c;
}

// The exit code, or -1 when it did not end in time: it is then killed with
// the processes of its group that are still there.
inline int WaitExit(Child& c, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    pid_t r = waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) {
      c.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-c.pid, SIGKILL);
  waitpid(c.pid, &status, 0);
  c.pid = -1;
  return -1;
}

// A helper program (a simulator that prints its settings) with its
// standard output in `out`; it ends with the test.
inline Child StartServer(const std::string& program, const std::string& out) {
  Child c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

// Ends the child (SIGTERM, then SIGKILL after 30 s) when a test leaves
// early, so a failed assertion leaves no program behind.
class ChildGuard {
 public:
  explicit ChildGuard(Child& child) : child_(child) {}
  ~ChildGuard() {
    if (child_.pid <= 0) return;
    kill(child_.pid, SIGTERM);
    WaitExit(child_, 30000);
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;

 private:
  Child& child_;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of `text` that begin with `prefix`.
inline std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// A USB phone as umockdev describes it (an Android device with its adb
// interface), with the given serial: the simulated phone's.
inline void WriteUmockdevPhone(const std::string& file, const std::string& serial) {
  const std::string path = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
  std::ofstream f(file);
  f << "P: " << path << "\nN: bus/usb/001/005\nE: DEVNAME=/dev/bus/usb/001/005\nE: DEVTYPE=usb_device\n"
    << "E: SUBSYSTEM=usb\nE: DRIVER=usb\nE: BUSNUM=001\nE: DEVNUM=005\nE: PRODUCT=12d1/1038/100\n"
    << "E: MAJOR=189\nE: MINOR=4\nA: idVendor=12d1\nA: idProduct=1038\nA: bcdDevice=0100\n"
    << "A: manufacturer=HUAWEI\nA: product=P7-L09\nA: serial=" << serial
    << "\nA: busnum=1\nA: devnum=5\nA: bNumInterfaces= 2\nA: authorized=1\nA: dev=189:4\n";
  const char* interfaces[] = {"080650", "ff4201"};
  for (int n = 0; n < 2; ++n) {
    const std::string i = interfaces[n];
    f << "\nP: " << path << "/1-1:1." << n << "\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n"
      << "A: bInterfaceNumber=0" << n << "\nA: bInterfaceClass=" << i.substr(0, 2)
      << "\nA: bInterfaceSubClass=" << i.substr(2, 2) << "\nA: bInterfaceProtocol=" << i.substr(4, 2) << "\n";
  }
}

inline bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Asks the first instance whose runtime folder is `runtime` to quit (1295)
// through its socket. A first instance still busy with an earlier probe
// (one that was stopped and resumed, or one on a loaded machine) may let an
// answer time pass: ask again, as a user starting the program again would.
// The quit request is sent only after an answer, so it never goes twice.
inline bool AskFirstToQuit(const std::string& runtime) {
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  bool sent = false;
  for (int attempt = 0; attempt < 5 && !sent; ++attempt)
    sent = CSingleInstance::SendToRunningInstance(u"Shelfhub", "post 1295 0 0\n");
  unsetenv("XDG_RUNTIME_DIR");
  return sent;
}

// A temporary user and program folder for one program run.
class ProgramSandbox {
 public:
  ProgramSandbox() {
    char pattern[] = "/tmp/phonedeck_run_XXXXXX";
    if (mkdtemp(pattern)) root_ = pattern;
    for (const char* d : {"/home", "/runtime", "/program", "/program/log"}) mkdir((root_ + d).c_str(), 0700);
  }
  ~ProgramSandbox() {
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
  }
  const std::string& Root() const { return root_; }
  std::string Program() const { return root_ + "/program"; }
  std::string Log() const { return root_ + "/program/log/zelvik.log"; }
  std::string Runtime() const { return root_ + "/runtime"; }
  std::vector<std::string> Env(bool headless) const {
    std::vector<std::string> env{"HOME=" + root_ + "/home",       "XDG_CONFIG_HOME=" + root_ + "/home/.config",
                                 "XDG_DATA_HOME=" + root_ + "/home/.local/share", "XDG_RUNTIME_DIR=" + Runtime(),
                                 "TMPDIR=" + root_,                 "PHONEDECK_PROGRAM_DIR=" + Program()};
    // No session bus: the browser engine asks for one when it first loads a
    // page, and without an address GLib starts dbus-launch by fork. Under
    // umockdev-run that child can hang before exec on a lock of the preload
    // library that another thread held at the fork, and the UI thread with
    // it. An address where nothing listens fails at once instead.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + Runtime() + "/no-session-bus");
    env.push_back("NO_AT_BRIDGE=1");
    if (headless) env.push_back("PHONEDECK_HEADLESS=1");
    return env;
  }

 private:
  std::string root_;
};

}  // namespace ui_test
