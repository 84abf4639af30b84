// The tray icon and its menu, through the indicator service of the desktop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop.h"
#include "runtime/main_context.h"
#include "shell/glib_ref.h"
#include "status.h"

namespace bm::shell {

class Tray {
 public:
  ~Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The icon is written to the user's cache folder (the indicator takes a
  // file), else where it can be had. Fails when the menu or the indicator
  // cannot be made. Made on `window_thread`, where its events come.
  static Result<std::unique_ptr<Tray>> create(const ContextOwner& window_thread, const std::vector<TrayItem>& items,
                                              const std::string& tooltip, GdkPixbuf* icon,
                                              std::function<void(const std::string&)> on_item);

  // What the icon had to do without, and why; none after a usual start.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  explicit Tray(const ContextOwner& window_thread) : window_thread_(window_thread) {}
  static void on_activate(GtkMenuItem* item, gpointer self);

  const ContextOwner& window_thread_;
  ObjectRef<GObject> indicator_;  // the AppIndicator
  ObjectRef<GtkWidget> menu_;     // sunk: ours
  std::function<void(const std::string&)> on_item_;
  std::vector<std::string> notes_;
};

}  // namespace bm::shell
