// A new window's size and place on the screen it opens on.
#pragma once

#include <gtk/gtk.h>

#include "app/windows.h"
#include "runtime/main_context.h"

namespace bm::shell {

// Gives the window (not yet shown) its default and minimum size, each held
// within the work area of the monitor it opens on. Once the window manager has
// framed it, the frame is fitted too and, when keep_in_view, moved into the
// work area wherever it reaches past it. On `window_thread`, where the
// window's events come.
void fit_to_screen(const ContextOwner& window_thread, GtkWindow* window, const WindowSizes& wanted,
                   bool keep_in_view);

}  // namespace bm::shell
