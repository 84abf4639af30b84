// Reading the database as text in tests: each row's columns joined by "|",
// NULL written as NULL.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/sql.h"

namespace bm::testing {

// A statement a test needs; a text SQLite refuses fails the test with its
// message (thrown, so the test stops there).
inline sql::Stmt prepare_ok(sqlite3* conn, std::string_view q) {
  Result<sql::Stmt> s = sql::Stmt::prepare(conn, q);
  if (!s) throw std::runtime_error(std::string(q) + ": " + s.error());
  return std::move(s).value();
}

inline std::vector<std::string> query_rows(sqlite3* conn, const std::string& q) {
  std::vector<std::string> out;
  Result<sql::Stmt> prepared = sql::Stmt::prepare(conn, q);
  EXPECT_TRUE(prepared.ok()) << q << ": " << prepared.error();
  if (!prepared) return out;
  sql::Stmt& s = *prepared;
  Result<bool> row_read = true;
  while ((row_read = s.step()).value_or(false)) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(s.get()); ++c) {
      if (c) row += '|';
      row += s.col_null(c) ? "NULL" : s.col_text(c);
    }
    out.push_back(row);
  }
  EXPECT_TRUE(row_read.ok()) << q << ": " << row_read.error();
  return out;
}

// The first row, or "<none>".
inline std::string query_one(sqlite3* conn, const std::string& q) {
  auto r = query_rows(conn, q);
  return r.empty() ? "<none>" : r[0];
}

}  // namespace bm::testing
