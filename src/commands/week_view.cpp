/*
 * Builds one week's view. read_week fetches the week's logs together with each log's client or
 * preset name. Then, for each of the seven days, the rows of that date are grouped by the pair of
 * client_id and preset_id into DayGroups. Each group becomes a DayEntry, the entries are sorted by
 * name, and they are written as JSON with a total for the day and for the week. Groups and entries
 * hold pointers into rows and into the day's date string, so each day is written within its own
 * loop step while both are still alive.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/handlers.h"
#include "commands/rows.h"
#include "dates/date.h"
#include "json/json.h"
#include "model.h"
#include "rounding.h"
#include "store/database.h"
#include "store/sql.h"

namespace bm::cmd {

namespace {

// The name is 'Unknown' when neither join finds a row. Rows come ordered by date, then by name.
constexpr std::string_view kWeekQuery =
    "SELECT l.id, l.client_id, l.preset_id, l.date, l.hours, l.notes, "
    "COALESCE(c.name, p.name, 'Unknown') as entity_name FROM logs l "
    "LEFT JOIN clients c ON l.client_id = c.id "
    "LEFT JOIN internal_presets p ON l.preset_id = p.id "
    "WHERE l.date >= ?1 AND l.date <= ?2 ORDER BY l.date, entity_name";

struct Row {
  LogEntry log;
  std::string name;
};

// One client or preset (or both, or neither) on one day.
struct DayGroup {
  std::optional<int64_t> client_id;
  std::optional<int64_t> preset_id;
  // Points at the name in the group's first row.
  const std::string* name = nullptr;
  std::vector<int64_t> log_ids;
  std::vector<const std::string*> notes;  // the non-empty ones
  double sum = 0;
  // Pointers into the rows vector, which is not changed while they are used.
  std::vector<const LogEntry*> log_entries;
};

struct DayEntry {
  std::optional<int64_t> client_id;
  std::optional<int64_t> preset_id;
  const std::string* client_name = nullptr;
  double total_hours = 0;
  std::string notes_joined;
  std::vector<int64_t> log_ids;
  std::vector<const LogEntry*> log_entries;
  // Points at the date string of the current day in get_week_view, so it is valid only during that
  // day's step.
  const std::string* date = nullptr;
};

struct PairKey {
  std::optional<int64_t> client_id;
  std::optional<int64_t> preset_id;
  bool operator==(const PairKey&) const = default;
};

struct PairHash {
  size_t operator()(const PairKey& k) const {
    auto part = [](const std::optional<int64_t>& v) {
      // An absent id hashes to 0 and a present id to an odd number, so an absent id and an id that
      // hashes to 0 stay apart.
      return v ? std::hash<int64_t>{}(*v) * 2 + 1 : size_t{0};
    };
    // The client part is multiplied before the xor, so client 3 with no preset and preset 3 with
    // no client usually hash differently.
    return part(k.client_id) * 1000003u ^ part(k.preset_id);
  }
};

DayEntry build_day_entry(DayGroup&& g, const std::string& date) {
  DayEntry e;
  e.client_id = g.client_id;
  e.preset_id = g.preset_id;
  e.client_name = g.name;
  // Each entry's total is rounded on its own, and the day total adds these rounded values.
  e.total_hours = round2(g.sum);
  for (size_t i = 0; i < g.notes.size(); ++i) {
    // Empty notes were left out during grouping, so "a" and "b" join as "a; b", with no empty
    // pieces between separators.
    if (i) e.notes_joined += "; ";
    e.notes_joined += *g.notes[i];
  }
  e.log_ids = std::move(g.log_ids);
  e.log_entries = std::move(g.log_entries);
  e.date = &date;
  return e;
}

void write_day_entry(std::string& out, const DayEntry& e) {
  out += "{\"client_id\":";
  json::write_opt_i64(out, e.client_id);
  out += ",\"preset_id\":";
  json::write_opt_i64(out, e.preset_id);
  out += ",\"client_name\":";
  // Never null, since every group gets a name when it is created.
  json::write_string(out, *e.client_name);
  out += ",\"total_hours\":";
  json::write_f64(out, e.total_hours);
  out += ",\"notes_joined\":";
  json::write_string(out, e.notes_joined);
  out += ",\"log_ids\":[";
  for (size_t i = 0; i < e.log_ids.size(); ++i) {
    if (i) out += ',';
    json::write_i64(out, e.log_ids[i]);
  }
  out += "],\"log_entries\":[";
  for (size_t i = 0; i < e.log_entries.size(); ++i) {
    if (i) out += ',';
    write_json(out, *e.log_entries[i]);
  }
  out += "],\"date\":";
  json::write_string(out, *e.date);
  out += '}';
}

// The log's columns, then its client's or preset's name.
Result<Row> read_row(const sql::Stmt& st) {
  Row r;
  BM_TRY_ASSIGN(r.log, read_log_entry(st));
  BM_TRY_ASSIGN(r.name, sql::get_text(st, 6));
  return r;
}

// Reads the week's rows, holding the lock only for the statement.
Result<std::vector<Row>> read_week(Database& db, std::string_view first, const std::string& last) {
  auto conn = db.lock();
  BM_TRY_ASSIGN(sql::Stmt st, sql::Stmt::prepare(conn, kWeekQuery));
  // The bounds are texts, so the statement compares the dates as text.
  st.bind(1, first).bind(2, std::string_view(last));
  return sql::read_rows<Row>(st, read_row);
}

}  // namespace

Reply get_week_view(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string week_start, args.text("weekStart"));
  BM_TRY_ASSIGN(Week week, parse_week_start(week_start));
  BM_TRY_ASSIGN(std::vector<Row> rows, read_week(ctx.db, week_start, week.end_text));

  std::string out;
  // Room for the whole answer up front: a row costs its log entry, its id, its
  // share of an entry and of the joined notes.
  size_t room = 1024;
  // For example, a row with 10 bytes of notes and a 6-byte name adds 192 + 20 + 6 = 218 bytes.
  for (const Row& r : rows) room += 192 + 2 * r.log.notes.size() + r.name.size();
  out.reserve(room);
  out += "{\"week_start\":";
  json::write_string(out, week_start);
  out += ",\"week_end\":";
  json::write_string(out, week.end_text);
  out += ",\"days\":[";

  std::unordered_map<PairKey, size_t, PairHash> index;
  std::vector<DayGroup> groups;
  std::vector<DayEntry> entries;
  double week_sum = 0;
  // Every day scans all rows, so the work is seven times the row count. A day with no rows still
  // appears, with no entries and a total of 0.
  for (int offset = 0; offset < 7; ++offset) {
    Date day = add_days(week.start, offset);
    // Must stay alive until the day is written, because each DayEntry::date points at it.
    const std::string date = format_date(day);
    // Both are cleared for each day and reused, keeping their memory.
    index.clear();
    groups.clear();
    for (const Row& r : rows) {
      if (r.log.date != date) continue;
      PairKey key{r.log.client_id, r.log.preset_id};
      // groups.size() is stored only for a new key, and it equals the index the pushed group
      // receives.
      auto [it, fresh] = index.try_emplace(key, groups.size());
      if (fresh) {
        DayGroup g;
        g.client_id = key.client_id;
        g.preset_id = key.preset_id;
        g.name = &r.name;
        groups.push_back(std::move(g));
      }
      DayGroup& g = groups[it->second];
      g.log_ids.push_back(r.log.id);
      g.sum += r.log.hours;
      if (!r.log.notes.empty()) g.notes.push_back(&r.log.notes);
      g.log_entries.push_back(&r.log);
    }
    entries.clear();
    // The groups are moved into entries, which leaves their vectors empty until they are cleared
    // for the next day.
    for (DayGroup& g : groups) entries.push_back(build_day_entry(std::move(g), date));
    // std::string compares as unsigned bytes: capitals before lower case, prefixes first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DayEntry& a, const DayEntry& b) { return *a.client_name < *b.client_name; });
    // Adds the rounded entry totals. Two entries of 0.004 hours each add to 0, while their raw sum
    // of 0.008 would round to 0.01.
    double t = 0;
    for (const DayEntry& e : entries) t += e.total_hours;

    if (offset) out += ',';
    out += "{\"date\":";
    json::write_string(out, date);
    out += ",\"label\":";
    json::write_string(out, format_label(day));
    out += ",\"entries\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) out += ',';
      write_day_entry(out, entries[i]);
    }
    out += "],\"total_hours\":";
    json::write_f64(out, round2(t));
    out += '}';
    // The week total adds the unrounded day totals and is rounded once at the end.
    week_sum += t;
  }
  out += "],\"total_hours\":";
  json::write_f64(out, round2(week_sum));
  out += '}';
  return Reply::value(std::move(out));
}

}  // namespace bm::cmd
