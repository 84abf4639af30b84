// Holders of GLib and GObject references for the shell: each gives back the
// one reference it holds when it goes, so that no path forgets an unref or a
// free and none gives one back twice.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace bm::shell {

template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* p) const {
    Release(p);
  }
};

// A reference to a GObject (g_object_unref).
template <class T>
using ObjectRef = std::unique_ptr<T, ReleaseWith<g_object_unref>>;

using CharsRef = std::unique_ptr<gchar, ReleaseWith<g_free>>;
using BytesRef = std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>>;
using MainLoopRef = std::unique_ptr<GMainLoop, ReleaseWith<g_main_loop_unref>>;
using EventCopy = std::unique_ptr<GdkEvent, ReleaseWith<gdk_event_free>>;
using UserScriptRef = std::unique_ptr<WebKitUserScript, ReleaseWith<webkit_user_script_unref>>;
using ApplicationInfoRef = std::unique_ptr<WebKitApplicationInfo, ReleaseWith<webkit_application_info_unref>>;
using MemoryPressureRef =
    std::unique_ptr<WebKitMemoryPressureSettings, ReleaseWith<webkit_memory_pressure_settings_free>>;

// The GError a call may set: hand it out(), read it after; freed when it goes.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ~ErrorSlot() { g_clear_error(&error_); }
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;

  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message(const char* fallback) const { return error_ ? error_->message : fallback; }

 private:
  GError* error_ = nullptr;
};

}  // namespace bm::shell
