#include "shell/downloads.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "platform/downloads.h"
#include "shell/page_scripts.h"

namespace bm::shell {

namespace {

constexpr const char* kSavedTitle = "Download complete";
constexpr const char* kFailedTitle = "Download failed";

std::string failed_body(const std::string& name, const std::string& error) {
  return (name.empty() ? std::string("The download") : name) + " could not be saved: " + error;
}

void write_text_or_null(std::string& out, const std::string* text) {
  if (text) json::write_string(out, *text);
  else out += "null";
}

// Tells the page that started the download how it ended (a download of no page tells no one).
void tell_page(WebKitDownload* download, const std::string& name, const std::string* path,
               const std::string* error) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return;
  std::string payload = "{\"name\":";
  json::write_string(payload, name);
  payload += ",\"path\":";
  write_text_or_null(payload, path);
  payload += ",\"error\":";
  write_text_or_null(payload, error);
  payload += '}';
  const std::string script = delivery_script(kDownloadEnded, payload);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace

struct Downloads::Download {
  Downloads* owner;
  ObjectRef<WebKitDownload> download;
  std::vector<gulong> handlers;
  std::string name;                            // the file's name, once known
  std::optional<platform::ReservedFile> file;  // once reserved
  std::optional<std::string> failure;          // the first reason it failed
  bool engine_failed = false;                  // the engine's reason, not ours

  Download(Downloads* o, WebKitDownload* d) : owner(o), download(WEBKIT_DOWNLOAD(g_object_ref(d))) {}
  ~Download() { disconnect(); }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  void disconnect() {
    for (gulong id : handlers) g_signal_handler_disconnect(download.get(), id);
    handlers.clear();
  }
};

Downloads::Downloads(WebKitWebContext* context, Desktop& desktop, const ContextOwner& window_thread)
    : context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))), desktop_(desktop), window_thread_(window_thread) {
  window_thread_.require("the downloads were taken over");
  started_handler_ = g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_started), this);
}

Downloads::~Downloads() {
  window_thread_.require("the downloads were let go of");
  g_signal_handler_disconnect(context_.get(), started_handler_);
  for (auto& [download, d] : running_) {
    d->disconnect();
    webkit_download_cancel(download);
    if (d->file) platform::remove_reserved_file(*d->file);
  }
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* owner = static_cast<Downloads*>(self);
  owner->window_thread_.require("a download started");
  auto d = std::make_unique<Download>(owner, download);
  d->handlers = {
      g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), d.get()),
      g_signal_connect(download, "failed", G_CALLBACK(on_failed), d.get()),
      g_signal_connect(download, "finished", G_CALLBACK(on_finished), d.get()),
  };
  owner->running_[download] = std::move(d);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& d = *static_cast<Download*>(data);
  d.owner->window_thread_.require("a download's destination was asked for");
  d.name = platform::download_file_name(suggested ? suggested : "");
  Result<platform::ReservedFile> file = platform::reserve_download_file(platform::download_folder(), d.name);
  if (!file) {
    d.failure = file.error();
    webkit_download_cancel(download);  // ends in "failed", then "finished"
    return TRUE;
  }
  d.file = std::move(file).value();
  d.name = d.file->path.filename().string();
  // The file is the empty one just made for this download: writing into it
  // replaces nothing. (The engine writes over a file in place even when told
  // not to, so only a name reserved this way keeps other files safe.)
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, d.file->path.c_str());
  return TRUE;
}

void Downloads::on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto& d = *static_cast<Download*>(data);
  d.owner->window_thread_.require("a download failed");
  if (d.failure) return;
  d.failure = error && error->message ? error->message : "unknown error";
  d.engine_failed = true;
}

void Downloads::on_finished(WebKitDownload*, gpointer data) {
  auto& d = *static_cast<Download*>(data);
  d.owner->window_thread_.require("a download finished");
  d.owner->finish(d);
}

std::string Downloads::failure_reason(const Download& d) const {
  // A write into the file that failed reaches us as a cancelled load, its cause
  // dropped on the way: ask the folder's file system for the room it needed.
  if (d.engine_failed && d.file) {
    WebKitDownload* download = d.download.get();
    guint64 wanted = webkit_download_get_received_data_length(download);
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
      wanted = std::max<guint64>(wanted, webkit_uri_response_get_content_length(response));
    }
    Status room = platform::room_in(d.file->path.parent_path(), wanted);
    if (!room) return room.error();
  }
  return *d.failure;
}

void Downloads::finish(Download& d) {
  Status shown;
  if (d.failure) {
    const std::string reason = failure_reason(d);
    if (d.file) platform::remove_reserved_file(*d.file);
    shown = desktop_.notify(kFailedTitle, failed_body(d.name, reason));
    tell_page(d.download.get(), d.name, nullptr, &reason);
  } else {
    const char* destination = webkit_download_get_destination(d.download.get());
    const std::string where = d.file ? d.file->path.string() : destination ? destination : d.name;
    shown = desktop_.notify(kSavedTitle, "Saved to " + where);
    tell_page(d.download.get(), d.name, &where, nullptr);
  }
  (void)shown;  // without a notification service there is no one else to tell
  WebKitDownload* key = d.download.get();
  running_.erase(key);  // ends d
}

}  // namespace bm::shell
