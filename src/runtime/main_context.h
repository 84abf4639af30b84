// Work handed to the thread that runs a GLib main context.
#pragma once

#include <glib.h>

#include <functional>

namespace bm {

// Runs `fn` on the thread that dispatches `context` (nullptr: the default
// context) and waits until it has run. Whatever `fn` throws there is thrown
// again here, on the calling thread, whose guard answers it: an exception
// that left the context's dispatch would end the program.
void run_in_main_context(GMainContext* context, const std::function<void()>& fn);

}  // namespace bm
