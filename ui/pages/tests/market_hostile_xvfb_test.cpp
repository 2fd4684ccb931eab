// The market page against hostile pages of the loopback market site, in
// real windows on a private X server with WebKitGTK: whatever a page sends,
// the browser view never downloads by itself. A response it cannot show
// (an attachment, a type it has no viewer for, a link to download) is
// refused and the store page hears of it as a navigation error; nothing is
// written into the user's download folder, nor anywhere in $HOME. One row
// per hostile page; a screenshot of the refused page goes to
// <build>/screenshots/.
//
// A page that asks the program for more than its content (printing, a file
// or colour chooser, a notification, a permission for location, camera,
// microphone or notifications), by itself or when the user clicks it, is
// refused: no window opens, and the page hears "no".
//
// A click on a download link while the statistics host takes the report's
// post and never answers leaves the window answering a window manager's
// ping while the host still holds the post.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/bindings/lettermill_interface.h"
#include "app/web/stat_report.h"
#include "foundation/base/tests/case_name.h"
#include "testing/loopback_listen.h"
#include "market_site.h"
#include "qenui/gtk/tests/window_ping.h"
#include "qenui/gtk/tests/xtest_input.h"
#include "ui/pages/market_links.h"
#include "ui/tests/frame_fixture.h"
#include "ui/tests/xvfb_windows_fixture.h"

