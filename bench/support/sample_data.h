// The benchmarks' sample data: clients with nicknames and links, and logs on
// random days spread over eight years, inserted in one transaction's part
// that the caller opens and commits.
#pragma once

#include <sqlite3.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/dispatcher.h"
#include "dates/clock.h"
#include "email/popup_queue.h"
#include "fakes/recording_desktop.h"
#include "json/json.h"
#include "store/database.h"
#include "store/sql.h"

namespace bm::bench {

// A statement the benchmark needs; one SQLite refuses ends the run.
inline sql::Stmt prepare_or_abort(sqlite3* conn, std::string_view text) {
  Result<sql::Stmt> s = sql::Stmt::prepare(conn, text);
  if (!s) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(text.size()), text.data(), s.error().c_str());
    std::abort();
  }
  return std::move(s).value();
}

// The heap the connection's page cache holds now, in bytes.
inline double page_cache_bytes(sqlite3* conn) {
  int now = 0, highest = 0;
  sqlite3_db_status(conn, SQLITE_DBSTATUS_CACHE_USED, &now, &highest, 0);
  return static_cast<double>(now);
}

// A document the benchmark needs; one that is not JSON ends the run.
inline json::Value parse_or_abort(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  if (!v) std::abort();
  return std::move(v).value();
}

inline void insert_sample_clients(sqlite3* conn, int count) {
  sql::Stmt s = prepare_or_abort(conn,
              "INSERT INTO clients (name, nicknames, weekly_target, sf_url, domain_match, color) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    s.reset();
    s.bind(1, std::string_view("Client " + n))
        .bind(2, std::string_view("[\"c" + n + "\",\"nick " + n + "\"]"))
        .bind(3, 10.0 + i % 30)
        .bind(4, std::string_view("https://example.test/" + n))
        .bind(5, std::string_view("client" + n + ".test"))
        .bind(6, std::string_view("#a0b0c0"));
    if (!s.run().ok()) std::abort();
  }
}

inline void insert_sample_logs(sqlite3* conn, int count, int clients, std::mt19937& rng) {
  sql::Stmt s =
      prepare_or_abort(conn, "INSERT INTO logs (client_id, preset_id, date, hours, notes) VALUES (?1, NULL, ?2, ?3, ?4)");
  for (int i = 0; i < count; ++i) {
    int day = static_cast<int>(rng() % 2900);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2018 + day / 365, 1 + (day % 365) / 31 % 12, 1 + day % 28);
    s.reset();
    s.bind(1, static_cast<int64_t>(1 + rng() % clients))
        .bind(2, std::string_view(date))
        .bind(3, 0.25 * (1 + rng() % 16))
        .bind(4, std::string_view("worked on item " + std::to_string(i)));
    if (!s.run().ok()) std::abort();
  }
}

// A fresh database in its own temporary folder with a command context
// around it; the folder goes with the object.
struct BenchDatabase {
  std::filesystem::path dir;
  Database db;
  PopupQueue queue;
  RecordingDesktop desktop;
  FixedClock clock{std::chrono::system_clock::now()};
  CommandContext ctx{db, queue, desktop, clock};

  explicit BenchDatabase(std::string_view name) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    Result<Connection> r = db::init(dir);
    if (!r) std::abort();
    db.set(std::move(r).value());
  }
  ~BenchDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::filesystem::path file() const { return dir / "billowmere.db"; }
};

}  // namespace bm::bench
