#include "commands/clients.h"

#include "commands/handlers.h"
#include "commands/rows.h"
#include "json/json.h"

namespace bm {

namespace {

// A stored nicknames text that is not a JSON array of strings reads as an
// empty list, never as an error.
std::vector<std::string> parse_nicknames(std::string_view text) {
  json::Value v;
  std::string err;
  std::vector<std::string> out;
  if (!json::parse(text, v, err) || !v.is_array()) return out;
  for (const json::Value& item : v.items) {
    if (!item.is_string()) return {};
    out.push_back(item.s);
  }
  return out;
}

// Column order of the read: nicknames, id, name, then the rest.
bool read_client_row(const sql::Stmt& s, Client& c, std::string& err) {
  std::string nicknames;
  if (!sql::get_text(s, 2, nicknames, err) || !sql::get_i64(s, 0, c.id, err) || !sql::get_text(s, 1, c.name, err))
    return false;
  c.nicknames = parse_nicknames(nicknames);
  return sql::get_f64(s, 3, c.weekly_target, err) && sql::get_opt_text(s, 4, c.sf_url, err) &&
         sql::get_opt_text(s, 5, c.domain_match, err) && sql::get_opt_text(s, 6, c.color, err);
}

void bind_client_input(sql::Stmt& s, const ClientInput& in) {
  std::string nicknames;
  json::write_string_list(nicknames, in.nicknames);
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

bool load_all_clients(sqlite3* conn, std::vector<Client>& out, std::string& err) {
  return cmd::query_rows(conn,
                         "SELECT id, name, nicknames, weekly_target, sf_url, domain_match, color\n"
                         "FROM clients ORDER BY name",
                         out, err, read_client_row);
}

namespace cmd {

Reply get_clients(CommandContext& ctx, Args&) {
  return list_command<Client>(
      ctx.db, "SELECT id, name, nicknames, weekly_target, sf_url, domain_match, color FROM clients ORDER BY name",
      read_client_row);
}

Reply create_client(CommandContext& ctx, Args& a) {
  ClientInput in;
  if (!a.record("data", in)) return a.error_reply();
  int64_t id = 0;
  std::string err = run_write(ctx.db,
                              "INSERT INTO clients (name, nicknames, weekly_target, sf_url, domain_match, color)\n"
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                              [&](sql::Stmt& s) { bind_client_input(s, in); }, &id);
  return err.empty() ? client_reply(id, std::move(in)) : Reply::error(err);
}

Reply update_client(CommandContext& ctx, Args& a) {
  int64_t id;
  ClientInput in;
  if (!a.i64("id", id) || !a.record("data", in)) return a.error_reply();
  std::string err = run_write(
      ctx.db,
      "UPDATE clients SET name=?1, nicknames=?2, weekly_target=?3, sf_url=?4, domain_match=?5, color=?6 WHERE id=?7",
      [&](sql::Stmt& s) {
        bind_client_input(s, in);
        s.bind(7, id);
      });
  return err.empty() ? client_reply(id, std::move(in)) : Reply::error(err);
}

Reply delete_client(CommandContext& ctx, Args& a) { return run_by_id(ctx, a, "DELETE FROM clients WHERE id=?1"); }

}  // namespace cmd

}  // namespace bm