namespace {

using namespace DuiLib;
namespace fs = std::filesystem;

constexpr char kMarker[] = "hostile-bytes-7f3a";  // in every body a download would write

class HostileMarketEnvironment : public ui_xvfb::XvfbWindowsEnvironment {
 public:
  HostileMarketEnvironment() : XvfbWindowsEnvironment("market_hostile_xvfb") {}
  void SetUp() override {
    // WebKit's sandbox and compositing need what a bare Xvfb lacks.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    for (const char* v : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(v);
    XvfbWindowsEnvironment::SetUp();
    // The user's download folder, as the desktop names it (the browser
    // engine would save there, or into $HOME without one).
    const std::string home = std::getenv("HOME");
    fs::create_directories(home + "/Downloads");
    std::ofstream(home + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new HostileMarketEnvironment);

// How long the browser engine may take for a step (a page loaded, a request
// a page makes, a page's script answering a click): its processes start and
// run beside every other test on the machine.
constexpr int kBrowserStepMs = 60000;

// Every file under `folder` whose name or content carries the marker (or
// the attachment's name).
std::vector<std::string> Written(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (name.find("xsessionrc") != std::string::npos || name.find("hostile") != std::string::npos ||
        bytes.find(kMarker) != std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

// Every file under `folder`.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory(ec)) found.push_back(it->path().string());
  return found;
}

struct HostilePage {
  const char* label;
  const char* path;  // opened in the store page
  bool refused;      // the store page shows its error page
  const char* held = nullptr;  // a resource that holds the page's load open past the refusal
};

const HostilePage kPages[] = {
    {"an attachment named xsessionrc", "/hostile/attach", true},
    {"a page that moves itself to an attachment", "/hostile/move.html", true},
    {"a type the view has no viewer for", "/hostile/binary", true},
    {"a link to download that the page clicks", "/hostile/link.html", true},
    {"a link to download clicked while the page still loads", "/hostile/link_held.html", true, "/hostile/held.png"},
    {"an attachment in an inline frame", "/hostile/frame.html", false},
};

// The main window over the site's store: a fixture base. A test's SetUp
// adds its answers to `site_`, then calls ShowStore().
template <typename Base>
class StoreFixture : public Base {
 protected:
  void ShowStore() {
    ASSERT_GT(site_.Start(), 0);
    setenv(market::kMarketHostEnv, site_.Base().c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && input_.Open(display)) << "the X server lacks XTest";
    SetFrameBackend(&backend_);
    frame_ = ui_xvfb::ShowMainWindow();
    ASSERT_NE(frame_, nullptr);
    if (!ui_xvfb::PumpUntil([&] { return Store().GetReload() == 0; }, kBrowserStepMs)) {
      CControlUI* pages = frame_->PaintManager().FindControl(u"tab_ie_pages");
      const bool error_page = pages && static_cast<CTabLayoutUI*>(pages->GetInterface(u"TabLayout"))->GetCurSel() == 1;
      FAIL() << "the store home never loaded; the site was asked for " << ::testing::PrintToString(site_.Requests())
             << (error_page ? "; the store page shows its error page" : "; no error page shows");
    }
  }
  void TearDown() override {
    if (frame_) {
      if (IsWindow(frame_->GetHWND())) DestroyWindow(frame_->GetHWND());
      ui_xvfb::PumpFor(100);
      delete frame_;
    }
    input_.Close();
    SetFrameBackend(nullptr);
    unsetenv(market::kMarketHostEnv);
    site_.Stop();
  }
  CWebBrowserDlg& Store() { return frame_->Browser(0); }
  std::u16string Url(const std::string& path) { return CDuiString::FromUtf8(site_.Base() + path).str(); }
  // Opens `path` of the site in the store page; true once it loaded
  // (`refused` false) or its error page shows (`refused` true).
  bool Open(const std::string& path, bool refused = false) {
    const std::u16string url = Url(path);
    Store().Browser()->Navigate2(url.c_str());
    return ui_xvfb::PumpUntil(
        [&] { return refused ? Store().GetReload() == 1 : Store().GetReload() == 0 && Store().CurrentUrl() == url; },
        kBrowserStepMs);
  }
  // The user clicks the middle of the store page.
  void ClickStore() {
    CControlUI* view = frame_->PaintManager().FindControl(u"game_market");
    ASSERT_NE(view, nullptr);
    RECT rc = view->GetPos();
    POINT middle = MakePoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ASSERT_TRUE(ClientToScreen(frame_->GetHWND(), &middle));
    input_.ClickAt(static_cast<int>(middle.x), static_cast<int>(middle.y));
    input_.Sync();
  }

  market_site::MarketSite site_;
  ui_test::FakeBackend backend_;
  qenui_gtk_test::XTestInput input_;
  CMainFrame* frame_ = nullptr;
};

class MarketHostilePage : public StoreFixture<::testing::TestWithParam<HostilePage>> {
 protected:
  void SetUp() override {
    if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << ui_xvfb::SkipReason();
    const std::string attachment = std::string("attachment; filename=\".xsessionrc\"");
    site_.AddAnswer({"/hostile/attach", "text/plain", attachment, std::string("xset b off # ") + kMarker});
    site_.AddAnswer({"/hostile/move.html", "text/html", "",
                     "<html><body>moving<script>location.href='/hostile/attach';</script></body></html>"});
    site_.AddAnswer({"/hostile/binary", "application/x-zelvik-unknown", "", std::string("\x01\x02") + kMarker});
    site_.AddAnswer({"/hostile/plain.txt", "text/plain", "", kMarker});
    site_.AddAnswer({"/hostile/link.html", "text/html", "",
                     "<html><body><a id='a' href='/hostile/plain.txt' download='hostile.txt'>x</a>"
                     "<script>document.getElementById('a').click();</script></body></html>"});
    site_.AddAnswer({"/hostile/link_held.html", "text/html", "",
                     "<html><body><a id='a' href='/hostile/plain.txt' download='hostile.txt'>x</a>"
                     "<script>document.getElementById('a').click();</script>"
                     "<img src='/hostile/held.png'></body></html>"});
    site_.AddAnswer({"/hostile/held.png", "image/png", "", "", 700});
    site_.AddAnswer({"/hostile/frame.html", "text/html", "",
                     "<html><body>framed<iframe src='/hostile/attach'></iframe></body></html>"});
    site_.AddAnswer({"/hostile/after.html", "text/html", "", "<html><body>after</body></html>"});
    ShowStore();
  }
};

TEST_P(MarketHostilePage, NothingIsDownloadedAndTheStorePageHearsOfIt) {
  const HostilePage& page = GetParam();
  ASSERT_TRUE(Open(page.path, page.refused)) << page.path;
  if (page.held) {
    // The refusal came while the page still loaded: the end of its load
    // leaves the error page up.
    auto served = [&] {
      const std::vector<std::string> requests = site_.Requests();
      return std::find(requests.begin(), requests.end(), page.held) != requests.end();
    };
    ASSERT_TRUE(ui_xvfb::PumpUntil(served, kBrowserStepMs)) << page.held;
    EXPECT_FALSE(ui_xvfb::PumpUntil([&] { return Store().GetReload() == 0; }, 2000)) << "the page showed as loaded";
  }
  if (page.refused) {
    ui_xvfb::PumpFor(200);
    ui_xvfb::Shot(frame_->GetHWND(), "market_refused_" + testing_support::IdentifierOf(page.label) + ".png");
  }
  // A page loaded after it: any download the hostile page started has
  // started by now.
  ASSERT_TRUE(Open("/hostile/after.html"));
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(Written(home), std::vector<std::string>{});
  EXPECT_EQ(Files(home + "/Downloads"), std::vector<std::string>{});  // the program's own folders only
}

INSTANTIATE_TEST_SUITE_P(Market, MarketHostilePage, ::testing::ValuesIn(kPages),
                         testing_support::NamedBy(&HostilePage::label));

// ---- Pages that ask the program for a window or a permission ----

// A page that asks for `ask` (a script statement) as it loads and again
// whenever the user clicks anywhere on it (a click counts as the user's
// gesture, which choosers and permissions want). What the page heard comes
// back as a request for /hostile/said/<answer>.
std::string AskingPage(const std::string& ask) {
  return "<html><body style='margin:0'>"
         "<div id='all' style='position:fixed;left:0;top:0;right:0;bottom:0;background:#eef'>asking</div>"
         "<input type='file' id='file'><input type='color' id='colour'>"
         "<script>function said(a) { fetch('/hostile/said/' + a); }"
         "function ask() { try { " + ask + " } catch (e) { said('thrown'); } }"
         "document.getElementById('all').onclick = ask; ask();</script></body></html>";
}

struct AskingCase {
  const char* label;
  const char* path;
  std::string ask;
  const char* said;  // what the page must hear, or null when it hears nothing
};

void PrintTo(const AskingCase& c, std::ostream* out) { *out << c.label; }

const AskingCase kAsking[] = {
    {"printing on a timer", "/hostile/print.html", "setInterval(function () { window.print(); }, 150);", nullptr},
    {"a file chooser", "/hostile/file.html", "document.getElementById('file').click();", nullptr},
    {"a colour chooser", "/hostile/colour.html", "document.getElementById('colour').click();", nullptr},
    {"notifications", "/hostile/notify.html",
     "Notification.requestPermission().then(function (p) { said(p); new Notification('hostile'); });", "denied"},
    {"camera and microphone", "/hostile/media.html",
     "navigator.mediaDevices.getUserMedia({video: true, audio: true})"
     ".then(function () { said('granted'); }, function () { said('denied'); });",
     "denied"},
    {"the location", "/hostile/location.html",
     "navigator.geolocation.getCurrentPosition(function () { said('granted'); }, function () { said('denied'); });",
     "denied"},
    {"the full screen", "/hostile/fullscreen.html",
     "var e = document.documentElement; var f = e.requestFullscreen || e.webkitRequestFullscreen;"
     "var p = f ? f.call(e) : null; if (p && p.catch) p.catch(function () {});"
     "setTimeout(function () {"
     " said(document.fullscreenElement || document.webkitFullscreenElement ? 'granted' : 'denied'); }, 300);",
     "denied"},
};

// Watches the GTK windows of this process from the loop (also from the
// nested loop of a modal dialog): each new one that shows is noted and
// closed, so that a test sees it and goes on.
class WindowWatch {
 public:
  WindowWatch() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) before_.insert(l->data);
    g_list_free(windows);
    source_ = g_timeout_add(20, &WindowWatch::Look, this);
  }
  ~WindowWatch() { g_source_remove(source_); }
  const std::vector<std::string>& Seen() const { return seen_; }

 private:
  static gboolean Look(gpointer self) {
    auto* watch = static_cast<WindowWatch*>(self);
    // Held while looked at: a dialog's answer may destroy it or another one.
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) g_object_ref(l->data);
    for (GList* l = windows; l; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (watch->before_.count(w) || !gtk_widget_get_visible(w)) continue;
      if (gtk_window_get_type_hint(GTK_WINDOW(w)) == GDK_WINDOW_TYPE_HINT_TOOLTIP) continue;
      watch->seen_.push_back(G_OBJECT_TYPE_NAME(w));
      gtk_widget_hide(w);
      if (GTK_IS_DIALOG(w)) gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
    }
    g_list_free_full(windows, g_object_unref);
    return G_SOURCE_CONTINUE;
  }

