#include "shell/bridge.h"

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "assets/serve.h"
#include "outlook/powershell.h"
#include "runtime/crash.h"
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

// The arguments of a message that carries them as JSON; a call of bytes has
// none but its payload.
CallArgs message_args(const Message& m) {
  static const json::Value kNone;
  if (m.text_args) return CallArgs{&kNone, true};
  const json::Value* found = m.bytes ? nullptr : m.json.find("args");
  return CallArgs{found ? found : &kNone, m.bytes};
}

bridge::BytesReply answer_message(const bridge::Router& router, const bridge::Caller& caller, Message& m) {
  if (m.text_args) return router.call_bytes(caller, m.name, std::move(*m.text_args));
  return {router.call(caller, m.name, message_args(m))};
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

// A call on its way: the engine's objects its answer goes to. Made, answered
// and let go of on the window's thread only; the lanes never see it. Calls
// that took the answer of a read they waited for go with it.
struct Bridge::Pending {
  const ContextOwner& window_thread;
  std::vector<std::unique_ptr<Pending>> joined;

  explicit Pending(const ContextOwner& owner) : window_thread(owner) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  virtual ~Pending() { window_thread.require("a call of the bridge was let go of"); }
  virtual void finish(bridge::BytesReply answer) = 0;

  void finish_all(bridge::BytesReply answer) {
    for (std::unique_ptr<Pending>& other : joined) {
      other->finish(within_memory([&]() -> bridge::BytesReply { return answer; }));
    }
    finish(std::move(answer));
  }
};

struct Bridge::PendingMessage final : Pending {
  WebKitScriptMessageReply* reply = nullptr;
  ObjectRef<JSCContext> context;

  PendingMessage(const ContextOwner& owner, WebKitScriptMessageReply* r, JSCContext* c)
      : Pending(owner), reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingMessage() override { webkit_script_message_reply_unref(reply); }

  void finish(bridge::BytesReply answer) override { return_reply(reply, context.get(), std::move(answer)); }
};

// A call of bytes whose payload is a file (import_data's): the request's
// body is the payload; the status tells an answer (200) from an error text
// (400). What the answer needs on its way out is made before the call, so
// that nothing is allocated once an import has committed.
struct Bridge::PendingBytes final : Pending {
  using Pending::Pending;
  ObjectRef<WebKitURISchemeRequest> request;
  // Read on the data lane, through a pointer lent to the work: the stream is
  // ours alone (transfer full) and is let go of here, after the work has
  // answered. A GInputStream's blocking read may run on any thread, one at a
  // time (it is what GIO's own asynchronous read does for a stream without
  // one of its own), and the engine's stream reads the request's body, which
  // nothing changes once it is sent.
  ObjectRef<GInputStream> body;
  std::unique_ptr<std::string> holder;  // the answer's text, without a new allocation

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

Bridge::Bridge(ContextOwner& window_thread, const assets::AssetTable& assets, Windows windows)
    : window_thread_(window_thread),
      assets_(assets),
      windows_(std::move(windows)),
      answers_(window_thread, [this](std::uint64_t id, bridge::BytesReply answer) { finish(id, std::move(answer)); }) {
  window_thread_.require("the bridge was made");
}

Bridge::~Bridge() { window_thread_.require("the bridge was let go of"); }

void Bridge::set_router(std::unique_ptr<bridge::Router> router) {
  window_thread_.require("the bridge's router was set");
  router_ = std::move(router);
}

void Bridge::register_scheme(WebKitWebContext* context) {
  window_thread_.require("the bridge's scheme was registered");
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.c_str());
  webkit_web_context_register_uri_scheme(context, kScheme.c_str(), &Bridge::on_scheme_request, this, nullptr);
}

void Bridge::attach(WebKitUserContentManager* content, const std::string& label) {
  window_thread_.require("the bridge was attached to a view");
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

std::uint64_t Bridge::keep(std::unique_ptr<Pending> pending) {
  const std::uint64_t id = ++last_id_;
  calls_.emplace(id, std::move(pending));
  return id;
}

void Bridge::run_on_data_lane(std::unique_ptr<Pending> pending, Work work) {
  // The answer's slot is made here, before the call, so that nothing is
  // allocated for it once a write has committed.
  const std::uint64_t id = keep(std::move(pending));
  try {
    Answers::Slot slot = answers_.slot(id);
    const bridge::Router* router = router_.get();
    Answers* answers = &answers_;
    auto job = [router, answers, slot, work = std::move(work)]() mutable {
      answers->deliver(slot, within_memory([&] { return work(*router); }));
    };
    if (!data_lane_.post(std::move(job))) calls_.erase(id);  // refused only at exit: no answer is awaited
  } catch (...) {
    calls_.erase(id);
    throw;
  }
}

void Bridge::run_mail_read(std::unique_ptr<Pending> pending, const std::string& name, MailRead read) {
  const std::uint64_t id = keep(std::move(pending));
  try {
    std::string script = read.script;
    Answers::Slot slot = answers_.slot(id);
    auto job = [this, slot, read = std::move(read)]() mutable {
      try {
        Result<std::string> printed = run_powershell(read.script, read.timeout);
        // The data part; refused only at exit, when no answer is awaited.
        (void)data_lane_.post([this, slot, read, printed = std::move(printed)]() mutable {
          answers_.deliver(slot, {router_->answer_mail_read(read, printed)});
        });
      } catch (const std::bad_alloc&) {
        answers_.deliver(slot, {Reply::error(std::string(kNotEnoughMemory))});
      }
    };
    SerialWorker::Posted posted = mail_lane_.post(name, std::move(job));
    if (!posted.taken) {
      calls_.erase(id);  // at exit
      return;
    }
    auto last = last_reads_.find(name);
    if (posted.replaced && last != last_reads_.end()) {
      // The read it replaced was the last one of its command posted.
      auto older = calls_.find(last->second.id);
      if (older != calls_.end()) {
        std::unique_ptr<Pending> waiting = std::move(older->second);
        calls_.erase(older);
        if (last->second.script == script) {
          std::vector<std::unique_ptr<Pending>>& joined = calls_.at(id)->joined;
          for (std::unique_ptr<Pending>& earlier : waiting->joined) joined.push_back(std::move(earlier));
          waiting->joined.clear();
          joined.push_back(std::move(waiting));
        } else {
          waiting->finish_all({Reply::error(bridge::replaced_by_newer_call(name))});
        }
      }
    }
    last_reads_[name] = LastRead{id, std::move(script)};
  } catch (...) {
    calls_.erase(id);
    throw;
  }
}

void Bridge::finish(std::uint64_t id, bridge::BytesReply answer) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return;
  std::unique_ptr<Pending> call = std::move(it->second);
  calls_.erase(it);
  call->finish_all(std::move(answer));
}

void Bridge::finish_commands(std::chrono::milliseconds bound) {
  window_thread_.require("the bridge's commands were finished");
  const auto deadline = std::chrono::steady_clock::now() + bound;
  closing_ = true;
  // The reads that had not started stay unanswered: the program ends. The
  // one running has had its script ended (the shell ends every script
  // first): its data part is taken only if it came before the lane's last job.
  (void)mail_lane_.close();
  drained_notice_ = ContextOwner::Parcel([this] { drained_ = true; });
  if (!data_lane_.post_last([this] { (void)window_thread_.post(drained_notice_); })) drained_ = true;
  // What the commands hand in before their last job is served in order
  // before the notice, so nothing of theirs is left once it has come.
  window_thread_.serve_until([this] { return drained_; }, deadline);
}

gboolean Bridge::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
  auto* attachment = static_cast<Attachment*>(data);
  Bridge& self = *attachment->bridge;
  self.window_thread_.require("a script message of the bridge came");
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
    if (self.closing_) {
      queued = true;  // the program ends: no call starts any more, and none is answered
      return {};
    }
    if (std::optional<Result<MailRead>> read = router->mail_read(caller, m->name, message_args(*m))) {
      // A read the router refuses waits for no script and takes no waiting read's place.
      if (!*read) return {Reply(read->take_error())};
      self.run_mail_read(std::make_unique<PendingMessage>(self.window_thread_, reply, context), m->name,
                         std::move(*read).value());
    } else {
      self.run_on_data_lane(std::make_unique<PendingMessage>(self.window_thread_, reply, context),
                            [label = attachment->label, document = std::string(caller.document_url),
                             message = std::move(m).value()](const bridge::Router& r) mutable {
                              return answer_message(r, bridge::Caller{label, document}, message);
                            });
    }
    queued = true;
    return {};
  });
  if (queued) return TRUE;
  return_reply(reply, context, std::move(answer));
  return TRUE;
}

