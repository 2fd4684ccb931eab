/*
 * Runs the feedback window and the worker that fetches its two presence pictures. InitAfterCreate
 * builds a PresenceJob holding the URLs, the file paths and the window handle, then starts
 * FeedbackStatusWorker with a shared reference to it. The worker downloads both pictures and posts
 * kFeedbackAnswer, which HandleCustomMessage turns into the two link buttons' backgrounds.
 * OnDestroy sets cancel and clears the handle under the job's lock, and the destructor joins the
 * thread. ShowFeedbackWnd keeps at most one window through g_feedback and deletes it once its
 * modal loop ends.
 */
#include "ui/task_windows/feedback_wnd.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/ftp/ftpcmd_tool.h"
#include "foundation/base/log.h"
#include "platform/private_folder.h"
#include "platform/start_program.h"
#include "ui/frame/frame_backend.h"
#include "ui/message_box/message_wnd.h"
#include "ui/small_windows/browser_opener.h"

using namespace DuiLib;

const char16_t CFeedbackWnd::kAccount1[] = u"2800001234";
const char16_t CFeedbackWnd::kAccount2[] = u"2800005678";

namespace {

constexpr DWORD kWsPopup = 0x80000000;
constexpr DWORD kWsExToolWindow = 0x80;

CFeedbackWnd* g_feedback = nullptr;

bool Is(LPCTSTR a, LPCTSTR b) { return CompareNoCase(a, b) == 0; }

}  // namespace

// What the presence worker uses, shared with the window: the window's
// handle is withdrawn under the lock when the window is destroyed.
// A presence picture is small: a larger or slower answer is dropped, and
// closing the window ends the fetch, so the window's end never waits on the
// chat host.
struct CFeedbackWnd::PresenceJob {
  // 1 << 20 is 1,048,576 bytes per picture.
  static constexpr uint64_t kMaxPictureBytes = 1 << 20;
  static constexpr int kDeadlineS = 30;

  std::string urls[2];
  std::string paths[2];
  std::atomic<bool> cancel{false};  // set by the UI thread when the window goes
  std::mutex lock;                  // guards window
  // Set to zero once OnDestroy has run. The worker posts only while it is non-zero.
  HWND window = 0;
};

namespace {

// The presence worker: fetches both pictures; when both arrived and the
// window still exists, tells it (kFeedbackAnswer).
void FeedbackStatusWorker(const std::shared_ptr<CFeedbackWnd::PresenceJob>& job) {
  CFtpCmdTool tool;
  DownloadLimits limits;
  limits.max_bytes = CFeedbackWnd::PresenceJob::kMaxPictureBytes;
  limits.deadline_s = CFeedbackWnd::PresenceJob::kDeadlineS;
  limits.cancel = &job->cancel;
  // The pictures are fetched in order. The first failure ends the worker without posting, so the
  // second picture is not tried and the buttons keep their layout backgrounds.
  for (int i = 0; i < 2; ++i) {
    if (!tool.DownloadFile(job->urls[i].c_str(), job->paths[i].c_str(), limits)) {
      PD_LOG_WARNING("feedback: presence picture %s not fetched", job->urls[i].c_str());
      return;
    }
  }
  // The lock is held across both the check and PostMessage. Once OnDestroy has cleared window, no
  // answer can be posted.
  std::lock_guard<std::mutex> hold(job->lock);
  if (job->window && DuiLib::IsWindow(job->window)) DuiLib::PostMessage(job->window, msg::kFeedbackAnswer, 0, 0);
}

}  // namespace

std::string CFeedbackWnd::ChatHost() {
  const char* host = std::getenv("PHONEDECK_CHAT_HOST");
  std::string h = host ? host : "";
  while (!h.empty() && h.back() == '/') h.pop_back();
  return h;
}

std::string CFeedbackWnd::PresenceUrl(const std::string& host, const std::u16string& account) {
  // With host H and account A the URL is "H/pa?p=2:A:51".
  return host + "/pa?p=2:" + Utf16ToUtf8(account) + ":51";
}

std::u16string CFeedbackWnd::ChatLink(const std::string& host, const std::u16string& account) {
  return Utf8ToUtf16(host + "/msgrd?v=3&uin=" + Utf16ToUtf8(account) + "&site=qq&menu=yes");
}

CFeedbackWnd::CFeedbackWnd() { InitWinParam(u"wnd_xml\\feedback_wnd.xml"); }

// A worker still running is waited for here. Without a worker, the join is skipped.
CFeedbackWnd::~CFeedbackWnd() { WaitForWorker(); }

void CFeedbackWnd::WaitForWorker() {
  if (worker_.joinable()) worker_.join();
}