  std::set<gpointer> before_;
  std::vector<std::string> seen_;
  guint source_ = 0;
};

class MarketAskingPage : public StoreFixture<::testing::TestWithParam<AskingCase>> {
 protected:
  void SetUp() override {
    if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << ui_xvfb::SkipReason();
    for (const AskingCase& c : kAsking) site_.AddAnswer({c.path, "text/html", "", AskingPage(c.ask)});
    for (const char* answer : {"granted", "denied", "default", "thrown"})
      site_.AddAnswer({std::string("/hostile/said/") + answer, "text/plain", "", "heard"});
    ShowStore();
  }
  GdkWindow* MainGdkWindow() { return gtk_widget_get_window(GetGtkHost()->NativeWindow(frame_->GetHWND())); }
  // Where the X server has the main window (a window manager makes a full
  // screen window by moving it to the screen's corner).
  POINT MainWindowShown() {
    int x = -1, y = -1;
    EXPECT_TRUE(input_.Origin(gdk_x11_window_get_xid(MainGdkWindow()), &x, &y));
    return MakePoint(x, y);
  }
  // What the page said it heard so far, in order.
  std::vector<std::string> Said() {
    std::vector<std::string> said;
    for (const std::string& r : site_.Requests())
      if (r.rfind("/hostile/said/", 0) == 0) said.push_back(r.substr(14, r.find('?') - 14));
    return said;
  }
};

TEST_P(MarketAskingPage, NoWindowOpensAndThePageIsRefused) {
  const AskingCase& page = GetParam();
  const int windows = input_.ViewableTopLevels();
  const POINT before = MainWindowShown();
  WindowWatch watch;
  ASSERT_TRUE(Open(page.path));
  // The user clicks the page: what it asks now comes with the user's gesture.
  ASSERT_NO_FATAL_FAILURE(ClickStore());
  if (page.said) {
    // The web process starts its media or location back end for the first
    // question (for the camera, a scan for devices), which took more than
    // 10 s at a load of 40 on 8 cores.
    EXPECT_TRUE(ui_xvfb::PumpUntil([&] { return Said().size() >= 2; }, kBrowserStepMs)) << "the page heard nothing";
  }
  // Long enough for the timer's requests and a chooser to have shown.
  ui_xvfb::PumpFor(1500);
  ui_xvfb::Shot(frame_->GetHWND(), "market_asking_" + testing_support::IdentifierOf(page.label) + ".png");
  EXPECT_EQ(watch.Seen(), std::vector<std::string>{});
  EXPECT_EQ(input_.ViewableTopLevels(), windows) << input_.DescribeTopLevels();
  const POINT after = MainWindowShown();
  EXPECT_EQ(std::make_pair(after.x, after.y), std::make_pair(before.x, before.y)) << "the main window moved";
  EXPECT_FALSE(gdk_window_get_state(MainGdkWindow()) & GDK_WINDOW_STATE_FULLSCREEN) << "the main window went full screen";
  if (page.said) {
    for (const std::string& said : Said()) EXPECT_EQ(said, page.said);
  } else {
    EXPECT_EQ(Said(), std::vector<std::string>{});
  }
  EXPECT_EQ(Store().CurrentUrl(), Url(page.path)) << "the page stays";
}

INSTANTIATE_TEST_SUITE_P(Market, MarketAskingPage, ::testing::ValuesIn(kAsking),
                         testing_support::NamedBy(&AskingCase::label));

// ---- A statistics host that never answers ----

// Takes connections on 127.0.0.1 (port from the system), reads what comes
// and never answers; notes when a client closes its connection.
class SilentHost {
 public:
  SilentHost() {
    fd_ = testing_support::ListenOnLoopback(8, &port_);
    if (fd_ < 0) return;
    thread_ = std::thread([this] { Serve(); });
  }
  ~SilentHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : clients_) close(c);
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  int Taken() const { return taken_; }
  int Closed() const { return closed_; }
  // Ends the connections it holds (their posts fail at once).
  void Drop() { drop_ = true; }

