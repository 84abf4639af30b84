// The web view's downloads, taken as a desktop takes them: into the download
// folder without a dialog, under a name that replaces no file, and told by a
// notification once saved or failed. The page that started one hears how it
// ended too: the event kDownloadEnded with {name, path, error}, where path
// is where it was stored (null after a failure) and error why it failed
// (null once stored).
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "desktop.h"
#include "runtime/main_context.h"
#include "shell/glib_ref.h"

namespace bm::shell {

inline constexpr const char* kDownloadEnded = "download-ended";

class Downloads {
 public:
  // Takes every download of `context` from now on; tells through `desktop`.
  // Made on `window_thread`, where the engine's download signals come.
  Downloads(WebKitWebContext* context, Desktop& desktop, const ContextOwner& window_thread);
  // Cancels what still runs; the files reserved for them go too.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  struct Download;

  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer d);
  static void on_failed(WebKitDownload*, GError* error, gpointer d);
  static void on_finished(WebKitDownload*, gpointer d);
  void finish(Download& d);
  // The reason a download failed, in the user's words where the system knows them.
  std::string failure_reason(const Download& d) const;

  ObjectRef<WebKitWebContext> context_;
  gulong started_handler_ = 0;
  Desktop& desktop_;
  const ContextOwner& window_thread_;
  std::map<WebKitDownload*, std::unique_ptr<Download>> running_;
};

}  // namespace bm::shell
