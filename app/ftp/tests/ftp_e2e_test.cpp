// The FTP channel against the simulated phone's FTP server through its adb
// forwards, and the plain download against a loopback HTTP server.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/adb/tests/phone_sim_process.h"
#include "app/adb/tests/temp_folder.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/ftp/ftpcmd_tool.h"
#include "foundation/base/log.h"
#include "testing/wait_until.h"

extern char** environ;

namespace {

using testing_support::PhoneSim;
using testing_support::TempFolder;

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Progress messages, recorded by a test poster.
std::mutex g_lock;
std::vector<PostedMessage> g_posts;
bool TestIsWindow(uintptr_t wnd) { return wnd != 0; }
bool TestPost(uintptr_t wnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_posts.push_back(PostedMessage{wnd, message, wParam, lParam});
  return true;
}
std::vector<int> PercentsFor(uintptr_t wnd) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<int> out;
  for (const PostedMessage& m : g_posts) {
    if (m.wnd == wnd && m.message == msg::kFtpProgress) out.push_back(static_cast<int>(m.lParam));
  }
  return out;
}

class FtpE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new PhoneSim();
    ASSERT_TRUE(sim_->Start({"--forward"})) << sim_->Failure();
    SetWindowPoster(WindowPoster{TestIsWindow, TestPost});
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(sim_->Errors(), "[]");
    delete sim_;
    sim_ = nullptr;
    SetWindowPoster(WindowPoster{});
  }
  void SetUp() override {
    tool_.SetHost("ftp://127.0.0.1", "8:8", sim_->Port("ftp_port"));
    sd_ = sim_->Field("root") + "/storage/sdcard0/";
  }

  static PhoneSim* sim_;
  CFtpCmdTool tool_;
  TempFolder dir_;
  std::string sd_;
};
PhoneSim* FtpE2eTest::sim_ = nullptr;

TEST_F(FtpE2eTest, UploadDownloadDeleteWithAwkwardNames) {
  const std::string content(300000, 'z');
  const std::string local = dir_.Write("src.mp3", content);
  for (const std::string name : {"a b 歌曲.mp3", "#1?x%y&+.mp3", "plain.mp3"}) {
    const std::string remote = "sdcard/Tamsil/New Folder/" + name;
    FtpTransferContext up{0, 0x501};
    ASSERT_TRUE(tool_.UploadFile(remote.c_str(), local.c_str(), &up)) << name;
    EXPECT_NE(up.handle, 0u);
    ASSERT_TRUE(Exists(sd_ + "Tamsil/New Folder/" + name)) << name;
    const std::vector<int> percents = PercentsFor(0x501);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);

    FtpTransferContext down{0, 0x502};
    const std::string back = dir_.File("back " + name);
    ASSERT_TRUE(tool_.DownloadFileWithProgress(remote.c_str(), back.c_str(), &down)) << name;
    EXPECT_EQ(dir_.Read("back " + name), content);
    EXPECT_EQ(PercentsFor(0x502).back(), 100);

    EXPECT_TRUE(tool_.DeleteFile(remote.c_str())) << name;
    EXPECT_FALSE(Exists(sd_ + "Tamsil/New Folder/" + name));
    EXPECT_FALSE(tool_.DeleteFile(remote.c_str())) << name;
  }
}

TEST_F(FtpE2eTest, MissingFilesOnEitherSide) {
  EXPECT_FALSE(tool_.UploadFile("sdcard/x.mp3", dir_.File("missing.mp3").c_str(), nullptr));
  const std::string local = dir_.File("never.mp3");
  EXPECT_FALSE(tool_.DownloadFileWithProgress("sdcard/none/none.mp3", local.c_str(), nullptr));
  EXPECT_FALSE(Exists(local));
  EXPECT_FALSE(tool_.DownloadFile(("ftp://8:8@127.0.0.1:" + sim_->Field("ftp_port") + "/sdcard/none.mp3").c_str(),
                                  local.c_str()));
  EXPECT_FALSE(Exists(local));
  EXPECT_FALSE(tool_.UploadFile("sdcard/a\r\nDELE b", dir_.Write("x", "x").c_str(), nullptr));
}

TEST_F(FtpE2eTest, EmptyFileTravelsWithZeroPercentages) {
  const std::string local = dir_.Write("empty.txt", "");
  FtpTransferContext up{0, 0x601};
  ASSERT_TRUE(tool_.UploadFile("sdcard/empty.txt", local.c_str(), &up));
  FtpTransferContext down{0, 0x602};
  const std::string back = dir_.File("empty back.txt");
  ASSERT_TRUE(tool_.DownloadFileWithProgress("sdcard/empty.txt", back.c_str(), &down));
  EXPECT_TRUE(Exists(back));
  for (uintptr_t wnd : {uintptr_t{0x601}, uintptr_t{0x602}}) {
    for (int p : PercentsFor(wnd)) EXPECT_EQ(p, 0);
  }
  EXPECT_TRUE(tool_.DeleteFile("sdcard/empty.txt"));
}

