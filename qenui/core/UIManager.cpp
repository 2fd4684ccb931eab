/*
 * Binds a paint manager to each window and turns that window's messages into events on its control
 * tree: hover, click capture, focus, keys, wheel, timers and notifications. Process-wide state
 * sits behind g_resMu: the skin source (folder or archive), the skin picture cache and the cache
 * of outside pictures. Outside pictures are decoded by picture workers; each request holds a
 * ticket, records where it was painted, and on completion invalidates only those places. A
 * dispatch depth counter keeps controls alive while a message is handled: controls removed during
 * dispatch are queued and deleted when the outermost dispatch ends.
 */
#include "qenui/core/UIManager.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/module_path.h"
#include "qenui/core/PictureCache.h"
#include "qenui/core/UIContainer.h"
#include "qenui/core/UIResource.h"
#include "qenui/core/UIText.h"
#include "qenui/core/UIWheel.h"
#include "qenui/headless/HeadlessHost.h"
#include "qenui/window/UIWindow.h"

namespace DuiLib {

namespace {

// Process-wide state. The skin and both picture caches are guarded by
// g_resMu (not held while a picture is decoded): windows of
// several UI threads may load pictures.
std::mutex g_resMu;
// Opaque instance value, stored and returned as given.
void* g_instance = nullptr;
CDuiString g_resourcePath;
std::unique_ptr<CSkinArchive> g_archive;
std::map<std::u16string, std::shared_ptr<TImageInfo>> g_images;  // the skin's (and added ones), for good
// Holds decoded outside pictures and remembered failures under a byte budget. Keys carry path,
// mask and drawn size.
CPictureCache g_outsideImages(CPaintManagerUI::kOutsideImageBudget);  // by path, mask and drawn size
std::atomic<IWindowHost*> g_host{nullptr};
// Created only when GetHost is asked with no host set.
std::unique_ptr<IWindowHost> g_defaultHost;

// One posted message serves both queued notifications and the hover recheck.
constexpr UINT kAsyncNotifyMsg = UIMSG_ASYNC_NOTIFY;

// Window → paint manager, per UI thread (managers live on their window's thread).
thread_local std::map<HWND, CPaintManagerUI*> t_managers;

// The skin name is folded by FoldSkinName, so names that fold alike share an entry. A non-zero
// mask adds "#" and the mask as FromInt writes it, so one file with two masks is cached twice.
std::u16string ImageKey(LPCTSTR name, DWORD mask) {
  std::u16string key = Utf8ToUtf16(FoldSkinName(Utf16ToUtf8(name ? name : u"")));
  if (mask) key += u"#" + CDuiString::FromInt(mask).str();
  return key;
}

// A picture from outside by its path as written (paths tell case apart)
// and its mask; the size it is drawn at follows as "@<w>x<h>".
std::u16string OutsideImageKey(const std::u16string& path, DWORD mask) {
  // For example "/pics/a.png" with mask 0 stays as it is; drawn at 32 x 32 it becomes
  // "/pics/a.png@32x32".
  return mask ? path + u"#" + CDuiString::FromInt(mask).str() : path;
}

// Only a leading '/' counts as absolute. Callers check for an empty name first.
bool IsAbsolutePath(const CDuiString& s) { return s.GetAt(0) == u'/'; }

// True when p is the ancestor itself or below it. A null p is never inside.
bool IsInside(CControlUI* p, CControlUI* ancestor) {
  for (; p; p = p->GetParent())
    if (p == ancestor) return true;
  return false;
}

// FindControl callback: the control whose position holds the point, as a POINTER passed through
// data.
CControlUI* FindControlFromPoint(CControlUI* p, void* data) {
  return p->GetPos().Contains(*static_cast<POINT*>(data)) ? p : nullptr;
}
CControlUI* FindControlFromName(CControlUI* p, void* data) {
  return p->HasName(static_cast<const char16_t*>(data)) ? p : nullptr;
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() {
  // Until SetDefaultFont runs, the default font is this face at size 12, with no metrics yet.
  m_defaultFont.sFontName = u"Noto Sans CJK SC";
  m_defaultFont.iSize = 12;
}

CPaintManagerUI::~CPaintManagerUI() {
  // Unbinds the handle only if it still maps to this manager; another manager may have been bound
  // to the same handle since.
  auto it = t_managers.find(m_hWndPaint);
  if (it != t_managers.end() && it->second == this) t_managers.erase(it);
  // Timers are killed before any control is deleted, so none fires for a freed control.
  RemoveAllTimers();
  for (auto* p : m_delayedCleanup) delete p;
  m_delayedCleanup.clear();
  delete m_pRoot;
  m_pRoot = nullptr;
}

// ---- process-wide ----

void CPaintManagerUI::SetInstance(void* hInst) { g_instance = hInst; }
void* CPaintManagerUI::GetInstance() { return g_instance; }

CDuiString CPaintManagerUI::GetInstancePath() {
  std::string p = platform::ExecutablePath();
  if (p.empty()) return CDuiString(u"./");
  // Directory of the executable with its trailing slash, or "./" when the path is unknown.
  return CDuiString::FromUtf8(p.substr(0, p.rfind('/') + 1));
}

void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
  std::lock_guard<std::mutex> lock(g_resMu);
  g_resourcePath = pStrPath;
  // Backslashes become slashes and a slash is appended, so "skin\\dark" becomes "skin/dark/". An
  // empty path stays empty.
  g_resourcePath.Replace(u"\\", u"/");
  if (!g_resourcePath.IsEmpty() && g_resourcePath.GetAt(g_resourcePath.GetLength() - 1) != u'/') g_resourcePath += u'/';
}
const CDuiString& CPaintManagerUI::GetResourcePath() { return g_resourcePath; }

bool CPaintManagerUI::SetResourceZip(LPCTSTR pstrZipPath) {
  std::string err;
  // The archive is opened before the lock is taken. On failure the previous archive stays in use.
  auto a = CSkinArchive::OpenFile(CDuiString(pstrZipPath).ToUtf8(), &err);
  std::lock_guard<std::mutex> lock(g_resMu);
  if (!a) return false;
  g_archive = std::move(a);
  // Skin names may now refer to other bytes, so every cached skin picture is dropped, including
  // ones added by AddImage.
  g_images.clear();
  return true;
}

bool CPaintManagerUI::SetResourceZip(const void* pData, size_t nSize) {
  std::string err;
  auto a = CSkinArchive::OpenMemory(pData, nSize, &err);
  std::lock_guard<std::mutex> lock(g_resMu);
  if (!a) return false;
  g_archive = std::move(a);
  g_images.clear();
  return true;
}

bool CPaintManagerUI::SetResourceZipEmbedded() {
  const void* data;
  size_t size;
  if (!GetEmbeddedSkin(&data, &size)) return false;
  return SetResourceZip(data, size);
}

bool CPaintManagerUI::LoadResourceFile(const CDuiString& name, std::string* bytes) {
  if (name.IsEmpty()) return false;
  // Order of lookup: an absolute path is read as a file within kMaxPictureFileBytes; otherwise the
  // archive if one is set; otherwise the resource folder, or the executable's folder when no path
  // was set.
  if (IsAbsolutePath(name)) return ReadWholeFile(name.ToUtf8(), bytes, kMaxPictureFileBytes);
  std::lock_guard<std::mutex> lock(g_resMu);
  std::string err;
  if (g_archive) return g_archive->Read(name.ToUtf8(), bytes, &err);
  CDuiString base = g_resourcePath.IsEmpty() ? GetInstancePath() : g_resourcePath;
  return ReadFolderFile(base.ToUtf8(), name.ToUtf8(), bytes);
}

void CPaintManagerUI::SetHost(IWindowHost* host) { g_host = host; }
IWindowHost* CPaintManagerUI::GetHost() {
  // Acquire load pairs with the store in SetHost, so a host set on one thread is seen whole on
  // another.
  IWindowHost* h = g_host.load(std::memory_order_acquire);
  if (h) return h;
  static std::once_flag once;
  // call_once makes the fallback host once, even when several threads ask at the same time.
  std::call_once(once, [] { g_defaultHost = std::make_unique<CHeadlessHost>(); });
  return g_defaultHost.get();
}

void CPaintManagerUI::MessageLoop() { RunMessageLoop(); }

void CPaintManagerUI::Term() {
  // Picture workers are stopped before the caches and archive are dropped under the lock.
  StopPictureWorkers();
  std::lock_guard<std::mutex> lock(g_resMu);
  g_images.clear();
  g_outsideImages.Clear();
  g_archive.reset();
}

// ---- binding ----

void CPaintManagerUI::Init(HWND hWnd) {
  // Moving to a new handle first unbinds the old one, but only if it still maps to this manager. A
  // null handle leaves the manager unbound.
  auto it = t_managers.find(m_hWndPaint);
  if (it != t_managers.end() && it->second == this) t_managers.erase(it);
  m_hWndPaint = hWnd;
  if (hWnd) t_managers[hWnd] = this;
}

CPaintManagerUI* CPaintManagerUI::GetManagerOf(HWND hWnd) {
  // The handle must be a live window and bound on the calling thread; otherwise null.
  if (!IsWindow(hWnd)) return nullptr;
  auto it = t_managers.find(hWnd);
  return it == t_managers.end() ? nullptr : it->second;
}

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  if (!pControl) return false;
  // Focus and the hover, click and key pointers are cleared before the old tree goes, so none
  // points into it.
  SetFocus(nullptr);
  m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
  // The old root is handed to AddDelayedCleanup: deleted at once outside dispatch, or after the
  // current message.
  if (m_pRoot) { AddDelayedCleanup(m_pRoot); }
  m_pRoot = pControl;
  m_bUpdateNeeded = true;
  bool ok = InitControls(pControl, nullptr);
  pControl->Init();
  return ok;
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (!pControl) return false;
  // Without a parent argument, the control's own parent is kept.
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  return true;
}

void CPaintManagerUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  // Marks the layout stale and asks the host to repaint with the same empty rectangle that the
  // no-argument Invalidate passes.
  if (m_hWndPaint) GetHost()->InvalidateNativeWindow(m_hWndPaint, RECT());
}
void CPaintManagerUI::Invalidate(const RECT& rcItem) {
  if (m_hWndPaint) GetHost()->InvalidateNativeWindow(m_hWndPaint, rcItem);
}
void CPaintManagerUI::Invalidate() { Invalidate(RECT()); }

