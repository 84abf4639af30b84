// The one web context of the program's windows.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/glib_ref.h"

namespace bm::shell {

// A web context that keeps its data in `data`, with the program's limits on
// the web process's memory; null when the engine cannot make one.
ObjectRef<WebKitWebContext> new_web_context(WebKitWebsiteDataManager* data);

}  // namespace bm::shell
