// import_data with a fuzzed file on a filled database: an import that fails
// leaves every row, setting and id counter as it was; one that succeeds
// answers the file's preferences, and the filled database is restored from
// its own backup before the next input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "fuzz_world.h"
#include "json/json.h"

namespace {

using namespace bm;

// Built once per process, by the static in LLVMFuzzerTestOneInput, on the shared world's database.
// It puts rows in every table the snapshot reads, then keeps that state both as an exported backup
// text and as a snapshot to compare against.
struct Filled {
  std::string backup;    // export_data's file of the filled database
  std::string snapshot;  // its rows

  Filled() {
    fuzz::World& w = fuzz::world();
    // The rows include NULL columns, an empty note and a note with a newline. Deleting log 3 and
    // then inserting again leaves a gap in the logs ids, so a restore has to bring back the exact
    // ids and the id counter.
    w.exec(
        "INSERT INTO clients (name, nicknames, weekly_target, sf_url, domain_match, color) VALUES "
        "('Acme', '[\"A\",\"B\"]', 37.5, 'https://sf.example/1', 'acme.com', '#ff0000'), ('Globex', '[]', 10, "
        "NULL, NULL, NULL);"
        "INSERT INTO internal_presets (name, default_duration, auto_submit, default_note) VALUES "
        "('Admin', 0.5, 1, 'paperwork');"
        "INSERT INTO note_templates (content, shortcode) VALUES ('Weekly sync', '/ws'), ('No code', NULL);"
        "INSERT INTO logs (client_id, preset_id, date, hours, notes, created_at) VALUES "
        "(1, NULL, '2024-01-08', 1, 'call', '2024-01-08 09:00:00'), (NULL, 1, '2024-01-09', 0.25, '', "
        "'2024-01-09 10:00:00'), (2, NULL, '2024-01-10', 7.75, 'two' || char(10) || 'lines', '2024-01-10 11:00:00');"
        "INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, minutes_assigned) VALUES "
        "(1, 'c-1', 'Re: plan', '2024-01-08T08:00:00', 15);"
        "INSERT INTO dismissed_items (item_type, item_key, dismissed_at) VALUES ('email', 'c-9', "
        "'2024-01-07 12:00:00');"
        "DELETE FROM logs WHERE id = 3; INSERT INTO logs (client_id, date, hours) VALUES (2, '2024-01-11', 2);");
    // Preferences are passed in so the backup carries some. The reply body is JSON, and the file
    // text is the string value inside it.
    std::optional<Reply> r = call(R"({"localPrefs":{"hideWeekends":true,"copyIncludesHours":false}})", "export_data");
    // A command that was not handled and a failed export both become one error, so a single check
    // covers the two.
    Result<json::Value> text = r && r->ok ? json::parse(r->body) : Result<json::Value>(Error{"failed"});
    if (!text) fuzz::fail("the filled database cannot be exported");
    backup = text->s();
    // The reference state that every later input is checked against.
    snapshot = w.snapshot();
  }

  // dispatch_command answers nothing when the command name is not handled, so the caller has to
  // check for a value.
  static std::optional<Reply> call(std::string_view args_json, std::string_view name) {
    Result<json::Value> args = json::parse(args_json);
    if (!args) fuzz::fail("bad arguments", args.error());
    return dispatch_command(fuzz::world().ctx, name, CallArgs{&*args, false});
  }

  // The arguments object is built directly rather than parsed from text, so the fuzzed bytes reach
  // import_data as they are, whatever quotes or NULs they hold.
  static Reply import(std::string_view content) {
    json::Value args = json::Value::object();
    args.add("content", json::Value::string(std::string(content)));
    std::optional<Reply> r = dispatch_command(fuzz::world().ctx, "import_data", CallArgs{&args, false});
    if (!r) fuzz::fail("import_data was not handled");
    return *r;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Filled filled;
  fuzz::World& w = fuzz::world();
  const std::string_view content = fuzz::as_text(data, size);
  Reply r = Filled::import(content);
  fuzz::check_reply("import_data", r);
  // A refused file must leave the snapshot identical: every row, app_settings and sqlite_sequence.
  if (!r.ok) {
    if (w.snapshot() != filled.snapshot) fuzz::fail("a failed import changed the database", r.body);
    return 0;
  }
  // rfind with position 0 is a prefix test: a successful import answers an object whose first key
  // is local_prefs.
  if (r.body.rfind("{\"local_prefs\":", 0) != 0) fuzz::fail("an import answered something else", r.body);
  // Importing the filled database's own backup puts it back for the next input. Comparing the
  // snapshot afterwards also checks that export followed by import round-trips.
  Reply back = Filled::import(filled.backup);
  if (!back.ok || w.snapshot() != filled.snapshot) fuzz::fail("the filled database could not be restored", back.body);
  return 0;
}
