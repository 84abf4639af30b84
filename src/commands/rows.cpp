#include "commands/rows.h"

namespace bm::cmd {

Reply run_by_id(CommandContext& ctx, Args& a, std::string_view sql_text) {
  BM_TRY_ASSIGN(int64_t id, a.i64("id"));
  return null_reply(run_write(ctx.db, sql_text, [id](sql::Stmt& s) { s.bind(1, id); }));
}

}  // namespace bm::cmd
