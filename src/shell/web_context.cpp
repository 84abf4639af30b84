#include "shell/web_context.h"

namespace bm::shell {

namespace {

// The web process's memory: by default the engine lets go of what it keeps
// (caches, code, released objects) only past a third of 3 GB, so a day's pages
// settle near 1 GB. Past 300 MB it now lets go of what it can spare and past
// 420 MB of all it can, at its own pace of one look every 30 s; measured, a
// tighter limit or a faster look slowed the pages more than it saved.
MemoryPressureRef web_memory_pressure() {
  MemoryPressureRef settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), 600);  // MB
  webkit_memory_pressure_settings_set_strict_threshold(settings.get(), 0.7);
  webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), 0.5);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), 30.0);
  return settings;
}

}  // namespace

ObjectRef<WebKitWebContext> new_web_context(WebKitWebsiteDataManager* data) {
  const MemoryPressureRef pressure = web_memory_pressure();
  return ObjectRef<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure.get(), nullptr)));
}

}  // namespace bm::shell