void CPaintManagerUI::UpdateLayout() {
  if (!m_pRoot || !m_bUpdateNeeded) return;
  // The flag is cleared before SetPos, so a NeedUpdate raised during layout is kept for the next
  // pass.
  m_bUpdateNeeded = false;
  RECT rc;
  if (!GetClientRect(m_hWndPaint, &rc) || rc.IsEmpty()) {
    // A window without a client area is laid out at the initial size; with neither, nothing is
    // laid out.
    if (m_szInitWindowSize.cx > 0) rc = MakeRect(0, 0, m_szInitWindowSize.cx, m_szInitWindowSize.cy);
    else return;
  }
  m_pRoot->SetPos(rc, false);
}

// ---- window attributes ----

void CPaintManagerUI::SetInitSize(int cx, int cy) { m_szInitWindowSize = MakeSize(cx, cy); }
void CPaintManagerUI::SetMinInfo(int cx, int cy) { m_szMinWindow = MakeSize(cx, cy); }
void CPaintManagerUI::SetMaxInfo(int cx, int cy) { m_szMaxWindow = MakeSize(cx, cy); }
SIZE CPaintManagerUI::GetClientSize() const {
  RECT rc;
  // Before a window exists, the initial size stands in.
  if (!GetClientRect(m_hWndPaint, &rc)) return m_szInitWindowSize;
  return MakeSize(rc.Width(), rc.Height());
}

