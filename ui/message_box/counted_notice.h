// CCountedNotice: tells the user how many of something failed, in one
// message box at a time. Failures that come while the box is up join the
// count it shows (its text changes at once), so the box always tells every
// failure since the last box was answered; once it is answered the count
// starts again from 0, and the next failure shows a new box. Nothing piles
// up: never a second box over the first, never a failure left untold.
//
//   CCountedNotice refused(u"手机正忙，%d个操作未能执行。", 0x30);
//   refused.Tell(m_hWnd, TakeRefused());  // in the handler of the notice
//
// Threading: UI thread only. Tell runs the box's nested message loop when
// it shows one; a Tell from within that loop (a later notice) only counts.
#pragma once

#include <cstddef>
#include <string>

#include "qenui/UIlib.h"

class CMessageWnd;

class CCountedNotice {
 public:
  // `format` holds one %d, the count; `kind` is the box's kind (see
  // ShowMessageBox).
  CCountedNotice(std::u16string format, int kind);
  ~CCountedNotice();
  CCountedNotice(const CCountedNotice&) = delete;
  CCountedNotice& operator=(const CCountedNotice&) = delete;

  // Adds `count` failures (none: nothing happens). With a box up, it tells
  // them too and Tell returns at once; else a box over `parent` tells them,
  // and Tell returns once it is answered.
  void Tell(DuiLib::HWND parent, size_t count);
  // The count the box up tells; 0 while none is up.
  size_t Told() const { return told_; }
  bool IsUp() const { return box_ != nullptr; }

 private:
  std::u16string Text() const;

  const std::u16string format_;
  const int kind_;
  size_t told_ = 0;
  CMessageWnd* box_ = nullptr;  // the box up, on the stack of the Tell that shows it
};
