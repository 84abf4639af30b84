#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "backup/backup.h"
#include "store/sql.h"
#include "text/utf8.h"

namespace bm::backup {

namespace {

// Text written by another program may not be UTF-8; each byte that starts no
// valid sequence becomes U+FFFD rather than breaking the file.
std::string valid_text(std::string_view s) {
  return text::repair_utf8(s, text::Repair::EachByte);
}

std::string_view column_text(sqlite3_stmt* stmt, int c) {
  const unsigned char* p = sqlite3_column_text(stmt, c);
  int n = sqlite3_column_bytes(stmt, c);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string_view();
}

Result<bool> table_exists(sqlite3* conn, const char* table) {
  BM_TRY_ASSIGN(sql::Stmt q, sql::Stmt::prepare(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                                      "name = ?1 COLLATE NOCASE"));
  q.bind(1, std::string_view(table));
  BM_TRY_ASSIGN(bool row, q.step());
  if (!row) return Error{sql::errmsg(conn)};
  return q.col_i64(0) > 0;
}

// Steps through every row; a stepping error ends it with the database's message.
template <class OnRow>
Status each_row(sql::Stmt& stmt, OnRow&& on_row) {
  for (;;) {
    BM_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    BM_TRY(on_row());
  }
}

}  // namespace

RowColumns row_columns(sqlite3_stmt* stmt) {
  RowColumns cols;
  int n = sqlite3_column_count(stmt);
  cols.names.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    cols.names.emplace_back(name ? name : "");
    cols.quoted_keys.push_back(PrettyWriter::quoted_key(cols.names.back()));
  }
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cols.names[a] < cols.names[b]; });
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Of two columns with one name the later one would replace the earlier.
    if (k + 1 < order.size() && cols.names[order[k + 1]] == cols.names[order[k]]) continue;
    cols.order.push_back(order[k]);
  }
  return cols;
}

void row_to_json_object(PrettyWriter& w, const RowColumns& columns, sqlite3_stmt* stmt) {
  w.begin_object();
  for (int c : columns.order) {
    w.raw_key(columns.quoted_keys[static_cast<std::size_t>(c)]);
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER:
        w.i64(sqlite3_column_int64(stmt, c));
        break;
      case SQLITE_FLOAT:
        w.f64(sqlite3_column_double(stmt, c));
        break;
      case SQLITE_TEXT: {
        std::string_view text = column_text(stmt, c);
        if (bm::text::is_valid_utf8(text))
          w.string(text);
        else
          w.string(valid_text(text));
        break;
      }
      default:  // NULL, BLOB
        w.null();
        break;
    }
  }
  w.end_object();
}

Status dump_table(sqlite3* conn, const char* table, const char* sql_text, PrettyWriter& w) {
  Result<sql::Stmt> prepared = sql::Stmt::prepare(conn, sql_text);
  if (!prepared) {
    BM_TRY_ASSIGN(bool exists, table_exists(conn, table));
    if (exists) return prepared.take_error();
    w.begin_array();  // a table that is not there holds no rows
    w.end_array();
    return {};
  }
  sql::Stmt& stmt = *prepared;
  RowColumns columns = row_columns(stmt.get());
  w.begin_array();
  BM_TRY(each_row(stmt, [&]() -> Status {
    row_to_json_object(w, columns, stmt.get());
    w.flush_if_large();
    return {};
  }));
  w.end_array();
  return {};
}

Result<std::pair<std::string, std::string>> map_setting_row(const sql::Stmt& stmt) {
  std::pair<std::string, std::string> out;
  BM_TRY_ASSIGN(out.first, sql::get_text(stmt, 0));
  BM_TRY_ASSIGN(out.second, sql::get_text(stmt, 1));
  return out;
}

std::string format_exported_at(TimePoint t) {
  using namespace std::chrono;
  auto whole = floor<seconds>(t);
  auto sub = duration_cast<nanoseconds>(t - whole).count();
  LocalTime lt = to_local(whole);
  std::string s = format_datetime(lt);
  char buf[48];
  if (sub != 0) {
    if (sub % 1000000 == 0)
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(sub / 1000000));
    else if (sub % 1000 == 0)
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(sub / 1000));
    else
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(sub));
    s += buf;
  }
  long off = lt.utc_offset_seconds;
  char sign = off < 0 ? '-' : '+';
  long minutes = std::labs(off) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
  s += buf;
  return s;
}

namespace {

struct TableDump {
  const char* key;    // member of the file
  const char* table;  // table in the database
  const char* sql;
};

constexpr TableDump kTables[] = {
    {"clients", "clients", "SELECT * FROM clients"},
    {"presets", "internal_presets", "SELECT * FROM internal_presets"},
    {"templates", "note_templates", "SELECT * FROM note_templates"},
    {"logs", "logs", "SELECT * FROM logs"},
    {"email_log_items", "email_log_items", "SELECT * FROM email_log_items"},
    {"dismissed_items", "dismissed_items", "SELECT * FROM dismissed_items"},
};

// Room for the whole text up front: growing a text of many megabytes step by
// step costs more than writing it. The file is seldom longer than three times
// the database; pages reserved and never written cost nothing.
std::size_t expected_size(sqlite3* conn) {
  Result<sql::Stmt> q = sql::Stmt::prepare(conn, "SELECT page_count * page_size FROM pragma_page_count(), "
                                                 "pragma_page_size()");
  if (!q || !q->step().value_or(false)) return 4096;  // only a guess: without it the text grows as written
  int64_t bytes = q->col_i64(0);
  return bytes > 0 ? static_cast<std::size_t>(bytes) * 3 + 4096 : 4096;
}

}  // namespace

Status export_zyl(sqlite3* conn, const json::Value& local_prefs, TimePoint now, TextSink& sink) {
  std::vector<std::pair<std::string, std::string>> settings;
  {
    BM_TRY_ASSIGN(sql::Stmt stmt, sql::Stmt::prepare(conn, "SELECT key, value FROM app_settings"));
    BM_TRY(each_row(stmt, [&]() -> Status {
      // A row that is not two texts (a blob, or text that is not UTF-8, only
      // another program writes such) is left out, so that it never stops a backup.
      Result<std::pair<std::string, std::string>> row = map_setting_row(stmt);
      if (row) settings.push_back(std::move(row).value());
      return {};
    }));
  }

  sink.expect(expected_size(conn));
  std::string buffer;
  buffer.reserve(1 << 17);
  PrettyWriter w(buffer, sink);
  w.begin_object();
  w.key("zyl_version");
  w.u64(1);
  w.key("app");
  w.string("Billowmere");
  w.key("exported_at");
  w.string(format_exported_at(now));
  for (const TableDump& t : kTables) {
    w.key(t.key);
    BM_TRY(dump_table(conn, t.table, t.sql, w));
  }
  w.key("app_settings");
  w.begin_object();
  for (const auto& [key, value] : settings) {
    w.key(key);  // both texts are UTF-8: map_setting_row refused any other
    w.string(value);
  }
  w.end_object();
  w.key("local_prefs");
  w.value_sorted(local_prefs);
  w.end_object();
  w.flush();
  return {};
}

Result<std::string> export_zyl(sqlite3* conn, const json::Value& local_prefs, TimePoint now) {
  struct Append final : TextSink {
    std::string out;
    void expect(std::size_t bytes) override { out.reserve(bytes); }
    void take(std::string_view piece) override { out += piece; }
  } sink;
  BM_TRY(export_zyl(conn, local_prefs, now, sink));
  return std::move(sink.out);
}

}  // namespace bm::backup