void CPaintManagerUI::SetWindowAttribute(LPCTSTR n, LPCTSTR v) {
  // Every value is read as a rectangle, and two-number attributes use its left and top:
  // size="800,600" calls SetInitSize(800, 600). Names are compared ignoring case, and unknown
  // names are ignored.
  RECT r = ParseRect(v);
  if (CompareNoCase(n, u"size") == 0) SetInitSize(r.left, r.top);
  else if (CompareNoCase(n, u"caption") == 0) m_rcCaption = r;
  else if (CompareNoCase(n, u"sizebox") == 0) m_rcSizeBox = r;
  else if (CompareNoCase(n, u"roundcorner") == 0) SetRoundCorner(r.left, r.top);
  else if (CompareNoCase(n, u"mininfo") == 0) SetMinInfo(r.left, r.top);
  else if (CompareNoCase(n, u"maxinfo") == 0) SetMaxInfo(r.left, r.top);
  else if (CompareNoCase(n, u"alpha") == 0) SetTransparent(static_cast<int>(ParseInt(v)));
  else if (CompareNoCase(n, u"defaultfontcolor") == 0) m_dwDefaultFontColor = ParseColor(v);
  else if (CompareNoCase(n, u"disabledfontcolor") == 0) m_dwDefaultDisabledColor = ParseColor(v);
  else if (CompareNoCase(n, u"linkfontcolor") == 0) m_dwDefaultLinkFontColor = ParseColor(v);
}

// ---- fonts ----
// A font's metrics are measured when the font is first asked for: a window
// declares many fonts its first frame does not use, and measuring loads
// the font's face.

static void FillMetrics(TFontInfo& f) {
  // Measures "x" with the host. The ascent is taken as four fifths of the height: height 15 gives
  // ascent 12.
  SIZE sz = CPaintManagerUI::GetHost()->MeasureText(u"x", f);
  f.tm.tmHeight = sz.cy;
  f.tm.tmAveCharWidth = sz.cx;
  f.tm.tmAscent = sz.cy * 4 / 5;
}

void CPaintManagerUI::SetDefaultFont(LPCTSTR name, int nSize, bool bBold, bool bUnderline, bool bItalic) {
  m_defaultFont.sFontName = name;
  m_defaultFont.iSize = nSize;
  m_defaultFont.bBold = bBold;
  m_defaultFont.bUnderline = bUnderline;
  m_defaultFont.bItalic = bItalic;
  // Zeroed metrics make the next GetFontInfo measure the new face.
  m_defaultFont.tm = {};
}

bool CPaintManagerUI::AddFont(int index, LPCTSTR name, int nSize, bool bBold, bool bUnderline, bool bItalic) {
  if (index < 0) return false;
  TFontInfo f;
  f.sFontName = name;
  f.iSize = nSize;
  f.bBold = bBold;
  f.bUnderline = bUnderline;
  f.bItalic = bItalic;
  // An index already in use is replaced; its metrics stay zero until the font is asked for.
  m_fonts[index] = f;
  return true;
}

TFontInfo* CPaintManagerUI::GetFontInfo(int index) {
  auto it = m_fonts.find(index);
  // An unknown index falls back to the default font. A zero height means not yet measured.
  TFontInfo* font = it != m_fonts.end() ? &it->second : &m_defaultFont;
  if (font->tm.tmHeight == 0) FillMetrics(*font);
  return font;
}

SIZE CPaintManagerUI::MeasureText(const std::u16string& text, int fontIndex) {
  return GetHost()->MeasureText(text, *GetFontInfo(fontIndex));
}

// ---- images ----

std::shared_ptr<TImageInfo> CPaintManagerUI::GetImageEx(LPCTSTR bitmap, DWORD mask, const SIZE* drawn,
                                                        const RECT* rcPainted) {
  if (!bitmap || !*bitmap) return nullptr;
  // The skin cache is checked first for every name, so a picture added under an absolute path by
  // AddImage is found here too.
  std::u16string key = ImageKey(bitmap, mask);
  {
    std::lock_guard<std::mutex> lock(g_resMu);
    auto it = g_images.find(key);
    if (it != g_images.end()) return it->second;
  }
  const CDuiString name(bitmap);
  // Absolute paths are outside pictures, decoded on a worker; null is returned until the picture
  // is ready.
  if (IsAbsolutePath(name)) return GetOutsideImage(name, mask, drawn, rcPainted);
  std::string bytes;
  // The lock is not held while reading and decoding. Two threads may decode the same name; the
  // later store wins. Failures are not cached and are retried on each call.
  if (!LoadResourceFile(bitmap, &bytes)) return nullptr;
  std::string err;
  auto img = DecodeImage(bytes, mask, &err);
  if (!img) return nullptr;
  std::lock_guard<std::mutex> lock(g_resMu);
  g_images[key] = img;
  return img;
}

