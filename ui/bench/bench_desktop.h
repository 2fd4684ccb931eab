// Where the window benchmarks run the program: a temporary user (its home,
// data, configuration, cache and temporary folders, and the program's own
// folder, all inside one fresh folder) on a private X server with the GTK
// back end and the embedded skin.
// Threading: main thread only.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qenui/UIlib.h"
#include "qenui/gtk/GtkHost.h"
#include "qenui/gtk/GtkScreenshot.h"
#include "qenui/gtk/tests/xvfb_session.h"

namespace ui_bench {

class BenchDesktop {
 public:
  ~BenchDesktop() {
    xvfb_.Stop();
    if (!home_.empty()) std::system(("rm -rf '" + home_ + "'").c_str());
  }

  // `prefix` names the folder under /tmp; false with `error` set when
  // something is missing.
  bool Start(const std::string& prefix, std::string* error) {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    if (!mkdtemp(&pattern[0])) {
      *error = "no temporary folder";
      return false;
    }
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) setenv(v, home_.c_str(), 1);
    setenv("PHONEDECK_PROGRAM_DIR", (home_ + "/program").c_str(), 1);
    mkdir((home_ + "/program").c_str(), 0700);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    std::string err;
    if (!xvfb_.Start(&err) || !DuiLib::UseGtkHost(&err)) {
      *error = "no X server: " + err;
      return false;
    }
    if (!DuiLib::CPaintManagerUI::SetResourceZipEmbedded()) {
      *error = "skin missing";
      return false;
    }
    return true;
  }

  const std::string& Home() const { return home_; }
  qenui_gtk_test::XvfbSession& Xvfb() { return xvfb_; }

 private:
  std::string home_;
  qenui_gtk_test::XvfbSession xvfb_;
};

// The one world of a window benchmark (its desktop, window and phone), made
// at the first run that asks for it and ended by main after the runs
// (Release). `World` derives from BenchWorld<World> and befriends it.
template <class World>
class BenchWorld {
 public:
  static World& Get() {
    if (!instance_) instance_ = new World;
    return *instance_;
  }
  static void Release() {
    delete instance_;
    instance_ = nullptr;
  }
  // Why the world cannot run (empty when it can).
  const std::string& Error() const { return error_; }

 protected:
  // Keeps the first reason; false, for `return Fail(...)`.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

 private:
  static inline World* instance_ = nullptr;
  std::string error_;
};

// Saves what the X server shows of `window` as <PHONEDECK_BENCH_SHOTS>/<name>.png
// when that is set (to look at the pages a benchmark measured).
inline void ShotWhenAsked(DuiLib::HWND window, const std::string& name) {
  const char* folder = std::getenv("PHONEDECK_BENCH_SHOTS");
  if (!folder || !*folder) return;
  mkdir(folder, 0755);
  std::string error;
  if (!DuiLib::SaveWindowScreenshot(window, std::string(folder) + "/" + name + ".png", &error))
    std::fprintf(stderr, "screenshot %s: %s\n", name.c_str(), error.c_str());
}

}  // namespace ui_bench
