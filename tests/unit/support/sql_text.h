// Reading the database as text in tests: each row's columns joined by "|",
// NULL written as NULL.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/sql.h"

namespace bm::testing {

inline std::vector<std::string> query_rows(sqlite3* conn, const std::string& q) {
  std::vector<std::string> out;
  sql::Stmt s(conn, q);
  EXPECT_TRUE(s.ok()) << q << ": " << sql::errmsg(conn);
  if (!s.ok()) return out;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(s.get()); ++c) {
      if (c) row += '|';
      row += s.col_null(c) ? "NULL" : s.col_text(c);
    }
    out.push_back(row);
  }
  EXPECT_EQ(rc, SQLITE_DONE) << q << ": " << sql::errmsg(conn);
  return out;
}

// The first row, or "<none>".
inline std::string query_one(sqlite3* conn, const std::string& q) {
  auto r = query_rows(conn, q);
  return r.empty() ? "<none>" : r[0];
}

}  // namespace bm::testing