std::shared_ptr<TImageInfo> CPaintManagerUI::GetOutsideImage(const CDuiString& path, DWORD mask, const SIZE* drawn,
                                                             const RECT* rcPainted) {
  // A drawn size with a zero or negative side is refused.
  if (drawn && (drawn->cx <= 0 || drawn->cy <= 0)) return nullptr;
  std::u16string key = OutsideImageKey(path.str(), mask);
  if (drawn) key += u"@" + CDuiString::FromInt(drawn->cx).str() + u"x" + CDuiString::FromInt(drawn->cy).str();
  {
    std::lock_guard<std::mutex> lock(g_resMu);
    std::shared_ptr<TImageInfo> kept;
    // Find can succeed with a null picture: an earlier decoding failed and is not retried.
    if (g_outsideImages.Find(key, &kept)) return kept;  // null: it failed before
  }
  // One ticket per key: while a job waits, later calls only add where the picture was painted
  // instead of starting another job.
  CPictureTicket& ticket = m_outsidePictures[key];
  if (!ticket.IsWaiting()) {
    PictureSize size;  // none: its own size
    // With a drawn size, the picture is decoded no larger than that box on each side.
    if (drawn) size = [box = *drawn](int w, int h) { return StretchedSize(w, h, box.cx, box.cy); };
    ticket = PostPictureJob(
        m_hWndPaint,
        [file = path.ToUtf8(), size, mask](const std::atomic<bool>& stop) {
          return LoadPictureFile(file, size, mask, stop);
        },
        [this, key](TPictureResult& result) { OnOutsidePicture(key, result); });
    // A job that could not be posted leaves no ticket behind, so the next call tries again.
    if (!ticket.IsWaiting()) {
      m_outsidePictures.erase(key);
      return nullptr;
    }
  }
  if (rcPainted) WatchPicture(ticket, *rcPainted);
  // The result is never returned directly: OnOutsidePicture fills the cache and invalidates, and
  // the next paint finds the picture there.
  return nullptr;
}

void CPaintManagerUI::OnOutsidePicture(const std::u16string& key, TPictureResult& result) {
  std::vector<RECT> where;
  auto it = m_outsidePictures.find(key);
  if (it != m_outsidePictures.end()) {
    // Collects every rectangle this picture was painted into before the ticket goes, so only those
    // are repainted.
    if (it->second.Job())
      for (const auto& painted : it->second.Job()->m_painted) where.push_back(painted.first);
    m_outsidePictures.erase(it);
  }
  // A file that cannot be read (not there yet) is tried again at the next
  // paint; one that cannot be decoded is not.
  if (result.unreadable) return;
  {
    std::lock_guard<std::mutex> lock(g_resMu);
    // A failed decoding stores a null picture, which GetOutsideImage then reports as an earlier
    // failure.
    g_outsideImages.Put(key, std::move(result.image));
  }
  // With no recorded place, for example when the request came outside a paint, the whole window is
  // repainted.
  if (where.empty()) Invalidate();
  for (const RECT& rc : where) Invalidate(rc);
}

void CPaintManagerUI::WatchPicture(const CPictureTicket& ticket, const RECT& rc) {
  // Places are recorded only during Paint and only for jobs still waiting.
  if (!m_bPainting || !ticket.IsWaiting()) return;
  const std::shared_ptr<CPictureJob>& job = ticket.Job();
  auto same = std::find_if(job->m_painted.begin(), job->m_painted.end(),
                           [&rc](const std::pair<RECT, uint64_t>& p) {
                             return p.first.left == rc.left && p.first.top == rc.top && p.first.right == rc.right &&
                                    p.first.bottom == rc.bottom;
                           });
  // A rectangle painted again gets the current paint serial instead of a second entry.
  if (same != job->m_painted.end()) same->second = m_paintSerial;
  else job->m_painted.emplace_back(rc, m_paintSerial);
  // Each job enters the watched list once; the list holds weak references.
  if (!job->m_bWatched) {
    job->m_bWatched = true;
    m_watchedPictures.push_back(job);
  }
}

void CPaintManagerUI::DropPicturesNotPainted(const RECT& rcPaint) {
  // After a paint of rcPaint, a recorded place that lies in the painted area but was not drawn in
  // this paint is removed: the picture is no longer shown there, e.g. scrolled away. Places
  // outside rcPaint stay, since they were not repainted.
  for (auto it = m_watchedPictures.begin(); it != m_watchedPictures.end();) {
    std::shared_ptr<CPictureJob> job = it->lock();
    if (job && !job->m_dropped && !job->m_bHandedOver) {
      auto& painted = job->m_painted;
      painted.erase(std::remove_if(painted.begin(), painted.end(),
                                   [&](const std::pair<RECT, uint64_t>& p) {
                                     RECT both;
                                     return p.second != m_paintSerial && IntersectRect(&both, p.first, rcPaint);
                                   }),
                    painted.end());
      if (!painted.empty()) {
        ++it;
        continue;
      }
      job->m_dropped = true;  // its ticket's holder asks again when it is painted again
    }
    // Jobs that expired, were dropped or were handed over leave the list.
    it = m_watchedPictures.erase(it);
  }
  // Tickets whose jobs stopped waiting are removed, so a later request posts a new job.
  for (auto it = m_outsidePictures.begin(); it != m_outsidePictures.end();) {
    if (it->second.IsWaiting()) ++it;
    else it = m_outsidePictures.erase(it);
  }
}

size_t CPaintManagerUI::GetOutsideImageBytes() {
  std::lock_guard<std::mutex> lock(g_resMu);
  return g_outsideImages.Bytes();
}

std::shared_ptr<TImageInfo> CPaintManagerUI::AddImage(LPCTSTR bitmap, std::shared_ptr<TImageInfo> image) {
  if (!bitmap || !image) return nullptr;
  std::lock_guard<std::mutex> lock(g_resMu);
  // Stored under the mask-0 key, replacing any picture already there.
  g_images[ImageKey(bitmap, 0)] = image;
  return image;
}