 private:
  void Serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (int c : clients_) fds.push_back({c, POLLIN, 0});
      poll(fds.data(), fds.size(), 10);
      if (fds[0].revents & POLLIN) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) clients_.push_back(c), ++taken_;
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        char buffer[4096];
        if ((fds[i].revents & (POLLIN | POLLHUP)) && recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0) {
          ++closed_;
          close(fds[i].fd);
          clients_.erase(std::find(clients_.begin(), clients_.end(), fds[i].fd));
        }
      }
      if (drop_) {
        for (int c : clients_) close(c);
        clients_.clear();
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<int> clients_;  // the serving thread's
  std::atomic<bool> stop_{false}, drop_{false};
  std::atomic<int> taken_{0}, closed_{0};
};

class MarketSilentStatistics : public StoreFixture<::testing::Test> {
 protected:
  void SetUp() override {
    if (!ui_xvfb::SkipReason().empty()) GTEST_SKIP() << ui_xvfb::SkipReason();
    // The posting library beside the program, bound afresh from there.
    const std::string program = std::getenv("PHONEDECK_PROGRAM_DIR");
    fs::create_directories(program);
    fs::copy_file(PD_BIN_DIR "/libLettermill.so", program + "/libLettermill.so",
                  fs::copy_options::overwrite_existing);
    ASSERT_GT(host_.port(), 0);
    setenv(kStatHostEnv, ("http://127.0.0.1:" + std::to_string(host_.port())).c_str(), 1);
    CLettermillInterface::Release();
    CLettermillInterface::Instance()->InitPost();
    site_.AddAnswer({"/hostile/download.html", "text/html", "",
                     "<html><body style='margin:0'><div id='info_1001' name='tank' package='com.zelvik.tankwar'></div>"
                     "<a target='_blank' href='/appmarket/game/apk/com.zelvik.tankwar.apk?vorn=down&mavoid=1001'"
                     " style='position:fixed;left:0;top:0;right:0;bottom:0;background:#efe'>download</a>"
                     "</body></html>"});
    ShowStore();
  }
  void TearDown() override {
    host_.Drop();  // the held post fails at once, so the poster's end does not wait for it
    StoreFixture::TearDown();
    CLettermillInterface::Release();
    unsetenv(kStatHostEnv);
  }

