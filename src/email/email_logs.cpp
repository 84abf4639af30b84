/*
 * Turns sent e-mails into time logs and back. log_batch groups a batch into one log per client and
 * date, checks each group's minute total in 128-bit arithmetic before taking the database lock,
 * and then writes logs, e-mail rows and dismissals inside one transaction. logged_emails lists a
 * week's logs that have e-mail rows, each with its rows read by a second query. reallocate_minutes
 * checks the total it would produce before writing, then updates rows, re-sums them and rewrites
 * the log's hours and note. The write_json overloads turn the listed groups into JSON text.
 */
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

// total_hours goes through write_f64, so a non-finite value comes out as null, and the e-mails are
// written as a nested JSON list.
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

// Checks a sum kept in 128 bits, so a total of many 64-bit minute counts that would wrap is caught
// and refused instead.
bool fits_i64(__int128 v) {
  return v >= static_cast<__int128>(INT64_MIN) && v <= static_cast<__int128>(INT64_MAX);
}

// One row of the week's logs that have e-mails; the client id is 0 when the log has none.
Result<LoggedEmailGroup> read_group(const sql::Stmt& s) {
  LoggedEmailGroup g;
  BM_TRY_ASSIGN(g.log_id, sql::get_i64(s, 0));
  // A NULL client column, or any column that is not an integer, becomes 0 instead of failing the
  // row.
  g.client_id = s.col_type(1) == SQLITE_INTEGER ? s.col_i64(1) : 0;
  BM_TRY_ASSIGN(g.client_name, sql::get_text(s, 2));
  BM_TRY_ASSIGN(g.date, sql::get_text(s, 3));
  BM_TRY_ASSIGN(g.total_hours, sql::get_f64(s, 4));
  return g;
}

Result<EmailLogItem> read_item(const sql::Stmt& s) {
  EmailLogItem item;
  BM_TRY_ASSIGN(item.conversation_id, sql::get_text(s, 0));
  BM_TRY_ASSIGN(item.subject, sql::get_text(s, 1));
  BM_TRY_ASSIGN(item.sent_on, sql::get_text(s, 2));
  BM_TRY_ASSIGN(item.minutes_assigned, sql::get_i64(s, 3));
  return item;
}

// Pointers into the caller's entries, and a date that views an entry's string, so these groups
// must not outlive the entries vector.
struct Group {
  int64_t client_id;
  std::string_view date;
  std::vector<const EmailBatchEntry*> entries;
  int64_t minutes = 0;
};

}  // namespace

// Example: 50 minutes is 0.8333… hours, which becomes 0.83, and 90 minutes becomes 1.5.
double minutes_to_hours(int64_t minutes) {
  return round2(static_cast<double>(minutes) / 60.0);
}

// Example: subjects "A" and "B" give "Emails: A; B"; no subjects give just "Emails: ".
std::string batch_note(const std::vector<std::string_view>& subjects) {
  std::string note = "Emails: ";
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    if (i) note += "; ";
    note += subjects[i];
  }
  return note;
}

