// The program's two windows (labels and the prompt's size in desktop.h): the
// main window's return and the prompt window's definition.
#pragma once

#include "desktop.h"

namespace bm {

// Shows, focuses and restores "main"; nothing when it does not exist.
void show_main_window(Desktop& desktop);

// The hidden prompt window that setup creates.
NewWindow popup_window_definition();

// A rectangle in logical pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A window's client-area sizes, logical pixels.
struct WindowSizes {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// The sizes held within room_width x room_height (the work area less the
// window manager's frame), each as configured where the screen has room. A
// room of no size (no monitor known) leaves them as they are.
WindowSizes fit_window_sizes(const WindowSizes& wanted, int room_width, int room_height);

// The frame moved into the work area as far as it must to lie inside it; one
// larger than the area keeps its top-left corner (the title bar) in view.
Area keep_within(const Area& frame, const Area& work);

}  // namespace bm
