// The bridge's web-facing part: its script world and page scripts in each
// view, the script messages and the custom scheme that carry the pages'
// calls, the frame and POST checks, and the answers. The host's commands run
// on a worker of their own, one after another in the order they came, so
// the window never waits on one; the answers are finished on the window's
// thread.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "assets/asset_table.h"
#include "bridge/router.h"
#include "runtime/serial_worker.h"

namespace bm::shell {

// Where a view's frames may go: our own pages, a blank document, and blobs
// of our origin, which the page hands over as downloads.
bool navigation_allowed(std::string_view uri);
// A frame's document beside the top one must be one of our own pages: the
// engine names the frame only when its response comes.
bool frame_document_allowed(std::string_view uri);

// A call's text argument `key`; empty when it is missing or no text.
std::string text_arg(const json::Value& args, std::string_view key);

class Bridge {
 public:
  // The windows as the bridge sees them; asked on the window's thread only.
  struct Windows {
    std::function<WebKitWebView*(std::string_view label)> view_of;  // nullptr: gone
    std::function<const std::string*(WebKitWebView* view)> label_of;  // nullptr: none of ours
  };

  Bridge(const assets::AssetTable& assets, Windows windows);

  // Takes over the custom scheme of `context`: the program's files and the
  // calls whose payload is a request's body.
  void register_scheme(WebKitWebContext* context);
  // Puts the page scripts and the bridge's handler into the content of the
  // window `label`.
  void attach(WebKitUserContentManager* content, const std::string& label);
  // Once start-up has finished, calls reach the host.
  void set_router(std::unique_ptr<bridge::Router> router) { router_ = std::move(router); }

  // At exit: no command starts any more (those waiting are let go unanswered)
  // and the running one has up to `grace` to end, while the window's thread
  // goes on serving what the command hands it, so neither waits on the other.
  // A command still running after it ends with the process: its transaction
  // is rolled back as the database opens next.
  void finish_commands(std::chrono::milliseconds grace);

 private:
  struct Pending;
  struct PendingMessage;
  struct PendingBytes;
  struct Attachment;

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer attachment);
  void bytes_call(WebKitURISchemeRequest* request, std::string_view escaped_name);
  // Runs `pending` on the command worker and finishes it on the window's
  // thread. Running out of memory here leaves the call to the caller.
  void enqueue(std::unique_ptr<Pending> pending);

  const assets::AssetTable& assets_;
  Windows windows_;
  std::unique_ptr<bridge::Router> router_;
  SerialWorker commands_;
};

}  // namespace bm::shell
