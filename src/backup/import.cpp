#include <cstring>
#include <optional>

#include "backup/backup.h"
#include "store/sql.h"

namespace bm::backup {

namespace {

void append_quoted_identifier(std::string& sql, std::string_view name) {
  sql += '"';
  for (char c : name) {
    if (c == '"') sql += '"';
    sql += c;
  }
  sql += '"';
}

bool same_name(std::string_view a, std::string_view b) {  // SQLite's names ignore ASCII case
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int bind_value(sqlite3_stmt* stmt, int i, const json::Value* v) {
  if (!v) return sqlite3_bind_null(stmt, i);
  switch (v->kind) {
    case json::Kind::Bool: return sqlite3_bind_int64(stmt, i, v->b ? 1 : 0);
    case json::Kind::Int: return sqlite3_bind_int64(stmt, i, v->i);
    case json::Kind::UInt:
      if (v->u <= static_cast<uint64_t>(INT64_MAX)) return sqlite3_bind_int64(stmt, i, static_cast<int64_t>(v->u));
      return sqlite3_bind_double(stmt, i, static_cast<double>(v->u));
    case json::Kind::Float: return sqlite3_bind_double(stmt, i, v->f);
    case json::Kind::String:
      return sqlite3_bind_text64(stmt, i, v->s.data(), v->s.size(), SQLITE_STATIC, SQLITE_UTF8);
    default:  // null, array, object
      return sqlite3_bind_null(stmt, i);
  }
}

// The unique keys by which a loaded row replaces an existing one.
std::vector<std::vector<const char*>> unique_keys(std::string_view table) {
  std::vector<std::vector<const char*>> keys{{"id"}};
  if (table == "dismissed_items") keys.push_back({"item_type", "item_key"});
  return keys;
}

// Deletes, for one element, each row that shares one of the table's unique
// keys with it. A plain insert followed by this (instead of SQLite's REPLACE)
// keeps NOT NULL columns failing on a missing value rather than silently
// taking their default.
struct ConflictRemover {
  struct Key {
    sql::Stmt del;
    std::vector<std::size_t> columns;  // positions in the insert's column list
  };
  std::vector<Key> keys;

  bool prepare(sqlite3* conn, std::string_view table, const std::vector<std::string_view>& columns,
               std::string& err) {
    for (const auto& key : unique_keys(table)) {
      std::vector<std::size_t> positions;
      for (const char* part : key) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
          if (same_name(columns[c], part)) {
            positions.push_back(c);
            break;
          }
        }
      }
      if (positions.size() != key.size()) continue;  // rows get fresh values for it
      std::string sql = "DELETE FROM ";
      append_quoted_identifier(sql, table);
      sql += " WHERE ";
      for (std::size_t k = 0; k < key.size(); ++k) {
        if (k) sql += " AND ";
        append_quoted_identifier(sql, key[k]);
        sql += " = ?" + std::to_string(k + 1);
      }
      sql::Stmt del(conn, sql);
      if (!del.ok()) {
        err = sql::errmsg(conn);
        return false;
      }
      keys.push_back(Key{std::move(del), std::move(positions)});
    }
    return true;
  }

  bool remove(sqlite3* conn, const std::vector<const json::Value*>& values, std::string& err) {
    for (Key& key : keys) {
      sqlite3_stmt* s = key.del.get();
      sqlite3_reset(s);
      for (std::size_t k = 0; k < key.columns.size(); ++k) bind_value(s, static_cast<int>(k + 1), values[key.columns[k]]);
      if (sqlite3_step(s) != SQLITE_DONE) {
        err = sql::errmsg(conn);
        sqlite3_reset(s);
        return false;
      }
      sqlite3_reset(s);
    }
    return true;
  }
};

bool is_unique_conflict(int rc) {
  return rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE;
}

const char kEmptyTables[] =
    "DELETE FROM email_log_items;\n"
    "    DELETE FROM dismissed_items;\n"
    "    DELETE FROM logs;\n"
    "    DELETE FROM note_templates;\n"
    "    DELETE FROM internal_presets;\n"
    "    DELETE FROM clients;\n"
    "    DELETE FROM app_settings;\n"
    "    DELETE FROM sqlite_sequence WHERE name IN "
    "('clients','internal_presets','note_templates','logs','email_log_items','dismissed_items');";

bool load_settings(sqlite3* conn, const ZylFile& file, std::string& err) {
  sql::Stmt ins(conn, "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)");
  if (!ins.ok()) {
    err = sql::errmsg(conn);
    return false;
  }
  for (const auto& [key, value] : file.app_settings) {
    ins.reset();
    ins.bind(1, std::string_view(key)).bind(2, std::string_view(value));
    if (ins.step() != SQLITE_DONE) {
      err = sql::errmsg(conn);
      return false;
    }
  }
  return true;
}

bool load_all(sqlite3* conn, const ZylFile& file, std::string& err) {
  if (std::string e = sql::exec(conn, kEmptyTables); !e.empty()) {
    err = std::move(e);
    return false;
  }
  return import_table_rows(conn, "clients", file.clients, err) &&
         import_table_rows(conn, "internal_presets", file.presets, err) &&
         import_table_rows(conn, "note_templates", file.templates, err) && load_settings(conn, file, err) &&
         import_table_rows(conn, "logs", file.logs, err) &&
         import_table_rows(conn, "email_log_items", file.email_log_items, err) &&
         import_table_rows(conn, "dismissed_items", file.dismissed_items, err);
}

}  // namespace

