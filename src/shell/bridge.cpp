#include "shell/bridge.h"

#include <optional>
#include <utility>

#include "assets/serve.h"
#include "runtime/out_of_memory.h"
#include "shell/answers.h"
#include "shell/glib_ref.h"
#include "shell/page_scripts.h"

namespace bm::shell {

namespace {

const std::string kScheme(assets::kScheme);
constexpr const char* kHandlerName = "billowmere";

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Shell commands ("plugin:...") are answered on the window's thread at once,
// never behind a command that reads or writes: a drag starts only while its
// pointer press is current, a maximise or a listener belongs to the moment it
// was asked in, and none of them touches the data the others work on.
bool answered_at_once(std::string_view name) { return starts_with(name, "plugin:"); }

// The document that sent a request, as the engine names it: its origin when
// the request carries one ("null" for a sandboxed or a data: frame; the engine
// sends none to a document's own origin), else its address (Referer). A
// request that names neither passes for no document of ours.
std::string requesting_document(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin) return origin;
  const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referer ? referer : "";
}

// Hands a response to the view: its status, its headers and its body, which
// is not copied. Nothing of ours is allocated here.
void respond(WebKitURISchemeRequest* request, SchemeResponse r) {
  ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(r.body.get()));
  ObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(r.body.get()))));
  webkit_uri_scheme_response_set_status(response.get(), r.status, nullptr);
  if (const char* type = soup_message_headers_get_one(r.headers.get(), "Content-Type"))
    webkit_uri_scheme_response_set_content_type(response.get(), type);
  webkit_uri_scheme_response_set_http_headers(response.get(), r.headers.release());  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Serves one of the program's files.
void serve(WebKitURISchemeRequest* request, const assets::AssetTable& table) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<SchemeResponse> r = file_response(table, uri ? uri : "");
  if (r) {
    respond(request, std::move(*r));
    return;
  }
  // The file fails to load, as it would for a broken connection.
  ErrorSlot error;
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, kNotEnoughMemory.data());
  webkit_uri_scheme_request_finish_error(request, *error.out());
}

// The request's body as the router reads it; no stream is an empty body.
bridge::PayloadReader body_reader(GInputStream* in) {
  return [in](char* into, std::size_t room) -> Result<std::size_t> {
    if (!in) return std::size_t{0};
    const gssize n = g_input_stream_read(in, into, room, nullptr, nullptr);
    if (n < 0) return Error{"the request's body cannot be read"};
    return static_cast<std::size_t>(n);
  };
}

// One script message as plain data, read on the window's thread: JSC values
// are neither made nor read anywhere else.
struct Message {
  std::string name;
  std::optional<std::string> text_args;  // a call of bytes whose payload is JSON arguments (export_data's)
  json::Value json;                      // else the message {cmd, args} or {cmd, bytes: true}
  bool bytes = false;
};

// {cmd, args} with `args` a text is a call of bytes; a JSON text {cmd, args}
// or {cmd, bytes: true} is a call; anything else is a malformed call.
Result<Message> read_message(JSCValue* value) {
  if (!jsc_value_is_string(value) && jsc_value_is_object(value)) {
    ObjectRef<JSCValue> cmd(jsc_value_object_get_property(value, "cmd"));
    ObjectRef<JSCValue> args(jsc_value_object_get_property(value, "args"));
    if (cmd && args && jsc_value_is_string(cmd.get()) && jsc_value_is_string(args.get())) {
      Message m;
      m.name = CharsRef(jsc_value_to_string(cmd.get())).get();
      m.text_args = std::string(CharsRef(jsc_value_to_string(args.get())).get());
      return m;
    }
  }
  if (!jsc_value_is_string(value)) return Error{std::string(bridge::kMalformedCall)};
  CharsRef text(jsc_value_to_string(value));
  Result<json::Value> parsed = json::parse(text.get());
  if (!parsed || !parsed->is_object()) return Error{std::string(bridge::kMalformedCall)};
  Message m;
  m.name = text_arg(*parsed, "cmd");
  const json::Value* bytes = parsed->find("bytes");
  m.bytes = bytes && bytes->kind() == json::Kind::Bool && bytes->b();
  m.json = std::move(parsed).value();
  return m;
}

bridge::BytesReply answer_message(const bridge::Router& router, const bridge::Caller& caller, Message& m) {
  if (m.text_args) return router.call_bytes(caller, m.name, std::move(*m.text_args));
  const json::Value none;
  const json::Value* found = m.bytes ? nullptr : m.json.find("args");
  return {router.call(caller, m.name, CallArgs{found ? found : &none, m.bytes})};
}

