// The desktop shell's entry: builds the application and runs its event loop.
// This header is free of GTK; the implementation lives in src/shell.
#pragma once

namespace bm {

struct RunOptions {
  // Started by the end-to-end tests: a WebDriver session may take the main view.
  bool automation = false;
};

// Registers the program with the shell, builds the application context on
// its own thread and runs the event loop; ends the process when the loop ends.
[[noreturn]] void run(const RunOptions& options);

}  // namespace bm
