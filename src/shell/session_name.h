// The desktop's hand-over between starts of one program: the application
// identifier as a unique name on the session bus, held the way GTK
// applications hold it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "runtime/main_context.h"
#include "shell/glib_ref.h"

namespace bm::shell {

class SessionName {
 public:
  // Needs GTK initialised. When another process holds `identifier` on the
  // session bus, asks it to activate and answers handed_over(); otherwise
  // this process holds the name (or there is no bus), and `on_activate` runs
  // on the window's thread, `window_thread`, each time a later start hands
  // over to it.
  SessionName(const ContextOwner& window_thread, const std::string& identifier, std::function<void()> on_activate);
  SessionName(const SessionName&) = delete;
  SessionName& operator=(const SessionName&) = delete;

  bool handed_over() const { return handed_over_; }

  // The program has decided to end: gives the name back to the bus, so that
  // a start from now on finds no one to hand over to and waits for the data
  // folder's lock instead. Nothing when this process does not hold it.
  void release();

 private:
  static void on_activate(GApplication*, gpointer self);

  const ContextOwner& window_thread_;
  std::function<void()> on_activate_;
  ObjectRef<GtkApplication> app_;
  bool handed_over_ = false;
};

}  // namespace bm::shell
