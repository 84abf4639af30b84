/*
 * Builds the tray menu and maps its item ids and icon clicks onto showing the main window or
 * asking to exit.
 */
#include "app/tray_menu.h"

#include <string>

#include "app/windows.h"

namespace bm {

std::vector<TrayItem> tray_menu_items() {
  return {
      {std::string(kTrayOpenId), std::string(kTrayOpenLabel)},
      {"", ""},
      {std::string(kTrayQuitId), std::string(kTrayQuitLabel)},
  };
}

// Any other id, such as the separator's empty one, fails both tests and does nothing.
void handle_tray_menu_event(Desktop& desktop, std::string_view id) {
  if (id == kTrayOpenId) {
    show_main_window(desktop);
  } else if (id == kTrayQuitId) {
    desktop.request_exit(0);
  }
}

void handle_tray_icon_event(Desktop& desktop, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left && event.released) {
    show_main_window(desktop);
  }
}

}  // namespace bm
