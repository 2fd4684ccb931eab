/*
 * Runs the suggestion popups. The owner queues items with AddItem, builds list rows from them with
 * ShowItems, and places and shows the window with Popup; Popup also records the owner that picks
 * are reported to. Arrow keys and the wheel move the list's selection through MoveHot. Enter or a
 * click goes through the virtual PickItem, which notifies the owner's paint manager and hides the
 * popup. items_ holds each item's key and number, and list_ holds only the rows built from them;
 * Clear empties both. CContactSearchMenu uses another layout and list class, and reports a row's
 * user data instead of an item number.
 */
#include "ui/pages/search_menu.h"

#include <cstdlib>

#include "ui/controls/list_ui_ex.h"

using namespace DuiLib;

namespace {

// The contact popup's list: a page list, so rows carry the contact id.
class CContactSearchList : public CListUIEx {};

}  // namespace

CSearchMenu::CSearchMenu() : CSearchMenu(u"wnd_xml\\menu_search_wnd.xml") {}

CSearchMenu::CSearchMenu(const char16_t* layout) { InitWinParam(layout); }

CSearchMenu::~CSearchMenu() {
  if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

// A second call keeps the first window. The popup starts hidden and only Popup shows it.
void CSearchMenu::Create(HWND parent) {
  if (m_hWnd) return;
  CWindowWnd::Create(parent, u"SearchWnd", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  if (m_hWnd) DuiLib::ShowWindow(m_hWnd, SW_HIDE);
}

void CSearchMenu::InitAfterCreate() {
  CControlUI* list = m_PaintManager.FindControl(u"menulist");
  // list_ stays null when the layout has no list named "menulist". Every method that uses list_
  // checks for null, so the popup then has no rows.
  list_ = list ? static_cast<CListUI*>(list->GetInterface(u"List")) : nullptr;
}

void CSearchMenu::AddItem(const std::u16string& text) { AddItem(text, text); }

void CSearchMenu::AddItem(const std::u16string& key, const std::u16string& text) {
  // The number is the item's position when it was added: three calls give 0, 1 and 2. After Clear
  // the numbering starts again at 0, and this number is the wParam of "searchitem_click".
  items_.push_back({static_cast<int>(items_.size()), key, text});
}

// Appends rows without removing any, so a second call without Clear doubles them. Each row's user
// data is the item's key, which PickItem matches back to the item.
void CSearchMenu::ShowItems() {
  if (!list_) return;
  for (const Item& item : items_) {
    auto* row = new CListLabelElementUI;
    row->SetFixedHeight(kItemHeight);
    row->SetUserData(item.key.c_str());
    row->SetText(item.text.c_str());
    row->SetToolTip(item.text.c_str());
    list_->Add(row);
  }
}

void CSearchMenu::Clear() {
  items_.clear();
  if (list_) list_->RemoveAll();
}

// texts_ is rebuilt on every call, so the returned reference reflects items_ only as of this call.
const std::vector<std::u16string>& CSearchMenu::Items() const {
  texts_.clear();
  for (const Item& item : items_) texts_.push_back(item.text);
  return texts_;
}

void CSearchMenu::Popup(CControlUI* owner, long x, long y) {
  if (!m_hWnd) return;
  owner_ = owner;
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  const long width = width_ > 0 ? width_ : rc.Width();
  // Five items give 5 * 25 + 4 = 129 pixels.
  long height = static_cast<long>(items_.size()) * kItemHeight + 4;
  // Not past the bottom of the owner's window.
  if (owner && owner->GetManager()) {
    RECT main;
    // With the owner window's bottom at 600, y = 500 and height 129, the height is cut to 100. A y
    // at or below the bottom gives 0.
    if (GetWindowRect(owner->GetManager()->GetPaintWindow(), &main) && y + height > main.bottom)
      height = std::max(0L, main.bottom - y);
  }
  SetWindowPos(m_hWnd, HWND_TOPMOST, static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
               static_cast<int>(height), SWP_NOACTIVATE);
  // A popup with nothing to show, or no room, is hidden even if it was visible.
  if (items_.empty() || height == 0) {
    DuiLib::ShowWindow(m_hWnd, SW_HIDE);
  } else if (!IsWindowVisible(m_hWnd)) {
    DuiLib::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  }
  if (owner) owner->SetTag(static_cast<UINT_PTR>(m_hWnd));
}

void CSearchMenu::Hide() {
  if (m_hWnd) DuiLib::ShowWindow(m_hWnd, SW_HIDE);
}

bool CSearchMenu::IsVisible() const { return m_hWnd && IsWindowVisible(m_hWnd); }

void CSearchMenu::MoveHot(bool up) {
  if (!list_ || list_->GetCount() == 0) return;
  const int n = list_->GetCount();
  const int cur = list_->GetCurSel();
  int next;
  // Wrapping with n = 4: going up from 0 or from no selection (-1) lands on 3, and going down from
  // 3 or from -1 lands on 0.
  if (up) next = cur <= 0 ? n - 1 : cur - 1;
  else next = cur < 0 || cur >= n - 1 ? 0 : cur + 1;
  list_->SelectItem(next);
  list_->EnsureVisible(next);
}

std::u16string CSearchMenu::GetHotText() const {
  if (!list_) return std::u16string();
  const int cur = list_->GetCurSel();
  CControlUI* row = cur >= 0 ? list_->GetItemAt(cur) : nullptr;
  return row ? row->GetText().str() : std::u16string();
}

bool CSearchMenu::ContainsPoint(long x, long y) const {
  if (!m_hWnd) return false;
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  // Points on the window's edge count as outside.
  return x > rc.left && x < rc.right && y > rc.top && y < rc.bottom;
}

LRESULT CSearchMenu::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_KILLFOCUS:
      Hide();
      break;
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) {
        MoveHot(wParam == VK_UP);
        return 0;
      }
      if (wParam == VK_RETURN) {
        const int cur = list_ ? list_->GetCurSel() : -1;
        // Enter with no selection only hides the popup.
        if (cur >= 0) PickItem(list_->GetItemAt(cur));
        Hide();
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        Hide();
        return 0;
      }
      break;
    case WM_MOUSEWHEEL: {
      // A positive turn (away from the user) moves up.
      const int up = wheel_.Take(static_cast<int16_t>(HIWORD(wParam)), 1);
      // The sign of up picks the direction, and its magnitude is how many rows to move.
      for (int i = 0; i < std::abs(up); ++i) MoveHot(up > 0);
      return 0;
    }
    default:
      break;
  }
  return WindowImplBaseNew::HandleMessage(uMsg, wParam, lParam);
}

