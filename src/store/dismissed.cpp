/*
 * Records and reads dismissed_items rows, keyed by item type and item key. insert_dismissed_item
 * and read_dismissed_keys work on a connection the caller has already locked, while dismiss_item
 * takes the lock itself for one insert.
 */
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
  // The guard holds the lock until the insert returns; lock() may throw std::bad_alloc or end the
  // process.
  Database::Guard conn = db.lock();
  return insert_dismissed_item(conn, item_type, item_key);
}

Result<DismissedKeys> read_dismissed_keys(sqlite3* conn, std::string_view item_type) {
  BM_TRY_ASSIGN(sql::Stmt q, sql::Stmt::prepare(conn, "SELECT item_key FROM dismissed_items WHERE item_type = ?1"));
  // A failed bind is kept by the Stmt and shows up at the first step, so it lands in `complete`
  // rather than failing the call.
  q.bind(1, item_type);
  DismissedKeys read;
  for (;;) {
    Result<bool> row = q.step();
    if (!row) {
      read.complete = row.take_error();
      return read;
    }
    if (!*row) return read;
    if (q.col_type(0) == SQLITE_TEXT) read.keys.insert(q.col_text(0));
  }
}

}  // namespace bm
