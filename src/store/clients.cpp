#include "store/clients.h"

#include "json/json.h"
#include "store/rows.h"
#include "store/sql.h"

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

}  // namespace

bool load_all_clients(sqlite3* conn, std::vector<Client>& out, std::string& err) {
  return sql::query_rows(conn,
                         "SELECT id, name, nicknames, weekly_target, sf_url, domain_match, color\n"
                         "FROM clients ORDER BY name",
                         out, err, read_client_row);
}

}  // namespace bm
