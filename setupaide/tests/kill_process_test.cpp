// Ending the processes that run from a folder, or by image name.
#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include "setupaide/setupaide.h"
#include "setupaide/setupaide_internal.h"
#include "setupaide/tests/test_support.h"

namespace {

// Each byte becomes one UTF-16 unit, which matches real UTF-16 only for ASCII text.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Waits for a child of the test: true when `signal` ended it, false when it
// is still running after `ms` milliseconds.
bool EndedBy(int signal, pid_t pid, int ms) {
  // The child is polled every 10 ms, ms/10 times, so 2000 ms means 200 polls; under 10 ms there
  // are no polls and the result is false. WNOHANG keeps each poll from blocking, and a finished
  // child is reaped here.
  for (int i = 0; i < ms / 10; ++i) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // A child that exited normally, or was ended by a different signal, gives false.
    if (r == pid) return WIFSIGNALED(status) && WTERMSIG(status) == signal;
    usleep(10000);
  }
  return false;
}
bool EndedBySigterm(pid_t pid, int ms) { return EndedBy(SIGTERM, pid, ms); }

// Starts `image` with SIGTERM ignored (the disposition survives the exec).
pid_t SpawnIgnoringSigterm(const std::string& image) {
  const pid_t pid = fork();
  if (pid == 0) {
    // An ignored disposition carries across exec, so this copy of sleep does not react to SIGTERM.
    signal(SIGTERM, SIG_IGN);
    // The "60" argument makes sleep run for a minute; if the exec fails, the child exits with 127.
    execl(image.c_str(), image.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits until the child runs `image` (its exec is done, so /proc shows it);
// false after `ms` milliseconds.
bool RunsImage(pid_t pid, const std::string& image, int ms) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // The /proc exe link is polled every 5 ms and compared exactly, so this holds only when `image`
  // is the path the kernel reports.
  for (int i = 0; i < ms / 5; ++i) {
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == image) return true;
    usleep(5000);
  }
  return false;
}

// The process is reaped with a blocking wait, so Stop is only for processes that take SIGTERM.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

class SetupaideKill : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own temporary folder, which TearDown removes.
    dir_ = setupaide_test::MakeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { setupaide_test::RemoveTree(dir_); }
  std::string Copy(const std::string& from, const std::string& to) {
    // A failed copy is recorded as a test failure, but the path is still returned.
    EXPECT_TRUE(setupaide_test::CopyExecutable(from, dir_ + to));
    return dir_ + to;
  }
  std::string dir_;
};

// Processes under app and app/tools count (2); the copy under outside, reachable only through a
// link, must keep running.
TEST_F(SetupaideKill, EndsProcessesUnderTheFolderOnly) {
  ASSERT_EQ(mkdir((dir_ + "/app").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/app/tools").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/outside").c_str(), 0755), 0);
  const std::string top = Copy("/bin/sleep", "/app/sleep");
  const std::string nested = Copy("/bin/sleep", "/app/tools/sleep2");
  const std::string outside = Copy("/bin/sleep", "/outside/sleep");
  // A link inside the folder to a folder outside is not followed.
  ASSERT_EQ(symlink((dir_ + "/outside").c_str(), (dir_ + "/app/linked").c_str()), 0);

  const pid_t a = setupaide_test::Spawn({top, "60"});
  const pid_t b = setupaide_test::Spawn({nested, "60"});
  const pid_t c = setupaide_test::Spawn({outside, "60"});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(c, 0);
  ASSERT_TRUE(RunsImage(a, top, 10000));
  ASSERT_TRUE(RunsImage(b, nested, 10000));
  ASSERT_TRUE(RunsImage(c, outside, 10000));

  // The folder given with a trailing slash.
  EXPECT_EQ(KillProcessByFolder(Widen(dir_ + "/app/").c_str()), 2);
  EXPECT_TRUE(EndedBySigterm(a, 2000));
  EXPECT_TRUE(EndedBySigterm(b, 2000));
  // The short wait only checks that c is still alive; Stop ends and reaps it afterwards.
  EXPECT_FALSE(EndedBySigterm(c, 200)) << "a process outside the folder was ended";
  Stop(c);
}

// A process that ignores SIGTERM is killed once the grace has passed; one
// that takes SIGTERM ends by it.
TEST_F(SetupaideKill, WhatOutlivesTheGraceIsKilled) {
  const std::string polite = Copy("/bin/sleep", "/polite");
  const std::string stubborn = Copy("/bin/sleep", "/stubborn");
  const pid_t p = setupaide_test::Spawn({polite, "60"});
  const pid_t s = SpawnIgnoringSigterm(stubborn);
  ASSERT_GT(p, 0);
  ASSERT_GT(s, 0);
  ASSERT_TRUE(RunsImage(p, polite, 10000));
  ASSERT_TRUE(RunsImage(s, stubborn, 10000));
  // With a 200 ms grace, the stubborn process survives SIGTERM and then gets SIGKILL. Both count
  // as ended, giving 2.
  EXPECT_EQ(setupaide::EndTargets({{p, polite}, {s, stubborn}}, std::chrono::milliseconds(200)), 2);
  EXPECT_TRUE(EndedBy(SIGTERM, p, 2000));
  // The process that ignores SIGTERM must have been ended by SIGKILL.
  const bool killed = EndedBy(SIGKILL, s, 2000);
  EXPECT_TRUE(killed) << "the process that ignores SIGTERM still runs";
  if (!killed) {
    kill(s, SIGKILL);
    waitpid(s, nullptr, 0);
  }
}

