// A disk that fills up, without a mount: an SQLite VFS that wraps the default
// one and answers "database or disk is full" to any write that would take the
// files it has written past a byte budget. Registered as the default VFS for
// its lifetime, so that db::init and every connection opened meanwhile use it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <string>

namespace bm::testing {

class BudgetVfs {
 public:
  BudgetVfs();
  ~BudgetVfs();
  BudgetVfs(const BudgetVfs&) = delete;
  BudgetVfs& operator=(const BudgetVfs&) = delete;

  // Writes that would take the files past `bytes` in all fail from now on.
  void set_budget(int64_t bytes);
  void lift_budget() { set_budget(std::numeric_limits<int64_t>::max()); }
  // What the files written through this VFS hold now, together.
  int64_t used() const;
  // How many writes were refused.
  int refused() const;

 private:
  struct File;
  static int open(sqlite3_vfs*, const char*, sqlite3_file*, int, int*);
  static int remove(sqlite3_vfs*, const char*, int);
  static int write(sqlite3_file*, const void*, int, sqlite3_int64);
  static int truncate(sqlite3_file*, sqlite3_int64);
  static int close(sqlite3_file*);

  // Grows the recorded size of `path` to `end` if the budget allows it.
  bool grow(const std::string& path, int64_t end);
  void set_size(const std::string& path, int64_t size);

  sqlite3_vfs vfs_{};
  sqlite3_vfs* base_;
  sqlite3_io_methods methods_{};
  const sqlite3_io_methods* base_methods_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::string, int64_t> sizes_;  // by path; temporary files by a made-up name
  int64_t budget_ = std::numeric_limits<int64_t>::max();
  int refused_ = 0;
  int next_temp_ = 0;
};

}  // namespace bm::testing
