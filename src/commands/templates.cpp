#include "commands/handlers.h"
#include "commands/rows.h"

namespace bm::cmd {

namespace {

bool read_template(const sql::Stmt& s, NoteTemplate& t, std::string& err) {
  return sql::get_i64(s, 0, t.id, err) && sql::get_text(s, 1, t.content, err) &&
         sql::get_opt_text(s, 2, t.shortcode, err);
}

Reply template_reply(int64_t id, NoteTemplateInput&& in) {
  return json_reply(NoteTemplate{id, std::move(in.content), std::move(in.shortcode)});
}

}  // namespace

Reply get_templates(CommandContext& ctx, Args&) {
  return list_command<NoteTemplate>(
      ctx.db, "SELECT id, content, shortcode FROM note_templates ORDER BY content",
      read_template);
}

Reply create_template(CommandContext& ctx, Args& a) {
  NoteTemplateInput in;
  if (!a.record("data", in)) return a.error_reply();
  int64_t id = 0;
  std::string err = run_write(
      ctx.db, "INSERT INTO note_templates (content, shortcode) VALUES (?1, ?2)",
      [&](sql::Stmt& s) { s.bind(1, std::string_view(in.content)).bind(2, in.shortcode); }, &id);
  return err.empty() ? template_reply(id, std::move(in)) : Reply::error(err);
}

Reply update_template(CommandContext& ctx, Args& a) {
  int64_t id;
  NoteTemplateInput in;
  if (!a.i64("id", id) || !a.record("data", in)) return a.error_reply();
  // Both columns always: an update without a shortcode clears it.
  std::string err = run_write(ctx.db, "UPDATE note_templates SET content=?1, shortcode=?2 WHERE id=?3", [&](sql::Stmt& s) {
    s.bind(1, std::string_view(in.content)).bind(2, in.shortcode).bind(3, id);
  });
  return err.empty() ? template_reply(id, std::move(in)) : Reply::error(err);
}

Reply delete_template(CommandContext& ctx, Args& a) {
  return run_by_id(ctx, a, "DELETE FROM note_templates WHERE id=?1");
}

}  // namespace bm::cmd
