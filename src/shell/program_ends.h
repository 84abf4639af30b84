// The ends of the program other than Quit: the end signals and a lost display.
#pragma once

#include <functional>

namespace bm::shell {

// From now on, SIGTERM, SIGINT and SIGHUP (a logout, a service manager's
// stop, Ctrl-C) each call `quit` on the thread that runs the default main
// context, however often they come. Call it once the loop runs: until then
// their default actions stand, as nothing would answer them.
void watch_end_signals(std::function<void()> quit);

// On X11, a lost connection to the X server ends every script's process
// group, then the program, with status 1; what was asked and not yet run is
// not waited for. Call it after GTK's start, whose own handler it replaces
// (that one ends the program alike but leaves the scripts running).
void end_scripts_with_the_display();

}  // namespace bm::shell
