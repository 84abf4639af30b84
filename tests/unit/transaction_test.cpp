// The one transaction holder: what it commits stays, what it leaves without a
// commit (an exception, an early return) is rolled back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "status.h"
#include "store/database.h"
#include "store/sql.h"
#include "support/sql_text.h"

namespace bm {
namespace {

// Each test gets a fresh in-memory database with one integer table t.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &c), SQLITE_OK);
    conn_.reset(c);
    ASSERT_EQ(sql::exec(conn(), "CREATE TABLE t (x INTEGER)").error(), "");
  }
  sqlite3* conn() const { return conn_.get(); }
  // "count:values".
  std::string rows() const {
    // coalesce turns the null group_concat of an empty table into '', so no rows reads as "0:".
    return testing::query_one(conn(), "SELECT count(*) || ':' || coalesce(group_concat(x), '') FROM t");
  }
  Status insert(int x) const { return sql::exec(conn(), ("INSERT INTO t VALUES (" + std::to_string(x) + ")").c_str()); }

  // Two inserts in one transaction; `how` says how the function leaves it.
  enum class Leave { Commit, EarlyReturn, Throw };
  // Only the final line commits; leaving through BM_TRY, the early return or the throw destroys tx
  // while it is still open, and the tests below expect both inserts to be rolled back.
  Status two_inserts(Leave how) const {
    BM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(conn()));
    BM_TRY(insert(1));
    BM_TRY(insert(2));
    if (how == Leave::EarlyReturn) return Error{"stopped half-way"};
    if (how == Leave::Throw) throw std::runtime_error("thrown half-way");
    return tx.commit();
  }

  Connection conn_;
};

TEST_F(TransactionTest, CommittedRowsStay) {
  EXPECT_TRUE(two_inserts(Leave::Commit).ok());
  EXPECT_EQ(rows(), "2:1,2");
  // sqlite3_get_autocommit is nonzero only when no transaction is open on the connection, so the
  // commit also ended it.
  EXPECT_TRUE(sqlite3_get_autocommit(conn()));
}

TEST_F(TransactionTest, AnEarlyReturnRollsBack) {
  ASSERT_TRUE(insert(7).ok());
  Status left = two_inserts(Leave::EarlyReturn);
  EXPECT_EQ(left.error(), "stopped half-way");
  // The row inserted before the transaction survives; only 1 and 2 are undone.
  EXPECT_EQ(rows(), "1:7");
  EXPECT_TRUE(sqlite3_get_autocommit(conn()));  // nothing left open for the next user
}

TEST_F(TransactionTest, AnExceptionRollsBack) {
  ASSERT_TRUE(insert(7).ok());
  EXPECT_THROW((void)two_inserts(Leave::Throw), std::runtime_error);
  EXPECT_EQ(rows(), "1:7");
  EXPECT_TRUE(sqlite3_get_autocommit(conn()));
}

TEST_F(TransactionTest, AFailedStatementInsideRollsBackWhatWentBefore) {
  Status left = [&]() -> Status {
    BM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(conn()));
    BM_TRY(insert(1));
    // The missing table fails this statement, BM_TRY returns its message, and the insert of 1 made
    // earlier in the same transaction is undone too.
    BM_TRY(sql::exec(conn(), "INSERT INTO missing VALUES (1)"));
    return tx.commit();
  }();
  EXPECT_EQ(left.error(), "no such table: missing");
  EXPECT_EQ(rows(), "0:");
}

TEST_F(TransactionTest, BeginFailsInsideAnotherAndLeavesItOpen) {
  Result<sql::Transaction> outer = sql::Transaction::begin(conn());
  ASSERT_TRUE(outer.ok()) << outer.error();
  ASSERT_TRUE(insert(1).ok());
  {
    Result<sql::Transaction> inner = sql::Transaction::begin(conn());
    // SQLite refuses a nested BEGIN; the inner Result holds only that error.
    EXPECT_EQ(inner.error(), "cannot start a transaction within a transaction");
  }
  EXPECT_TRUE(outer->open());  // the failed begin rolled nothing back
  EXPECT_TRUE(outer->commit().ok());
  EXPECT_EQ(rows(), "1:1");
}

TEST_F(TransactionTest, AMovedTransactionRollsBackOnce) {
  {
    Result<sql::Transaction> tx = sql::Transaction::begin(conn());
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(insert(3).ok());
    // Moving out of the Result leaves two holders; when both leave scope at the brace, the insert
    // of 3 is undone and autocommit is back on.
    sql::Transaction moved = std::move(tx).value();
    EXPECT_TRUE(moved.open());
  }
  EXPECT_EQ(rows(), "0:");
  EXPECT_TRUE(sqlite3_get_autocommit(conn()));
}

}  // namespace
}  // namespace bm
