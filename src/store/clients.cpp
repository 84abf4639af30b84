#include "store/clients.h"

#include "json/json.h"
#include "store/rows.h"
#include "store/sql.h"

namespace bm {

namespace {

// A stored nicknames text that is not a JSON array of strings reads as an
// empty list, never as an error.
std::vector<std::string> parse_nicknames(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  std::vector<std::string> out;
  if (!v.ok() || !v->is_array()) return out;
  for (const json::Value& item : v->items()) {
    if (!item.is_string()) return {};
    out.emplace_back(item.s());
  }
  return out;
}

// Column order of the read: nicknames, id, name, then the rest.
Result<Client> read_client_row(const sql::Stmt& s) {
  Client c;
  BM_TRY_ASSIGN(std::string nicknames, sql::get_text(s, 2));
  BM_TRY_ASSIGN(c.id, sql::get_i64(s, 0));
  BM_TRY_ASSIGN(c.name, sql::get_text(s, 1));
  c.nicknames = parse_nicknames(nicknames);
  BM_TRY_ASSIGN(c.weekly_target, sql::get_f64(s, 3));
  BM_TRY_ASSIGN(c.sf_url, sql::get_opt_text(s, 4));
  BM_TRY_ASSIGN(c.domain_match, sql::get_opt_text(s, 5));
  BM_TRY_ASSIGN(c.color, sql::get_opt_text(s, 6));
  return c;
}

}  // namespace

Result<std::vector<Client>> load_all_clients(sqlite3* conn) {
  return sql::query_rows<Client>(conn,
                                 "SELECT id, name, nicknames, weekly_target, sf_url, domain_match, color\n"
                                 "FROM clients ORDER BY name",
                                 read_client_row);
}

}  // namespace bm