void Bridge::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  self->window_thread_.require("a request of the bridge's scheme came");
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
    if (closing_) return {Reply::error(bridge::not_available(name))};  // the program ends
    const std::string document = requesting_document(request);
    static const json::Value kNone;
    std::optional<Result<MailRead>> read =
        router_->mail_read(bridge::Caller{*label, document}, name, CallArgs{&kNone, true});
    // A read the router refuses waits for no script and takes no waiting read's place.
    if (read && !*read) return {Reply(read->take_error())};
    auto p = std::make_unique<PendingBytes>(window_thread_);
    p->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    p->body.reset(webkit_uri_scheme_request_get_http_body(request));
    p->holder = std::move(holder);
    if (read) {
      run_mail_read(std::move(p), name, std::move(*read).value());
      queued = true;
      return {};
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* length = headers ? soup_message_headers_get_one(headers, bridge::kPayloadLengthHeader) : nullptr;
    std::optional<std::size_t> declared_size;
    if (length) declared_size = bridge::declared_payload_size(length);
    GInputStream* body = p->body.get();  // lent: the call keeps it until the work has answered
    run_on_data_lane(std::move(p), [label = *label, document, name, body, declared_size](const bridge::Router& r) {
      return r.call_bytes(bridge::Caller{label, document}, name, body_reader(body), bridge::kMostPayloadBytes,
                          declared_size);
    });
    queued = true;
    return {};
  });
  if (queued) return;
  PendingBytes::answer_bytes(request, std::move(answer), std::move(holder));
}

}  // namespace bm::shell
