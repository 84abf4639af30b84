// The program's two windows (labels and the prompt's size in desktop.h): the
// main window's return and the prompt window's definition.
#pragma once

#include "desktop.h"

namespace bm {

// Shows, focuses and restores "main"; nothing when it does not exist.
void show_main_window(Desktop& desktop);

// The hidden prompt window that setup creates.
NewWindow popup_window_spec();

}  // namespace bm