void CPaintManagerUI::RemoveImage(LPCTSTR bitmap) {
  std::lock_guard<std::mutex> lock(g_resMu);
  const std::u16string base = ImageKey(bitmap, 0);
  for (auto it = g_images.begin(); it != g_images.end();) {
    // Removes the plain name and every masked variant, which start with the name and "#".
    if (it->first == base || it->first.rfind(base + u"#", 0) == 0) it = g_images.erase(it);
    else ++it;
  }
  const std::u16string outside = OutsideImageKey(bitmap ? bitmap : u"", 0);
  auto named = [&outside](const std::u16string& key) {
    // Matches the path alone or followed by '#' or '@': removing "/a.png" drops "/a.png#5@10x10"
    // but keeps "/a.png2".
    return key.compare(0, outside.size(), outside) == 0 &&
           (key.size() == outside.size() || key[outside.size()] == u'#' || key[outside.size()] == u'@');
  };
  g_outsideImages.RemoveIf(named);
  // A decoding under way would bring back what was there.
  for (auto it = m_outsidePictures.begin(); it != m_outsidePictures.end();) {
    if (named(it->first)) it = m_outsidePictures.erase(it);
    else ++it;
  }
}

// ---- default attributes ----

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR name, LPCTSTR list) {
  CDuiString key(name);
  key.MakeLower();
  // Names are stored lowercased, so lookups ignore case. A null list is stored as empty.
  m_defaultAttrs[key.str()] = list ? list : u"";
}
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR name) const {
  CDuiString key(name);
  key.MakeLower();
  auto it = m_defaultAttrs.find(key.str());
  return it == m_defaultAttrs.end() ? nullptr : it->second.c_str();
}

// ---- option groups ----

bool CPaintManagerUI::AddOptionGroup(LPCTSTR group, CControlUI* p) {
  // A null group name is the same group as "". Adding a control twice returns false.
  auto& v = m_optionGroups[group ? group : u""];
  if (std::find(v.begin(), v.end(), p) != v.end()) return false;
  v.push_back(p);
  return true;
}
std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(LPCTSTR group) {
  auto it = m_optionGroups.find(group ? group : u"");
  return it == m_optionGroups.end() ? nullptr : &it->second;
}
void CPaintManagerUI::RemoveOptionGroup(LPCTSTR group, CControlUI* p) {
  auto it = m_optionGroups.find(group ? group : u"");
  if (it == m_optionGroups.end()) return;
  it->second.erase(std::remove(it->second.begin(), it->second.end(), p), it->second.end());
  // An emptied group is removed, so GetOptionGroup then returns null.
  if (it->second.empty()) m_optionGroups.erase(it);
}

// ---- focus ----

void CPaintManagerUI::SetFocus(CControlUI* p) {
  if (p == m_pFocus) return;
  // A control of another manager, or one that is hidden or disabled, cannot take focus; the old
  // focus then stays.
  if (p && (p->GetManager() != this || !p->IsVisible() || !p->IsEnabled())) return;
  // Dispatch depth is raised so controls removed by focus handlers are deleted only after this
  // call.
  BeginDispatch();
  if (m_pFocus) {
    TEventUI e;
    e.Type = UIEVENT_KILLFOCUS;
    e.pSender = p;
    e.dwTimestamp = GetTickCount();
    CControlUI* old = m_pFocus;
    // Focus is cleared before the kill-focus event, so the old control sees no focus while it
    // handles it. The event's pSender is the control that gains focus, or null.
    m_pFocus = nullptr;
    old->Event(e);
    SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
  }
  if (p) {
    m_pFocus = p;
    TEventUI e;
    e.Type = UIEVENT_SETFOCUS;
    e.pSender = p;
    e.dwTimestamp = GetTickCount();
    p->Event(e);
    // The set-focus notification is sent only if the control's own handler did not move focus
    // elsewhere.
    if (m_pFocus == p) SendNotify(p, DUI_MSGTYPE_SETFOCUS);
  }
  EndDispatch();
}

bool CPaintManagerUI::IsKeyDown(UINT vk) const { return GetHost()->IsKeyDown(vk); }

// ---- finding ----

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot) return nullptr;
  // Layout is brought up to date first so hit testing uses current positions.
  const_cast<CPaintManagerUI*>(this)->UpdateLayout();
  return m_pRoot->FindControl(FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}
CControlUI* CPaintManagerUI::FindControl(LPCTSTR name) const {
  if (!m_pRoot || !name) return nullptr;
  return m_pRoot->FindControl(FindControlFromName, const_cast<char16_t*>(name), UIFIND_ALL);
}
CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* parent, POINT pt) const {
  if (!parent) parent = m_pRoot;
  if (!parent) return nullptr;
  return parent->FindControl(FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, LPCTSTR name) const {
  if (!parent) parent = m_pRoot;
  if (!parent || !name) return nullptr;
  return parent->FindControl(FindControlFromName, const_cast<char16_t*>(name), UIFIND_ALL);
}
CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* parent, LPCTSTR cls, int iIndex) {
  if (!parent) parent = m_pRoot;
  if (!parent || !cls) return nullptr;
  // iIndex counts from 0 among controls whose class matches, ignoring case, in FindControl's
  // order: 1 returns the second match.
  struct Ctx { LPCTSTR cls; int index; } ctx{cls, iIndex};
  return parent->FindControl(
      [](CControlUI* p, void* d) -> CControlUI* {
        auto* c = static_cast<Ctx*>(d);
        if (CompareNoCase(p->GetClass(), c->cls) != 0) return nullptr;
        return c->index-- == 0 ? p : nullptr;
      },
      &ctx, UIFIND_ALL);
}

// ---- notifications ----

bool CPaintManagerUI::AddNotifier(INotifyUI* p) {
  // Null and duplicate notifiers are refused.
  if (!p || std::find(m_notifiers.begin(), m_notifiers.end(), p) != m_notifiers.end()) return false;
  m_notifiers.push_back(p);
  return true;
}
bool CPaintManagerUI::RemoveNotifier(INotifyUI* p) {
  auto it = std::find(m_notifiers.begin(), m_notifiers.end(), p);
  if (it == m_notifiers.end()) return false;
  m_notifiers.erase(it);
  return true;
}

