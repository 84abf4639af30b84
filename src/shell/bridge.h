// The bridge's web-facing part: its script world and page scripts in each
// view, the script messages and the custom scheme that carry the pages'
// calls, the frame and POST checks, and the answers.
//
// The host's commands run off the window's thread, so that the window never
// waits on one, in two lanes: the reads of the mail client's scripts, and
// every other command (the data lane). Each lane keeps the order of arrival;
// a read's data part runs on the data lane once its script has printed, so
// it sees every write asked before its answer, and no write waits on a
// script. The engine's objects (replies, requests, their JSC values) stay on
// the window's thread from start to end: the lanes are handed plain data and
// hand back plain answers through the one way to the window's thread.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "assets/asset_table.h"
#include "bridge/router.h"
#include "runtime/main_context.h"
#include "runtime/outbox.h"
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

  // Made on the window's thread, `window_thread`, which it answers on and
  // which every call of it and of its handlers must come from.
  Bridge(ContextOwner& window_thread, const assets::AssetTable& assets, Windows windows);
  // Once no command runs or waits (calls still waiting stay unanswered).
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Takes over the custom scheme of `context`: the program's files and the
  // calls whose payload is a request's body.
  void register_scheme(WebKitWebContext* context);
  // Puts the page scripts and the bridge's handler into the content of the
  // window `label`.
  void attach(WebKitUserContentManager* content, const std::string& label);
  // Once start-up has finished, calls reach the host.
  void set_router(std::unique_ptr<bridge::Router> router);

  // At exit, once the program has decided to end: no call is taken any
  // more, the reads of the mail client waiting are dropped, and every data
  // command asked before runs to its end, each in its transaction, for at
  // most `bound`, while the window's thread waits in its main context and
  // serves what the commands hand it, so neither waits on the other; the
  // lane's last job wakes it once every command before has ended. A command
  // still running after that ends with the process: its transaction is
  // rolled back as the database opens next.
  void finish_commands(std::chrono::milliseconds bound);

 private:
  struct Pending;
  struct PendingMessage;
  struct PendingBytes;
  struct Attachment;

  using Answers = Outbox<bridge::BytesReply>;
  using Work = std::function<bridge::BytesReply(const bridge::Router&)>;

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer attachment);
  void bytes_call(WebKitURISchemeRequest* request, std::string_view escaped_name);
  // Keeps `pending` on this thread and runs `work`, plain data only, on the
  // data lane; the answer finishes `pending` here. Running out of memory
  // before the work is queued leaves the call to the caller.
  void run_on_data_lane(std::unique_ptr<Pending> pending, Work work);
  // The same for a read of the mail client: its script on the mail lane,
  // then its data part on the data lane. A read of the same command waiting
  // behind another is replaced, and the new one takes its turn: with the
  // same script its call takes the new one's answer, else it is answered
  // replaced_by_newer_call at once. A call the router refuses is answered
  // by its caller and never comes here.
  void run_mail_read(std::unique_ptr<Pending> pending, const std::string& name, MailRead read);
  std::uint64_t keep(std::unique_ptr<Pending> pending);
  void finish(std::uint64_t id, bridge::BytesReply answer);

  ContextOwner& window_thread_;
  const assets::AssetTable& assets_;
  Windows windows_;
  std::unique_ptr<bridge::Router> router_;

  // Window's thread only: the calls on their way, by id, and the read of
  // each mail command posted last (the only one of its command that may
  // still wait), with its script.
  struct LastRead {
    std::uint64_t id = 0;
    std::string script;
  };
  std::unordered_map<std::uint64_t, std::unique_ptr<Pending>> calls_;
  std::unordered_map<std::string, LastRead> last_reads_;
  std::uint64_t last_id_ = 0;
  bool closing_ = false;
  bool drained_ = false;  // at exit: every data command asked before has ended

  Answers answers_;
  // Handed in by the data lane's last job at exit; made before the lane,
  // which may still hold it, and so let go of after it.
  ContextOwner::Parcel drained_notice_;
  // Made before the mail lane, which hands it its reads' data parts, and so
  // let go of after it.
  SerialWorker data_lane_;
  SerialWorker mail_lane_;
};

}  // namespace bm::shell
