/*
 * Reads and writes app_settings rows. get_setting locks the database itself and turns every
 * failure except running out of memory into the fallback. put_setting works on a connection the
 * caller has already locked.
 */
#include "store/settings.h"

#include <new>

#include "runtime/out_of_memory.h"
#include "store/database.h"
#include "store/sql.h"

namespace bm {

namespace {

Result<std::string> stored_setting(sqlite3* conn, std::string_view key) {
  BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(conn, "SELECT value FROM app_settings WHERE key = ?1"));
  BM_TRY_ASSIGN(bool row, s.bind(1, key).step());
  // A missing row is an error only so that value_or in get_setting picks the fallback.
  if (!row) return Error{"no such setting"};
  return sql::get_text(s, 0);
}

}  // namespace

std::string get_setting(Database& db, std::string_view key, std::string_view fallback) {
  // Any other failure gives the default, so a background loop goes on with it.
  auto g = db.lock_unless_poisoned();
  // Running out of memory is told apart from other lock failures by its error text.
  if (!g && g.error() == kNotEnoughMemory) throw std::bad_alloc();
  if (!g) return std::string(fallback);
  return stored_setting(*g, key).value_or(fallback);
}

Status put_setting(sqlite3* conn, std::string_view key, std::string_view value) {
  BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(conn, "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)"));
  return s.bind(1, key).bind(2, value).run();
}

}  // namespace bm
