#include "app/windows.h"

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

NewWindow popup_window_spec() {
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

}  // namespace bm
