/*
 * Gates calls from a web page to the program's commands, and every entry first checks that the
 * calling document comes from the local origin. `plugin:` names pass the window permissions and go
 * to shell handling; other names go to the command dispatcher. Byte calls read their payload
 * first, bounded by a most-size. Replies are wrapped as an ok value or an escaped error text, with
 * fixed texts for a null value and for lack of memory.
 */
#include "bridge/router.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "config/app_context.h"

namespace bm::bridge {

bool is_local_document(std::string_view url) {
  using assets::kOrigin;
  // The origin alone, or the origin followed by a path, query or fragment, counts. A longer host
  // that merely starts with the same text does not, since the next character must be one of / ? #.
  if (!url.starts_with(kOrigin)) return false;
  if (url.size() == kOrigin.size()) return true;
  const char next = url[kOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool is_window_query(std::string_view c) {
  static constexpr std::array<std::string_view, 22> kQueries = {
      "title",          "is_fullscreen",   "is_minimized",    "is_maximized",     "is_focused",
      "is_decorated",   "is_resizable",    "is_maximizable",  "is_minimizable",   "is_closable",
      "is_visible",     "is_enabled",      "is_always_on_top", "inner_position",  "outer_position",
      "inner_size",     "outer_size",      "scale_factor",    "current_monitor",  "primary_monitor",
      "available_monitors", "monitor_from_point"};
  for (std::string_view q : kQueries)
    if (q == c) return true;
  return false;
}

namespace {

// The pattern's \w is Unicode's word class, not just ASCII.
bool is_word(UChar32 c) {
  // Letters, marks, decimal digits, connector punctuation and join controls count as word
  // characters.
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) ||
         u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL);
}

}  // namespace

bool is_openable_address(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!url.starts_with(prefix)) continue;
    // Only the first two characters decide: a word character, then one
    // more that is no line feed.
    const std::string_view rest = url.substr(prefix.size(), 8);
    // Eight bytes hold any two UTF-8 characters of up to four bytes each.
    const auto length = static_cast<int32_t>(rest.size());
    int32_t i = 0;
    UChar32 first = -1, second = -1;
    if (i < length) U8_NEXT(rest.data(), i, length, first);
    if (i < length) U8_NEXT(rest.data(), i, length, second);
    if (first >= 0 && is_word(first) && second >= 0 && second != '\n') return true;
  }
  return false;
}

std::string not_allowed_for_page(std::string_view name) {
  return "Command " + std::string(name) + " not allowed for this page";
}

std::string not_available(std::string_view name) { return "Command " + std::string(name) + " is not available"; }

std::string envelope(Reply reply) {
  if (reply.ok) {
    constexpr std::string_view kOpen = "{\"ok\":true,\"value\":";
    // The prefix plus the closing brace must fit within kAnswerWrapRoom.
    static_assert(kOpen.size() + 1 <= kAnswerWrapRoom);
    std::string& out = reply.body;
    if (out.empty()) out = "null";
    out.insert(0, kOpen);
    out += '}';
    return std::move(out);
  }
  // An error's body is plain text, so it is escaped into a JSON string, unlike a value's body,
  // which goes in as written.
  std::string out = "{\"ok\":false,\"error\":";
  json::write_string(out, reply.body);
  out += '}';
  return out;
}

const char* envelope_text(Reply reply, std::string& out) noexcept {
  // A null value needs no allocation and returns the fixed text. Otherwise the result points into
  // `out` and stays valid only while `out` is unchanged. A failed allocation gives the fixed
  // out-of-memory text instead of throwing.
  if (reply.ok && (reply.body.empty() || reply.body == "null")) return kNullEnvelope;
  try {
    out = envelope(std::move(reply));
    return out.c_str();
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemoryEnvelope;
  }
}

Router::Router(const config::AppContext& app, CommandContext& commands, ShellHooks* shell)
    : app_(app), commands_(commands), shell_(shell) {}