void return_reply(WebKitScriptMessageReply* reply, JSCContext* context, bridge::BytesReply answer) {
  ObjectRef<JSCValue> result = reply_value(context, std::move(answer));
  webkit_script_message_reply_return_value(reply, result.get());
}

}  // namespace

std::string text_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.is_object() ? args.find(key) : nullptr;
  return v && v->is_string() ? std::string(v->s()) : std::string();
}

bool navigation_allowed(std::string_view uri) {
  const std::string blobs = "blob:" + std::string(assets::kOrigin) + "/";
  return bridge::is_local_document(uri) || starts_with(uri, blobs) || uri == "about:blank";
}

bool frame_document_allowed(std::string_view uri) { return bridge::is_local_document(uri); }

// A call waiting for the worker: its work there, and its answer's way out
// on the window's thread. Made and let go of on the window's thread only:
// it holds the engine's objects.
struct Bridge::Pending {
  std::string label;
  std::string document;
  bridge::BytesReply answer;  // the worker's, for finish
  virtual ~Pending() = default;
  virtual bridge::BytesReply work(const bridge::Router& router) = 0;
  virtual void finish(bridge::BytesReply answer) = 0;
};

struct Bridge::PendingMessage final : Pending {
  Message message;
  WebKitScriptMessageReply* reply = nullptr;
  ObjectRef<JSCContext> context;

  PendingMessage(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingMessage() override { webkit_script_message_reply_unref(reply); }

  bridge::BytesReply work(const bridge::Router& router) override {
    return answer_message(router, bridge::Caller{label, document}, message);
  }
  void finish(bridge::BytesReply answer) override { return_reply(reply, context.get(), std::move(answer)); }
};

// A call of bytes whose payload is a file (import_data's): the request's
// body is the payload; the status tells an answer (200) from an error text
// (400). What the answer needs on its way out is made before the call, so
// that nothing is allocated once an import has committed.
struct Bridge::PendingBytes final : Pending {
  ObjectRef<WebKitURISchemeRequest> request;
  std::string name;
  // Read on the worker. The stream is ours alone (transfer full) and is let
  // go of on the window's thread, after the request it reads from; a
  // GInputStream's blocking read may run on any thread, one at a time (it is
  // what GIO's own asynchronous read does for a stream without one of its
  // own), and the engine's stream reads the request's body, which nothing
  // changes once it is sent.
  ObjectRef<GInputStream> body;
  std::optional<std::size_t> declared_size;
  std::unique_ptr<std::string> holder;  // the answer's text, without a new allocation

  bridge::BytesReply work(const bridge::Router& router) override {
    return router.call_bytes(bridge::Caller{label, document}, name, body_reader(body.get()), bridge::kMostPayloadBytes,
                             declared_size);
  }
  void finish(bridge::BytesReply answer) override { answer_bytes(request.get(), std::move(answer), std::move(holder)); }

  static void answer_bytes(WebKitURISchemeRequest* request, bridge::BytesReply answer,
                           std::unique_ptr<std::string> holder) {
    respond(request, bytes_response(std::move(answer), std::move(holder)));
  }
};

// What the message handler's user data is: the window it serves, by label.
struct Bridge::Attachment {
  Bridge* bridge;
  std::string label;
};

Bridge::Bridge(const assets::AssetTable& assets, Windows windows) : assets_(assets), windows_(std::move(windows)) {}

void Bridge::register_scheme(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.c_str());
  webkit_web_context_register_uri_scheme(context, kScheme.c_str(), &Bridge::on_scheme_request, this, nullptr);
}

