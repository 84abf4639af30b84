// The bridge router: the origin check, the window permissions, the shell
// commands that work and those that do not, and the host's commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/router.h"
#include "config/app_context.h"
#include "support/command_fixture.h"
#include "support/fixture_assets.h"
#include "support/test_support.h"

namespace {

using namespace bm;
namespace bt = bm::testing;
using bridge::Caller;

// Records what reached the shell; answers a fixed value.
class FakeShell final : public bridge::ShellHooks {
 public:
  std::vector<std::string> calls;
  // Records "event " and the command name; the arguments are ignored, so only the routed command
  // is checked.
  Reply event(const Caller& c, std::string_view command, const json::Value&) override {
    return record("event " + std::string(command), c);
  }
  Reply start_dragging(const Caller& c, const json::Value&) override { return record("start_dragging", c); }
  Reply toggle_maximize(const Caller& c, const json::Value&) override { return record("toggle_maximize", c); }
  Reply open_url(const Caller& c, const std::string& url) override { return record("open " + url, c); }
  // Window queries are recorded as "query " and the command name, which shows which query the
  // router passed on.
  Reply window_query(const Caller& c, std::string_view command, const json::Value&) override {
    return record("query " + std::string(command), c);
  }

 private:
  // Appends the hook's name, " @" and the caller's window label, then answers the fixed value
  // "shell", so a case routed to the shell reads ok: "shell" and cannot be taken for an answer
  // from the core.
  Reply record(std::string what, const Caller& c) {
    calls.push_back(std::move(what) + " @" + std::string(c.window_label));
    return Reply::value("\"shell\"");
  }
};

// Each call builds a fresh Router over the fixture's app context, the inherited ctx_ and this
// shell, so cases share only the database state in ctx_ and the recorded shell calls.
class RouterTest : public bt::CommandFixture {
 protected:
  // "ok: BODY" or "error: TEXT".
  std::string call(std::string_view label, std::string_view url, std::string_view name, std::string_view args = "{}",
                   bool headless = false) {
    // The case's arguments are parsed before the router is built; a typo in a case yields "bad
    // test arguments", which matches no expected answer and so fails loudly.
    Result<json::Value> v = json::parse(args);
    if (!v) return "bad test arguments: " + v.error();
    // With headless set, the router gets a null shell, so shell-backed commands must answer "is
    // not available".
    const bridge::Router router(app_, ctx_, headless ? nullptr : &shell_);
    // The parsed value is passed by pointer, so v must live until the call returns, which it does
    // within this scope.
    const Reply r = router.call(Caller{label, url}, name, CallArgs{&*v, false});
    // ok and body are folded into one string, so each table row can state the whole expected
    // answer as text.
    return (r.ok ? "ok: " : "error: ") + r.body;
  }

