// The child-process runner against small shell scripts.
#include "app/adb/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/adb/tests/temp_folder.h"

namespace adb {
namespace {

using testing_support::TempFolder;

uint64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(ChildProcessTest, CollectsOutputAndErrorWithArgumentsVerbatim) {
  TempFolder dir;
  const std::string script = dir.Script("echo.sh", "printf '%s|' \"$@\"; echo oops >&2; exit 3\n");
  ChildResult r = RunChildProcess(script, {"a b", "$HOME", "\"q\"", ";ls"}, 10000);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, "a b|$HOME|\"q\"|;ls|oops\n");
}

TEST(ChildProcessTest, OutputWrittenJustBeforeExitIsKept) {
  TempFolder dir;
  // A long quiet phase, then the output and an immediate exit.
  const std::string script = dir.Script("late.sh", "sleep 0.3; printf 'Success\\r\\n'\n");
  for (int i = 0; i < 5; ++i) {
    ChildResult r = RunChildProcess(script, {}, 10000);
    EXPECT_EQ(r.output, "Success\r\n");
  }
}

TEST(ChildProcessTest, LargeOutputBeyondThePipeBuffer) {
  TempFolder dir;
  const std::string script = dir.Script("big.sh", "head -c 1000000 /dev/zero | tr '\\0' 'x'\n");
  ChildResult r = RunChildProcess(script, {}, 20000);
  EXPECT_EQ(r.output.size(), 1000000u);
}

// What an open descriptor points at: its object's device and inode (a
// pipe's or a socket's own inode; a file's), read through /proc.
struct OpenObject {
  dev_t dev;
  ino_t ino;
  bool operator<(const OpenObject& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// The descriptors of process `pid` (or this one) and what each points at
// (with the link text, for messages).
std::map<int, std::pair<OpenObject, std::string>> OpenDescriptors(const std::string& pid = "self") {
  std::map<int, std::pair<OpenObject, std::string>> found;
  const std::string folder = "/proc/" + pid + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (pid == "self" && fd == own) continue;
    const std::string link = folder + "/" + entry->d_name;
    struct stat info {};
    if (stat(link.c_str(), &info) != 0) continue;  // closed meanwhile
    char target[512] = {};
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    found[fd] = {OpenObject{info.st_dev, info.st_ino}, length > 0 ? std::string(target, length) : "?"};
  }
  closedir(dir);
  return found;
}

// Descriptors the test opens without close-on-exec, as a careless library
// leaves them: a file, both ends of a pipe and of a socket pair, each kind
// at the lowest free number and far above it.
class PlantedDescriptors {
 public:
  PlantedDescriptors(const std::string& file) {
    int pipe_ends[2] = {-1, -1};
    int socket_ends[2] = {-1, -1};
    const int opened = open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ok_ = opened >= 0 && pipe(pipe_ends) == 0 && socketpair(AF_UNIX, SOCK_STREAM, 0, socket_ends) == 0;
    Plant(opened, 3);
    Plant(opened, 600);
    Plant(pipe_ends[0], 3);
    Plant(pipe_ends[1], 700);
    Plant(socket_ends[0], 3);
    Plant(socket_ends[1], 800);
    for (int fd : {opened, pipe_ends[0], pipe_ends[1], socket_ends[0], socket_ends[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  ~PlantedDescriptors() {
    for (int fd : planted_) close(fd);
  }
  bool ok() const { return ok_ && planted_.size() == 6; }
  const std::vector<int>& numbers() const { return planted_; }

 private:
  void Plant(int fd, int from) {
    if (fd < 0) return;
    const int copy = fcntl(fd, F_DUPFD, from);  // without FD_CLOEXEC
    if (copy >= 0) planted_.push_back(copy);
  }
  bool ok_ = false;
  std::vector<int> planted_;
};

// Nothing the child holds beyond its standard streams points at anything
// this process has open while the child runs: not the planted descriptors
// (low or high, file, pipe or socket), not the runner's own pipe ends,
// nothing else. What the child opens for itself is its own and never
// matches. The child is held by a script that ends in `exec sleep`; the
// run is then cancelled, which ends it.
TEST(ChildProcessTest, InheritsNothingButItsThreeStandardStreams) {
  TempFolder dir;
  PlantedDescriptors planted(dir.File("planted"));
  ASSERT_TRUE(planted.ok());
  const std::string held = dir.Script("held.sh", "echo $$ > '" + dir.File("pid") + "'; exec sleep 60\n");
  ChildControl control;
  ChildResult run;
  std::thread worker([&] {
    ChildControlScope scope(&control);
    run = RunChildProcess(held, {}, 60000);
  });
  // The pid is written before the exec: wait until the process is sleep.
  std::string pid;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    pid = dir.Read("pid");
    if (!pid.empty() && pid.back() == '\n') pid.pop_back();
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    if (!pid.empty() && std::getline(comm, name) && name == "sleep") break;
    if (ElapsedMs(start) > 20000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto child = OpenDescriptors(pid);
  const auto parent = OpenDescriptors();
  control.Cancel();
  worker.join();
  ASSERT_FALSE(child.empty()) << "the child's descriptors were never seen (pid '" << pid << "')";
  EXPECT_TRUE(run.cancelled);

  std::map<OpenObject, std::string> ours;
  for (const auto& [fd, object] : parent) ours[object.first] = std::to_string(fd) + " -> " + object.second;
  for (const auto& [fd, object] : child) {
    if (fd <= 2) continue;
    const auto same = ours.find(object.first);
    EXPECT_TRUE(same == ours.end()) << "the child's descriptor " << fd << " -> " << object.second
                                    << " is this process's " << same->second;
  }
  // Its own three: /dev/null in, and the runner's one pipe out (this
  // process holds the pipe's read end while the run lasts).
  ASSERT_EQ(child.count(0) + child.count(1) + child.count(2), 3u);
  EXPECT_EQ(child.at(0).second, "/dev/null");
  EXPECT_EQ(child.at(1).second.rfind("pipe:", 0), 0u) << child.at(1).second;
  EXPECT_EQ(child.at(2).second, child.at(1).second);
  EXPECT_EQ(ours.count(child.at(1).first), 1u) << "standard output is not the runner's pipe";
}

TEST(ChildProcessTest, DaemonHoldingThePipeDoesNotBlock) {
  TempFolder dir;
  // As adb does when it starts its server: a grandchild keeps the pipe.
  const std::string script = dir.Script("daemon.sh", "sleep 5 & echo started\n");
  auto start = std::chrono::steady_clock::now();
  ChildResult r = RunChildProcess(script, {}, 20000);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.output, "started\n");
  EXPECT_LT(ElapsedMs(start), 3000u);
}

TEST(ChildProcessTest, HungChildIsStoppedAtTheTimeOut) {
  TempFolder dir;
  const std::string script = dir.Script("hang.sh", "echo partial; exec sleep 60\n");
  auto start = std::chrono::steady_clock::now();
  ChildResult r = RunChildProcess(script, {}, 500);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.exited);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.output, "partial\n");
  EXPECT_LT(ElapsedMs(start), 5000u);
}

// What a run keeps is capped: exactly the cap is a whole answer; a child
// that writes past it, without end or not, is ended at once as at the
// time-out (here 60 s, never reached), and the run says its output went
// over the cap.
TEST(ChildProcessTest, OutputPastTheCapEndsTheChild) {
  constexpr size_t kCap = 64 * 1024;
  TempFolder dir;
  struct Case {
    const char* name;
    std::string body;  // of the child's script
    bool over_cap;
    bool ends_itself;  // exits by itself (else only the cap ends it)
  } cases[] = {
      {"exactly the cap", "head -c " + std::to_string(kCap) + " /dev/zero\n", false, true},
      {"one byte past the cap, then exits", "head -c " + std::to_string(kCap + 1) + " /dev/zero\n", true, true},
      {"past the cap, then silent", "head -c " + std::to_string(4 * kCap) + " /dev/zero; exec sleep 60\n", true, false},
      {"without end", "while :; do head -c 16384 /dev/zero; sleep 0.01; done\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = dir.Script("writer.sh", "echo $$ > '" + dir.File("pid") + "'; " + c.body);
    ChildResult r = RunChildProcess(script, {}, 60000, kCap);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.over_cap, c.over_cap);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.output.size(), kCap);
    if (!c.ends_itself) {
      EXPECT_FALSE(r.exited);
    }
    const pid_t child = static_cast<pid_t>(std::stol(dir.Read("pid")));
    EXPECT_EQ(kill(child, 0), -1) << "the child still runs";
  }
}

// The pid a "held" script wrote into <dir>/pid.<name>; 0 until it is there.
pid_t HeldPid(const TempFolder& dir, const std::string& name) {
  std::ifstream in(dir.File("pid." + name));
  long pid = 0;
  return in >> pid ? static_cast<pid_t>(pid) : 0;
}

// A cancelled control ends the child of the run in progress (and nothing
// else, not even the same program started by someone else), and runs after
// it do not start until the control is reset.
TEST(ChildProcessTest, ACancelledRunEndsOnlyItsOwnChild) {
  TempFolder dir;
  const std::string held = dir.Script("held.sh", "echo $$ > '" + dir.path() + "/pid.'\"$1\"; exec sleep 60\n");
  // The same program, started by the test itself (ended by it at the end).
  struct Outsider {
    pid_t pid = -1;
    ~Outsider() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } outsider;
  outsider.pid = fork();
  ASSERT_GE(outsider.pid, 0);
  if (outsider.pid == 0) {
    execl(held.c_str(), held.c_str(), "outsider", static_cast<char*>(nullptr));
    _exit(127);
  }
  ChildControl control;
  ChildResult run;
  std::thread worker([&] {
    ChildControlScope scope(&control);
    run = RunChildProcess(held, {"run"}, 60000);
  });
  const auto start = std::chrono::steady_clock::now();
  while ((HeldPid(dir, "run") == 0 || HeldPid(dir, "outsider") == 0) && ElapsedMs(start) < 10000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t child = HeldPid(dir, "run");
  control.Cancel();
  worker.join();
  ASSERT_NE(child, 0) << "the run's child never started";
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(run.exited);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(kill(child, 0), -1) << "the run's child still runs";
  int status = 0;
  EXPECT_EQ(waitpid(outsider.pid, &status, WNOHANG), 0) << "a process the run did not start was ended";

  ChildControlScope scope(&control);
  ChildResult refused = RunChildProcess(held, {"later"}, 1000);
  EXPECT_FALSE(refused.started);
  EXPECT_TRUE(refused.cancelled);
  control.Reset();
  ChildResult again = RunChildProcess("/bin/true", {}, 10000);
  EXPECT_TRUE(again.exited);
  EXPECT_FALSE(again.cancelled);
}

TEST(ChildProcessTest, MissingProgram) {
  ChildResult a = RunChildProcess("/nonexistent/adb", {"devices"}, 1000);
  EXPECT_FALSE(a.started);
  EXPECT_FALSE(a.error.empty());
  ChildResult b = RunChildProcess("pd-no-such-tool-on-path", {}, 1000);
  EXPECT_FALSE(b.started);
}

}  // namespace
}  // namespace adb
