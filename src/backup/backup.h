// The backup file: writing the whole database as one JSON text, and replacing
// the database's content with such a text, all or nothing.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/pretty_writer.h"
#include "dates/clock.h"
#include "json/json.h"
#include "json/pull.h"
#include "status.h"
#include "store/sql.h"

namespace bm::backup {

// ---- export ----

// The columns of one statement, and the order their members are written in
// (sorted by name; of two columns with one name the later one is kept).
struct RowColumns {
  std::vector<std::string> names;        // by column index
  std::vector<int> order;                // column indexes, sorted by name
  std::vector<std::string> quoted_keys;  // `"name": ` by column index
};
RowColumns row_columns(sqlite3_stmt* stmt);

// Writes the current row of `stmt` as one object; each member's value follows
// the storage class of the value read (text, integer, real, null; a blob as null).
void row_to_json_object(PrettyWriter& w, const RowColumns& columns, sqlite3_stmt* stmt);

// Writes every row that `sql_text` yields as an array of row objects. A table
// that does not exist gives an empty array; any other failure to read (a
// refused statement, a stepping error) answers false with the database's
// message, so that a backup is never cut short silently.
Status dump_table(sqlite3* conn, const char* table, const char* sql_text, PrettyWriter& w);

// One row of "SELECT key, value FROM app_settings" as two texts.
Result<std::pair<std::string, std::string>> map_setting_row(const sql::Stmt& stmt);

// "2026-03-02T14:05:09.123456700+01:00": local time, a fraction of 3, 6 or 9
// digits only when the sub-second part is not zero, the local offset.
std::string format_exported_at(TimePoint t);

// The whole backup text, on a connection the caller holds locked, handed to
// `sink` in pieces (on failure the pieces handed so far are no file).
Status export_zyl(sqlite3* conn, const json::Value& local_prefs, TimePoint now, TextSink& sink);
// The same, into one text.
Result<std::string> export_zyl(sqlite3* conn, const json::Value& local_prefs, TimePoint now);

// ---- import ----

// The backup file, checked: its scalars and preferences as read, and where in
// its text the row arrays and the settings lie, to be read again, a row at a
// time, while they are loaded. The text stays the caller's and must outlive it.
struct ZylFile {
  std::string_view text;
  uint32_t zyl_version = 0;
  std::string app;
  std::string exported_at;
  // Byte offsets of each array's opening bracket, and of the settings object's.
  std::size_t clients = 0;
  std::size_t presets = 0;
  std::size_t templates = 0;
  std::size_t logs = 0;
  std::size_t email_log_items = 0;
  std::size_t dismissed_items = 0;
  std::size_t app_settings = 0;
  json::Value local_prefs;
};

// Reads the text as a ZylFile; a failure is the reader's message (with
// " at line L column C" where the problem lies in the text). Every element of
// the six row arrays must be an object.
Result<ZylFile> read_zyl_file(std::string_view text);

// The start of every refusal of the file's content.
inline constexpr std::string_view kInvalidFile = "Invalid .zyl file: ";

// "clients[3]": an element of one of the file's arrays, counted from 0.
std::string row_name(std::string_view array, std::size_t index);

// The elements of one row array of a checked file, one at a time.
class RowReader {
 public:
  // `array` is the file's name of the array, for messages.
  RowReader(std::string_view text, std::size_t open, std::string_view array = {});
  // The next element: true with `row` holding it when it is an object, or
  // null for any other element (not read into a value); false after the last.
  Result<bool> next(json::Value& row);
  // Of the element read last: "clients[3]", and " at line L column C" of its start.
  std::string where() const;
  std::string at() const;

 private:
  json::Pull p_;
  json::TreeReader tree_;
  std::string_view array_;
  std::size_t count_ = 0;  // elements read so far
  std::size_t index_ = 0;  // of the last one, and where it starts
  std::size_t start_ = 0;
};

// Loads one table's rows, inside the caller's transaction. The columns are
// the keys of the first element; a row that conflicts with an existing one
// on its id (or another unique key) replaces it. A value of a kind that its
// column cannot hold for the program to read back (a text for a number, a
// number for a text, any array or object) refuses the file, naming the row
// and the field; a null is left to the column's constraints.
Status import_table_rows(sqlite3* conn, std::string_view table, RowReader& rows);

// Empties the seven tables and reloads them from the file in one transaction;
// on any failure the database is left as it was.
Status import_zyl(sqlite3* conn, const ZylFile& file);

// The answer of a successful import: {"local_prefs":...}.
std::string import_result_json(const ZylFile& file);

}  // namespace bm::backup
