// The task manager over the real swarmload and download engine in a window
// test: the engine's libraries linked into the environment's program folder,
// and what the manager posted (to the recording sink: no main window) handed
// to the task list window, as the main window hands it.
// The test program defines SWARMLOAD_LIBRARY, ENGINE_LIBRARY,
// KITORACLE_DOUBLE and HOSTMARK_LIBRARY.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/core/phone_message.h"
#include "ui/task_windows/auto_task_dlg.h"

namespace task_engine_test {

// The program folder of the environment with the engine libraries in it.
inline std::string PrepareProgramFolder() {
  const std::string program = getenv("PHONEDECK_PROGRAM_DIR");
  std::filesystem::create_directories(program + "/log");
  for (auto [library, name] : {std::pair{SWARMLOAD_LIBRARY, "libswarmload.so"}, {ENGINE_LIBRARY, "libxldl.so"},
                               {KITORACLE_DOUBLE, "libkitoracle.so"}, {HOSTMARK_LIBRARY, "libHostmark.so"}}) {
    std::filesystem::remove(program + "/" + name);
    std::filesystem::create_symlink(library, program + "/" + name);
  }
  return program;
}

// Hands what the manager posted to the window.
inline void Relay(CAutoTaskDlg& dlg) {
  for (const PostedMessage& m : message_sink::Take()) {
    bool handled = false;
    dlg.HandleMessage(m.message, m.wParam, m.lParam, handled);
  }
}

}  // namespace task_engine_test
