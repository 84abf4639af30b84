// Reading a statement's rows into a list, the first failure ending it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/sql.h"

namespace bm::sql {

// Steps through every row, reading each with read(stmt, T&, err). The first
// row that cannot be read, or a failing step, ends the list with its text.
template <class T, class Read>
bool read_rows(sqlite3* conn, Stmt& s, std::vector<T>& out, std::string& err, Read read) {
  out.clear();
  for (;;) {
    int rc = s.step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
      err = errmsg(conn);
      return false;
    }
    T item{};
    if (!read(s, item, err)) return false;
    out.push_back(std::move(item));
  }
}

// Prepares `sql_text` and reads every row into `out`.
template <class T, class Read>
bool query_rows(sqlite3* conn, std::string_view sql_text, std::vector<T>& out, std::string& err, Read read) {
  Stmt s(conn, sql_text);
  if (!s.ok()) {
    err = errmsg(conn);
    return false;
  }
  return read_rows(conn, s, out, err, read);
}

}  // namespace bm::sql