bool import_table_rows(sqlite3* conn, std::string_view table, const json::Value& rows, std::string& err) {
  if (rows.items.empty() || !rows.items.front().is_object()) return true;
  auto failed = [&](const std::string& message) {
    err = "Insert into " + std::string(table) + " failed: " + message;
    return false;
  };

  std::vector<std::string_view> columns;
  for (const auto* m : sorted_members(rows.items.front())) columns.push_back(m->first);

  std::string sql = "INSERT INTO ";
  append_quoted_identifier(sql, table);
  sql += " (";
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) sql += ", ";
    append_quoted_identifier(sql, columns[c]);
  }
  sql += ") VALUES (";
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) sql += ", ";
    sql += "?" + std::to_string(c + 1);
  }
  sql += ")";
  sql::Stmt ins(conn, sql);
  if (!ins.ok()) return failed(sql::errmsg(conn));

  ConflictRemover conflicts;
  bool conflicts_ready = false;
  std::vector<const json::Value*> values(columns.size());
  sqlite3_stmt* s = ins.get();
  for (const json::Value& row : rows.items) {
    if (!row.is_object()) continue;
    sqlite3_reset(s);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      values[c] = row.find(columns[c]);
      if (bind_value(s, static_cast<int>(c + 1), values[c]) != SQLITE_OK) return failed(sql::errmsg(conn));
    }
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && is_unique_conflict(sqlite3_extended_errcode(conn))) {
      // A later row with the same id or key replaces the earlier one.
      sqlite3_reset(s);
      if (!conflicts_ready) {
        std::string e;
        if (!conflicts.prepare(conn, table, columns, e)) return failed(e);
        conflicts_ready = true;
      }
      std::string e;
      if (!conflicts.remove(conn, values, e)) return failed(e);
      rc = sqlite3_step(s);
    }
    if (rc != SQLITE_DONE) {
      std::string message = sql::errmsg(conn);
      sqlite3_reset(s);
      return failed(message);
    }
  }
  sqlite3_reset(s);
  return true;
}

// While the tables are emptied and reloaded, the page cache holds the whole
// transaction instead of spilling it to the log half-way; the connection's
// own setting returns afterwards.
class LargerPageCache {
 public:
  explicit LargerPageCache(sqlite3* conn) : conn_(conn) {
    sql::Stmt q(conn, "PRAGMA cache_size");
    if (q.ok() && q.step() == SQLITE_ROW) {
      previous_ = q.col_i64(0);
      sql::exec(conn, "PRAGMA cache_size = -262144");  // 256 MiB at the most, taken only as needed
    }
  }
  ~LargerPageCache() {
    if (previous_) sql::exec(conn_, ("PRAGMA cache_size = " + std::to_string(*previous_)).c_str());
  }

 private:
  sqlite3* conn_;
  std::optional<int64_t> previous_;
};

bool import_zyl(sqlite3* conn, const ZylFile& file, std::string& err) {
  LargerPageCache cache(conn);
  if (std::string e = sql::exec(conn, "BEGIN IMMEDIATE"); !e.empty()) {
    err = std::move(e);
    return false;
  }
  bool ok = load_all(conn, file, err);
  if (ok) {
    if (std::string e = sql::exec(conn, "COMMIT"); !e.empty()) {
      err = std::move(e);
      ok = false;
    }
  }
  // Nothing of a failed import stays: rows, settings and id counters return.
  if (!ok && !sqlite3_get_autocommit(conn)) sql::exec(conn, "ROLLBACK");
  return ok;
}

}  // namespace bm::backup
