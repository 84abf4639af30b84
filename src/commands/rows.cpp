#include "commands/rows.h"

#include "store/database.h"

namespace bm::cmd {

Reply run_by_id(CommandContext& ctx, Args& a, std::string_view sql_text) {
  int64_t id;
  if (!a.i64("id", id)) return a.error_reply();
  auto g = ctx.db.lock();
  sql::Stmt s(g, sql_text);
  if (!s.ok()) return Reply::error(sql::errmsg(g));
  if (s.bind(1, id).step() != SQLITE_DONE) return Reply::error(sql::errmsg(g));
  return Reply::null();
}

}  // namespace bm::cmd
