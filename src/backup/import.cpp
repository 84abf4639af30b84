#include <cstdio>
#include <cstring>
#include <optional>

#include "backup/backup.h"
#include "json/record.h"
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
  switch (v->kind()) {
    case json::Kind::Bool: return sqlite3_bind_int64(stmt, i, v->b() ? 1 : 0);
    case json::Kind::Int: return sqlite3_bind_int64(stmt, i, v->i());
    case json::Kind::UInt:
      if (v->u() <= static_cast<uint64_t>(INT64_MAX)) return sqlite3_bind_int64(stmt, i, static_cast<int64_t>(v->u()));
      return sqlite3_bind_double(stmt, i, static_cast<double>(v->u()));
    case json::Kind::Float: return sqlite3_bind_double(stmt, i, v->f());
    case json::Kind::String:
      return sqlite3_bind_text64(stmt, i, v->s().data(), v->s().size(), SQLITE_STATIC, SQLITE_UTF8);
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

  Status prepare(sqlite3* conn, std::string_view table, const std::vector<std::string_view>& columns) {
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
      BM_TRY_ASSIGN(sql::Stmt del, sql::Stmt::prepare(conn, sql));
      keys.push_back(Key{std::move(del), std::move(positions)});
    }
    return {};
  }

  Status remove(sqlite3* conn, const std::vector<const json::Value*>& values) {
    for (Key& key : keys) {
      sqlite3_stmt* s = key.del.get();
      sqlite3_reset(s);
      for (std::size_t k = 0; k < key.columns.size(); ++k) bind_value(s, static_cast<int>(k + 1), values[key.columns[k]]);
      if (sqlite3_step(s) != SQLITE_DONE) {
        Error err{sql::errmsg(conn)};
        sqlite3_reset(s);
        return err;
      }
      sqlite3_reset(s);
    }
    return {};
  }
};

// What a column's declared type makes SQLite store, by its rules of affinity.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

Affinity affinity_of(std::string_view declared) {
  std::string upper(declared);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto has = [&](const char* part) { return upper.find(part) != std::string::npos; };
  if (has("INT")) return Affinity::Integer;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::Text;
  if (has("BLOB") || upper.empty()) return Affinity::Blob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::Real;
  return Affinity::Numeric;
}

// The affinity of each of the insert's columns, by the table's declared types.
Result<std::vector<Affinity>> column_affinities(sqlite3* conn, std::string_view table,
                                                const std::vector<std::string_view>& columns) {
  BM_TRY_ASSIGN(sql::Stmt info, sql::Stmt::prepare(conn, "SELECT name, type FROM pragma_table_info(?1)"));
  info.bind(1, table);
  std::vector<Affinity> out(columns.size(), Affinity::Blob);
  for (;;) {
    BM_TRY_ASSIGN(bool row, info.step());
    if (!row) return out;
    const std::string name = info.col_text(0);
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (same_name(columns[c], name)) out[c] = affinity_of(info.col_text(1));
  }
}

// Whether the program can read back what SQLite stores of `v` in a column of
// this affinity: the readers take a number column's value only as a number,
// an integer column's only as an integer (a boolean is stored as one), a text
// column's only as a text. An array or an object is no value of any column.
// A null is the column's constraints' to judge.
Status check_kind(const json::Value& v, Affinity a) {
  if (v.is_null()) return {};
  switch (a) {
    case Affinity::Integer:
      if (v.kind() == json::Kind::Bool) return {};
      return read_i64(v).status();
    case Affinity::Real: return read_f64(v).status();
    case Affinity::Text: return read_text_view(v).status();
    case Affinity::Blob:
    case Affinity::Numeric:
      if (v.is_array() || v.is_object()) return Error{"invalid type: " + json::describe(v) + ", expected a scalar"};
      return {};
  }
  return {};
}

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

// The settings object's members in document order, so that of a name given
// twice the last value stays.
Status load_settings(sqlite3* conn, const ZylFile& file) {
  BM_TRY_ASSIGN(sql::Stmt ins, sql::Stmt::prepare(conn, "INSERT OR REPLACE INTO app_settings (key, value) VALUES "
                                                        "(?1, ?2)"));
  json::Pull p(file.text, 127, file.app_settings);
  if (p.next() != json::Token::BeginObject) return Error{"app_settings is not an object"};
  for (json::Token t = p.next(); t == json::Token::Key; t = p.next()) {
    std::string key(p.text());
    if (p.next() != json::Token::String) return Error{"app_settings holds a value that is not a text"};
    ins.reset();
    BM_TRY(ins.bind(1, std::string_view(key)).bind(2, p.text()).run());
  }
  return {};
}

Status load_table(sqlite3* conn, std::string_view table, std::string_view array, const ZylFile& file,
                  std::size_t open) {
  RowReader rows(file.text, open, array);
  return import_table_rows(conn, table, rows);
}

