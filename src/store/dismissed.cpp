#include "store/dismissed.h"

#include "store/database.h"
#include "store/sql.h"

namespace bm {

Status insert_dismissed_item(sqlite3* conn, std::string_view item_type, std::string_view item_key) {
  BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(conn,
                                                "INSERT OR IGNORE INTO dismissed_items (item_type, item_key, "
                                                "dismissed_at) VALUES (?1, ?2, datetime('now'))"));
  return s.bind(1, item_type).bind(2, item_key).run();
}

Status dismiss_item(Database& db, std::string_view item_type, std::string_view item_key) {
  Database::Guard conn = db.lock();
  return insert_dismissed_item(conn, item_type, item_key);
}

}  // namespace bm
