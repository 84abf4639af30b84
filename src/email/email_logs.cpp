#include "email/email_logs.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "dates/date.h"
#include "json/json.h"
#include "rounding.h"
#include "store/database.h"
#include "store/dismissed.h"
#include "store/sql.h"

namespace bm {

void write_json(std::string& out, const EmailLogItem& item) {
  out += "{\"conversation_id\":";
  json::write_string(out, item.conversation_id);
  out += ",\"subject\":";
  json::write_string(out, item.subject);
  out += ",\"sent_on\":";
  json::write_string(out, item.sent_on);
  out += ",\"minutes_assigned\":";
  json::write_i64(out, item.minutes_assigned);
  out += '}';
}

void write_json(std::string& out, const LoggedEmailGroup& g) {
  out += "{\"log_id\":";
  json::write_i64(out, g.log_id);
  out += ",\"client_id\":";
  json::write_i64(out, g.client_id);
  out += ",\"client_name\":";
  json::write_string(out, g.client_name);
  out += ",\"date\":";
  json::write_string(out, g.date);
  out += ",\"total_hours\":";
  json::write_f64(out, g.total_hours);
  out += ",\"emails\":";
  write_json_list(out, g.emails);
  out += '}';
}

namespace email {

namespace {

const char* const kMinutesOverflow =
    "Minutes out of range: the e-mails of one entry add up to more than a 64-bit integer holds";

bool fits_i64(__int128 v) {
  return v >= static_cast<__int128>(INT64_MIN) && v <= static_cast<__int128>(INT64_MAX);
}

// One explicit transaction on a connection the caller holds locked; rolled
// back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* conn) : conn_(conn) {}
  ~Transaction() {
    if (!sqlite3_get_autocommit(conn_)) sql::exec(conn_, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool begin(std::string& err) {
    err = sql::exec(conn_, "BEGIN IMMEDIATE");
    return err.empty();
  }
  // SQLite ends a transaction by itself after some errors (a full disk, for one).
  bool still_open() const { return !sqlite3_get_autocommit(conn_); }
  bool commit(std::string& err) {
    err = sql::exec(conn_, "COMMIT");
    return err.empty();
  }

 private:
  sqlite3* conn_;
};

bool failed(sqlite3* conn, std::string& err) {
  err = sql::errmsg(conn);
  return false;
}

struct Group {
  int64_t client_id;
  std::string_view date;
  std::vector<const EmailBatchEntry*> entries;
  int64_t minutes = 0;
};

}  // namespace

double minutes_to_hours(int64_t minutes) {
  return round2(static_cast<double>(minutes) / 60.0);
}

std::string batch_note(const std::vector<std::string_view>& subjects) {
  std::string note = "Emails: ";
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    if (i) note += "; ";
    note += subjects[i];
  }
  return note;
}

bool log_batch(Database& db, const std::vector<EmailBatchEntry>& entries, std::string& err) {
  // Groups in the order of their first entry.
  std::vector<Group> groups;
  std::map<std::pair<int64_t, std::string_view>, std::size_t> index;
  for (const EmailBatchEntry& e : entries) {
    auto [it, fresh] = index.try_emplace({e.client_id, e.date}, groups.size());
    if (fresh) groups.push_back(Group{e.client_id, e.date, {}});
    groups[it->second].entries.push_back(&e);
  }
  for (Group& g : groups) {
    __int128 total = 0;
    for (const EmailBatchEntry* e : g.entries) total += e->minutes;
    if (!fits_i64(total)) {
      err = kMinutesOverflow;
      return false;
    }
    g.minutes = static_cast<int64_t>(total);
  }

  Database::Guard conn = db.lock();
  Transaction tx(conn);
  if (!tx.begin(err)) return false;
  sql::Stmt log_insert(conn, "INSERT INTO logs (client_id, preset_id, date, hours, notes) VALUES (?1, NULL, ?2, ?3, ?4)");
  if (!log_insert.ok()) return failed(conn, err);
  sql::Stmt item_insert(conn,
                        "INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, minutes_assigned) "
                        "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!item_insert.ok()) return failed(conn, err);

  for (const Group& g : groups) {
    std::vector<std::string_view> subjects;
    for (const EmailBatchEntry* e : g.entries) subjects.push_back(e->subject);
    const std::string note = batch_note(subjects);
    log_insert.reset();
    log_insert.bind(1, g.client_id).bind(2, g.date).bind(3, minutes_to_hours(g.minutes)).bind(4, std::string_view(note));
    if (log_insert.step() != SQLITE_DONE) return failed(conn, err);
    const int64_t log_id = sqlite3_last_insert_rowid(conn);
    for (const EmailBatchEntry* e : g.entries) {
      item_insert.reset();
      item_insert.bind(1, log_id)
          .bind(2, std::string_view(e->email_id))
          .bind(3, std::string_view(e->subject))
          .bind(4, std::string_view(e->sent_on))
          .bind(5, e->minutes);
      if (item_insert.step() != SQLITE_DONE) return failed(conn, err);
      std::string dismissal_error;  // a failed dismissal does not stop the batch
      insert_dismissed_item(conn, "email", e->email_id, dismissal_error);
      if (!tx.still_open()) {
        err = dismissal_error.empty() ? sql::errmsg(conn) : dismissal_error;
        return false;
      }
    }
  }
  return tx.commit(err);
}

bool logged_emails(Database& db, std::string_view week_start, std::vector<LoggedEmailGroup>& out, std::string& err) {
  out.clear();
  Database::Guard conn = db.lock();
  Week week;
  if (!parse_week_start(week_start, week, err)) return false;
  const std::string& last = week.end_text;

  sql::Stmt logs(conn,
                 "SELECT DISTINCT l.id, l.client_id, COALESCE(c.name, 'Unknown'), l.date, l.hours\n"
                 "         FROM logs l\n"
                 "         JOIN email_log_items eli ON eli.log_id = l.id\n"
                 "         LEFT JOIN clients c ON c.id = l.client_id\n"
                 "         WHERE l.date >= ?1 AND l.date <= ?2\n"
                 "         ORDER BY l.date, c.name");
  if (!logs.ok()) return failed(conn, err);
  logs.bind(1, week_start).bind(2, std::string_view(last));
  std::vector<LoggedEmailGroup> groups;
  // Unreadable rows are left out; a stepping error ends the list there.
  while (logs.step() == SQLITE_ROW) {
    LoggedEmailGroup g;
    std::string row_err;
    if (!sql::get_i64(logs, 0, g.log_id, row_err)) continue;
    g.client_id = logs.col_type(1) == SQLITE_INTEGER ? logs.col_i64(1) : 0;
    if (!sql::get_text(logs, 2, g.client_name, row_err) || !sql::get_text(logs, 3, g.date, row_err) ||
        !sql::get_f64(logs, 4, g.total_hours, row_err))
      continue;
    groups.push_back(std::move(g));
  }

  for (LoggedEmailGroup& g : groups) {
    sql::Stmt items(conn,
                    "SELECT conversation_id, subject, sent_on, minutes_assigned\n"
                    "             FROM email_log_items WHERE log_id = ?1 ORDER BY sent_on");
    if (!items.ok()) return failed(conn, err);
    items.bind(1, g.log_id);
    while (items.step() == SQLITE_ROW) {
      EmailLogItem item;
      std::string row_err;
      if (!sql::get_text(items, 0, item.conversation_id, row_err) || !sql::get_text(items, 1, item.subject, row_err) ||
          !sql::get_text(items, 2, item.sent_on, row_err) || !sql::get_i64(items, 3, item.minutes_assigned, row_err))
        continue;
      g.emails.push_back(std::move(item));
    }
  }
  out = std::move(groups);
  return true;
}

bool reallocate_minutes(Database& db, int64_t log_id, const std::vector<EmailTimeUpdate>& updates, std::string& err) {
  Database::Guard conn = db.lock();

  // Refuse a total that cannot be summed before anything is written.
  {
    sql::Stmt rows(conn, "SELECT conversation_id, minutes_assigned FROM email_log_items WHERE log_id = ?1");
    if (!rows.ok()) return failed(conn, err);
    rows.bind(1, log_id);
    std::vector<std::pair<std::string, std::optional<int64_t>>> stored;
    while (rows.step() == SQLITE_ROW) {
      std::optional<int64_t> minutes;
      if (rows.col_type(1) == SQLITE_INTEGER) minutes = rows.col_i64(1);
      stored.emplace_back(rows.col_type(0) == SQLITE_TEXT ? rows.col_text(0) : std::string("\0", 1), minutes);
    }
    for (const EmailTimeUpdate& u : updates) {
      for (auto& [conversation, minutes] : stored) {
        if (conversation == u.conversation_id) minutes = u.minutes;
      }
    }
    __int128 total = 0;
    for (const auto& row : stored) total += row.second.value_or(0);
    if (!fits_i64(total)) {
      err = kMinutesOverflow;
      return false;
    }
  }

  Transaction tx(conn);
  if (!tx.begin(err)) return false;
  sql::Stmt set_minutes(conn, "UPDATE email_log_items SET minutes_assigned = ?1 WHERE log_id = ?2 AND conversation_id = ?3");
  if (!set_minutes.ok()) return failed(conn, err);
  for (const EmailTimeUpdate& u : updates) {
    set_minutes.reset();
    set_minutes.bind(1, u.minutes).bind(2, log_id).bind(3, std::string_view(u.conversation_id));
    if (set_minutes.step() != SQLITE_DONE) return failed(conn, err);
  }

  int64_t total = 0;
  {
    sql::Stmt sum(conn, "SELECT COALESCE(SUM(minutes_assigned), 0) FROM email_log_items WHERE log_id = ?1");
    if (!sum.ok()) return failed(conn, err);
    sum.bind(1, log_id);
    if (sum.step() != SQLITE_ROW) return failed(conn, err);
    if (!sql::get_i64(sum, 0, total, err)) return false;
  }

  std::vector<std::string> subjects;
  {
    sql::Stmt subj(conn, "SELECT subject FROM email_log_items WHERE log_id = ?1 ORDER BY sent_on");
    if (!subj.ok()) return failed(conn, err);
    subj.bind(1, log_id);
    while (subj.step() == SQLITE_ROW) {
      if (subj.col_type(0) == SQLITE_TEXT) subjects.push_back(subj.col_text(0));
    }
  }
  std::vector<std::string_view> views(subjects.begin(), subjects.end());

  const std::string note = batch_note(views);
  sql::Stmt set_log(conn, "UPDATE logs SET hours = ?1, notes = ?2 WHERE id = ?3");
  if (!set_log.ok()) return failed(conn, err);
  set_log.bind(1, minutes_to_hours(total)).bind(2, std::string_view(note)).bind(3, log_id);
  if (set_log.step() != SQLITE_DONE) return failed(conn, err);
  return tx.commit(err);
}

}  // namespace email
}  // namespace bm