void CSearchMenu::ItemClickNotify(TNotifyUI& msg) {
  // Only list rows count as picks; other controls in the popup are ignored.
  if (msg.pSender && msg.pSender->GetInterface(u"ListItem")) PickItem(msg.pSender);
}

void CSearchMenu::PickItem(CControlUI* row) {
  // The first item whose key equals the row's user data is reported, so with duplicate keys the
  // earliest item's number wins. lParam points into items_ and is valid only while items_ is
  // unchanged.
  if (owner_ && list_ && row && owner_->GetManager()) {
    const std::u16string key = row->GetUserData().str();
    for (const Item& item : items_) {
      if (item.key != key) continue;
      owner_->GetManager()->SendNotify(owner_, u"searchitem_click", static_cast<WPARAM>(item.number),
                                       reinterpret_cast<LPARAM>(item.key.c_str()));
      break;
    }
  }
  Hide();
}

CContactSearchMenu::CContactSearchMenu() : CSearchMenu(u"wnd_xml\\contact_search_wnd.xml") {}

CControlUI* CContactSearchMenu::CreateControl(LPCTSTR cls) {
  // Returns null for any class name except "ContactSearchList".
  if (cls && std::u16string(cls) == u"ContactSearchList") return new CContactSearchList;
  return nullptr;
}

void CContactSearchMenu::PickItem(CControlUI* row) {
  if (owner_ && row && owner_->GetManager()) {
    const std::u16string data = row->GetUserData().str();
    // lParam points at a local string, so the receiver must copy it before the notification
    // returns.
    owner_->GetManager()->SendNotify(owner_, u"searchcontactitem_click", 0, reinterpret_cast<LPARAM>(data.c_str()));
  }
  Hide();
}