Reply Router::call(const Caller& caller, std::string_view name, const CallArgs& args) const {
  return within_memory([&]() -> Reply {
    // The origin check comes first, so a foreign page gets the same refusal for any name, known or
    // not.
    if (!is_local_document(caller.document_url)) return Reply::error(not_allowed_for_page(name));
    if (name.starts_with("plugin:")) {
      // Plugin names are checked against the permissions for this caller's window label. A call
      // without a value gets a shared null as its arguments.
      if (!app_.window_permissions.allows(name, caller.window_label, config::ExecutionContext::Local))
        return Reply::error(config::not_allowed_by_acl(name));
      static const json::Value kNull;
      return shell_command(caller, name, args.value ? *args.value : kNull);
    }
    std::optional<Reply> reply = dispatch_command(commands_, name, args);
    if (!reply) return Reply::error(command_not_found(name));
    return std::move(*reply);
  });
}

std::optional<Result<MailRead>> Router::mail_read(const Caller& caller, std::string_view name,
                                                  const CallArgs& args) const {
  // nullopt means the name is not a mail read; a mail read still passes the origin check before it
  // is planned.
  if (!is_mail_read(name)) return std::nullopt;
  return within_memory([&]() -> Result<MailRead> {
    if (!is_local_document(caller.document_url)) return Error{not_allowed_for_page(name)};
    return plan_mail_read(commands_, name, args);
  });
}

Reply Router::answer_mail_read(const MailRead& read, const Result<std::string>& printed) const {
  return within_memory([&] { return bm::answer_mail_read(commands_, read, printed); });
}

std::string replaced_by_newer_call(std::string_view name) {
  std::string s = "Command ";
  s += name;
  s += " was replaced by a newer call";
  return s;
}

BytesReply Router::call_bytes(const Caller& caller, std::string_view name, std::string payload) const {
  return within_memory([&]() -> BytesReply {
    if (!is_local_document(caller.document_url)) return {Reply::error(not_allowed_for_page(name))};
    // export_data parses its payload as JSON arguments, and unparsable text is a malformed call.
    // import_data takes the raw payload. Any other name goes to call with null arguments.
    if (name == "export_data") {
      Result<json::Value> args = json::parse(payload);
      if (!args) return {Reply::error(std::string(kMalformedCall))};
      return {export_data_bytes(commands_, CallArgs{&*args, false}), true};
    }
    if (name == "import_data") return {import_data_bytes(commands_, std::move(payload))};
    static const json::Value kNull;
    return {call(caller, name, CallArgs{&kNull, true})};
  });
}

std::optional<std::size_t> declared_payload_size(std::string_view header) {
  std::size_t size = 0;
  const auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), size);
  // An empty header, a sign, characters after the digits or a value too large for size_t all give
  // nullopt: "12" is a size, but "12 " and "+12" are not.
  if (header.empty() || header.front() == '-' || header.front() == '+' || ec != std::errc() ||
      end != header.data() + header.size())
    return std::nullopt;
  return size;
}

std::string payload_too_large(std::size_t most) {
  // The limit is shown in whole MiB, rounded down, so a most of 1.5 MiB reads as 1.
  return "The file is larger than " + std::to_string(most >> 20) + " MiB, the most the program reads";
}

