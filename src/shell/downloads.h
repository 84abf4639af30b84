// The web view's downloads, taken as a desktop takes them: into the download
// folder without a dialog, under a name that replaces no file, and told by a
// notification once saved or failed (the page learns neither).
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "desktop.h"
#include "shell/glib_ref.h"

namespace bm::shell {

class Downloads {
 public:
  // Takes every download of `context` from now on; tells through `desktop`.
  Downloads(WebKitWebContext* context, Desktop& desktop);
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

  ObjectRef<WebKitWebContext> context_;
  gulong started_handler_ = 0;
  Desktop& desktop_;
  std::map<WebKitDownload*, std::unique_ptr<Download>> running_;
};

}  // namespace bm::shell
