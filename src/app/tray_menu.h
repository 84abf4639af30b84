// The tray icon's menu and the handlers of its events.
#pragma once

#include <string_view>
#include <vector>

#include "desktop.h"

namespace bm {

inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTrayQuitId = "quit";
inline constexpr std::string_view kTrayOpenLabel = "Open Billowmere";
inline constexpr std::string_view kTrayQuitLabel = "Quit";
inline constexpr std::string_view kTrayTooltip = "Billowmere";

// Top to bottom: "Open Billowmere", a separator, "Quit".
std::vector<TrayItem> tray_menu_items();

// "open" shows the main window, "quit" asks for exit with status 0; any other
// id does nothing.
void handle_tray_menu_event(Desktop& desktop, std::string_view id);

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  bool released = true;  // the button's state: up (released) or down (pressed)
};

// Only the left button released over the icon shows the main window.
void handle_tray_icon_event(Desktop& desktop, const TrayIconEvent& event);

}  // namespace bm