Status log_batch(Database& db, const std::vector<EmailBatchEntry>& entries) {
  // Groups in the order of their first entry.
  std::vector<Group> groups;
  // Maps each (client, date) key to that group's position in groups; the key's date views the
  // entry's own string.
  std::map<std::pair<int64_t, std::string_view>, std::size_t> index;
  for (const EmailBatchEntry& e : entries) {
    // try_emplace inserts only on the first entry for a key. Example: entries for clients 1, 2, 1
    // on one date give two groups, and client 1's group holds entries 0 and 2.
    auto [it, fresh] = index.try_emplace({e.client_id, e.date}, groups.size());
    if (fresh) groups.push_back(Group{e.client_id, e.date, {}});
    groups[it->second].entries.push_back(&e);
  }
  // Totals are checked before the lock and the transaction, so an overflowing group returns its
  // error with nothing written.
  for (Group& g : groups) {
    __int128 total = 0;
    for (const EmailBatchEntry* e : g.entries) total += e->minutes;
    if (!fits_i64(total)) return Error{kMinutesOverflow};
    g.minutes = static_cast<int64_t>(total);
  }

  // The lock is held for the whole batch, so no other user of the connection can write between the
  // inserts.
  Database::Guard conn = db.lock();
  // An early return below leaves this transaction uncommitted, and commit happens only once at the
  // end.
  BM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(conn));
  // Both statements are prepared once and then reset and rebound for each row.
  BM_TRY_ASSIGN(sql::Stmt log_insert,
                sql::Stmt::prepare(conn, "INSERT INTO logs (client_id, preset_id, date, hours, notes) VALUES (?1, "
                                         "NULL, ?2, ?3, ?4)"));
  BM_TRY_ASSIGN(sql::Stmt item_insert,
                sql::Stmt::prepare(conn,
                                   "INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, "
                                   "minutes_assigned) VALUES (?1, ?2, ?3, ?4, ?5)"));

  for (const Group& g : groups) {
    std::vector<std::string_view> subjects;
    for (const EmailBatchEntry* e : g.entries) subjects.push_back(e->subject);
    const std::string note = batch_note(subjects);
    log_insert.reset();
    log_insert.bind(1, g.client_id).bind(2, g.date).bind(3, minutes_to_hours(g.minutes)).bind(4, std::string_view(note));
    BM_TRY(log_insert.run());
    // Read right after the log insert, because each item insert that follows changes the
    // connection's last inserted row id.
    const int64_t log_id = sqlite3_last_insert_rowid(conn);
    for (const EmailBatchEntry* e : g.entries) {
      item_insert.reset();
      item_insert.bind(1, log_id)
          .bind(2, std::string_view(e->email_id))
          .bind(3, std::string_view(e->subject))
          .bind(4, std::string_view(e->sent_on))
          .bind(5, e->minutes);
      BM_TRY(item_insert.run());
      // A failed dismissal does not stop the batch, unless it ended the transaction.
      Status dismissed = insert_dismissed_item(conn, "email", e->email_id);
      // A dismissal failure alone is ignored. If the transaction has ended, the dismissal's own
      // error is returned, or the connection's message when the dismissal reported success.
      if (!tx.open()) return dismissed.ok() ? Error{sql::errmsg(conn)} : dismissed.take_error();
    }
  }
  return tx.commit();
}

// The lock is taken first, so a bad weekStart still waits for it and then returns the date
// parser's message.
Result<std::vector<LoggedEmailGroup>> logged_emails(Database& db, std::string_view week_start) {
  Database::Guard conn = db.lock();
  BM_TRY_ASSIGN(Week week, parse_week_start(week_start));
  const std::string& last = week.end_text;

  // DISTINCT is needed because the join with email_log_items yields one row per e-mail, which
  // would repeat the log.
  BM_TRY_ASSIGN(sql::Stmt logs, sql::Stmt::prepare(conn,
                                                   "SELECT DISTINCT l.id, l.client_id, COALESCE(c.name, 'Unknown'), "
                                                   "l.date, l.hours\n"
                                                   "         FROM logs l\n"
                                                   "         JOIN email_log_items eli ON eli.log_id = l.id\n"
                                                   "         LEFT JOIN clients c ON c.id = l.client_id\n"
                                                   "         WHERE l.date >= ?1 AND l.date <= ?2\n"
                                                   "         ORDER BY l.date, c.name"));
  // The lower bound is the caller's text as given, while the upper bound is the formatted last day
  // of the week; both bounds are inclusive.
  logs.bind(1, week_start).bind(2, std::string_view(last));
  std::vector<LoggedEmailGroup> groups;
  // Unreadable rows are left out; a stepping error ends the list there.
  while (logs.step().value_or(false)) {
    Result<LoggedEmailGroup> g = read_group(logs);
    if (g) groups.push_back(std::move(g).value());
  }

  // A fresh item query is prepared for each group, and a failed prepare fails the whole listing.
  for (LoggedEmailGroup& g : groups) {
    BM_TRY_ASSIGN(sql::Stmt items, sql::Stmt::prepare(conn,
                                                      "SELECT conversation_id, subject, sent_on, minutes_assigned\n"
                                                      "             FROM email_log_items WHERE log_id = ?1 ORDER BY "
                                                      "sent_on"));
    items.bind(1, g.log_id);
    // As above: unreadable rows are left out, a stepping error ends the list.
    while (items.step().value_or(false)) {
      Result<EmailLogItem> item = read_item(items);
      if (item) g.emails.push_back(std::move(item).value());
    }
  }
  return groups;
}

