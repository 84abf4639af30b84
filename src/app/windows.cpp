#include "app/windows.h"

#include <algorithm>
#include <string>

namespace bm {

void show_main_window(Desktop& desktop) {
  const std::string label(kMainWindowLabel);
  if (!desktop.window_exists(label)) return;
  // Each request's outcome is ignored; a failing one does not stop the next.
  (void)desktop.show(label);
  (void)desktop.focus(label);
  (void)desktop.unminimize(label);
}

NewWindow popup_window_definition() {
  NewWindow wdef;
  wdef.label = std::string(kPopupWindowLabel);
  wdef.title = "Billowmere";
  wdef.page = "/popup";
  wdef.width = kPopupWidth;
  wdef.height = kPopupHeight;
  wdef.visible = false;
  wdef.decorations = false;
  wdef.resizable = false;
  wdef.always_on_top = true;
  wdef.skip_taskbar = true;
  return wdef;
}

namespace {

// One length held within the room; a room of no size leaves it as it is.
int within(int wanted, int room) { return room > 0 ? std::max(1, std::min(wanted, room)) : wanted; }

// Where a span starts inside [start, start + length): moved in as far as it
// must; one longer than the range starts where the range does.
int start_within(int at, int span, int start, int length) {
  return std::max(start, std::min(at, start + length - span));
}

}  // namespace

WindowSizes fit_window_sizes(const WindowSizes& wanted, int room_width, int room_height) {
  WindowSizes fit;
  fit.width = within(wanted.width, room_width);
  fit.height = within(wanted.height, room_height);
  // A minimum of 0 means none.
  fit.min_width = wanted.min_width > 0 ? within(wanted.min_width, room_width) : 0;
  fit.min_height = wanted.min_height > 0 ? within(wanted.min_height, room_height) : 0;
  return fit;
}

Area keep_within(const Area& frame, const Area& work) {
  if (work.width <= 0 || work.height <= 0) return frame;
  Area out = frame;
  out.x = start_within(frame.x, frame.width, work.x, work.width);
  out.y = start_within(frame.y, frame.height, work.y, work.height);
  return out;
}

}  // namespace bm
