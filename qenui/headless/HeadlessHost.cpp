/*
 * Emulates a window system with no display so tests can run the library. A virtual clock is
 * guarded by a mutex and steps from timer to timer. Advance and the message loop's
 * WaitForWork/Wake handshake drive it; picture workers and posted messages are drained on each
 * step. Dialog-like services log every call and take their answers from the front of queues that
 * tests fill. Tray icons, native windows and browser history are mirrored in plain containers that
 * tests read back.
 */
#include "qenui/headless/HeadlessHost.h"

#include <chrono>
#include <cstdio>

#include "qenui/core/PictureWorkers.h"
#include "qenui/core/UIManager.h"
#include "qenui/window/UIWindow.h"

namespace DuiLib {

// Defaults until a test calls SetWorkArea or SetCursorPos.
CHeadlessHost::CHeadlessHost() {
  m_workArea = MakeRect(0, 0, 1920, 1040);
  m_cursor = MakePoint(100, 100);
}
CHeadlessHost::~CHeadlessHost() = default;

// Reuses the installed host when it is already headless; otherwise installs a function-local
// static in place of whatever host was set. Repeated calls return the same object.
CHeadlessHost* UseHeadlessHost() {
  if (auto* h = dynamic_cast<CHeadlessHost*>(CPaintManagerUI::GetHost())) return h;
  static CHeadlessHost host;
  CPaintManagerUI::SetHost(&host);
  return &host;
}

// Fixes the target once, then steps timer by timer. With m_now 1000, Advance(250) and timers due
// at 1100 and 1300, the first turn jumps to 1100 and the next pump runs that timer. The next due
// time, 1300, lies past 1250, so the clock stops at 1250.
void CHeadlessHost::Advance(uint64_t ms) {
  uint64_t target;
  {
    std::lock_guard<std::mutex> lock(m_mu);
    target = m_now + ms;
  }
  for (;;) {
    // Pictures asked of the picture workers arrive in the same turn.
    WaitForPictureWorkers();
    PumpPendingMessages();
    // A result of 0 means no timer is pending.
    uint64_t next = GetNextTimerDue();
    std::lock_guard<std::mutex> lock(m_mu);
    if (next != 0 && next <= target) {
      // Moves the clock only forward, even for an overdue timer.
      if (next > m_now) m_now = next;
      continue;
    }
    m_now = target;
    break;
  }
  // One more drain after the clock reaches the target, so work delivered or posted after the last
  // turn's pump is handled before Advance returns.
  WaitForPictureWorkers();
  PumpPendingMessages();
}

// Nothing is pumped here; timers that fall due run at the next Advance or loop wait.
void CHeadlessHost::Spend(uint64_t ms) {
  std::lock_guard<std::mutex> lock(m_mu);
  m_now += ms;
}

void CHeadlessHost::SetKeyDown(UINT vk, bool down) {
  if (down) m_keysDown.insert(vk); else m_keysDown.erase(vk);
}
bool CHeadlessHost::IsKeyDown(UINT vk) { return m_keysDown.count(vk) != 0; }

uint64_t CHeadlessHost::NowMs() {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_now;
}

// A Wake that came before this call is consumed here first, so it is not lost. deadlineMs 0 means
// no timer is pending.
void CHeadlessHost::WaitForWork(uint64_t deadlineMs) {
  std::unique_lock<std::mutex> lock(m_mu);
  if (m_woken) { m_woken = false; return; }
  if (deadlineMs != 0 && m_autoAdvance) {
    // Idle with a timer pending: the virtual clock jumps to it.
    if (deadlineMs > m_now) m_now = deadlineMs;
    return;
  }
  // Otherwise blocks in real time for at most m_idleTimeoutMs. The predicate ignores spurious
  // wakeups.
  if (m_cv.wait_for(lock, std::chrono::milliseconds(m_idleTimeoutMs), [&] { return m_woken; })) {
    m_woken = false;
    return;
  }
  // Releases m_mu before reporting and posting the quit, which ends a loop that would otherwise
  // wait forever.
  lock.unlock();
  std::fprintf(stderr, "qenui headless: message loop idle for %d ms with nothing to wait for; ending it\n",
               m_idleTimeoutMs);
  PostQuitMessage(-1);
}

// The flag outlives the notify, so the next WaitForWork returns at once even if no thread was
// waiting yet.
void CHeadlessHost::Wake() {
  {
    std::lock_guard<std::mutex> lock(m_mu);
    m_woken = true;
  }
  m_cv.notify_all();
}

// Each UTF-16 unit counts separately, so a surrogate pair is two full widths. With size 13, "a中"
// gives 7 + 13 = 20 wide and 17 high. A size of 0 or less falls back to 12.
SIZE CHeadlessHost::MeasureText(const std::u16string& text, const TFontInfo& font) {
  // Fixed metrics: ASCII is half the pixel size wide, everything else the full size.
  long cx = 0;
  int size = font.iSize > 0 ? font.iSize : 12;
  for (char16_t c : text) cx += c < 0x80 ? (size + 1) / 2 : size;
  return MakeSize(cx, size + 4);
}

// The call is logged before it is answered. Answers are taken first in, first out, and IDCANCEL is
// returned once none are left.
int CHeadlessHost::MessageBox(HWND hOwner, const CDuiString& text, const CDuiString& caption, UINT type) {
  m_boxCalls.push_back({hOwner, text, caption, type});
  if (m_boxAnswers.empty()) return IDCANCEL;
  int a = m_boxAnswers.front();
  m_boxAnswers.pop_front();
  return a;
}

// An empty pushed list acts as a cancel. paths is only written on success.
bool CHeadlessHost::ChooseFiles(HWND, const TFileChooser& request, std::vector<CDuiString>* paths) {
  m_fileCalls.push_back(request);
  if (m_fileAnswers.empty()) return false;
  std::vector<CDuiString> a = std::move(m_fileAnswers.front());
  m_fileAnswers.pop_front();
  if (a.empty()) return false;
  *paths = std::move(a);
  return true;
}

bool CHeadlessHost::ChooseFolder(HWND, const CDuiString& title, CDuiString* folder) {
  m_folderCalls.push_back(title);
  // The start folder is taken from *folder before an answer overwrites it. A nullopt answer leaves
  // *folder unchanged.
  m_folderStarts.push_back(folder ? *folder : CDuiString());
  if (m_folderAnswers.empty()) return false;
  std::optional<CDuiString> a = std::move(m_folderAnswers.front());
  m_folderAnswers.pop_front();
  if (!a) return false;
  *folder = *a;
  return true;
}

bool CHeadlessHost::ShellOpen(const CDuiString& target) {
  m_shellOpened.push_back(target);
  return m_shellOpenAnswer;
}

// Every call is logged, failed ones too. NIM_ADD fails on an id already present, NIM_MODIFY and
// NIM_DELETE fail on an absent one, and any other op fails.
bool CHeadlessHost::TrayIcon(UINT op, const TTrayIcon& icon) {
  m_trayCalls.push_back({op, icon});
  switch (op) {
    case NIM_ADD:
      if (m_trayIcons.count(icon.uID)) return false;
      m_trayIcons[icon.uID] = icon;
      return true;
    case NIM_MODIFY:
      if (!m_trayIcons.count(icon.uID)) return false;
      m_trayIcons[icon.uID] = icon;
      return true;
    case NIM_DELETE: return m_trayIcons.erase(icon.uID) != 0;
    default: return false;
  }
}

// Only icons added with NIF_MESSAGE can be clicked. The callback carries the id as wParam and the
// mouse message as lParam.
bool CHeadlessHost::ClickTray(UINT id, UINT mouseMsg) {
  auto it = m_trayIcons.find(id);
  if (it == m_trayIcons.end() || !(it->second.uFlags & NIF_MESSAGE)) return false;
  return PostMessage(it->second.hWnd, it->second.uCallbackMessage, id, static_cast<LPARAM>(mouseMsg));
}

// The caller owns the view; the host keeps only a raw pointer, which the view's destructor clears
// through ForgetBrowserView.
std::unique_ptr<IBrowserView> CHeadlessHost::CreateBrowserView(HWND, IBrowserViewEvents* events) {
  auto v = std::make_unique<CHeadlessBrowserView>(this, events);
  m_lastBrowser = v.get();
  return v;
}
// Only clears the pointer when it is the newest view, so destroying an older view keeps
// LastBrowserView valid.
void CHeadlessHost::ForgetBrowserView(CHeadlessBrowserView* v) {
  if (m_lastBrowser == v) m_lastBrowser = nullptr;
}

// Each modal loop takes at most one script, in push order. With none queued, the loop proceeds
// unscripted.
void CHeadlessHost::OnModalLoopStarted(HWND hWnd) {
  if (m_modalScripts.empty()) return;
  auto action = std::move(m_modalScripts.front());
  m_modalScripts.pop_front();
  action(hWnd);
}

const CHeadlessHost::NativeWindow* CHeadlessHost::Native(HWND h) const {
  auto it = m_windows.find(h);
  return it == m_windows.end() ? nullptr : &it->second;
}

// Style flags are ignored, and reusing a handle replaces its entry.
bool CHeadlessHost::CreateNativeWindow(HWND hWnd, HWND hParent, const CDuiString& title, DWORD, DWORD, const RECT& rc) {
  NativeWindow w;
  w.parent = hParent;
  w.title = title;
  w.rc = rc;
  m_windows[hWnd] = w;
  return true;
}
void CHeadlessHost::DestroyNativeWindow(HWND hWnd) { m_windows.erase(hWnd); }
void CHeadlessHost::ShowNativeWindow(HWND hWnd, int nCmdShow) {
  auto it = m_windows.find(hWnd);
  if (it == m_windows.end()) return;
  // Any command other than SW_HIDE counts as visible.
  it->second.visible = nCmdShow != SW_HIDE;
  it->second.shown = nCmdShow;
}
void CHeadlessHost::MoveNativeWindow(HWND hWnd, const RECT& rc, HWND) {
  auto it = m_windows.find(hWnd);
  if (it != m_windows.end()) it->second.rc = rc;
}
void CHeadlessHost::SetNativeWindowTitle(HWND hWnd, const CDuiString& title) {
  auto it = m_windows.find(hWnd);
  if (it != m_windows.end()) it->second.title = title;
}
void CHeadlessHost::SetNativeWindowShape(HWND hWnd, int roundCorner) {
  auto it = m_windows.find(hWnd);
  if (it != m_windows.end()) it->second.roundCorner = roundCorner;
}
void CHeadlessHost::SetNativeWindowOpacity(HWND hWnd, BYTE alpha) {
  auto it = m_windows.find(hWnd);
  if (it != m_windows.end()) it->second.opacity = alpha;
}
void CHeadlessHost::InvalidateNativeWindow(HWND hWnd, const RECT&) {
  auto it = m_windows.find(hWnd);
  // Only the call count is kept; the rectangle is dropped.
  if (it != m_windows.end()) ++it->second.invalidations;
}
void CHeadlessHost::ActivateNativeWindow(HWND) {}

void CHeadlessBrowserView::Navigate(const CDuiString& url) {
  // A veto from OnBeforeNavigate records nothing.
  if (m_events && !m_events->OnBeforeNavigate(url)) return;
  m_navigations.push_back(url);
  // Drops forward history. With [a,b,c] at index 0, Navigate(d) leaves [a,d] at index 1.
  if (m_index + 1 < static_cast<int>(m_history.size())) m_history.resize(m_index + 1);
  m_history.push_back(url);
  m_index = static_cast<int>(m_history.size()) - 1;
}
void CHeadlessBrowserView::GoBack() {
  // Going back or forward skips OnBeforeNavigate but is still logged as a navigation.
  if (m_index > 0) { --m_index; m_navigations.push_back(m_history[m_index]); }
}
void CHeadlessBrowserView::GoForward() {
  if (m_index + 1 < static_cast<int>(m_history.size())) { ++m_index; m_navigations.push_back(m_history[m_index]); }
}
bool CHeadlessBrowserView::GetElementAttribute(const CDuiString& id, const CDuiString& attribute, CDuiString* value,
                                               bool* elementFound) {
  // An element is there when the test gave it any attribute.
  auto element = m_dom.lower_bound({id.str(), std::u16string()});
  if (elementFound) *elementFound = element != m_dom.end() && element->first.first == id.str();
  auto it = m_dom.find({id.str(), attribute.str()});
  if (it == m_dom.end()) return false;
  *value = it->second;
  return true;
}

void CHeadlessBrowserView::CompleteNavigation() {
  // Reports the entry under the history cursor; does nothing before the first navigation.
  if (m_events && m_index >= 0) m_events->OnNavigateComplete(m_history[m_index]);
}
void CHeadlessBrowserView::FailNavigation(int status) {
  if (m_events && m_index >= 0) m_events->OnNavigateError(m_history[m_index], status);
}

// Concatenates the text runs in draw order, with no separators.
std::u16string CRecordingRenderTarget::AllText() const {
  std::u16string out;
  for (auto& op : m_ops)
    if (op.kind == 'T') out += op.text;
  return out;
}

}  // namespace DuiLib
