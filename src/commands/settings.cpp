/*
 * Reads the whole app_settings table and answers it as one JSON object of text values. It also
 * stores a single key and value through put_setting. Each step holds the database lock only for
 * the database work, and the reply is built after the lock is released.
 */
#include <utility>

#include "commands/handlers.h"
#include "commands/rows.h"
#include "json/json.h"
#include "store/settings.h"

namespace bm {

namespace cmd {

Reply get_app_settings(CommandContext& ctx, Args&) {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    auto g = ctx.db.lock();
    BM_TRY_ASSIGN(sql::Stmt s, sql::Stmt::prepare(g, "SELECT key, value FROM app_settings"));
    for (;;) {
      // A failing step is an error, not a shorter map reported as success.
      BM_TRY_ASSIGN(bool row, s.step());
      if (!row) break;
      Result<std::string> key = sql::get_text(s, 0);
      // The value is read only when the key could be read, so a bad key or a bad value both skip
      // the row.
      Result<std::string> value = key ? sql::get_text(s, 1) : Result<std::string>(Error{});
      if (!value) continue;  // unreadable row left out
      rows.emplace_back(std::move(key).value(), std::move(value).value());
    }
  }
  // Keys are written in the order the rows were read.
  std::string out = "{";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    json::write_string(out, rows[i].first);
    out += ':';
    json::write_string(out, rows[i].second);
  }
  out += '}';
  return Reply::value(std::move(out));
}

Reply set_app_setting(CommandContext& ctx, Args& a) {
  BM_TRY_ASSIGN(std::string key, a.text("key"));
  BM_TRY_ASSIGN(std::string value, a.text("value"));
  // The lock is held only around put_setting, and the reply is built after it is released.
  Status stored = [&] {
    auto g = ctx.db.lock();
    return put_setting(g, key, value);
  }();
  return null_reply(std::move(stored));
}

}  // namespace cmd

}  // namespace bm