Status load_all(sqlite3* conn, const ZylFile& file) {
  BM_TRY(sql::exec(conn, kEmptyTables));
  BM_TRY(load_table(conn, "clients", "clients", file, file.clients));
  BM_TRY(load_table(conn, "internal_presets", "presets", file, file.presets));
  BM_TRY(load_table(conn, "note_templates", "templates", file, file.templates));
  BM_TRY(load_settings(conn, file));
  BM_TRY(load_table(conn, "logs", "logs", file, file.logs));
  BM_TRY(load_table(conn, "email_log_items", "email_log_items", file, file.email_log_items));
  return load_table(conn, "dismissed_items", "dismissed_items", file, file.dismissed_items);
}

}  // namespace

Status import_table_rows(sqlite3* conn, std::string_view table, RowReader& rows) {
  json::Value row;
  BM_TRY_ASSIGN(bool any, rows.next(row));
  if (!any || !row.is_object()) return {};  // the other elements are not looked at
  auto failed = [&](const std::string& message) {
    return Error{"Insert into " + std::string(table) + " failed: " + message};
  };

  std::vector<std::string> names;  // the first element's keys, kept while later rows are read
  for (const json::Member* m : json::sorted_members(row)) names.emplace_back(m->name());
  const std::vector<std::string_view> columns(names.begin(), names.end());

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
  Result<sql::Stmt> prepared = sql::Stmt::prepare(conn, sql);
  if (!prepared) return failed(prepared.error());
  sql::Stmt& ins = *prepared;
  Result<std::vector<Affinity>> affinities = column_affinities(conn, table, columns);
  if (!affinities) return failed(affinities.error());

  ConflictRemover conflicts;
  bool conflicts_ready = false;
  std::vector<const json::Value*> values(columns.size());
  sqlite3_stmt* s = ins.get();
  for (bool more = true; more;) {
    if (!row.is_object()) {
      BM_TRY_ASSIGN(more, rows.next(row));
      continue;
    }
    sqlite3_reset(s);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      values[c] = row.find(columns[c]);
      if (!values[c]) continue;
      if (Status kind = check_kind(*values[c], (*affinities)[c]); !kind)
        return Error{std::string(kInvalidFile) + rows.where() + "." + std::string(columns[c]) + ": " + kind.error() +
                     rows.at()};
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (bind_value(s, static_cast<int>(c + 1), values[c]) != SQLITE_OK) return failed(sql::errmsg(conn));
    }
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && is_unique_conflict(sqlite3_extended_errcode(conn))) {
      // A later row with the same id or key replaces the earlier one.
      sqlite3_reset(s);
      if (!conflicts_ready) {
        if (Status ready = conflicts.prepare(conn, table, columns); !ready) return failed(ready.error());
        conflicts_ready = true;
      }
      if (Status removed = conflicts.remove(conn, values); !removed) return failed(removed.error());
      rc = sqlite3_step(s);
    }
    if (rc != SQLITE_DONE) {
      std::string message = sql::errmsg(conn);
      sqlite3_reset(s);
      return failed(message);
    }
    BM_TRY_ASSIGN(more, rows.next(row));
  }
  sqlite3_reset(s);
  return {};
}

// While the tables are emptied and reloaded, the page cache holds the whole
// transaction instead of spilling it to the log half-way; the connection's
// own setting returns afterwards.
class LargerPageCache {
 public:
  explicit LargerPageCache(sqlite3* conn) : conn_(conn) {
    Result<sql::Stmt> q = sql::Stmt::prepare(conn, "PRAGMA cache_size");
    if (q && q->step().value_or(false)) {
      previous_ = q->col_i64(0);
      // A cache that stays small only costs speed.
      (void)sql::exec(conn, "PRAGMA cache_size = -262144");  // 256 MiB at the most, taken only as needed
    }
  }
  ~LargerPageCache() {
    // A destructor cannot answer a failure; the cache then only stays larger.
    // Nothing is allocated here: an import that ran out of memory unwinds
    // through it.
    if (!previous_) return;
    char pragma[48];
    std::snprintf(pragma, sizeof pragma, "PRAGMA cache_size = %lld", static_cast<long long>(*previous_));
    (void)sqlite3_exec(conn_, pragma, nullptr, nullptr, nullptr);
  }

 private:
  sqlite3* conn_;
  std::optional<int64_t> previous_;
};

namespace {

// Copies what the write-ahead log holds into the database and cuts the log
// file to nothing. An import starts from an empty log, so that the log holds
// nothing but the import afterwards: cut again, a finished import leaves no
// log as large as itself behind, and one that ran out of disk space gives
// that space back (its frames were never committed, so nothing needs to be
// copied first). A checkpoint that cannot finish (another process reading, a
// disk too full to copy into) leaves the log as it is, every committed row
// still in it.
void truncate_log(sqlite3* conn) {
  (void)sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

// Nothing of a failed reload stays: rows, settings and id counters return.
Status reload(sqlite3* conn, const ZylFile& file) {
  LargerPageCache cache(conn);
  BM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(conn));
  BM_TRY(load_all(conn, file));
  return tx.commit();
}

}  // namespace

Status import_zyl(sqlite3* conn, const ZylFile& file) {
  truncate_log(conn);
  // Cut again afterwards: after a failed reload's rollback too, and after
  // one that ran out of memory and unwinds.
  struct CutAfter {
    sqlite3* conn;
    ~CutAfter() { truncate_log(conn); }
  } cut{conn};
  return reload(conn, file);
}

}  // namespace bm::backup