void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
  // Each notification carries the last pointer position and the send time.
  Msg.ptMouse = m_ptLastMousePos;
  Msg.dwTimestamp = GetTickCount();
  if (bAsync) {
    m_asyncNotify.push_back(Msg);
    // Queued and posted; if the post fails the notification is dropped instead of waiting with no
    // message to send it.
    if (!PostMessage(m_hWndPaint, kAsyncNotifyMsg, 0, 0)) m_asyncNotify.pop_back();
    return;
  }
  BeginDispatch();
  if (Msg.pSender) {
    // The sender's own handlers come first; one returning false stops the rest, window notifiers
    // included.
    for (auto& f : Msg.pSender->OnNotify)
      if (!f(&Msg)) { EndDispatch(); return; }
  }
  // Notifiers iterate a copy, and any removed during the loop are skipped, so a Notify may add or
  // remove notifiers.
  std::vector<INotifyUI*> copy = m_notifiers;
  for (INotifyUI* n : copy) {
    if (std::find(m_notifiers.begin(), m_notifiers.end(), n) == m_notifiers.end()) continue;
    n->Notify(Msg);
  }
  EndDispatch();
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR type, WPARAM wParam, LPARAM lParam, bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = type;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

// ---- filters ----

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p) {
  if (!p || std::find(m_filters.begin(), m_filters.end(), p) != m_filters.end()) return false;
  m_filters.push_back(p);
  return true;
}
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p) {
  auto it = std::find(m_filters.begin(), m_filters.end(), p);
  if (it == m_filters.end()) return false;
  m_filters.erase(it);
  return true;
}

// ---- control timers ----

bool CPaintManagerUI::SetTimer(CControlUI* p, UINT nTimerID, UINT uElapse) {
  if (!p || !m_hWndPaint) return false;
  for (auto& t : m_timers)
    if (t.pSender == p && t.nLocalID == nTimerID) return DuiLib::SetTimer(m_hWndPaint, t.uWinTimer, uElapse) != 0;
  // New timers take the next window timer ID and are kept only if the system timer was set.
  TimerInfo t{p, nTimerID, m_nextTimerId++};
  if (!DuiLib::SetTimer(m_hWndPaint, t.uWinTimer, uElapse)) return false;
  m_timers.push_back(t);
  return true;
}
bool CPaintManagerUI::KillTimer(CControlUI* p, UINT nTimerID) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
    if (it->pSender == p && it->nLocalID == nTimerID) {
      DuiLib::KillTimer(m_hWndPaint, it->uWinTimer);
      m_timers.erase(it);
      return true;
    }
  return false;
}
// Kills the timers of p and of every control below it.
void CPaintManagerUI::KillTimer(CControlUI* p) {
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (IsInside(it->pSender, p)) { DuiLib::KillTimer(m_hWndPaint, it->uWinTimer); it = m_timers.erase(it); }
    else ++it;
  }
}
void CPaintManagerUI::RemoveAllTimers() {
  for (auto& t : m_timers) DuiLib::KillTimer(m_hWndPaint, t.uWinTimer);
  m_timers.clear();
}

void CPaintManagerUI::UpdateToolTip() {
  CDuiString tip;
  RECT rc;
  // Walks up from the hovered control to the first with a tip; rc is that control's position. With
  // nothing hovered, tip and rc stay empty.
  for (CControlUI* c = m_pEventHover; c && tip.IsEmpty(); c = c->GetParent()) {
    tip = c->GetToolTip();
    rc = c->GetPos();
  }
  // The host lays out what it is given: a long text shows its beginning, marked as cut.
  constexpr size_t kToolTipChars = 1000;
  if (tip.str().size() > kToolTipChars) tip = CDuiString(CutWithEllipsis(tip.str(), kToolTipChars));
  const bool same_place = rc.left == m_rcToolTip.left && rc.top == m_rcToolTip.top && rc.right == m_rcToolTip.right &&
                          rc.bottom == m_rcToolTip.bottom;
  // The host is skipped when the text is unchanged and either empty or at the same place.
  if (!m_hWndPaint || (tip == m_sToolTipShown && (tip.IsEmpty() || same_place))) return;
  m_sToolTipShown = tip;
  m_rcToolTip = rc;
  GetHost()->SetNativeToolTip(m_hWndPaint, tip, rc);
}

// ---- control life ----

void CPaintManagerUI::ReapObjects(CControlUI* p) {
  // Clears every pointer the manager holds into p's subtree, p included, so nothing left here
  // refers to a control about to be deleted.
  if (!p) return;
  if (IsInside(m_pFocus, p)) m_pFocus = nullptr;
  // Notifications still to be sent never reach a control that is going.
  m_asyncNotify.erase(std::remove_if(m_asyncNotify.begin(), m_asyncNotify.end(),
                                     [&](const TNotifyUI& n) { return IsInside(n.pSender, p); }),
                      m_asyncNotify.end());
  if (IsInside(m_pEventHover, p)) m_pEventHover = nullptr;
  if (IsInside(m_pEventClick, p)) m_pEventClick = nullptr;
  if (IsInside(m_pEventKey, p)) m_pEventKey = nullptr;
  KillTimer(p);
  for (auto it = m_optionGroups.begin(); it != m_optionGroups.end();) {
    auto& v = it->second;
    v.erase(std::remove_if(v.begin(), v.end(), [&](CControlUI* c) { return IsInside(c, p); }), v.end());
    it = v.empty() ? m_optionGroups.erase(it) : std::next(it);
  }
  // Clearing the root only when p is the root; AttachDialog sets the new root right after.
  if (p == m_pRoot) m_pRoot = nullptr;
}

