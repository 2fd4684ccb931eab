/*
 * Counts failures and shows them in one modal box. Tell raises the count; with a box already up it
 * only rewrites that box's text, otherwise it shows a box on its own stack and resets the count
 * once the box is answered.
 */
#include "ui/message_box/counted_notice.h"

#include <climits>
#include <cstdint>
#include <utility>

#include "ui/message_box/message_wnd.h"

using namespace DuiLib;

CCountedNotice::CCountedNotice(std::u16string format, int kind) : format_(std::move(format)), kind_(kind) {}

CCountedNotice::~CCountedNotice() = default;

std::u16string CCountedNotice::Text() const {
  CDuiString text;
  // Format takes an int, so a count above INT_MAX shows as INT_MAX.
  text.Format(format_.c_str(), told_ > INT_MAX ? INT_MAX : static_cast<int>(told_));
  return text.str();
}

void CCountedNotice::Tell(HWND parent, size_t count) {
  if (count == 0) return;
  // If the sum would wrap, the count stays at SIZE_MAX.
  told_ = told_ + count < told_ ? SIZE_MAX : told_ + count;
  if (box_ != nullptr) {
    box_->SetText(Text());
    return;
  }
  CMessageWnd box(Text(), kMessageBoxCaption, kMessageBoxOk, kMessageBoxCancel, kind_, 0, 0);
  box_ = &box;
  RunMessageBox(box, parent);
  box_ = nullptr;
  told_ = 0;
}
