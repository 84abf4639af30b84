#include "store/dismissed.h"

#include "store/database.h"
#include "store/sql.h"

namespace bm {

bool insert_dismissed_item(sqlite3* conn, std::string_view item_type, std::string_view item_key, std::string& err) {
  sql::Stmt s(conn,
              "INSERT OR IGNORE INTO dismissed_items (item_type, item_key, dismissed_at) VALUES (?1, ?2, "
              "datetime('now'))");
  if (!s.ok()) {
    err = sql::errmsg(conn);
    return false;
  }
  s.bind(1, item_type).bind(2, item_key);
  if (s.step() != SQLITE_DONE) {
    err = sql::errmsg(conn);
    return false;
  }
  return true;
}

bool dismiss_item(Database& db, std::string_view item_type, std::string_view item_key, std::string& err) {
  Database::Guard conn = db.lock();
  return insert_dismissed_item(conn, item_type, item_key, err);
}

}  // namespace bm
