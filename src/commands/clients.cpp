/*
 * Handles the client commands: listing, creating, updating and deleting rows of the clients table.
 * Creation and update share bind_client_input, which fills the same six column parameters for
 * either statement, and update adds the id as parameter 7. The update's answer is rebuilt from its
 * own arguments.
 */
#include "commands/handlers.h"
#include "commands/rows.h"
#include "json/json.h"
#include "store/clients.h"

namespace bm {

namespace {

// The fields of a ClientInput or a Client.
template <class Fields>
void bind_client_input(sql::Stmt& s, const Fields& in) {
  std::string nicknames;
  // The nicknames list goes into its column as a single JSON list text, not as separate rows.
  json::write_string_list(nicknames, in.nicknames);
  // Parameters 1 to 6 follow the column order of both the INSERT and the UPDATE below, so changing
  // one order means changing all three.
  s.bind(1, std::string_view(in.name))
      .bind(2, std::string_view(nicknames))
      .bind(3, in.weekly_target)
      .bind(4, in.sf_url)
      .bind(5, in.domain_match)
      .bind(6, in.color);
}

// The answer is built from the arguments; the row is not read back.
Reply client_reply(int64_t id, ClientInput&& in) {
  return cmd::json_reply(Client{id, std::move(in.name), std::move(in.nicknames), in.weekly_target, std::move(in.sf_url),
                                std::move(in.domain_match), std::move(in.color)});
}

}  // namespace

namespace cmd {

Reply get_clients(CommandContext& ctx, Args&) {
  // The lock is held only inside the lambda, so the guard is released before the list is turned
  // into JSON.
  Result<std::vector<Client>> clients = [&] {
    auto g = ctx.db.lock();
    return load_all_clients(g);
  }();
  if (!clients) return clients.take_error();
  return json_list_reply(*clients);
}

Reply create_client(CommandContext& ctx, Args& a) {
  BM_TRY_ASSIGN(ClientInput in, a.record<ClientInput>("data"));
  const Client c{0,         std::move(in.name),         std::move(in.nicknames), in.weekly_target,
                 std::move(in.sf_url), std::move(in.domain_match), std::move(in.color)};
  return insert_and_answer(ctx.db,
                           "INSERT INTO clients (name, nicknames, weekly_target, sf_url, domain_match, "
                           "color)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                           [&](sql::Stmt& s) { bind_client_input(s, c); }, c);
}

Reply update_client(CommandContext& ctx, Args& a) {
  BM_TRY_ASSIGN(int64_t id, a.i64("id"));
  BM_TRY_ASSIGN(ClientInput in, a.record<ClientInput>("data"));
  BM_TRY(run_write(
      ctx.db,
      "UPDATE clients SET name=?1, nicknames=?2, weekly_target=?3, sf_url=?4, domain_match=?5, color=?6 WHERE id=?7",
      [&](sql::Stmt& s) {
        bind_client_input(s, in);
        s.bind(7, id);
      }));
  return client_reply(id, std::move(in));
}

Reply delete_client(CommandContext& ctx, Args& a) { return run_by_id(ctx, a, "DELETE FROM clients WHERE id=?1"); }

}  // namespace cmd

}  // namespace bm
