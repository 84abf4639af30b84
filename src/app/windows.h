// The program's two windows: their labels, the main window's return and the
// prompt window's definition.
#pragma once

#include <string_view>

#include "desktop.h"

namespace bm {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPopupWindowLabel = "email-popup";

// Shows, focuses and restores "main"; nothing when it does not exist.
void show_main_window(Desktop& desktop);

// The hidden prompt window that setup creates.
NewWindow popup_window_spec();

}  // namespace bm