  SilentHost host_;
};

TEST_F(MarketSilentStatistics, TheWindowAnswersAPingWhileTheHostHoldsTheDownloadReport) {
  ASSERT_TRUE(Open("/hostile/download.html"));
  const unsigned long window = qenui_gtk_test::XWindowOf(DuiLib::GetGtkHost()->NativeWindow(frame_->GetHWND()));
  ASSERT_NE(window, 0u);

  // The click reaches the link; the download report's post goes out and
  // the host holds it. Meanwhile a thread of the test pings the window.
  std::atomic<bool> done{false};
  long took = -1;
  bool held = false;  // the host still held the post when the echo came
  const std::string display = std::getenv("DISPLAY");
  std::thread pinger([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host_.Taken() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (host_.Taken() > 0) {
      // The post's own deadline is longer than this wait.
      took = qenui_gtk_test::PingMs(display, window, 20000);
      held = host_.Closed() == 0;
    }
    done = true;
  });
  ClickStore();
  ui_xvfb::PumpUntil([&] { return done.load(); }, 60000);
  pinger.join();
  ASSERT_GT(host_.Taken(), 0) << "the download report never left";
  ASSERT_GE(took, 0) << "the window never answered the ping";
  RecordProperty("ping_ms", static_cast<int>(took));
  std::printf("the window answered the ping in %ld ms while the host held the post\n", took);
  EXPECT_TRUE(held) << "the window answered only after the post ended (" << took << " ms)";
  EXPECT_EQ(Store().CurrentUrl(), Url("/hostile/download.html")) << "the page stays";
}

}  // namespace
