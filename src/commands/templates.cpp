/*
 * Lists, creates, updates and deletes note_templates rows, with the list ordered by content.
 * shortcode is optional text, bound and read as an optional. A new template is answered with the
 * id of the new row through insert_and_answer. An update answers with its own input and the given
 * id.
 */
#include "commands/handlers.h"
#include "commands/rows.h"

namespace bm::cmd {

namespace {

Result<NoteTemplate> read_template(const sql::Stmt& s) {
  NoteTemplate t;
  BM_TRY_ASSIGN(t.id, sql::get_i64(s, 0));
  BM_TRY_ASSIGN(t.content, sql::get_text(s, 1));
  // A NULL shortcode is read as an empty optional.
  BM_TRY_ASSIGN(t.shortcode, sql::get_opt_text(s, 2));
  return t;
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
  BM_TRY_ASSIGN(NoteTemplateInput in, a.record<NoteTemplateInput>("data"));
  // The id 0 is the placeholder that the answer replaces with the new row's id.
  const NoteTemplate t{0, std::move(in.content), std::move(in.shortcode)};
  return insert_and_answer(ctx.db, "INSERT INTO note_templates (content, shortcode) VALUES (?1, ?2)",
                           [&](sql::Stmt& s) { s.bind(1, std::string_view(t.content)).bind(2, t.shortcode); }, t);
}

Reply update_template(CommandContext& ctx, Args& a) {
  BM_TRY_ASSIGN(int64_t id, a.i64("id"));
  BM_TRY_ASSIGN(NoteTemplateInput in, a.record<NoteTemplateInput>("data"));
  // Both columns always: an update without a shortcode clears it.
  BM_TRY(run_write(ctx.db, "UPDATE note_templates SET content=?1, shortcode=?2 WHERE id=?3", [&](sql::Stmt& s) {
    s.bind(1, std::string_view(in.content)).bind(2, in.shortcode).bind(3, id);
  }));
  // Nothing checks that the id matched a row; the reply echoes the input.
  return template_reply(id, std::move(in));
}

Reply delete_template(CommandContext& ctx, Args& a) {
  return run_by_id(ctx, a, "DELETE FROM note_templates WHERE id=?1");
}

}  // namespace bm::cmd