// The check runs on stored rows with the updates applied in memory. The writes, the re-sum and the
// rewrite of hours and note then share one transaction, so the log always matches the rows it
// commits.
Status reallocate_minutes(Database& db, int64_t log_id, const std::vector<EmailTimeUpdate>& updates) {
  Database::Guard conn = db.lock();

  // Refuse a total that cannot be summed before anything is written.
  {
    BM_TRY_ASSIGN(sql::Stmt rows, sql::Stmt::prepare(conn, "SELECT conversation_id, minutes_assigned FROM "
                                                           "email_log_items WHERE log_id = ?1"));
    rows.bind(1, log_id);
    // Minutes that are not integers are kept as nullopt and count as 0 in the check, as they add
    // nothing to SUM.
    std::vector<std::pair<std::string, std::optional<int64_t>>> stored;
    while (rows.step().value_or(false)) {  // as the sum below, a stepping error ends the rows
      std::optional<int64_t> minutes;
      if (rows.col_type(1) == SQLITE_INTEGER) minutes = rows.col_i64(1);
      stored.emplace_back(rows.col_type(0) == SQLITE_TEXT ? rows.col_text(0) : std::string("\0", 1), minutes);
    }
    // Every stored row with a matching id takes the update, and a later update for the same id
    // wins. Example: stored a=10, b=20 with a set to 30 checks a total of 50.
    for (const EmailTimeUpdate& u : updates) {
      for (auto& [conversation, minutes] : stored) {
        if (conversation == u.conversation_id) minutes = u.minutes;
      }
    }
    __int128 total = 0;
    for (const auto& row : stored) total += row.second.value_or(0);
    if (!fits_i64(total)) return Error{kMinutesOverflow};
  }

  // The transaction begins only after the check has passed.
  BM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(conn));
  BM_TRY_ASSIGN(sql::Stmt set_minutes,
                sql::Stmt::prepare(conn, "UPDATE email_log_items SET minutes_assigned = ?1 WHERE log_id = ?2 AND "
                                         "conversation_id = ?3"));
  // An update whose id matches no row of this log changes nothing, and the statement still
  // succeeds.
  for (const EmailTimeUpdate& u : updates) {
    set_minutes.reset();
    set_minutes.bind(1, u.minutes).bind(2, log_id).bind(3, std::string_view(u.conversation_id));
    BM_TRY(set_minutes.run());
  }

  // The total is re-read from the database inside the transaction, so rows that no update touched
  // count as they are stored.
  int64_t total = 0;
  {
    BM_TRY_ASSIGN(sql::Stmt sum, sql::Stmt::prepare(conn, "SELECT COALESCE(SUM(minutes_assigned), 0) FROM "
                                                          "email_log_items WHERE log_id = ?1"));
    sum.bind(1, log_id);
    BM_TRY_ASSIGN(bool row, sum.step());
    // A SUM with COALESCE returns one row, so having no row at all is reported as the connection's
    // last message.
    if (!row) return Error{sql::errmsg(conn)};
    BM_TRY_ASSIGN(total, sql::get_i64(sum, 0));
  }

  // Subjects that are not text are left out of the rebuilt note.
  std::vector<std::string> subjects;
  {
    BM_TRY_ASSIGN(sql::Stmt subj, sql::Stmt::prepare(conn, "SELECT subject FROM email_log_items WHERE log_id = ?1 "
                                                           "ORDER BY sent_on"));
    subj.bind(1, log_id);
    while (subj.step().value_or(false)) {  // the note is rebuilt from the subjects that read
      if (subj.col_type(0) == SQLITE_TEXT) subjects.push_back(subj.col_text(0));
    }
  }
  // The views point into subjects, which stays alive until the note is built.
  std::vector<std::string_view> views(subjects.begin(), subjects.end());

  const std::string note = batch_note(views);
  BM_TRY_ASSIGN(sql::Stmt set_log, sql::Stmt::prepare(conn, "UPDATE logs SET hours = ?1, notes = ?2 WHERE id = ?3"));
  set_log.bind(1, minutes_to_hours(total)).bind(2, std::string_view(note)).bind(3, log_id);
  BM_TRY(set_log.run());
  return tx.commit();
}

}  // namespace email
}  // namespace bm
