// What the fuzz targets share: a database in a temporary folder with a
// command context around it, made once per process and removed at its exit,
// and no PowerShell on PATH, so that the Outlook commands take their
// "nothing running" path at once.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/dispatcher.h"
#include "context.h"
#include "dates/clock.h"
#include "email/popup_queue.h"
#include "fakes/recording_desktop.h"
#include "json/json.h"
#include "store/database.h"
#include "store/sql.h"

namespace bm::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

struct World {
  std::filesystem::path dir;
  Database db;
  PopupQueue queue;
  RecordingDesktop desktop;
  FixedClock clock{TimePoint(std::chrono::seconds(1704880800))};  // Wednesday 2024-01-10, 10:00 UTC
  CommandContext ctx{db, queue, desktop, clock, PowerShellTimeouts{std::chrono::milliseconds(200),
                                                                   std::chrono::milliseconds(200)}};

  World() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bm-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) fail("mkdtemp");
    dir = tmpl;
    std::filesystem::create_directories(dir / "no-powershell");
    setenv("PATH", (dir / "no-powershell").c_str(), 1);
    Result<Connection> r = db::init(dir / "data");
    if (!r) fail("db::init", r.error());
    db.set(std::move(r).value());
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void exec(const char* sql_text) {
    auto conn = db.lock();
    if (Status done = sql::exec(conn, sql_text); !done) fail(sql_text, done.error());
  }

  // Every row of every table and the id counters, as text.
  std::string snapshot() {
    std::string out;
    auto conn = db.lock();
    for (const char* q : {"SELECT * FROM clients ORDER BY id", "SELECT * FROM internal_presets ORDER BY id",
                          "SELECT * FROM note_templates ORDER BY id", "SELECT * FROM logs ORDER BY id",
                          "SELECT * FROM email_log_items ORDER BY id", "SELECT * FROM dismissed_items ORDER BY id",
                          "SELECT key, value FROM app_settings ORDER BY key",
                          "SELECT name, seq FROM sqlite_sequence ORDER BY name"}) {
      Result<sql::Stmt> prepared = sql::Stmt::prepare(conn, q);
      if (!prepared) fail(q, prepared.error());
      sql::Stmt& s = *prepared;
      out += q;
      out += '\n';
      for (;;) {
        Result<bool> row = s.step();
        if (!row) fail(q, row.error());
        if (!*row) break;
        for (int c = 0; c < sqlite3_column_count(s.get()); ++c) {
          out += c ? "|" : "";
          out += s.col_null(c) ? "NULL" : s.col_text(c);
        }
        out += '\n';
      }
    }
    return out;
  }
};

// One world per process; libFuzzer runs every input in the same process.
inline World& world() {
  static World w;
  return w;
}

// The answer must be a JSON value or a non-empty error text.
inline void check_reply(std::string_view name, const Reply& r) {
  if (r.ok) {
    if (Result<json::Value> v = json::parse(r.body); !v)
      fail("an answer that is not JSON", std::string(name) + ": " + v.error());
  } else if (r.body.empty()) {
    fail("an empty error text", name);
  }
}

}  // namespace bm::fuzz