  // The app context is built once from the fixture pages and is const, so every router in a test
  // sees the same name, version and permissions.
  const config::AppContext app_ = config::build_app_context(assets::fixture_pages());
  FakeShell shell_;
};

// The app's own origin root, accepted by is_local_document, used where the page itself does not
// matter.
constexpr std::string_view kLocal = "billowmere://localhost/";

struct Case {
  const char* label;
  const char* url;
  const char* name;
  const char* args;
  const char* answer;
  const char* shell_call;  // "" when the shell must not be reached
};

// The table also fixes the order of the checks. A foreign page is refused before the name is
// looked up, so an empty URL with no_such_command gives "not allowed for this page" rather than
// "not found". The window permission is checked before availability, and the address of shell|open
// is checked before the shell is reached.
TEST_F(RouterTest, CallsByWindowPageAndName) {
  const Case cases[] = {
      // Answered by the core, from either window.
      {"main", "billowmere://localhost/", "plugin:app|name", "{}", "ok: \"Billowmere\"", ""},
      {"email-popup", "billowmere://localhost/popup", "plugin:app|version", "{}", "ok: \"0.1.0\"", ""},
      {"main", "billowmere://localhost/settings/", "plugin:app|identifier", "{}", "ok: \"com.billowmere.app\"", ""},
      {"main", "billowmere://localhost", "plugin:app|shell_version", "{}", "ok: \"0.1.0\"", ""},
      // Refused by the permission check.
      {"main", "billowmere://localhost/", "plugin:window|set_title", "{\"value\":\"x\"}",
       "error: Command plugin:window|set_title not allowed by ACL", ""},
      {"email-popup", "billowmere://localhost/popup", "plugin:window|set_title", "{}",
       "error: Command plugin:window|set_title not allowed by ACL", ""},
      {"main", "billowmere://localhost/", "plugin:shell|execute", "{}",
       "error: Command plugin:shell|execute not allowed by ACL", ""},
      {"main", "billowmere://localhost/", "plugin:", "{}", "error: Command plugin: not allowed by ACL", ""},
      {"other", "billowmere://localhost/", "plugin:app|name", "{}",
       "error: Command plugin:app|name not allowed by ACL", ""},
      {"other", "billowmere://localhost/", "plugin:window|title", "{}",
       "error: Command plugin:window|title not allowed by ACL", ""},
      // Granted and working: handed to the shell.
      {"main", "billowmere://localhost/", "plugin:window|start_dragging", "{}", "ok: \"shell\"", "start_dragging @main"},
      {"main", "billowmere://localhost/", "plugin:window|internal_toggle_maximize", "{}", "ok: \"shell\"",
       "toggle_maximize @main"},
      {"email-popup", "billowmere://localhost/popup", "plugin:window|title", "{}", "ok: \"shell\"",
       "query title @email-popup"},
      {"main", "billowmere://localhost/", "plugin:window|primary_monitor", "{}", "ok: \"shell\"",
       "query primary_monitor @main"},
      {"main", "billowmere://localhost/", "plugin:event|listen", "{\"event\":\"logs-updated\"}", "ok: \"shell\"",
       "event listen @main"},
      {"main", "billowmere://localhost/", "plugin:event|emit", "{\"event\":\"logs-updated\"}", "ok: \"shell\"",
       "event emit @main"},
      {"main", "billowmere://localhost/", "plugin:shell|open", "{\"path\":\"https://example.com/a\"}",
       "ok: \"shell\"", "open https://example.com/a @main"},
      {"main", "billowmere://localhost/", "plugin:shell|open", "{\"path\":\"mailto:a@b.example\"}", "ok: \"shell\"",
       "open mailto:a@b.example @main"},
      // Granted but not working here.
      {"main", "billowmere://localhost/", "plugin:image|from_path", "{\"path\":\"/etc/passwd\"}",
       "error: Command plugin:image|from_path is not available", ""},
      {"main", "billowmere://localhost/", "plugin:app|bundle_type", "{}",
       "error: Command plugin:app|bundle_type is not available", ""},
      {"main", "billowmere://localhost/", "plugin:window|cursor_position", "{}",
       "error: Command plugin:window|cursor_position is not available", ""},
      {"main", "billowmere://localhost/", "plugin:notification|notify", "{}",
       "error: Command plugin:notification|notify is not available", ""},
      {"main", "billowmere://localhost/", "plugin:path|resolve_directory", "{}",
       "error: Command plugin:path|resolve_directory is not available", ""},
      // Addresses the shell does not open.
      {"main", "billowmere://localhost/", "plugin:shell|open", "{\"path\":\"file:///etc/passwd\"}",
       "error: address not allowed: file:///etc/passwd", ""},
      {"main", "billowmere://localhost/", "plugin:shell|open", "{\"path\":\"javascript:alert(1)\"}",
       "error: address not allowed: javascript:alert(1)", ""},
      {"main", "billowmere://localhost/", "plugin:shell|open", "{}",
       "error: invalid args `path` for command `open`: command open missing required key path", ""},
      // Host commands: unchecked by window, refused for foreign pages.
      {"main", "billowmere://localhost/", "get_clients", "{}", "ok: []", ""},
      {"email-popup", "billowmere://localhost/popup", "get_pending_emails", "{}", "ok: []", ""},
      {"other", "billowmere://localhost/", "get_clients", "{}", "ok: []", ""},
      {"main", "billowmere://localhost/", "no_such_command", "{}", "error: Command no_such_command not found", ""},
      {"main", "https://example.com/", "get_clients", "{}", "error: Command get_clients not allowed for this page", ""},
      {"main", "https://example.com/", "plugin:app|name", "{}",
       "error: Command plugin:app|name not allowed for this page", ""},
      {"main", "billowmere://localhost.example.com/", "get_clients", "{}",
       "error: Command get_clients not allowed for this page", ""},
      {"main", "billowmere://localhost:8080/", "get_clients", "{}",
       "error: Command get_clients not allowed for this page", ""},
      {"main", "billowmere://localhost@example.com/", "plugin:window|start_dragging", "{}",
       "error: Command plugin:window|start_dragging not allowed for this page", ""},
      {"main", "", "no_such_command", "{}", "error: Command no_such_command not allowed for this page", ""},
  };
  // Recorded calls are cleared for each case, so a shell call made by an earlier case cannot
  // satisfy or break a later one.
  for (const Case& c : cases) {
    shell_.calls.clear();
    EXPECT_EQ(call(c.label, c.url, c.name, c.args), c.answer) << c.label << " " << c.url << " " << c.name;
    // An empty shell_call means the router must have answered without touching the shell.
    if (*c.shell_call)
      EXPECT_EQ(shell_.calls, std::vector<std::string>{c.shell_call}) << c.name;
    else
      EXPECT_TRUE(shell_.calls.empty()) << c.name;
  }
}

// These calls reach the real host handlers and the fixture's database; a client created from main
// is then listed from email-popup, so both windows share one ctx_.
TEST_F(RouterTest, HostCommandsReachTheHandlers) {
  const std::string created = call("main", kLocal, "create_client",
                                   R"({"data":{"name":"Acme","nicknames":[],"weekly_target":5,"sf_url":null,)"
                                   R"("domain_match":null,"color":null}})");
  // rfind with position 0 is a starts-with check; the new id is generated, so only the prefix of
  // the answer is compared.
  ASSERT_EQ(created.rfind("ok: {\"id\":", 0), 0u) << created;
  EXPECT_NE(call("email-popup", "billowmere://localhost/popup", "get_clients").find("\"Acme\""), std::string::npos);
  // An argument error is the frame's text, not the router's.
  EXPECT_EQ(call("main", kLocal, "delete_client", "{}").rfind("error: invalid args `id` for command `delete_client`", 0),
            0u);
}

// With no shell, the core's own commands still answer and shell-backed ones are not available,
// while set_title is still refused by the permission check, so that check runs before
// availability.
TEST_F(RouterTest, WithoutAShellWindowCommandsAreNotAvailable) {
  EXPECT_EQ(call("main", kLocal, "plugin:app|name", "{}", true), "ok: \"Billowmere\"");
  EXPECT_EQ(call("main", kLocal, "plugin:event|listen", "{}", true),
            "error: Command plugin:event|listen is not available");
  EXPECT_EQ(call("main", kLocal, "plugin:window|start_dragging", "{}", true),
            "error: Command plugin:window|start_dragging is not available");
  EXPECT_EQ(call("main", kLocal, "plugin:shell|open", "{\"path\":\"https://example.com\"}", true),
            "error: Command plugin:shell|open is not available");
  EXPECT_EQ(call("main", kLocal, "plugin:window|set_title", "{}", true),
            "error: Command plugin:window|set_title not allowed by ACL");
}

// The byte entry: the backup's two commands take or answer the file as bytes;
// its door is the JSON call's, and every other command fares as today's bytes
// payload does.
TEST_F(RouterTest, CallsOfBytesPassTheSameChecks) {
  // One row of the byte entry: the page's URL, the command and the raw payload; the window is
  // always main.
  struct BytesCase {
    const char* url;
    const char* name;
    std::string payload;
    std::string answer;  // "ok: " or "bytes: " and the body, or "error: " and the text
    bool whole = true;   // false: the answer begins so
  };
  // A minimal export file: its app_settings value is the marker checked after the loop, and
  // local_prefs is echoed back by a successful import.
  const std::string file = R"({"zyl_version":1,"app":"x","exported_at":"y","clients":[],"presets":[],)"
                           R"("templates":[],"logs":[],"email_log_items":[],"dismissed_items":[],)"
                           R"("app_settings":{"k":"v"},"local_prefs":[true]})";
  // Order matters, because every router shares ctx_: the refused rows come first, then
  // get_app_settings is read, then the one successful import, and only then the export of what was
  // imported.
  const BytesCase cases[] = {
      {"https://example.com/", "export_data", R"({"localPrefs":null})",
       "error: Command export_data not allowed for this page"},
      {"https://example.com/", "import_data", file, "error: Command import_data not allowed for this page"},
      {"billowmere://localhost.example.com/", "import_data", file,
       "error: Command import_data not allowed for this page"},
      {"", "get_clients", "", "error: Command get_clients not allowed for this page"},
      // Nothing above reached the database; a refused import changed nothing.
      {"billowmere://localhost/settings/", "get_app_settings", "", "ok: {", false},
      {"billowmere://localhost/settings/", "export_data", "{", "error: malformed call"},
      {"billowmere://localhost/settings/", "export_data", "{}",
       "error: invalid args `localPrefs` for command `export_data`: command export_data missing required key "
       "localPrefs"},
      {"billowmere://localhost/settings/", "import_data", "", "error: Invalid .zyl file: EOF while parsing a value "
       "at line 1 column 0"},
      {"billowmere://localhost/settings/", "import_data", file, R"(ok: {"local_prefs":[true]})"},
      {"billowmere://localhost/settings/", "export_data", R"({"localPrefs":7})", "bytes: {\n  \"zyl_version\": 1,\n", false},
      // Every other command: a bytes payload, as the JSON call's bytes flag gives it.
      {"billowmere://localhost/settings/", "create_client", file,
       "error: invalid args `data` for command `create_client`: command create_client expected a value for key data "
       "but the IPC call used a bytes payload"},
      {"billowmere://localhost/settings/", "get_clients", file, "ok: []"},
      {"billowmere://localhost/settings/", "Export_data", "{}", "error: Command Export_data not found"},
      {"billowmere://localhost/settings/", "plugin:window|set_title", "", 
       "error: Command plugin:window|set_title not allowed by ACL"},
  };
  for (const BytesCase& c : cases) {
    const bridge::Router router(app_, ctx_, &shell_);
    const bridge::BytesReply r = router.call_bytes(Caller{"main", c.url}, c.name, c.payload);
    // Three outcomes: an error; an answer that is the file's bytes, as export_data gives; or an
    // ordinary JSON answer.
    const std::string got = (!r.reply.ok ? "error: " : r.bytes ? "bytes: " : "ok: ") + r.reply.body;
    // When whole is false, only as many leading characters as the expected answer has are
    // compared, since the settings and the exported file run on.
    EXPECT_EQ(c.whole ? got : got.substr(0, c.answer.size()), c.answer) << c.url << " " << c.name;
  }
  // No row reached the shell, not even the plugin command, which was refused by the permission
  // check.
  EXPECT_TRUE(shell_.calls.empty());
  // The settings hold the marker from the one import that succeeded, so the refused imports and
  // the bytes-payload create_client changed nothing.
  EXPECT_EQ(call("main", kLocal, "get_app_settings"), R"(ok: {"k":"v"})");
}

// A payload still to be read (a request's body): read only once the caller
// may call, and never past the limit, however long the payload goes on.
TEST_F(RouterTest, APayloadToReadIsReadForOurPagesOnlyAndNotPastTheLimit) {
  // Same export shape as before, but local_prefs is null, so a successful import answers
  // {"local_prefs":null}.
  const std::string file = R"({"zyl_version":1,"app":"x","exported_at":"y","clients":[],"presets":[],)"
                           R"("templates":[],"logs":[],"email_log_items":[],"dismissed_items":[],)"
                           R"("app_settings":{"k":"v"},"local_prefs":null})";
  // 1 shifted left by 20 is 1,048,576 bytes.
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct ReadCase {
    const char* what;
    const char* url;
    std::size_t payload;  // bytes the reader has: the file, or spaces after it up to this size
    bool fails;           // the reader fails after the file
    // The limit handed to call_bytes.
    std::size_t most;
    std::string answer;
    // An upper bound on bytes the reader may hand out. It is 0 where the page or the declared size
    // is refused, meaning the reader is never called. It is kMiB + 1 for endless payloads: one
    // byte past the limit is enough to know the payload is too large.
    std::size_t read_at_most;
    std::optional<std::size_t> declared = std::nullopt;  // the size the sender gave
  };
  // The message states the limit in MiB; with a limit of kMiB it reads 1 MiB, and the check at the
  // end shows 256 MiB for kMostPayloadBytes.
  const std::string too_large = "error: The file is larger than 1 MiB, the most the program reads";
  const std::string imported = R"(ok: {"local_prefs":null})";
  const char* local = "billowmere://localhost/settings/";
  // The declared-size rows show that a declared size over the limit refuses before reading, while
  // a declared size within the limit is not trusted. For example, a declared file.size() with an
  // endless reader still stops at kMiB + 1 and is too large.
  const ReadCase cases[] = {
      {"a sandboxed frame's", "null", 10 * kMiB, false, kMiB, "error: Command import_data not allowed for this page",
       0},
      {"a request that names no document", "", 10 * kMiB, false, kMiB,
       "error: Command import_data not allowed for this page", 0},
      {"a blob's", "blob:billowmere://localhost/7c1d", 10 * kMiB, false, kMiB,
       "error: Command import_data not allowed for this page", 0},
      {"a payload that goes on", local, std::size_t(-1), false, kMiB, too_large, kMiB + 1},
      {"a payload one byte past the limit", local, kMiB + 1, false, kMiB, too_large, kMiB + 1},
      {"a reader that fails", local, file.size(), true, kMiB, "error: malformed call", file.size()},
      {"a payload of the limit itself", local, kMiB, false, kMiB, imported, kMiB},
      {"a payload several blocks long", local, 3 * kMiB + 17, false, 4 * kMiB, imported, 3 * kMiB + 17},
      // A declared size is a hint: the payload ends where its reader ends.
      {"a payload of its declared size", local, file.size(), false, kMiB, imported, file.size(), file.size()},
      {"a payload of the limit, declared so", local, kMiB, false, kMiB, imported, kMiB, kMiB},
      {"a payload longer than declared", local, 3 * kMiB, false, 4 * kMiB, imported, 3 * kMiB, file.size()},
      {"a payload shorter than declared", local, file.size(), false, kMiB, imported, file.size(), file.size() + 99},
      {"a payload declared empty", local, file.size(), false, kMiB, imported, file.size(), 0},
      {"a payload declared past the limit", local, file.size(), false, kMiB, too_large, 0, kMiB + 1},
      {"a payload declared within the limit that goes on", local, std::size_t(-1), false, kMiB, too_large, kMiB + 1,
       file.size()},
      {"a declared payload whose reader fails", local, file.size(), true, kMiB, "error: malformed call", file.size(),
       file.size()},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings are emptied for each case, so the get_app_settings check below reflects only this
    // case's import.
    exec("DELETE FROM app_settings");
    std::size_t read = 0;
    // The reader hands out the file, then spaces, until c.payload bytes in all. At that point it
    // returns 0 to end the payload, or an error when c.fails. The trailing spaces keep the JSON
    // valid, so only the size decides between import and refusal.
    const bridge::PayloadReader reader = [&](char* into, std::size_t room) -> Result<std::size_t> {
      if (read == c.payload) {
        if (c.fails) return Error{"broken"};
        return std::size_t{0};
      }
      // Bounded by the room the router offers and by what is left; with c.payload at SIZE_MAX the
      // remainder never runs out here, so only the router's limit stops reading.
      const std::size_t n = std::min(room, c.payload - read);
      for (std::size_t k = 0; k < n; ++k) into[k] = read + k < file.size() ? file[read + k] : ' ';
      read += n;
      return n;
    };
    const bridge::Router router(app_, ctx_, &shell_);
    // The declared size goes with the reader, and most replaces the default limit.
    const bridge::BytesReply r = router.call_bytes(Caller{"main", c.url}, "import_data", reader, c.most, c.declared);
    EXPECT_EQ((r.reply.ok ? "ok: " : "error: ") + r.reply.body, c.answer);
    // Checks how far the router read, not just its answer, so a router that drained the whole
    // payload before refusing would fail here.
    EXPECT_LE(read, c.read_at_most);
    // Only the payload within the limit imported.
    EXPECT_EQ(call("main", kLocal, "get_app_settings"), r.reply.ok ? R"(ok: {"k":"v"})" : "ok: {}");
  }
  // payload_too_large builds the message from a byte limit; the default kMostPayloadBytes reads as
  // 256 MiB.
  EXPECT_EQ(bridge::payload_too_large(bridge::kMostPayloadBytes),
            "The file is larger than 256 MiB, the most the program reads");
}

// Only plain decimal digits parse, leading zeros included, up to SIZE_MAX. An empty header, a
// sign, spaces, an exponent, hex, a fraction or a value one past SIZE_MAX each give nullopt.
TEST(RouterRules, DeclaredPayloadSizes) {
  struct Case {
    const char* header;
    std::optional<std::size_t> size;
  } cases[] = {
      {"0", 0},           {"123", 123},       {"007", 7},         {"18446744073709551615", SIZE_MAX},
      {"", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"1e3", std::nullopt}, {"0x10", std::nullopt}, {"1.5", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bridge::declared_payload_size(c.header), c.size) << "\"" << c.header << "\"";
}

// The envelope of an answer as the page's bridge reads it; the envelope of
// running out of memory is the one that needs no memory.
TEST(RouterRules, Envelopes) {
  // A value body is inserted as raw JSON and an empty one becomes null; an error's text is escaped
  // as a JSON string.
  struct Case {
    Reply reply;
    std::string envelope;
  } cases[] = {
      {Reply::value(R"({"id":1,"name":"a"})"), R"({"ok":true,"value":{"id":1,"name":"a"}})"},
      {Reply::value("[]"), R"({"ok":true,"value":[]})"},
      {Reply::null(), R"({"ok":true,"value":null})"},
      {Reply::value(""), R"({"ok":true,"value":null})"},
      {Reply::error("FOREIGN KEY constraint failed"), R"({"ok":false,"error":"FOREIGN KEY constraint failed"})"},
      {Reply::error("a \"quote\"\nand a line"), R"({"ok":false,"error":"a \"quote\"\nand a line"})"},
      {Reply::error(std::string(kNotEnoughMemory)), bridge::kNotEnoughMemoryEnvelope},
  };
  // Non-const, because envelope takes the reply by move after envelope_text has read it.
  for (Case& c : cases) {
    std::string out;
    // Both ways of building the envelope must give the same text for every reply, including the
    // out-of-memory one.
    EXPECT_EQ(bridge::envelope_text(c.reply, out), c.envelope);
    EXPECT_EQ(bridge::envelope(std::move(c.reply)), c.envelope);
  }
}

// Accepts only the lowercase scheme and the exact host localhost, followed by the end, '/', '?' or
// '#'. A port, user info, a longer or shorter host, another scheme or another host is refused.
TEST(RouterRules, LocalDocuments) {
  for (const char* yes : {"billowmere://localhost", "billowmere://localhost/", "billowmere://localhost/popup",
                          "billowmere://localhost?x", "billowmere://localhost#y"})
    EXPECT_TRUE(bridge::is_local_document(yes)) << yes;
  for (const char* no : {"", "http://localhost/", "billowmere://localhost.example/", "billowmere://localhost:1/",
                         "billowmere://localhost@x/", "billowmere://localhos", "BILLOWMERE://localhost/",
                         "about:blank", "billowmere://other/"})
    EXPECT_FALSE(bridge::is_local_document(no)) << no;
}

// Only lowercase http, https, mailto and tel are accepted. The cases show that what follows the
// scheme must begin with a word character and run to at least two characters, with no line break.
// A leading space or malformed UTF-8 also refuses.
TEST(RouterRules, OpenableAddresses) {
  // Word characters are Unicode's: letters, marks, digits and connectors of any script.
  for (const char* yes : {"https://example.com", "http://a.b", "mailto:ab", "tel:12", "https://x/y?z",
                          "mailto:\u00e9lodie@example.fr", "https://\u00fc.example", "tel:\u0663\u0664",
                          "https://_x", "https://a\u2014"})
    EXPECT_TRUE(bridge::is_openable_address(yes)) << yes;
  for (const char* no : {"https://", "https://a", "https:///x", "mailto:", "tel:+1555", "ftp://example.com",
                         "file:///etc/passwd", "javascript:alert(1)", "HTTPS://example.com", " https://example.com",
                         "https://a\n", "https://\u00fc", "https://\u2014dash.example", "mailto:\u00e9\n",
                         "https://\xC3", "https://\xFF\xFE" "ab"})
    EXPECT_FALSE(bridge::is_openable_address(no)) << no;
}

// bridge prints the answer's body and a newline, with status 0 on success and 1 on a refused or
// failed call; bad usage or unparsable arguments give status 2.
TEST(BridgeCli, OneCallThroughTheRouter) {
  bt::TempFolders folders;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"bridge", "main", "billowmere://localhost/", "plugin:app|name"}, "\"Billowmere\"\n", 0},
      {{"bridge", "email-popup", "billowmere://localhost/popup", "plugin:app|version"}, "\"0.1.0\"\n", 0},
      {{"bridge", "main", "billowmere://localhost/", "plugin:window|set_title", "{\"value\":\"x\"}"},
       "Command plugin:window|set_title not allowed by ACL\n", 1},
      {{"bridge", "main", "https://example.com/", "get_clients"}, "Command get_clients not allowed for this page\n", 1},
      {{"bridge", "main", "billowmere://localhost/", "get_clients"}, "[]\n", 0},
      {{"bridge", "other", "billowmere://localhost/", "get_clients", "{}"}, "[]\n", 0},
      {{"bridge", "main", "billowmere://localhost/", "nope"}, "Command nope not found\n", 1},
      {{"bridge", "main", "billowmere://localhost/", "plugin:event|listen", "{\"event\":\"logs-updated\"}"},
       "Command plugin:event|listen is not available\n", 1},
  };
  for (const Case& c : cases) {
    const bt::CliResult r = bt::run_cli(c.args);
    // On failure, the command and the program's stderr are printed to help find the cause.
    EXPECT_EQ(r.out, c.out) << c.args[3] << " " << r.err;
    EXPECT_EQ(r.status, c.status) << c.args[3];
  }
  // The byte entry: the payload on standard input, the answer as the page gets it.
  const bt::CliResult exported = bt::run_cli({"bridge_bytes", "main", "billowmere://localhost/", "export_data"},
                                             R"({"localPrefs":{"b":1,"a":2}})");
  EXPECT_EQ(exported.status, 0) << exported.err;
  // The export is indented by two spaces per level.
  EXPECT_EQ(exported.out.rfind("{\n  \"zyl_version\": 1,\n", 0), 0u) << exported.out;
  // Keys of local_prefs come out sorted: b then a in goes to a then b out.
  EXPECT_TRUE(exported.out.ends_with("\"local_prefs\": {\n    \"a\": 2,\n    \"b\": 1\n  }\n}")) << exported.out;
  const bt::CliResult imported =
      bt::run_cli({"bridge_bytes", "main", "billowmere://localhost/", "import_data"}, "\xEF\xBB\xBF" + exported.out);
  // The byte entry's answer has no trailing newline, unlike the bridge entry's.
  EXPECT_EQ(imported.out, R"({"local_prefs":{"a":2,"b":1}})");
  EXPECT_EQ(imported.status, 0) << imported.err;
  const bt::CliResult foreign =
      bt::run_cli({"bridge_bytes", "main", "https://example.com/", "import_data"}, exported.out);
  EXPECT_EQ(foreign.out, "Command import_data not allowed for this page");
  EXPECT_EQ(foreign.status, 1);
  // A bytes call with no command name is a usage error.
  EXPECT_EQ(bt::run_cli({"bridge_bytes", "main", "billowmere://localhost/"}).status, 2);

  const bt::CliResult usage = bt::run_cli({"bridge", "main"});
  EXPECT_EQ(usage.status, 2);
  // An unparsable argument is caught before any call, and the parse error's position is printed.
  const bt::CliResult bad_json = bt::run_cli({"bridge", "main", "billowmere://localhost/", "get_clients", "{"});
  EXPECT_EQ(bad_json.status, 2);
  EXPECT_NE(bad_json.out.find("line 1"), std::string::npos) << bad_json.out;
}

}  // namespace
