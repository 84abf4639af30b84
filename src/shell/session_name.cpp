#include "shell/session_name.h"

namespace bm::shell {

SessionName::SessionName(const ContextOwner& window_thread, const std::string& identifier,
                         std::function<void()> on_activate)
    : window_thread_(window_thread),
      on_activate_(std::move(on_activate)),
      app_(gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS)) {
  GApplication* app = G_APPLICATION(app_.get());
  g_signal_connect(app, "activate", G_CALLBACK(&SessionName::on_activate), this);
  ErrorSlot error;
  // Without a session bus to ask, the data folder's lock alone decides.
  if (!g_application_register(app, nullptr, error.out())) return;
  if (!g_application_get_is_remote(app)) return;
  // The running program shows its window. The call wants no answer, but it
  // must have left before this process ends.
  g_application_activate(app);
  if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
    (void)g_dbus_connection_flush_sync(bus, nullptr, nullptr);  // nothing is left to do when it fails
  }
  handed_over_ = true;
}

void SessionName::release() {
  GApplication* app = G_APPLICATION(app_.get());
  if (handed_over_ || !g_application_get_is_registered(app)) return;
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (!bus) return;
  // Asked and answered before the exit goes on: a start right after sees the name free.
  constexpr int kAnswerWithinMs = 2000;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", g_application_get_application_id(app)), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      kAnswerWithinMs, nullptr, nullptr);
  if (answer) g_variant_unref(answer);  // a bus that does not answer keeps the name until the process ends
}

void SessionName::on_activate(GApplication*, gpointer self) {
  auto* name = static_cast<SessionName*>(self);
  name->window_thread_.require("a start handed over");
  if (name->on_activate_) name->on_activate_();
}

}  // namespace bm::shell
