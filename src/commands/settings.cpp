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
    sql::Stmt s(g, "SELECT key, value FROM app_settings");
    if (!s.ok()) return Reply::error(sql::errmsg(g));
    for (;;) {
      int rc = s.step();
      if (rc == SQLITE_DONE) break;
      // A failing step is an error, not a shorter map reported as success.
      if (rc != SQLITE_ROW) return Reply::error(sql::errmsg(g));
      std::string key, value, err;
      if (!sql::get_text(s, 0, key, err) || !sql::get_text(s, 1, value, err)) continue;  // unreadable row left out
      rows.emplace_back(std::move(key), std::move(value));
    }
  }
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
  std::string key, value;
  if (!a.text("key", key) || !a.text("value", value)) return a.error_reply();
  std::string err;
  {
    auto g = ctx.db.lock();
    err = put_setting(g, key, value);
  }
  return err.empty() ? Reply::null() : Reply::error(err);
}

}  // namespace cmd

}  // namespace bm