void Bridge::attach(WebKitUserContentManager* content, const std::string& label) {
  // The page's world (no name) and the bridge's own, which alone reaches the host.
  const std::pair<const char*, const char*> scripts[] = {{kBridgeScript, nullptr},
                                                         {kBridgeChannelScript, kBridgeWorld},
                                                         {kLinkOpeningScript, nullptr},
                                                         {kDragRegionScript, nullptr}};
  for (const auto& [source, world] : scripts) {
    constexpr auto kFrames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto kTime = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    UserScriptRef script(world ? webkit_user_script_new_for_world(source, kFrames, kTime, world, nullptr, nullptr)
                               : webkit_user_script_new(source, kFrames, kTime, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }
  g_signal_connect_data(content, "script-message-with-reply-received::billowmere", G_CALLBACK(on_script_message),
                        new Attachment{this, label},
                        [](gpointer data, GClosure*) { delete static_cast<Attachment*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, kBridgeWorld);
}

void Bridge::enqueue(std::unique_ptr<Pending> pending) {
  // The answer's way back to the window's thread is made here, before the
  // call, so that nothing is allocated for it once a write has committed.
  // The source owns the pending call from here on and lets go of it on the
  // window's thread, where it ran.
  Pending* call = pending.get();
  GSource* back = g_idle_source_new();
  g_source_set_priority(back, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      back,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        p->finish(std::move(p->answer));
        return G_SOURCE_REMOVE;
      },
      pending.release(), [](gpointer data) { delete static_cast<Pending*>(data); });
  const bridge::Router* router = router_.get();
  const bool posted = commands_.post([router, call, back] {
    call->answer = within_memory([&] { return call->work(*router); });
    g_source_attach(back, nullptr);
    g_source_unref(back);
  });
  // Refused only at exit, when no answer is awaited any more.
  if (!posted) g_source_unref(back);
}

void Bridge::finish_commands(std::chrono::milliseconds grace) {
  // The calls that had not started stay unanswered: the program ends.
  (void)commands_.close();
  const auto end = std::chrono::steady_clock::now() + grace;
  while (commands_.busy() && std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    (void)commands_.wait_idle(std::chrono::milliseconds(10));  // a look now and then: the wait is bounded
  }
}

gboolean Bridge::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
  auto* attachment = static_cast<Attachment*>(data);
  Bridge& self = *attachment->bridge;
  const bridge::Router* router = self.router_.get();
  JSCContext* context = jsc_value_get_context(value);
  // The engine does not say which frame posted; the handler exists only in
  // the bridge's world, which only the top frame's channel script runs in,
  // so the caller is the view's top document.
  WebKitWebView* view = self.windows_.view_of(attachment->label);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;

  bool queued = false;
  bridge::BytesReply answer = within_memory([&]() -> bridge::BytesReply {
    Result<Message> m = read_message(value);
    if (!m) return {Reply(m.take_error())};
    if (!router) return {Reply::error(bridge::not_available(m->name))};  // start-up has not finished
    const bridge::Caller caller{attachment->label, uri ? uri : ""};
    if (answered_at_once(m->name)) return answer_message(*router, caller, *m);
    auto p = std::make_unique<PendingMessage>(reply, context);
    p->label = attachment->label;
    p->document = caller.document_url;
    p->message = std::move(m).value();
    self.enqueue(std::move(p));
    queued = true;
    return {};
  });
  if (queued) return TRUE;
  return_reply(reply, context, std::move(answer));
  return TRUE;
}

void Bridge::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (method && std::string_view(method) == "POST" && path && starts_with(path, kBytesCallPath)) {
    self->bytes_call(request, path + kBytesCallPath.size());
    return;
  }
  serve(request, self->assets_);
}

// The caller is the document that sent the request, not the view's top one.
void Bridge::bytes_call(WebKitURISchemeRequest* request, std::string_view escaped_name) {
  std::unique_ptr<std::string> holder;
  bool queued = false;
  bridge::BytesReply answer = within_memory([&]() -> bridge::BytesReply {
    holder = std::make_unique<std::string>();
    CharsRef unescaped(g_uri_unescape_string(std::string(escaped_name).c_str(), nullptr));
    const std::string name = unescaped ? unescaped.get() : "";
    const std::string* label = windows_.label_of(webkit_uri_scheme_request_get_web_view(request));
    if (!unescaped || !label) return {Reply::error(std::string(bridge::kMalformedCall))};
    if (!router_) return {Reply::error(bridge::not_available(name))};  // start-up has not finished
    auto p = std::make_unique<PendingBytes>();
    p->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    p->label = *label;
    p->document = requesting_document(request);
    p->name = name;
    p->body.reset(webkit_uri_scheme_request_get_http_body(request));
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* length = headers ? soup_message_headers_get_one(headers, bridge::kPayloadLengthHeader) : nullptr;
    if (length) p->declared_size = bridge::declared_payload_size(length);
    p->holder = std::move(holder);
    enqueue(std::move(p));
    queued = true;
    return {};
  });
  if (queued) return;
  PendingBytes::answer_bytes(request, std::move(answer), std::move(holder));
}

}  // namespace bm::shell
