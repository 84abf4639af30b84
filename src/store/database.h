// The one database connection of the process and the handle that guards it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/poisoning_mutex.h"
#include "status.h"

namespace bm {

// An open connection not yet handed to a Database; closed when dropped.
struct CloseConnection {
  void operator()(sqlite3* conn) const { sqlite3_close_v2(conn); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

namespace db {

// Creates the folder, opens "billowmere.db" there and brings the schema up to
// date. Answers the connection, or the failing step's error text
// (kNotEnoughMemory when memory runs out).
Result<Connection> init(const std::filesystem::path& folder);

}  // namespace db

// One mutex around one connection, set once. A fatal error raised while the
// lock is held poisons it (PoisoningMutex). No holder gets or leaves the
// connection inside a transaction: a transaction left open (its rollback ran
// out of memory as a command unwound) is rolled back as the lock is let go,
// and again before it is handed on; while that still cannot run, the lock is
// refused, so that no later write goes into a transaction that is never
// committed.
class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The first connection wins; a later one is closed. Answers whether it was taken.
  bool set(Connection conn);
  bool is_set() const;

  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    ~Guard();
    sqlite3* conn() const { return db_->conn_; }
    operator sqlite3*() const { return db_->conn_; }

   private:
    friend class Database;
    Guard(Database& db, PoisoningMutex::Guard held) : db_(&db), held_(std::move(held)) {}
    Database* db_;
    PoisoningMutex::Guard held_;
  };

  // For commands: fatal "DB not initialized" while unset; a poisoned lock is
  // fatal too; throws std::bad_alloc while a transaction left open cannot be
  // rolled back, so the command answers kNotEnoughMemory.
  Guard lock();
  // For the loops and get_setting: fatal while unset; fails with
  // "DB lock poisoned" when poisoned, and with kNotEnoughMemory while a
  // transaction left open cannot be rolled back. Never throws otherwise.
  Result<Guard> lock_unless_poisoned();

 private:
  PoisoningMutex mutex_;
  sqlite3* conn_ = nullptr;
  mutable std::mutex set_mutex_;
};

// The process-wide handle (the program and the development runner use it;
// tests make their own).
extern Database DB;

}  // namespace bm
