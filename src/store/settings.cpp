#include "store/settings.h"

#include "store/database.h"
#include "store/sql.h"

namespace bm {

std::string get_setting(Database& db, std::string_view key, std::string_view fallback) {
  // Any failure gives the default, so a background loop goes on with it.
  auto g = db.lock_unless_poisoned();
  if (!g) return std::string(fallback);
  sql::Stmt s(*g, "SELECT value FROM app_settings WHERE key = ?1");
  if (!s.ok()) return std::string(fallback);
  if (s.bind(1, key).step() != SQLITE_ROW) return std::string(fallback);
  std::string value, err;
  if (!sql::get_text(s, 0, value, err)) return std::string(fallback);
  return value;
}

std::string put_setting(sqlite3* conn, std::string_view key, std::string_view value) {
  sql::Stmt s(conn, "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)");
  if (!s.ok()) return sql::errmsg(conn);
  if (s.bind(1, key).bind(2, value).step() != SQLITE_DONE) return sql::errmsg(conn);
  return {};
}

}  // namespace bm