namespace {

// The blocks a payload of no declared size is read in.
constexpr std::size_t kPayloadBlock = std::size_t{1} << 20;

// Reads into `block` until it holds `want` bytes or the payload ends; answers
// whether it ended.
Result<bool> fill(const PayloadReader& read, std::string& block, std::size_t want) {
  // Resizing first lets the reader write straight into the block. A zero-byte read means the
  // payload ended, and the block is cut to what arrived.
  block.resize(want);
  std::size_t had = 0;
  while (had < want) {
    Result<std::size_t> got = read(block.data() + had, want - had);
    if (!got) return Error{std::string(kMalformedCall)};
    if (*got == 0) {
      block.resize(had);
      return true;
    }
    had += *got;
  }
  return false;
}

// The whole payload, or the answer's error text. A payload costs about its
// own size: read into one block when its size is declared, else in blocks
// joined once at its end, each let go as soon as it is copied (a string
// grown as it reads doubles its capacity, and copies what it held, at each
// step). A block one byte longer than the payload may be tells its end from
// a larger payload; a payload larger than declared is read on in blocks.
Result<std::string> read_payload(const PayloadReader& read, std::size_t most, std::optional<std::size_t> declared) {
  if (declared && *declared > most) return Error{payload_too_large(most)};
  std::string whole;
  // With a declared size of 10, the first block asks for 11 bytes. Ending after 10 means the
  // payload is complete; an 11th byte shows there is more than declared, and reading goes on in
  // blocks.
  BM_TRY_ASSIGN(bool ended, fill(read, whole, declared ? *declared + 1 : std::min(kPayloadBlock, most + 1)));
  std::size_t total = whole.size();
  std::vector<std::string> more;
  while (!ended) {
    if (total > most) return Error{payload_too_large(most)};
    std::string& block = more.emplace_back();
    // Since total is at most `most` here, each block asks for at least one byte and at most
    // most+1-total. Reading therefore stops one byte past the limit, which is enough to know it
    // was passed.
    BM_TRY_ASSIGN(ended, fill(read, block, std::min(kPayloadBlock, most + 1 - total)));
    total += block.size();
  }
  // A total equal to most is accepted; only a larger one is refused.
  if (total > most) return Error{payload_too_large(most)};
  if (more.empty()) return whole;
  std::string joined;
  joined.reserve(total);
  joined += whole;
  std::string().swap(whole);  // an empty string moved in would keep the block
  for (std::string& block : more) {
    joined += block;
    std::string().swap(block);
  }
  return joined;
}

}  // namespace

BytesReply Router::call_bytes(const Caller& caller, std::string_view name, const PayloadReader& read,
                              std::size_t most, std::optional<std::size_t> declared_size) const {
  return within_memory([&]() -> BytesReply {
    if (!is_local_document(caller.document_url)) return {Reply::error(not_allowed_for_page(name))};
    Result<std::string> payload = read_payload(read, most, declared_size);
    if (!payload) return {Reply(payload.take_error())};
    return call_bytes(caller, name, std::move(payload).value());
  });
}

namespace {

Reply text_value(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return Reply::value(std::move(out));
}

}  // namespace

Reply Router::shell_command(const Caller& caller, std::string_view name, const json::Value& args) const {
  // Only names starting with the seven characters "plugin:" reach here. "plugin:window|is_focused"
  // gives plugin "window" and command "is_focused"; a name with no bar is not available.
  const std::string_view full = name.substr(7);  // after "plugin:"
  const std::size_t bar = full.find('|');
  if (bar == std::string_view::npos) return Reply::error(not_available(name));
  const std::string_view plugin = full.substr(0, bar);
  const std::string_view command = full.substr(bar + 1);

  // Answered without a window.
  if (plugin == "app") {
    if (command == "name") return text_value(app_.product_name);
    if (command == "version") return text_value(app_.version);
    if (command == "identifier") return text_value(app_.identifier);
    if (command == "shell_version") return text_value(app_.version);  // the shell is part of this program
    return Reply::error(not_available(name));
  }

  if (plugin == "shell" && command == "open") {
    // Open needs an object with a string path. The address is checked before the hooks are asked,
    // so a refused address is reported even without a shell.
    const json::Value* path = args.is_object() ? args.find("path") : nullptr;
    if (!path || !path->is_string())
      return Reply::error("invalid args `path` for command `open`: command open missing required key path");
    const std::string address(path->s());
    if (!is_openable_address(address)) return Reply::error("address not allowed: " + address);
    if (!shell_) return Reply::error(not_available(name));
    return shell_->open_url(caller, address);
  }

  if (!shell_) return Reply::error(not_available(name));
  // Only these four event commands and the listed window commands go to the hooks. Any other
  // command falls to not available.
  if (plugin == "event" && (command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to"))
    return shell_->event(caller, command, args);
  if (plugin == "window") {
    if (command == "start_dragging") return shell_->start_dragging(caller, args);
    if (command == "internal_toggle_maximize") return shell_->toggle_maximize(caller, args);
    if (is_window_query(command)) return shell_->window_query(caller, command, args);
  }
  return Reply::error(not_available(name));
}

}  // namespace bm::bridge
