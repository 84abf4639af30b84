// One page call from a web view to the host: the origin check, the window
// permissions for the shell's own commands, and the host's commands through
// dispatch_command. The GTK shell and billowmere-cli share this code.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assets/serve.h"
#include "commands/dispatcher.h"
#include "commands/frame.h"
#include "json/json.h"

namespace bm::config {
struct AppContext;
}

namespace bm::bridge {

// Where a call comes from: the label of the calling window and the URL of
// the document that made it (the top frame's address).
struct Caller {
  std::string_view window_label;
  std::string_view document_url;
};

// The shell commands that need a real window. The GTK shell implements this;
// the router has already checked the origin, the permission and that the
// command is one of those that work, so an implementation only acts.
// `args` is the call's argument value (an object, or null when none came).
class ShellHooks {
 public:
  virtual ~ShellHooks() = default;

  // "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
  // "plugin:event|emit_to"; `command` is the part after the "|".
  virtual Reply event(const Caller& caller, std::string_view command, const json::Value& args) = 0;

  // "plugin:window|start_dragging" and "plugin:window|internal_toggle_maximize"
  // on the calling window (or the one named by args["label"], when given).
  virtual Reply start_dragging(const Caller& caller, const json::Value& args) = 0;
  virtual Reply toggle_maximize(const Caller& caller, const json::Value& args) = 0;

  // "plugin:shell|open": `url` already matched the allowed address pattern;
  // open it with the system's default handler.
  virtual Reply open_url(const Caller& caller, const std::string& url) = 0;

  // The read-only window queries (see is_window_query): "title",
  // "is_maximized", "inner_size", "scale_factor", "primary_monitor", ...
  virtual Reply window_query(const Caller& caller, std::string_view command, const json::Value& args) = 0;
};

// True when `url` is a document of the application's origin (assets::kOrigin:
// exactly that scheme and host, no port, no user part); a document elsewhere
// gets no command at all.
bool is_local_document(std::string_view url);

// The "plugin:window|..." commands answered through ShellHooks::window_query.
bool is_window_query(std::string_view window_command);

// True when `url` is an address "plugin:shell|open" may hand on:
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool is_openable_address(std::string_view url);

// Texts of the refusals.
std::string not_allowed_for_page(std::string_view name);  // "Command X not allowed for this page"
std::string not_available(std::string_view name);         // "Command X is not available"
inline constexpr std::string_view kMalformedCall = "malformed call";  // a message the bridge cannot read

// The text a window's call is answered with: {"ok":true,"value":VALUE} or
// {"ok":false,"error":"TEXT"}. An ok answer is wrapped in its own text,
// which takes no allocation when the answer kept kAnswerWrapRoom.
std::string envelope(Reply reply);
// The envelope of kNotEnoughMemory, for an answer that not even an envelope
// can be made for: it needs no memory.
inline constexpr char kNotEnoughMemoryEnvelope[] = "{\"ok\":false,\"error\":\"Not enough memory to run this command\"}";
// The envelope of an ok null answer, which needs no memory either: such an
// answer may come after a write that is stored (an e-mail batch logged).
inline constexpr char kNullEnvelope[] = "{\"ok\":true,\"value\":null}";
// The answer of a read of the mail client that a newer call of the same
// command took the place of before it started: its arguments differ, so
// the newer one's answer is not its own.
std::string replaced_by_newer_call(std::string_view name);

// The envelope of `reply` written into `out`, and its text; when memory runs
// out for it, kNotEnoughMemoryEnvelope.
const char* envelope_text(Reply reply, std::string& out) noexcept;

// The most bytes a payload still to be read may have (a backup of 100,000
// logs is about 25 MB), and the answer past it, which names the limit.
inline constexpr std::size_t kMostPayloadBytes = std::size_t{256} << 20;
std::string payload_too_large(std::size_t most);

// The request header in which the page's bridge declares the size of a
// payload it posts, and that size read from it: plain decimal digits, or
// nothing (a size is only a hint to the reader, never trusted as the
// payload's end).
inline constexpr const char* kPayloadLengthHeader = "X-Billowmere-Length";
std::optional<std::size_t> declared_payload_size(std::string_view header);

// Reads a payload of bytes into `into`, at most `room` of them: how many it
// read, 0 at its end, or an error.
using PayloadReader = std::function<Result<std::size_t>(char* into, std::size_t room)>;

// The answer of a call whose payload is bytes.
struct BytesReply {
  Reply reply;
  bool bytes = false;  // an ok answer is the file's text itself, not JSON text
};

class Router {
 public:
  // `commands` reaches dispatch_command; `shell` may be null (headless: the
  // window-bound commands then answer "Command X is not available").
  // All three must outlive the router.
  Router(const config::AppContext& app, CommandContext& commands, ShellHooks* shell);

  // Answers one call. Stateless: safe to call from any thread, as far as the
  // command handlers and the hooks are.
  Reply call(const Caller& caller, std::string_view name, const CallArgs& args) const;

  // A call of one of the commands that read the mail client, in its two
  // steps (see MailRead): nullopt for any other name; else the read to run,
  // or the call's answer when it has none (a document of elsewhere, a
  // malformed argument). With `call` the two run in one.
  std::optional<Result<MailRead>> mail_read(const Caller& caller, std::string_view name, const CallArgs& args) const;
  // A read's answer from what its script printed.
  Reply answer_mail_read(const MailRead& read, const Result<std::string>& printed) const;

  // A call whose payload travels as bytes, the way the pages move a backup
  // file: the same origin check; export_data reads the payload as its JSON
  // arguments and answers the file's text as bytes, import_data takes the
  // payload as the file's bytes. Any other name is answered as `call`
  // answers a bytes payload.
  BytesReply call_bytes(const Caller& caller, std::string_view name, std::string payload) const;

  // The same for a payload still to be read (a request's body): read only
  // once the origin check has passed, and only up to `most` bytes; a larger
  // payload answers payload_too_large(most) without being read further (one
  // declared larger, without being read), a reader's error answers
  // kMalformedCall. `declared_size`, the size the sender gave, when it gave
  // one, lets the payload be read into one block of its size.
  BytesReply call_bytes(const Caller& caller, std::string_view name, const PayloadReader& read,
                        std::size_t most = kMostPayloadBytes,
                        std::optional<std::size_t> declared_size = std::nullopt) const;

 private:
  Reply shell_command(const Caller& caller, std::string_view name, const json::Value& args) const;

  const config::AppContext& app_;
  CommandContext& commands_;
  ShellHooks* shell_;
};

}  // namespace bm::bridge
