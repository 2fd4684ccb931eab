// Background starts that the main window's first paint does not need (the
// task manager's start, device detection) wait until it has painted, so they
// take neither the cores nor the loader's lock from the UI thread while it
// builds and paints the window. The gate is open unless the main window's
// run closes it before it creates the window, so code run without the main
// window (tests, the headless start) never waits.
//
// Threading: every function may be called from any thread. Close and Open
// come from the UI thread; Wait blocks only the worker that calls it, at
// most `max`, and never holds a lock while the caller works.
#pragma once

#include <chrono>

namespace first_paint_gate {

// Before the main window is created: workers started from now on wait.
void Close();
// The main window painted for the first time, or it will not paint (hidden
// or headless start, creation failed, teardown): waiting workers go on.
void Open();
// Returns at once when open; otherwise when it opens or `max` has passed.
// True when the gate opened.
bool Wait(std::chrono::milliseconds max);

// How long a background start waits at most for the first paint.
constexpr std::chrono::milliseconds kLongestWait{3000};

}  // namespace first_paint_gate