TEST_F(SetupaideKill, TheCallerInsideTheFolderSurvivesAndFinishesTheScan) {
  ASSERT_EQ(mkdir((dir_ + "/app").c_str(), 0755), 0);
  // The probe runs from inside the folder and calls kill_folder on it. It must print 1 (only the
  // worker ended, itself skipped) and exit with 0, which shows the scan finished.
  const std::string probe = Copy(SETUPAIDE_PROBE, "/app/Phonedeck");
  const std::string worker = Copy("/bin/sleep", "/app/zz_worker");
  const pid_t w = setupaide_test::Spawn({worker, "60"});
  ASSERT_GT(w, 0);
  ASSERT_TRUE(RunsImage(w, worker, 10000));
  int code = -1;
  EXPECT_EQ(setupaide_test::RunAndRead({probe, SETUPAIDE_LIBRARY, "kill_folder", dir_ + "/app"}, &code),
            "1\n");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(EndedBySigterm(w, 2000));
}

// The caller's parent runs from the folder too (an installer that started
// it): it is left running, and so finishes its own work.
TEST_F(SetupaideKill, TheCallersParentInsideTheFolderSurvives) {
  ASSERT_EQ(mkdir((dir_ + "/app").c_str(), 0755), 0);
  // The copied shell sits in the folder and is the probe's parent. It must survive to print
  // "finished" after the probe's "1".
  const std::string shell = Copy("/bin/sh", "/app/setup");
  const std::string probe = Copy(SETUPAIDE_PROBE, "/app/Phonedeck");
  const std::string worker = Copy("/bin/sleep", "/app/zz_worker");
  const pid_t w = setupaide_test::Spawn({worker, "60"});
  ASSERT_GT(w, 0);
  ASSERT_TRUE(RunsImage(w, worker, 10000));
  const std::string script =
      "'" + probe + "' '" + SETUPAIDE_LIBRARY + "' kill_folder '" + dir_ + "/app'; echo finished";
  int code = -1;
  EXPECT_EQ(setupaide_test::RunAndRead({shell, "-c", script}, &code), "1\nfinished\n");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(EndedBySigterm(w, 2000));
}

TEST_F(SetupaideKill, NullMissingOrEmptyFolderEndsNothing) {
  EXPECT_EQ(KillProcessByFolder(nullptr), 0);
  EXPECT_EQ(KillProcessByFolder(u""), 0);
  EXPECT_EQ(KillProcessByFolder(Widen(dir_ + "/missing").c_str()), 0);
  // A missing folder fails realpath, and an empty string is refused earlier. The test folder
  // itself holds no files yet, so the listing is empty and 0 is returned.
  EXPECT_EQ(KillProcessByFolder(Widen(dir_).c_str()), 0);
}

TEST_F(SetupaideKill, ListingSkipsDotNamesAndLinks) {
  ASSERT_EQ(mkdir((dir_ + "/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/.hidden").c_str(), 0755), 0);
  { std::ofstream(dir_ + "/d/file"); }
  { std::ofstream(dir_ + "/.hidden/file"); }
  { std::ofstream(dir_ + "/.dotfile"); }
  ASSERT_EQ(symlink((dir_ + "/d/file").c_str(), (dir_ + "/link").c_str()), 0);
  // Only d/file is listed: .hidden and .dotfile start with '.', and the link is neither listed nor
  // followed.
  EXPECT_EQ(setupaide::ListFolderFiles(dir_), std::vector<std::string>{dir_ + "/d/file"});
}

TEST_F(SetupaideKill, KillByImageNameIgnoresCase) {
  std::random_device random;
  // The random suffix keeps the image name from matching any unrelated process on the machine.
  const std::string name = "pdkill_" + std::to_string(random() % 1000000);
  ASSERT_EQ(mkdir((dir_ + "/one").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/two").c_str(), 0755), 0);
  const std::string image_a = Copy("/bin/sleep", "/one/" + name);
  const std::string image_b = Copy("/bin/sleep", "/two/" + name);
  const std::string image_other = Copy("/bin/sleep", "/two/other_" + name);
  const pid_t a = setupaide_test::Spawn({image_a, "60"});
  const pid_t b = setupaide_test::Spawn({image_b, "60"});
  const pid_t other = setupaide_test::Spawn({image_other, "60"});
  ASSERT_TRUE(RunsImage(a, image_a, 10000));
  ASSERT_TRUE(RunsImage(b, image_b, 10000));
  ASSERT_TRUE(RunsImage(other, image_other, 10000));
  std::string upper = name;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The upper-case name matches both copies, since case is ignored. The whole file name must
  // match, so "other_" plus the name is left running.
  KillProcessA(upper.c_str());
  EXPECT_TRUE(EndedBySigterm(a, 2000));
  EXPECT_TRUE(EndedBySigterm(b, 2000));
  EXPECT_FALSE(EndedBySigterm(other, 200));
  Stop(other);
  // A null name returns at once without ending anything.
  KillProcessA(nullptr);
}

}  // namespace
