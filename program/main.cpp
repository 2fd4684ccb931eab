// Phonedeck's entry point: the start, run and stop sequence of
// app/startup/app_startup.h with the main window of ui/ as its user
// interface.
#include <cstdio>
#include <string>

#include "app/startup/app_startup.h"
#include "platform/realtime_scheduling.h"
#include "ui/frame/run_main_window.h"

int main(int argc, char** argv) {
  // Before any thread starts: no thread of ours or of the browser engine
  // runs realtime, where a spin on a lock could hold a core from the UI.
  std::string error;
  if (!platform::GiveUpRealtimeScheduling(&error)) std::fprintf(stderr, "Phonedeck: %s\n", error.c_str());
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  StartupSteps steps = DefaultStartupSteps();
  steps.run_ui = [](bool hide) {
    SelectUiBackEnd();
    return RunMainWindow(hide);
  };
  steps.tell_cannot_start = [](const std::string& refusal) {
    TellCannotStartOnStderr(refusal);
    ShowStartRefusal(refusal);
  };
  return RunPhonedeck(command_line, steps);
}
