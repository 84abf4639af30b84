// Reading a statement's rows into a list, the first failure ending it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/sql.h"

namespace bm::sql {

// Steps through every row, reading each with read(stmt) -> Result<T>. The
// first row that cannot be read, or a failing step, ends the list with its text.
template <class T, class Read>
Result<std::vector<T>> read_rows(Stmt& s, Read read) {
  std::vector<T> out;
  for (;;) {
    BM_TRY_ASSIGN(bool row, s.step());
    if (!row) return out;
    Result<T> item = read(s);
    if (!item) return item.take_error();
    out.push_back(std::move(item).value());  // moved once, straight from the reader's answer
  }
}

// Prepares `sql_text` and reads every row.
template <class T, class Read>
Result<std::vector<T>> query_rows(sqlite3* conn, std::string_view sql_text, Read read) {
  BM_TRY_ASSIGN(Stmt s, Stmt::prepare(conn, sql_text));
  return read_rows<T>(s, read);
}

}  // namespace bm::sql