TEST_F(FtpE2eTest, PauseCancelsOnlyItsOwnTransfer) {
  // A finished download beside the cancelled upload must keep its file.
  const std::string small = dir_.Write("small.bin", std::string(4000, 's'));
  ASSERT_TRUE(tool_.UploadFile("sdcard/keep.bin", small.c_str(), nullptr));

  const std::string big = dir_.Write("big.bin", std::string(64 << 20, 'b'));
  FtpTransferContext up{0, 0x701};
  std::atomic<bool> result{true};
  std::thread upload([&] { result = tool_.UploadFile("sdcard/big.bin", big.c_str(), &up); });
  // Wait until the upload's bytes flow (its data connection is made: the
  // first progress comes before that), then cancel it from here. The
  // simulated phone, like the agent, has one passive data port, so two
  // sessions asking for it at once could be paired crosswise.
  const auto flowing = [] {
    for (int p : PercentsFor(0x701))
      if (p > 0) return true;
    return false;
  };
  for (int i = 0; i < 4000 && !flowing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(flowing());
  FtpTransferContext down{0, 0x702};
  const std::string kept = dir_.File("kept.bin");
  EXPECT_TRUE(tool_.DownloadFileWithProgress("sdcard/keep.bin", kept.c_str(), &down));  // the upload is joined below
  EXPECT_NE(down.handle, up.handle);
  EXPECT_TRUE(tool_.Pause(up.handle));
  upload.join();
  EXPECT_FALSE(result.load());
  EXPECT_TRUE(testing_support::WaitUntil([&] { return !Exists(sd_ + "big.bin"); })) << "the cut upload's file stayed";
  EXPECT_EQ(dir_.Read("kept.bin"), std::string(4000, 's'));
  EXPECT_FALSE(tool_.Pause(up.handle));  // over
  EXPECT_FALSE(tool_.Pause(987654));
  EXPECT_TRUE(tool_.DeleteFile("sdcard/keep.bin"));
}

// An upload cut while the phone holds it part-way (its file begun), with
// the phone's next greeting held: the cut returns while the phone holds
// the greeting the deletion of the file waits for. Returns the cut upload's
// result; the faults are still on.
bool CutWhileStoring(PhoneSim& sim, CFtpCmdTool& tool, const std::string& remote, const std::string& local) {
  EXPECT_EQ(sim.Control("fault ftpstall=65536").substr(0, 2), "OK");
  std::atomic<bool> cancel{false};
  std::atomic<bool> result{true};
  std::thread upload([&] { result = tool.UploadFile(remote.c_str(), local.c_str(), nullptr, &cancel); });
  EXPECT_TRUE(testing_support::WaitUntil([&] { return sim.Control("held") == "OK 1"; })) << sim.Control("held");
  EXPECT_EQ(sim.Control("fault ftphold=600000").substr(0, 2), "OK");
  cancel = true;
  upload.join();
  return result;
}

// The deletion of a cut upload's file runs off the thread that cut it: the
// cut returns while the phone still holds the greeting the deletion needs,
// the file there; once the phone greets, the file goes.
TEST_F(FtpE2eTest, ACutUploadsFileIsDeletedOffTheThreadThatCutIt) {
  const std::string local = dir_.Write("cut.mp3", std::string(1 << 20, 'c'));
  EXPECT_FALSE(CutWhileStoring(*sim_, tool_, "sdcard/Tamsil/cut.mp3", local));
  EXPECT_TRUE(Exists(sd_ + "Tamsil/cut.mp3")) << "deleted before the phone greeted";
  EXPECT_TRUE(testing_support::WaitUntil([&] { return sim_->Control("held") == "OK 2"; })) << sim_->Control("held");
  sim_->Control("clear");
  EXPECT_TRUE(testing_support::WaitUntil([&] { return !Exists(sd_ + "Tamsil/cut.mp3"); }))
      << "the cut upload's file stayed";
}

// An upload to the path of a cut upload whose file is still being deleted
// waits for the deletion, and then stores its file whole: the deletion
// never reaches it.
TEST_F(FtpE2eTest, AnUploadWaitsForTheDeletionOfACutUploadsFileOfItsPath) {
  const std::string first = dir_.Write("first.mp3", std::string(1 << 20, 'f'));
  const std::string second = dir_.Write("second.mp3", "the second upload, whole");
  EXPECT_FALSE(CutWhileStoring(*sim_, tool_, "sdcard/Tamsil/again.mp3", first));
  std::atomic<bool> result{false};
  std::thread upload([&] { result = tool_.UploadFile("sdcard/Tamsil/again.mp3", second.c_str(), nullptr); });
  EXPECT_TRUE(testing_support::WaitUntil([&] { return tool_.UploadsWaitingForCleanup() == 1; }))
      << "the upload did not wait; phone holds " << sim_->Control("held");
  sim_->Control("clear");
  upload.join();
  EXPECT_TRUE(result.load());
  std::ifstream landed(sd_ + "Tamsil/again.mp3", std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(landed)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(content == "the second upload, whole") << "the phone's file has " << content.size() << " bytes";
  EXPECT_TRUE(tool_.DeleteFile("sdcard/Tamsil/again.mp3"));
}

// A cancel before the upload began storing (the phone still greeting) must
// leave the phone's own file of that name alone: nothing of this upload is
// there to clear away.
TEST_F(FtpE2eTest, CancelBeforeStoringKeepsThePhonesOwnFile) {
  const std::string own = "phone's own photo";
  mkdir((sd_ + "DCIM").c_str(), 0755);
  mkdir((sd_ + "DCIM/Camera").c_str(), 0755);
  { std::ofstream(sd_ + "DCIM/Camera/IMG_0001.jpg", std::ios::binary) << own; }
  const std::string local = dir_.Write("IMG_0001.jpg", "the imported photo");
  ASSERT_EQ(sim_->Control("fault ftphold=1500").substr(0, 2), "OK");
  FtpTransferContext up{0, 0x711};
  std::atomic<bool> result{true};
  std::thread upload([&] { result = tool_.UploadFile("sdcard/DCIM/Camera/IMG_0001.jpg", local.c_str(), &up); });
  // This tool's first transfer has handle 1; Pause finds it once it began.
  while (!tool_.Pause(1)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  upload.join();
  sim_->Control("clear ftphold");
  EXPECT_FALSE(result.load());
  std::ifstream kept(sd_ + "DCIM/Camera/IMG_0001.jpg", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), own);
}

// Phone files as a hostile phone serves them, each fetched with its bounds:
// past a bound the download fails and leaves no file; within them it is
// saved whole. The phone's files are sparse: they cost the disk nothing.
struct HostilePhoneFile {
  const char* label;
  uint64_t size;                      // of the phone's file
  std::optional<uint64_t> max_bytes;  // the bound asked for
  bool disk_at_floor;                 // the local disk has no room above the floor of free space
  bool saved;
};

const HostilePhoneFile kHostilePhoneFiles[] = {
    {"a thumbnail of 256 MiB", 256ull << 20, 1 << 20, false, false},
    {"a file one byte longer than listed", 300001, 300000, false, false},
    {"a file listed empty that is not", 10, 0, false, false},
    {"a file of exactly its bound", 1 << 20, 1 << 20, false, true},
    {"a file with no bound on a disk at its floor", 4 << 20, std::nullopt, true, false},
};

TEST_F(FtpE2eTest, HostilePhoneFilesFailCleanlyOrArriveWhole) {
  for (const HostilePhoneFile& c : kHostilePhoneFiles) {
    SCOPED_TRACE(c.label);
    const std::string phone_file = sd_ + "hostile.bin";
    { std::ofstream(phone_file, std::ios::binary); }
    ASSERT_EQ(truncate(phone_file.c_str(), static_cast<off_t>(c.size)), 0);
    if (c.disk_at_floor) {
      struct statvfs st {};
      ASSERT_EQ(statvfs(dir_.path().c_str(), &st), 0);
      const uint64_t free_bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
      setenv("PHONEDECK_XLDL_FREE_FLOOR", std::to_string(free_bytes + (1ull << 40)).c_str(), 1);
    }
    DownloadLimits limits;
    limits.max_bytes = c.max_bytes;
    limits.deadline_s = 60;
    const std::string local = dir_.File("fetched.bin");
    FtpTransferContext down{0, 0x721};
    EXPECT_EQ(tool_.DownloadFileWithProgress("sdcard/hostile.bin", local.c_str(), &down, limits), c.saved);
    unsetenv("PHONEDECK_XLDL_FREE_FLOOR");
    struct stat info {};
    if (c.saved) {
      ASSERT_EQ(stat(local.c_str(), &info), 0);
      EXPECT_EQ(static_cast<uint64_t>(info.st_size), c.size);
    } else {
      EXPECT_NE(stat(local.c_str(), &info), 0) << "no part left";
    }
    unlink(local.c_str());
    unlink(phone_file.c_str());
  }
}

TEST_F(FtpE2eTest, AChildStartedDuringAnUploadDoesNotKeepItOpen) {
  // The browser engine starts its processes the way this child is started:
  // it inherits every descriptor that is not close-on-exec. Had it inherited
  // the upload's data connection, the server would never see it end and
  // the upload would wait for the server's answer until it timed out.
  const std::string content(16 << 20, 'u');
  const std::string big = dir_.Write("inherited.bin", content);
  FtpTransferContext up{0, 0x703};
  std::atomic<bool> result{false};
  std::thread upload([&] { result = tool_.UploadFile("sdcard/inherited.bin", big.c_str(), &up); });
  const auto flowing = [] {
    for (int p : PercentsFor(0x703))
      if (p > 0) return true;
    return false;
  };
  for (int i = 0; i < 4000 && !flowing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(flowing());
  pid_t child = -1;
  char sleep_name[] = "sleep", seconds[] = "120";
  char* argv[] = {sleep_name, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  upload.join();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(result.load());
  struct stat info;
  ASSERT_EQ(stat((sd_ + "inherited.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, static_cast<off_t>(content.size()));
  EXPECT_TRUE(tool_.DeleteFile("sdcard/inherited.bin"));
}

TEST_F(FtpE2eTest, PlainDownloadHttpAndFtp) {
  httplib::Server server;
  server.Get("/icon.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("\x89PNG-data", "image/png");
  });
  server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/icon.png"); });
  server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  const std::string local = dir_.File("icon.png");
  EXPECT_TRUE(tool_.DownloadFile((base + "/icon.png").c_str(), local.c_str()));
  EXPECT_EQ(dir_.Read("icon.png"), "\x89PNG-data");
  EXPECT_TRUE(tool_.DownloadFile((base + "/moved").c_str(), dir_.File("moved.png").c_str()));
  EXPECT_EQ(dir_.Read("moved.png"), "\x89PNG-data");

  const std::string missing = dir_.File("404.png");
  EXPECT_FALSE(tool_.DownloadFile((base + "/nothing.png").c_str(), missing.c_str()));
  EXPECT_FALSE(Exists(missing));  // the error page is not saved
  EXPECT_FALSE(tool_.DownloadFile((base + "/to-file").c_str(), missing.c_str()));
  EXPECT_FALSE(tool_.DownloadFile("file:///etc/hostname", missing.c_str()));
  EXPECT_FALSE(Exists(missing));
  server.stop();
  serving.join();

  const std::string src = dir_.Write("via-ftp.txt", "hello phone");
  ASSERT_TRUE(tool_.UploadFile("sdcard/via ftp.txt", src.c_str(), nullptr));
  EXPECT_TRUE(tool_.DownloadFile(("ftp://8:8@127.0.0.1:" + sim_->Field("ftp_port") + "/sdcard/via%20ftp.txt").c_str(),
                                 dir_.File("got.txt").c_str()));
  EXPECT_EQ(dir_.Read("got.txt"), "hello phone");
  EXPECT_TRUE(tool_.DeleteFile("sdcard/via ftp.txt"));
}

TEST(FtpOfflineTest, NothingListeningAndTheLogSaysWhy) {
  TempFolder dir;
  mkdir(dir.File("log").c_str(), 0755);
  setenv("PHONEDECK_PROGRAM_DIR", dir.path().c_str(), 1);
  ASSERT_TRUE(base::BaseLog::GetInstance()->Open("log/ftp.log"));
  {
    CFtpCmdTool tool;
    tool.SetHost("ftp://127.0.0.1", "8:8", 1);  // port 1: refused
    EXPECT_FALSE(tool.UploadFile("sdcard/a.txt", dir.File("missing.txt").c_str(), nullptr));
    const std::string local = dir.Write("a.txt", "a");
    EXPECT_FALSE(tool.UploadFile("sdcard/a.txt", local.c_str(), nullptr));
    EXPECT_FALSE(tool.DownloadFileWithProgress("sdcard/a.txt", dir.File("b.txt").c_str(), nullptr));
    EXPECT_FALSE(Exists(dir.File("b.txt")));
    EXPECT_FALSE(tool.DeleteFile("sdcard/a.txt"));
  }
  base::BaseLog::GetInstance()->Close();
  unsetenv("PHONEDECK_PROGRAM_DIR");
  const std::string log = dir.Read("log/ftp.log");
  for (const std::string& line :
       {"Couldnt open '" + dir.File("missing.txt") + "': No such file or directory",
        std::string("curl_easy_perform() failed=Couldn't connect to server Ftphost_url=ftp://127.0.0.1:1/sdcard/a.txt"),
        std::string("curl upload over"), std::string("curl download over"),
        std::string("curl_easy_perform() failed=Couldn't connect to server file_path=sdcard/a.txt"),
        std::string("(ftpcmd_tool:")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

}  // namespace