// Like ReapObjects but p itself is kept: used when only a control's children go.
void CPaintManagerUI::ReapObjectsBelow(CControlUI* p) {
  if (!p) return;
  const auto below = [p](CControlUI* c) { return c && c != p && IsInside(c, p); };
  if (below(m_pFocus)) m_pFocus = nullptr;
  if (below(m_pEventHover)) m_pEventHover = nullptr;
  if (below(m_pEventClick)) m_pEventClick = nullptr;
  if (below(m_pEventKey)) m_pEventKey = nullptr;
  m_asyncNotify.erase(std::remove_if(m_asyncNotify.begin(), m_asyncNotify.end(),
                                     [&](const TNotifyUI& n) { return below(n.pSender); }),
                      m_asyncNotify.end());
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (below(it->pSender)) {
      DuiLib::KillTimer(m_hWndPaint, it->uWinTimer);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = m_optionGroups.begin(); it != m_optionGroups.end();) {
    auto& v = it->second;
    v.erase(std::remove_if(v.begin(), v.end(), below), v.end());
    it = v.empty() ? m_optionGroups.erase(it) : std::next(it);
  }
}

void CPaintManagerUI::AddDelayedCleanup(CControlUI* p, bool bReap) {
  if (!p) return;
  if (bReap) ReapObjects(p);
  // Outside any dispatch the control is deleted at once; inside, after the outermost EndDispatch.
  if (m_nDispatchDepth == 0) { delete p; return; }
  m_delayedCleanup.push_back(p);
}

void CPaintManagerUI::EndDispatch() {
  // Only the outermost dispatch deletes.
  if (--m_nDispatchDepth > 0) return;
  // The list is swapped out before deleting, and the loop repeats until empty, so controls queued
  // by destructors are deleted as well.
  while (!m_delayedCleanup.empty()) {
    std::vector<CControlUI*> doomed;
    doomed.swap(m_delayedCleanup);
    for (auto* p : doomed) delete p;
  }
}

void CPaintManagerUI::NameChanged(CControlUI*) {}

// ---- the window procedure ----