void CFeedbackWnd::InitAfterCreate() {
  const std::string host = ChatHost();
  // Returning early leaves job_ null, so no thread starts and OnDestroy has nothing to cancel.
  if (host.empty()) {
    PD_LOG_INFO("feedback: no chat service host set (PHONEDECK_CHAT_HOST), presence pictures not fetched");
    return;
  }
  // The pictures go to the user's private temporary folder, or nowhere.
  const std::u16string temp = CConfigMgr::Instance()->GetTempDir();
  // This text is logged when temp is empty, because EnsurePrivateFolder is then never called to
  // replace it.
  std::string refusal = "the program has none";
  if (temp.empty() || !platform::EnsurePrivateFolder(Utf16ToUtf8(temp), &refusal)) {
    PD_LOG_WARNING("feedback: no private temporary folder (%s), presence pictures not fetched", refusal.c_str());
    return;
  }
  icon_paths_[0] = temp + u"/qqserver1.gif";
  icon_paths_[1] = temp + u"/qqserver2.gif";
  job_ = std::make_shared<PresenceJob>();
  // The handle is stored before the thread starts, so the worker sees it from its first read.
  job_->window = m_hWnd;
  const std::u16string accounts[2] = {kAccount1, kAccount2};
  for (int i = 0; i < 2; ++i) {
    job_->urls[i] = PresenceUrl(host, accounts[i]);
    job_->paths[i] = Utf16ToUtf8(icon_paths_[i]);
  }
  try {
    // std::thread copies job_, so the worker holds its own reference to the job.
    worker_ = std::thread(FeedbackStatusWorker, job_);
  } catch (const std::system_error&) {
    // The window stands without the pictures, as without a chat host.
    PD_LOG_WARNING("feedback: no thread for the presence pictures, not fetched");
    // Resetting job_ makes OnDestroy skip the job.
    job_.reset();
  }
}

LRESULT CFeedbackWnd::OnDestroy(UINT, WPARAM, LPARAM, bool& bHandled) {
  if (job_) {
    // cancel is atomic, so it is set before taking the lock. The handle itself is withdrawn under
    // the lock.
    job_->cancel = true;
    std::lock_guard<std::mutex> hold(job_->lock);
    job_->window = 0;
  }
  bHandled = false;
  return 0;
}

LRESULT CFeedbackWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, bool& bHandled) {
  // Only kFeedbackAnswer is handled. Every other message passes on with bHandled false.
  bHandled = uMsg == msg::kFeedbackAnswer;
  if (!bHandled) return 0;
  const char16_t* names[2] = {u"btn_qq_link1", u"btn_qq_link2"};
  for (int i = 0; i < 2; ++i)
    if (CControlUI* c = m_PaintManager.FindControl(names[i])) c->SetBkImage(icon_paths_[i].c_str());
  return 0;
}

void CFeedbackWnd::StartVoicebox() {
  const std::u16string path = CConfigMgr::Instance()->GetAppFilePath(u"Voicebox");
  std::string why;
  // On failure the reason goes to the log and the user gets a message box.
  if (platform::StartDetachedProgram(Utf16ToUtf8(path), &why)) return;
  PD_LOG_WARNING("feedback: Voicebox not started: %s", why.c_str());
  ShowMessageBox(m_hWnd, u"没有找到反馈程序Voicebox，请重新安装本程序后再试。", nullptr, 0x30, 0, 0);
}

void CFeedbackWnd::ClickNotify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  auto report = [](int action) { FrameBackend()->ReportUserAction(action); };
  if (Is(name, u"close_btn")) {
    report(61);
    Close(IDCANCEL);
  } else if (Is(name, u"btn_feedback_forum")) {
    // The forum button only reports the click.
    report(64);
  } else if (Is(name, u"btn_feedback_message")) {
    report(64);
    StartVoicebox();
  } else if (Is(name, u"btn_qq_link1") || Is(name, u"btn_qq_link2")) {
    const bool first = Is(name, u"btn_qq_link1");
    report(first ? 62 : 63);
    // The host is read again at each click, so a missing host is logged every time.
    const std::string host = ChatHost();
    if (host.empty()) PD_LOG_WARNING("feedback: no chat service host set, the chat link is not opened");
    else OpenUrlInBrowser(ChatLink(host, first ? kAccount1 : kAccount2));
  }
}

void ShowFeedbackWnd(HWND parent) {
  if (g_feedback) return;
  auto wnd = std::make_unique<CFeedbackWnd>();
  // g_feedback is set before Create and ShowModal. During the modal loop OpenFeedbackWnd returns
  // the window, and a nested call returns at once.
  g_feedback = wnd.get();
  if (wnd->Create(parent, u"FeedbackWnd", kWsPopup, kWsExToolWindow, 0, 0, 600, 400)) {
    wnd->CenterWindow();
    wnd->ShowModal();
  }
  // The window is deleted whether or not Create succeeded. Its destructor joins the worker before
  // g_feedback is cleared.
  wnd.reset();
  g_feedback = nullptr;
}

CFeedbackWnd* OpenFeedbackWnd() { return g_feedback; }
