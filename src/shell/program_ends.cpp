#include "shell/program_ends.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include "outlook/powershell.h"

// Last: Xlib defines Status as a macro.
#include <gdk/gdkx.h>

namespace bm::shell {

namespace {

gboolean on_end_signal(gpointer quit) {
  (*static_cast<const std::function<void()>*>(quit))();
  return G_SOURCE_CONTINUE;  // a second signal meets the exit under way, not the default action
}

int on_display_lost(Display*) {
  end_powershell_runs();
  ::_exit(1);
}

}  // namespace

void watch_end_signals(std::function<void()> quit) {
  // Lives as long as the sources, which live as long as the program.
  auto* kept = new std::function<void()>(std::move(quit));
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_end_signal, kept);
}

void end_scripts_with_the_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) XSetIOErrorHandler(on_display_lost);
}

}  // namespace bm::shell