bool CPaintManagerUI::PreMessageHandler(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

void CPaintManagerUI::SendMouseEvent(int type, CControlUI* target, POINT pt, WPARAM wParam, LPARAM lParam,
                                     CControlUI* related) {
  if (!target) return;
  TEventUI e;
  e.Type = type;
  e.pSender = target;
  e.pRelated = related;
  e.ptMouse = pt;
  e.wParam = wParam;
  e.lParam = lParam;
  // Key state comes from the low word of wParam, as mouse messages carry MK_ bits there.
  e.wKeyState = static_cast<WORD>(wParam);
  e.dwTimestamp = GetTickCount();
  target->Event(e);
}

void CPaintManagerUI::Paint(IRenderTarget* rt, const RECT& rcPaint) {
  if (!rt || !m_pRoot) return;
  UpdateLayout();
  RECT rc = rcPaint;
  if (rc.IsEmpty()) GetClientRect(m_hWndPaint, &rc);
  // Each paint gets a new serial, so WatchPicture marks places drawn in this paint apart from
  // older ones.
  ++m_paintSerial;
  // m_bPainting is true only during DoPaint, so picture requests from other times record no place.
  m_bPainting = true;
  m_pRoot->DoPaint(rt, rc);
  m_bPainting = false;
  // An empty paint rectangle stands for the whole client area.
  DropPicturesNotPainted(rc);
}

void CPaintManagerUI::PointerAt(POINT pt, WPARAM keys, LPARAM lParam) {
  m_ptLastMousePos = pt;
  CControlUI* c = FindControl(pt);
  // A control that belongs to another manager counts as no control.
  if (c && c->GetManager() != this) c = nullptr;
  if (c != m_pEventHover) {
    // The leave of the old control, then the enter of the new one, each
    // naming the other: both reach their parents, and a parent of both (a
    // row, from one of its buttons to another) sees that the pointer stayed
    // over it.
    CControlUI* old = m_pEventHover;
    // The new hover is set before either event, so handlers already see it.
    m_pEventHover = c;
    if (old) SendMouseEvent(UIEVENT_MOUSELEAVE, old, pt, keys, lParam, c);
    // Enter is sent only if the leave handler did not change the hover; a related control queued
    // for deletion is passed as null.
    if (c && m_pEventHover == c) SendMouseEvent(UIEVENT_MOUSEENTER, c, pt, keys, lParam, IsReaped(old) ? nullptr : old);
  }
  // While a button is held, moves go to the pressed control even when the pointer is elsewhere, as
  // in a drag.
  if (m_pEventClick) SendMouseEvent(UIEVENT_MOUSEMOVE, m_pEventClick, pt, keys, lParam);
  else if (m_pEventHover) SendMouseEvent(UIEVENT_MOUSEMOVE, m_pEventHover, pt, keys, lParam);
  UpdateToolTip();
}

void CPaintManagerUI::RecheckHover() {
  if (!m_bPointerIn || m_bHoverRecheck || !m_hWndPaint) return;
  // Later, not inside the scroll: the controls that hear of the leave and
  // enter are not in the middle of a layout or an event of their own.
  m_bHoverRecheck = PostMessage(m_hWndPaint, kAsyncNotifyMsg, 0, 0);
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (!m_hWndPaint) return false;
  // Filters iterate a copy and the first that reports handled ends the message with its result.
  for (IMessageFilterUI* f : std::vector<IMessageFilterUI*>(m_filters)) {
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) { lRes = r; return true; }
  }
  struct Scope {
    CPaintManagerUI* m;
    explicit Scope(CPaintManagerUI* mm) : m(mm) { m->BeginDispatch(); }
    ~Scope() { m->EndDispatch(); }
  } scope(this);
  switch (uMsg) {
    case kAsyncNotifyMsg: {
      std::vector<TNotifyUI> pending;
      // Swapped out first: notifications queued while these are sent wait for the next post.
      pending.swap(m_asyncNotify);
      for (auto& n : pending) SendNotify(n, false);
      if (m_bHoverRecheck) {
        m_bHoverRecheck = false;
        // Replays the last pointer position so hover follows controls that moved under a still
        // pointer.
        if (m_bPointerIn)
          PointerAt(m_ptLastMousePos, m_lastMouseKeys, MAKELPARAM(m_ptLastMousePos.x, m_ptLastMousePos.y));
      }
      return true;
    }
    case WM_PAINT: {
      // Here WM_PAINT carries the render target in wParam and an optional rectangle pointer in
      // lParam; null means the whole client area.
      auto* rt = reinterpret_cast<IRenderTarget*>(wParam);
      auto* rc = reinterpret_cast<RECT*>(lParam);
      Paint(rt, rc ? *rc : RECT());
      return true;
    }
    case WM_SIZE: {
      // A minimized window is not laid out. Other sizes relayout and repaint but leave the message
      // unhandled.
      if (wParam == SIZE_MINIMIZED) return false;
      m_bUpdateNeeded = true;
      UpdateLayout();
      Invalidate();
      return false;
    }
    case WM_TIMER: {
      for (auto& t : m_timers) {
        // Only the timer whose window ID matches gets the event, with the control's own ID in
        // wParam.
        if (t.uWinTimer != wParam) continue;
        TEventUI e;
        e.Type = UIEVENT_TIMER;
        e.pSender = t.pSender;
        e.wParam = t.nLocalID;
        e.dwTimestamp = GetTickCount();
        t.pSender->Event(e);
        return true;
      }
      return false;
    }
    case WM_MOUSEMOVE:
      m_bPointerIn = true;
      m_lastMouseKeys = wParam;
      PointerAt(MakePoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), wParam, lParam);
      return false;
    case WM_MOUSELEAVE: {
      m_bPointerIn = false;
      if (m_pEventHover) {
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        SendMouseEvent(UIEVENT_MOUSELEAVE, old, m_ptLastMousePos, wParam, lParam);
      }
      UpdateToolTip();
      return false;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      POINT pt = MakePoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      m_ptLastMousePos = pt;
      CControlUI* c = FindControl(pt);
      if (!c || c->GetManager() != this) return false;
      // Focus moves before the event, except on a double click.
      if (uMsg != WM_LBUTTONDBLCLK) c->SetFocus();
      // Checked again because focus handlers may have moved or removed the control.
      if (c->GetManager() != this || IsReaped(c)) return false;
      // Left presses capture the control for later moves and the release; right presses do not.
      if (uMsg != WM_RBUTTONDOWN) m_pEventClick = c;
      SendMouseEvent(uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : uMsg == WM_RBUTTONDOWN ? UIEVENT_RBUTTONDOWN : UIEVENT_DBLCLICK,
                     c, pt, wParam, lParam);
      return false;
    }
    case WM_LBUTTONUP: {
      POINT pt = MakePoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      m_ptLastMousePos = pt;
      CControlUI* c = m_pEventClick;
      m_pEventClick = nullptr;
      // The release goes to the pressed control wherever the pointer is now, and capture ends.
      if (c) SendMouseEvent(UIEVENT_BUTTONUP, c, pt, wParam, lParam);
      return false;
    }
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: {
      POINT pt = MakePoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      // Context-menu coordinates arrive in screen space and are made client-relative.
      if (uMsg == WM_CONTEXTMENU) ScreenToClient(m_hWndPaint, &pt);
      m_ptLastMousePos = pt;
      CControlUI* c = FindControl(pt);
      if (c && c->GetManager() == this) SendMouseEvent(UIEVENT_CONTEXTMENU, c, pt, wParam, lParam);
      return false;
    }
    case WM_MOUSEWHEEL: {
      POINT pt = MakePoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      ScreenToClient(m_hWndPaint, &pt);
      m_ptLastMousePos = pt;  // the wheel turns where the pointer is
      CControlUI* c = FindControl(pt);
      if (!c || c->GetManager() != this) return false;
      // The signed high word is the wheel delta. Its sign chooses line up or down, and the delta
      // rides in the high word: 120 gives MAKEWPARAM(SB_LINEUP, 120).
      const int delta = static_cast<int16_t>(HIWORD(wParam));
      // A zero delta is consumed without an event.
      if (delta == 0) return true;
      SendMouseEvent(UIEVENT_SCROLLWHEEL, c, pt, MAKEWPARAM(delta > 0 ? SB_LINEUP : SB_LINEDOWN, delta), lParam);
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
      if (!m_pFocus) return false;
      TEventUI e;
      e.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR;
      e.pSender = m_pFocus;
      e.chKey = static_cast<char16_t>(wParam);
      e.wParam = wParam;
      e.lParam = lParam;
      // Control and Shift are read from the host at the time of the message, not from the message
      // itself.
      e.wKeyState = static_cast<WORD>((IsKeyDown(VK_CONTROL) ? static_cast<UINT>(MK_CONTROL) : 0u) | (IsKeyDown(VK_SHIFT) ? static_cast<UINT>(MK_SHIFT) : 0u));
      e.dwTimestamp = GetTickCount();
      m_pEventKey = m_pFocus;
      m_pFocus->Event(e);
      return false;
    }
    default: return false;
  }
}

bool CPaintManagerUI::IsReaped(CControlUI* p) const { return IsControlRemoved(p); }

bool CPaintManagerUI::IsControlRemoved(CControlUI* p) const {
  // True when p or any ancestor is waiting in the delayed-cleanup list.
  for (; p; p = p->GetParent())
    if (std::find(m_delayedCleanup.begin(), m_delayedCleanup.end(), p) != m_delayedCleanup.end()) return true;
  return false;
}

}  // namespace DuiLib
