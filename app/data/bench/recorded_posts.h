// The data managers' benchmarks: what a manager posts to the main window,
// recorded in order instead of reaching a window.
#pragma once

#include <cstdint>
#include <vector>

#include "app/config/config_mgr.h"
#include "app/core/phone_message.h"

namespace bench_data {

constexpr uintptr_t kMainWnd = 0x6160;

// What the managers posted since the list was last cleared.
inline std::vector<PostedMessage>& Posted() {
  static std::vector<PostedMessage> posted;
  return posted;
}

// From now on every post to the main window lands in Posted().
inline void RecordPosts() {
  WindowPoster poster;
  poster.is_window = [](uintptr_t wnd) { return wnd == kMainWnd; };
  poster.post = [](uintptr_t wnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Posted().push_back(PostedMessage{wnd, message, wParam, lParam});
    return true;
  };
  SetWindowPoster(poster);
  CConfigMgr::Instance()->SetMainWnd(kMainWnd);
}

}  // namespace bench_data
