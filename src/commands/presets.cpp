/*
 * Lists, creates, updates and deletes internal_presets rows. Reads map the columns id, name,
 * default_duration, default_note and auto_submit, in that order, onto an InternalPreset. Inserts
 * and updates share binder, which fills ?1 to ?4 with the same four fields. Answers are rebuilt
 * from the input and the id rather than read back from the database.
 */
#include <limits>

#include "commands/handlers.h"
#include "commands/rows.h"

namespace bm::cmd {

namespace {

// auto_submit is read as a 32-bit signed integer; anything not 0 is true.
Result<bool> get_flag_i32(const sql::Stmt& s, int c) {
  // For example, a stored value of 4294967296 fails with an error naming index 4, the auto_submit
  // column.
  BM_TRY_ASSIGN(int64_t v, sql::get_i64(s, c));
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    const char* name = sqlite3_column_name(s.get(), c);
    return Error{"Integer " + std::to_string(v) + " out of the 32-bit range at index: " + std::to_string(c) +
                 ", name: " + (name ? name : "")};
  }
  return v != 0;
}

Result<InternalPreset> read_preset(const sql::Stmt& s) {
  InternalPreset p;
  BM_TRY_ASSIGN(p.id, sql::get_i64(s, 0));
  BM_TRY_ASSIGN(p.name, sql::get_text(s, 1));
  BM_TRY_ASSIGN(p.default_duration, sql::get_f64(s, 2));
  BM_TRY_ASSIGN(p.default_note, sql::get_text(s, 3));
  BM_TRY_ASSIGN(p.auto_submit, get_flag_i32(s, 4));
  return p;
}

// The fields of an InternalPresetInput or an InternalPreset.
template <class Fields>
auto binder(const Fields& in) {
  // The lambda keeps a reference to in, so it must run while in is alive. Both callers run it
  // within the call that creates it.
  return [&in](sql::Stmt& s) {
    s.bind(1, std::string_view(in.name))
        .bind(2, in.default_duration)
        .bind(3, std::string_view(in.default_note))
        .bind(4, int64_t{in.auto_submit ? 1 : 0});
  };
}

Reply preset_reply(int64_t id, InternalPresetInput&& in) {
  // The answer echoes the input with the given id; nothing is read back from the row.
  return json_reply(InternalPreset{id, std::move(in.name), in.default_duration, std::move(in.default_note), in.auto_submit});
}

}  // namespace

Reply get_presets(CommandContext& ctx, Args&) {
  return list_command<InternalPreset>(
      ctx.db, "SELECT id, name, default_duration, default_note, auto_submit FROM internal_presets ORDER BY name",
      read_preset);
}

Reply create_preset(CommandContext& ctx, Args& a) {
  BM_TRY_ASSIGN(InternalPresetInput in, a.record<InternalPresetInput>("data"));
  // The 0 id is the placeholder that InsertAnswer replaces with the id of the new row.
  const InternalPreset p{0, std::move(in.name), in.default_duration, std::move(in.default_note), in.auto_submit};
  return insert_and_answer(ctx.db,
                           "INSERT INTO internal_presets (name, default_duration, default_note, "
                           "auto_submit) VALUES (?1, ?2, ?3, ?4)",
                           binder(p), p);
}

Reply update_preset(CommandContext& ctx, Args& a) {
  BM_TRY_ASSIGN(int64_t id, a.i64("id"));
  BM_TRY_ASSIGN(InternalPresetInput in, a.record<InternalPresetInput>("data"));
  BM_TRY(run_write(ctx.db,
                   "UPDATE internal_presets SET name=?1, default_duration=?2, default_note=?3, auto_submit=?4 "
                   "WHERE id=?5",
                   [&](sql::Stmt& s) {
                     binder(in)(s);
                     // binder fills ?1 to ?4 first, so the id takes ?5.
                     s.bind(5, id);
                   }));
  // Nothing checks that a row with this id exists. The reply echoes the input either way.
  return preset_reply(id, std::move(in));
}

Reply delete_preset(CommandContext& ctx, Args& a) {
  // Answers null, or the database's message.
  return run_by_id(ctx, a, "DELETE FROM internal_presets WHERE id=?1");
}

}  // namespace bm::cmd
