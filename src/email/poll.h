// The five-minute look for newly sent e-mail to clients.
#pragma once

#include <chrono>
#include <utility>

#include "desktop.h"

namespace bm {

struct CommandContext;

// Where the prompt window goes on that monitor: its bottom-right corner, in
// logical pixels (left, top).
std::pair<double, double> popup_position(const MonitorInfo& monitor);

// One pass of the e-mail poll.
void email_poll_pass(CommandContext& ctx);

// What a pass that queued mail asks of the windows, on the window's thread:
// the prompt placed at the bottom right of the primary monitor (unmoved when
// none is known) and shown without the focus, then "fetch-pending-emails".
void present_email_popup(Desktop& desktop);

// Starts the poll on its own worker: the first pass one period after start.
// `ctx` must outlive the process's loops.
void email_poll_loop(CommandContext& ctx, std::chrono::milliseconds period = std::chrono::seconds(300));

}  // namespace bm
