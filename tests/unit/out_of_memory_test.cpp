// Running out of memory is an answer: a call whose work cannot allocate
// answers kNotEnoughMemory, leaves the database as it was and the program
// going. The allocations of this test program pass through an operator new
// that fails one chosen allocation (every one of a call's in turn) and that
// measures the most a piece of work held, and SQLite's through an allocator
// that fails from a chosen allocation on; billowmere-cli runs under a lowered
// address-space limit.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/reminder.h"
#include "bridge/router.h"
#include "commands/rows.h"
#include "config/app_context.h"
#include "email/poll.h"
#include "outlook/powershell.h"
#include "runtime/crash.h"
#include "runtime/interval_loop.h"
#include "runtime/poisoning_mutex.h"
#include "store/settings.h"
#include "support/command_fixture.h"
#include "support/fake_powershell.h"
#include "support/resident_memory.h"
#include "support/fixture_assets.h"
#include "support/sql_text.h"

// ---- the allocator of this program ----

namespace {

thread_local long t_fail_in = -1;  // allocations left before the one that fails; -1: none fails
thread_local long t_armed = -1;    // t_fail_in once arm() is called
thread_local long t_counted = 0;   // allocations made while counting
thread_local bool t_counting = false;
thread_local std::size_t t_held = 0, t_most = 0;  // bytes held and the most held, while counting

// SQLite's allocations: from the chosen one on, every one fails (as under a
// limit) until the test lets them pass again.
sqlite3_mem_methods g_sqlite_allocator;
thread_local long t_sqlite_fail_in = -1;    // SQLite allocations left before they fail; -1: none fails
thread_local bool t_sqlite_failing = false;  // every SQLite allocation fails
thread_local bool t_sqlite_with_new = false;  // SQLite's fail from the failing C++ allocation on
thread_local long t_sqlite_counted = 0;      // SQLite allocations that passed

bool sqlite_allocation_fails() {
  if (t_sqlite_fail_in == 0) {
    t_sqlite_fail_in = -1;
    t_sqlite_failing = true;
  }
  if (t_sqlite_failing) return true;
  if (t_sqlite_fail_in > 0) --t_sqlite_fail_in;
  ++t_sqlite_counted;
  return false;
}

void* failing_malloc(int n) { return sqlite_allocation_fails() ? nullptr : g_sqlite_allocator.xMalloc(n); }
void* failing_realloc(void* p, int n) {
  return sqlite_allocation_fails() ? nullptr : g_sqlite_allocator.xRealloc(p, n);
}

// Installed before SQLite starts; without its lookaside memory, each of
// SQLite's allocations goes through the allocator.
const bool kSqliteAllocatorInstalled = [] {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_sqlite_allocator) != SQLITE_OK) return false;
  sqlite3_mem_methods failing = g_sqlite_allocator;
  failing.xMalloc = failing_malloc;
  failing.xRealloc = failing_realloc;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &failing) == SQLITE_OK &&
         sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0) == SQLITE_OK;
}();

}  // namespace

void* operator new(std::size_t n) {
  if (t_fail_in == 0) {
    t_fail_in = -1;
    if (t_sqlite_with_new) t_sqlite_failing = true;
    throw std::bad_alloc();
  }
  if (t_fail_in > 0) --t_fail_in;
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (t_counting) {
    ++t_counted;
    t_held += malloc_usable_size(p);
    if (t_held > t_most) t_most = t_held;
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (p && t_counting) t_held -= std::min(t_held, malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace bm {
namespace {

using testing::CommandFixture;

// How many allocations `work` makes, and the most bytes it held at once.
struct Measured {
  long allocations;
  std::size_t most_held;
};

// Where a call's own work begins, its arguments made: the failure chosen
// before counts from here.
thread_local long t_sqlite_armed = -1;  // t_sqlite_fail_in once arm() is called

void arm() {
  t_fail_in = t_armed;
  t_armed = -1;
  t_sqlite_fail_in = t_sqlite_armed;
  t_sqlite_armed = -1;
}

// Lets SQLite's allocations pass again.
void sqlite_recovers() {
  t_sqlite_fail_in = t_sqlite_armed = -1;
  t_sqlite_failing = t_sqlite_with_new = false;
}

Measured measure(const std::function<void()>& work) {
  t_counted = 0;
  t_held = t_most = 0;
  t_counting = true;
  work();
  t_counting = false;
  return {t_counted, t_most};
}

// ---- the reader ----

TEST(ReaderMemory, ATextOfFewLongValuesHoldsLittleMoreThanItself) {
  // An import's arguments: one long text. Reserving for the most values such
  // a text could hold asked for 8 times its size.
  const std::string content(4 << 20, 'x');
  const std::string text = "{\"content\":\"" + content + "\"}";
  const Measured m = measure([&] {
    Result<json::Value> v = json::parse(text);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->find("content")->s().size(), content.size());
  });
  EXPECT_LT(m.most_held, text.size() * 3 / 2) << "held " << m.most_held << " bytes for a text of " << text.size();
}

TEST(ValueMemory, ACopyThatRunsOutGivesBackWhatItMade) {
  Result<json::Value> read = json::parse(R"({"a":["a text longer than fourteen bytes",[1,2,"another long text here"]],)"
                                         R"("b":{"c":"and a third long text","d":[]}})");
  ASSERT_TRUE(read.ok()) << read.error();
  const json::Value& original = *read;
  const Measured whole = measure([&] { json::Value copy(original); });
  ASSERT_GT(whole.allocations, 4);
  for (long n = 0; n < whole.allocations; ++n) {
    const Measured failed = measure([&] {
      t_fail_in = n;
      EXPECT_THROW(json::Value copy(original), std::bad_alloc) << "allocation " << n;
      t_fail_in = -1;
    });
    EXPECT_EQ(t_held, 0u) << "allocation " << n << " of " << failed.allocations;
  }
}

TEST(EnvelopeMemory, AnAnswerThatKeptItsRoomIsWrappedWithoutAnAllocation) {
  std::string body = R"({"id":12,"name":"a name longer than a short string holds"})";
  body.reserve(body.size() + kAnswerWrapRoom);
  Reply answer = Reply::value(std::move(body));
  std::string envelope;
  const Measured m = measure([&] { envelope = bridge::envelope(std::move(answer)); });
  EXPECT_EQ(m.allocations, 0);
  EXPECT_EQ(envelope, R"({"ok":true,"value":{"id":12,"name":"a name longer than a short string holds"}})");
}

// An insert's answer, its id put in and wrapped for the window, allocates
// nothing once the row is stored, whatever room the record's text happened
// to leave in its buffer.
TEST(EnvelopeMemory, AnInsertsAnswerKeepsTheRoomForItsIdAndItsWrapping) {
  for (std::size_t length = 0; length < 300; ++length) {
    SCOPED_TRACE("notes of " + std::to_string(length));
    const LogEntry entry{0, 1, std::nullopt, "2026-03-04", 1.5, std::string(length, 'n')};
    cmd::InsertAnswer answer(entry);
    std::string envelope;
    const Measured m = measure(
        [&] { envelope = bridge::envelope(std::move(answer).with_id(std::numeric_limits<int64_t>::max())); });
    EXPECT_EQ(m.allocations, 0);
    EXPECT_TRUE(envelope.starts_with(R"({"ok":true,"value":{"id":9223372036854775807,)")) << envelope;
  }
}

// ---- the calls ----

// A backup of some rows in each table.
std::string backup(std::string_view client, std::string_view work_start) {
  return R"({"zyl_version":1,"app":"Billowmere","exported_at":"t","clients":[{"id":1,"name":")" + std::string(client) +
         R"(","nicknames":"[\"g\"]","weekly_target":5.0,"sf_url":null,"domain_match":"globex.org","color":"#00ff00"},)"
         R"({"id":2,"name":"Initech","nicknames":"[]","weekly_target":0.0,"sf_url":null,"domain_match":null,)"
         R"("color":null}],"presets":[{"id":1,"name":"Admin","default_duration":0.5,"auto_submit":1,)"
         R"("default_note":"x"}],"templates":[{"id":1,"content":"Weekly sync","shortcode":"/ws"}],)"
         R"("logs":[{"id":1,"client_id":1,"preset_id":null,"date":"2026-03-02","hours":2.0,"notes":"a \"b\"",)"
         R"("created_at":"2026-03-02 10:00:00"},{"id":2,"client_id":2,"preset_id":1,"date":"2026-03-03",)"
         R"("hours":0.25,"notes":"","created_at":"2026-03-03 10:00:00"}],"email_log_items":[{"id":1,"log_id":1,)"
         R"("conversation_id":"c-1","subject":"Re: x","sent_on":"2026-03-02T09:00:00","minutes_assigned":30}],)"
         R"("dismissed_items":[{"id":1,"item_type":"calendar","item_key":"ev-1","dismissed_at":"2026-03-01"}],)"
         R"("app_settings":{"work_start":")" + std::string(work_start) + R"(","custom":"y"},)"
         R"("local_prefs":{"hideWeekends":true}})";
}

std::string json_text(std::string_view text) {
  std::string s;
  json::write_string(s, text);
  return s;
}

class OutOfMemory : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    conn_ = db_.lock().conn();
  }

  static std::string dump_of(sqlite3* conn) {
    std::string out;
    for (const std::string& table : testing::query_rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                                              "ORDER BY name")) {
      out += table + ":\n";
      for (const std::string& row : testing::query_rows(conn, "SELECT * FROM \"" + table + "\"")) out += row + "\n";
    }
    return out;
  }

  // Every row of every table, as text.
  std::string dump() { return dump_of(db_.lock()); }

  // The same as another connection sees them: what is committed.
  std::string committed() {
    const std::string path = (folders_.app_data_dir() / "billowmere.db").string();
    sqlite3* other = nullptr;
    if (sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
      sqlite3_close_v2(other);
      return "";
    }
    std::string out = dump_of(other);
    sqlite3_close_v2(other);
    return out;
  }

  // Whether the program's connection is inside a transaction, read without
  // taking its lock (which would end it).
  bool inside_transaction() const { return !sqlite3_get_autocommit(conn_); }

  sqlite3* conn_ = nullptr;

  // The same rows before every call, counters included.
  void reset() {
    const bridge::BytesReply r = router_.call_bytes(caller_, "import_data", backup("Acme", "08:00"));
    ASSERT_TRUE(r.reply.ok) << r.reply.body;
  }

  const config::AppContext app_ = config::build_app_context(assets::fixture_pages());
  const bridge::Router router_{app_, ctx_, nullptr};
  const bridge::Caller caller_{"main", "billowmere://localhost/settings/"};
};

// A call whose arguments are read first; its own work begins with arm().
std::function<Reply(const bridge::Router&, const bridge::Caller&)> parsed_call(std::string name, std::string args) {
  return [name, args](const bridge::Router& r, const bridge::Caller& c) -> Reply {
    Result<json::Value> v = json::parse(args);
    if (!v) return v.take_error();
    arm();
    return r.call(c, name, CallArgs{&*v, false});
  };
}

// A call of bytes; its own work begins once its payload is made.
std::function<Reply(const bridge::Router&, const bridge::Caller&)> bytes_call(std::string name, std::string payload) {
  return [name, payload](const bridge::Router& r, const bridge::Caller& c) -> Reply {
    std::string given = payload;
    arm();
    return r.call_bytes(c, name, std::move(given)).reply;
  };
}

struct CallCase {
  const char* what;
  bool keeps_database;  // refused, it leaves every row as it was (one transaction, one statement, or reads only)
  std::function<Reply(const bridge::Router&, const bridge::Caller&)> call;
};

// Each allocation of a call fails in turn: the program's (that one) or
// SQLite's (from there on, as under a limit). Each time the call answers as
// it does with memory to spare, or answers exactly kNotEnoughMemory (never
// SQLite's own text, whatever it was doing): then the database is as before
// (for a call that keeps it) and the next call answers.
TEST_F(OutOfMemory, EveryAllocationOfACallThatFailsIsAnswered) {
  ASSERT_TRUE(kSqliteAllocatorInstalled);
  const std::string file = backup("Globex", "06:00");
  const std::string batch = R"({"entries":[{"email_id":"m-1","subject":"Plan","sent_on":"2026-03-02T08:00:00",)"
                            R"("client_id":1,"date":"2026-03-02","minutes":30},{"email_id":"m-2","subject":"Fwd",)"
                            R"("sent_on":"2026-03-02T09:00:00","client_id":1,"date":"2026-03-02","minutes":15}]})";
  const CallCase cases[] = {
      {"import_data as bytes", true, bytes_call("import_data", file)},
      {"import_data as a request's body", true,
       [&](const bridge::Router& r, const bridge::Caller& c) {
         std::size_t at = 0;
         const bridge::PayloadReader read = [&](char* into, std::size_t room) -> Result<std::size_t> {
           const std::size_t n = std::min<std::size_t>({room, 100, file.size() - at});
           std::memcpy(into, file.data() + at, n);
           at += n;
           return n;
         };
         arm();
         return r.call_bytes(c, "import_data", read).reply;
       }},
      {"import_data as JSON", true, parsed_call("import_data", "{\"content\":" + json_text(file) + "}")},
      {"log_email_batch", true, parsed_call("log_email_batch", batch)},
      {"export_data as bytes", true, bytes_call("export_data", "{\"localPrefs\":{\"a\":[1,2]}}")},
      {"get_week_view", true, parsed_call("get_week_view", R"({"weekStart":"2026-03-01"})")},
      {"get_client_progress", true, parsed_call("get_client_progress", R"({"weekStart":"2026-03-01"})")},
      {"get_clients", true, parsed_call("get_clients", "{}")},
      {"get_app_settings", true, parsed_call("get_app_settings", "{}")},
      {"create_client", true,
       parsed_call("create_client", R"({"data":{"name":"New","nicknames":["n"],"weekly_target":1,"sf_url":null,)"
                                    R"("domain_match":null,"color":null}})")},
      {"create_log", true,
       parsed_call("create_log", R"({"data":{"client_id":1,"preset_id":null,"date":"2026-03-04","hours":1,)"
                                 R"("notes":"a note long enough to live on the heap"}})")},
      {"set_app_setting", true, parsed_call("set_app_setting", R"({"key":"custom","value":"a value long enough for the heap"})")},
      // The update stays when reading the row back fails.
      {"update_log", false, parsed_call("update_log", R"({"id":1,"hours":3,"notes":"m","date":"2026-03-05"})")},
  };
  for (const bool sqlite : {false, true}) {
    for (const CallCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (sqlite ? ", SQLite's allocations" : ", the program's allocations"));
      reset();
      std::string expected;
      const long sqlite_from = t_sqlite_counted;
      const Measured whole = measure([&] { expected = c.call(router_, caller_).body; });
      const long allocations = sqlite ? t_sqlite_counted - sqlite_from : whole.allocations;
      ASSERT_GT(allocations, 3);
      long refused = 0;
      for (long n = 0; n < allocations; ++n) {
        reset();
        const std::string before = dump();
        (sqlite ? t_sqlite_armed : t_armed) = n;
        const Reply r = c.call(router_, caller_);
        const bool failed = sqlite ? t_sqlite_failing : t_fail_in < 0 && t_armed < 0;
        t_fail_in = t_armed = -1;
        sqlite_recovers();
        if (!failed) break;                // fewer allocations this time
        if (r.body == expected) continue;  // answered as with memory to spare
        EXPECT_FALSE(r.ok) << "allocation " << n << ": " << r.body;
        EXPECT_EQ(r.body, kNotEnoughMemory) << "allocation " << n;
        ++refused;
        if (c.keeps_database) {
          EXPECT_EQ(dump(), before) << "allocation " << n;
        }
        // The locks the call held when it ran out are not taken as crashed.
        const Reply next = router_.call(caller_, "get_clients", CallArgs{});
        EXPECT_TRUE(next.ok) << "allocation " << n << ": " << next.body;
      }
      EXPECT_GT(refused, 0);
    }
  }
}

// SQLite runs out of memory too while an import that ran out unwinds, so its
// rollback cannot run then. The import never stays open on the connection:
// the data another connection sees is the old or the new, whole; the next
// write, while SQLite is still short, is refused, and once it is not, is
// committed (another connection sees it): never answered ok and lost. The
// next import runs.
TEST_F(OutOfMemory, ARollbackThatRunsOutLeavesNoWriteToBeLost) {
  ASSERT_TRUE(kSqliteAllocatorInstalled);
  const std::string file = backup("Globex", "06:00");
  auto import = [&](long fail_at) {
    std::string given = file;
    t_fail_in = fail_at;
    t_sqlite_with_new = true;
    const Reply r = router_.call_bytes(caller_, "import_data", std::move(given)).reply;
    t_sqlite_with_new = false;
    return r;
  };
  auto later_client = parsed_call("create_client", R"({"data":{"name":"Later","nicknames":[],"weekly_target":1,)"
                                                   R"("sf_url":null,"domain_match":null,"color":null}})");
  reset();
  const std::string old_data = committed();
  ASSERT_TRUE(import(-1).ok);
  const std::string new_data = committed();
  const Measured whole = measure([&] { (void)import(-1); });
  ASSERT_GT(whole.allocations, 10);

  long left_open = 0;  // imports whose rollback could not run as they unwound
  for (long n = 0; n < whole.allocations; ++n) {
    for (const bool still_short : {false, true}) {
      SCOPED_TRACE("allocation " + std::to_string(n) + (still_short ? ", SQLite still short" : ""));
      reset();
      const Reply r = import(n);
      const bool failed = t_fail_in < 0;
      t_fail_in = -1;
      if (!failed) {
        sqlite_recovers();
        break;
      }
      if (!r.ok) {
        EXPECT_EQ(r.body, kNotEnoughMemory);
      }
      if (inside_transaction()) ++left_open;
      if (still_short) {
        if (inside_transaction()) {
          EXPECT_FALSE(db_.lock_unless_poisoned().ok()) << "a loop is handed the connection inside the import";
        }
        // A loop's setting is not read as its fallback (e-mails polled since 1970, say).
        const Result<std::string> setting = within_memory(
            [&]() -> Result<std::string> { return get_setting(db_, "last_email_poll", "1970-01-01T00:00:00Z"); });
        EXPECT_FALSE(setting.ok()) << *setting;
        const Reply refused = later_client(router_, caller_);
        EXPECT_FALSE(refused.ok) << refused.body;
      }
      sqlite_recovers();
      EXPECT_EQ(committed(), r.ok ? new_data : old_data);

      const Reply next = later_client(router_, caller_);
      ASSERT_TRUE(next.ok) << next.body;
      EXPECT_NE(committed().find("|Later|"), std::string::npos) << "an answered write is not committed";
      EXPECT_FALSE(inside_transaction());
      const Reply again = import(-1);
      EXPECT_TRUE(again.ok) << again.body;
    }
  }
  EXPECT_GT(left_open, 0) << "no rollback ran out of memory: the case is not met";
}

// Each write that stores rows runs out of memory at each of its allocations
// in turn (the program's, or SQLite's from there on, as under a limit), its
// answer and the envelope the window gets included: the window
// is told ok (with the stored row's id, for a created row), or
// kNotEnoughMemory with nothing stored; never that a stored write failed,
// which a retry would store a second time.
TEST_F(OutOfMemory, AStoredRowIsNeverAnsweredAsFailed) {
  struct WriteCase {
    const char* what;
    const char* table;
    std::function<Reply(const bridge::Router&, const bridge::Caller&)> call;
    const char* value = nullptr;  // the ok answer's value; none: the created row with its id
  };
  const std::string batch = R"({"entries":[{"email_id":"m-9","subject":"Plan","sent_on":"2026-03-02T08:00:00",)"
                            R"("client_id":1,"date":"2026-03-02","minutes":30}]})";
  std::string no_prefs = backup("Globex", "06:00");  // an answer too short to have kept room by chance
  no_prefs.replace(no_prefs.find(R"({"hideWeekends":true})"), 21, "null");
  const WriteCase cases[] = {
      {"create_client", "clients",
       parsed_call("create_client", R"({"data":{"name":"New","nicknames":["n","m"],"weekly_target":1,)"
                                    R"("sf_url":"https://x.example","domain_match":null,"color":"#123456"}})")},
      {"create_log", "logs",
       parsed_call("create_log", R"({"data":{"client_id":1,"preset_id":1,"date":"2026-03-04","hours":1.5,)"
                                 R"("notes":"a note long enough to live on the heap"}})")},
      {"create_preset", "internal_presets",
       parsed_call("create_preset", R"({"data":{"name":"Review","default_duration":0.5,"auto_submit":false,)"
                                    R"("default_note":"a default note on the heap too"}})")},
      {"create_template", "note_templates",
       parsed_call("create_template", R"({"data":{"content":"a template on the heap, of some length",)"
                                      R"("shortcode":"/t"}})")},
      {"log_from_suggestion", "logs",
       parsed_call("log_from_suggestion", R"({"suggestionId":"ev-2","clientId":1,"durationHours":0.5,)"
                                          R"("date":"2026-03-04","subject":"a meeting of some length"})")},
      {"log_email_batch", "logs", parsed_call("log_email_batch", batch), "null"},
      {"import_data as JSON", "clients", parsed_call("import_data", "{\"content\":" + json_text(no_prefs) + "}"),
       R"({"local_prefs":null})"},
  };
  // An import keeps the count and the ids; the clients' names tell it.
  auto rows = [&](const char* table) {
    return testing::query_rows(db_.lock(), std::string("SELECT count(*), max(id), group_concat(") +
                                               (std::string_view(table) == "clients" ? "name" : "id") + ") FROM " +
                                               table)
        .at(0);
  };
  for (const bool sqlite : {false, true}) {
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (sqlite ? ", SQLite's allocations" : ", the program's allocations"));
      reset();
      std::string text;
      const long sqlite_from = t_sqlite_counted;
      const Measured whole = measure([&] { (void)bridge::envelope_text(c.call(router_, caller_), text); });
      const long allocations = sqlite ? t_sqlite_counted - sqlite_from : whole.allocations;
      ASSERT_GT(allocations, 3);
      long refused = 0;
      for (long n = 0; n < allocations; ++n) {
        reset();
        const std::string before = rows(c.table);
        (sqlite ? t_sqlite_armed : t_armed) = n;
        const char* out = bridge::envelope_text(c.call(router_, caller_), text);
        const bool failed = sqlite ? t_sqlite_failing : t_fail_in < 0 && t_armed < 0;
        t_fail_in = t_armed = -1;
        sqlite_recovers();
        if (!failed) break;
        const std::string answer = out;
        const std::string after = rows(c.table);
        if (answer == bridge::kNotEnoughMemoryEnvelope) {
          ++refused;
          EXPECT_EQ(after, before) << "allocation " << n << ": a stored row answered as failed";
          continue;
        }
        EXPECT_NE(after, before) << "allocation " << n;
        if (c.value) {
          EXPECT_EQ(answer, std::string(R"({"ok":true,"value":)") + c.value + "}") << "allocation " << n;
          continue;
        }
        Result<json::Value> read = json::parse(answer);
        ASSERT_TRUE(read.ok()) << answer;
        const json::Value* ok = read->find("ok");
        ASSERT_TRUE(ok && ok->kind() == json::Kind::Bool && ok->b()) << "allocation " << n << ": " << answer;
        const json::Value* id = read->find("value")->find("id");
        ASSERT_TRUE(id) << answer;
        const std::string count_and_id = after.substr(0, after.rfind('|'));
        EXPECT_EQ(count_and_id.substr(count_and_id.find('|') + 1), std::to_string(id->i())) << "allocation " << n;
      }
      EXPECT_GT(refused, 0);
    }
  }
}

// A write's rollback runs out of SQLite's memory as it unwinds, and the
// memory is back by the time the lock is let go (the unwinding freed it): the
// lock rolls the write back as it goes, so the connection is not left inside
// the transaction, holding the database's write lock against every other
// connection until the next call.
TEST_F(OutOfMemory, ARollbackThatRanOutRunsAgainAsTheLockIsLetGo) {
  ASSERT_TRUE(kSqliteAllocatorInstalled);
  struct MemoryBack {
    ~MemoryBack() { sqlite_recovers(); }
  };
  struct SeesTheTransaction {
    sqlite3* conn;
    bool& open;
    ~SeesTheTransaction() { open = !sqlite3_get_autocommit(conn); }
  };
  bool open_after_its_rollback = false;
  const Status done = within_memory([&]() -> Status {
    Database::Guard g = db_.lock();
    const MemoryBack back;  // destroyed after the transaction, before the lock's guard
    const SeesTheTransaction sees{g.conn(), open_after_its_rollback};
    BM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(g));
    BM_TRY(sql::exec(g, "INSERT INTO app_settings (key, value) VALUES ('probe', 'x')"));
    t_sqlite_failing = true;
    throw std::bad_alloc();
  });
  sqlite_recovers();
  EXPECT_EQ(done.error(), kNotEnoughMemory);
  ASSERT_TRUE(open_after_its_rollback) << "the transaction's own rollback ran: the case is not met";
  EXPECT_FALSE(inside_transaction());
  // Another connection writes at once, and sees no trace of the write.
  const std::string path = (folders_.app_data_dir() / "billowmere.db").string();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "INSERT INTO app_settings (key, value) VALUES ('other', 'y')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(other);
  sqlite3_close_v2(other);
  EXPECT_EQ(testing::query_rows(db_.lock(), "SELECT group_concat(key) FROM app_settings WHERE key IN "
                                            "('probe', 'other')"),
            std::vector<std::string>{"other"});
}

// A background pass runs out of memory at each of its allocations in turn
// (the program's or SQLite's), some while it holds the database's lock: the
// pass ends with its line in the startup log, the lock is clean and the next
// command answers.
TEST_F(OutOfMemory, ABackgroundPassThatRunsOutEndsAndTheNextCommandAnswers) {
  ASSERT_TRUE(kSqliteAllocatorInstalled);
  reset();
  exec("UPDATE logs SET created_at = '2000-01-01 00:00:00'");  // nothing logged lately: the reminder counts
  set_now("2026-03-04T10:30:00");                                 // within the working hours
  std::filesystem::create_directories(folders_.log_dir());
  const std::filesystem::path log = folders_.log_dir() / "startup.log";
  struct PassCase {
    const char* name;
    void (*pass)(CommandContext&);
  };
  const PassCase passes[] = {{"reminder", reminder_pass}, {"e-mail poll", email_poll_pass}};
  for (const PassCase& p : passes) {
    for (const bool sqlite : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (sqlite ? ", SQLite's allocations" : ", the program's allocations"));
      auto pass = [&] { p.pass(ctx_); };
      const long sqlite_from = t_sqlite_counted;
      const Measured whole = measure([&] { run_loop_pass(p.name, pass); });
      const long allocations = sqlite ? t_sqlite_counted - sqlite_from : whole.allocations;
      ASSERT_GT(allocations, 3);
      const std::string line = std::string(p.name) + " pass FAILED: Not enough memory to run this command\n";
      long logged = 0;
      for (long n = 0; n < allocations; ++n) {
        const std::string log_before = testing::read_file(log);
        (sqlite ? t_sqlite_armed : t_armed) = n;
        arm();
        run_loop_pass(p.name, pass);
        const bool failed = sqlite ? t_sqlite_failing : t_fail_in < 0;
        t_fail_in = t_armed = -1;
        sqlite_recovers();
        if (!failed) break;
        const std::string log_after = testing::read_file(log);
        if (log_after.size() > log_before.size()) {
          ++logged;
          EXPECT_TRUE(log_after.ends_with(line)) << log_after;
        }
        EXPECT_TRUE(db_.lock_unless_poisoned().ok()) << "allocation " << n;
        const Reply next = router_.call(caller_, "get_clients", CallArgs{});
        EXPECT_TRUE(next.ok) << "allocation " << n << ": " << next.body;
      }
      EXPECT_GT(logged, 0);
    }
  }
}

// A script's run that runs out of memory at any of its allocations, the
// script started or not, leaves nothing of the script: it is reaped, and
// what it left in its group is killed, as at any other end of the run.
TEST(ScriptOutOfMemory, ARunThatRunsOutLeavesNothingOfItsScript) {
  testing::FakePowerShell ps;
  // Enough output for the buffer to grow a few times while the script runs.
  ps.play(R"({"fill":{"byte":"x","count":200000},"group_child":3600})");
  long failed_after_start = 0;
  for (long n = 0;; ++n) {
    ASSERT_LT(n, 10000) << "the run never got through";
    const std::size_t started_before = ps.started();
    t_fail_in = n;
    bool failed = false;
    try {
      (void)run_powershell("x", std::chrono::seconds(20));
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    t_fail_in = -1;
    if (!failed) break;
    if (ps.started() == started_before) continue;
    ++failed_after_start;
    const std::optional<json::Value> info = ps.wait_for_record(static_cast<int>(ps.started()));
    ASSERT_TRUE(info) << "allocation " << n;
    EXPECT_TRUE(testing::reaped(static_cast<long>(info->find("pid")->u()))) << "allocation " << n;
    EXPECT_TRUE(testing::process_gone(static_cast<long>(info->find("group_child")->u()))) << "allocation " << n;
  }
  EXPECT_GT(failed_after_start, 0);
}

// Opening the database runs out of SQLite's memory at each of its
// allocations in turn: it answers the connection or the memory text, for
// start-up to write down, and never throws.
TEST(OpeningOutOfMemory, OpeningTheDatabaseAnswersTheConnectionOrTheMemoryText) {
  ASSERT_TRUE(kSqliteAllocatorInstalled);
  testing::TempFolders folders;
  long allocations = 0;
  {
    const long from = t_sqlite_counted;
    Result<Connection> opened = db::init(folders.root() / "whole");
    ASSERT_TRUE(opened.ok()) << opened.error();
    allocations = t_sqlite_counted - from;
  }
  ASSERT_GT(allocations, 10);
  long refused = 0;
  // Each of the first allocations (the connection's own), then a sample of
  // the schema's thousands: each start costs a new file.
  for (long k = 0; k < allocations; k += k < 100 ? 1 : 41) {
    const std::filesystem::path folder = folders.root() / ("at-" + std::to_string(k));
    t_sqlite_fail_in = k;
    Result<Connection> opened = [&]() -> Result<Connection> {
      try {
        return db::init(folder);
      } catch (const std::bad_alloc&) {
        return Error{"thrown"};
      }
    }();
    const bool failed = t_sqlite_failing;
    sqlite_recovers();
    if (!failed) break;
    if (opened) continue;
    ++refused;
    EXPECT_EQ(opened.error(), kNotEnoughMemory) << "allocation " << k;
    // The next start opens it.
    Result<Connection> again = db::init(folder);
    EXPECT_TRUE(again.ok()) << "allocation " << k << ": " << again.error();
  }
  EXPECT_GT(refused, 0);
}

// A body costs about its own size: one block of its declared size, else
// blocks joined once at its end (a string that grows as it reads doubles its
// capacity and copies what it holds at each step); past the limit, no more
// than the limit, and nothing when it was declared so. The call's payload is
// a bytes call that reads no arguments.
TEST_F(OutOfMemory, ABodyCostsAboutItsOwnSize) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kMost = 24 * kMiB;
  struct BodyCase {
    const char* what;
    std::size_t size;
    std::optional<std::size_t> declared;
    std::size_t most_held;
    bool refused;
  };
  const BodyCase cases[] = {
      {"declared, within the limit", 17 * kMiB, 17 * kMiB, 17 * kMiB + kMiB / 4, false},
      {"declared, shorter than it is", 17 * kMiB, 9 * kMiB, 2 * 17 * kMiB + 2 * kMiB, false},
      {"not declared, within the limit", 17 * kMiB, std::nullopt, 2 * 17 * kMiB + 2 * kMiB, false},
      {"declared, past the limit", 40 * kMiB, 40 * kMiB, kMiB / 4, true},
      {"not declared, past the limit", 40 * kMiB, std::nullopt, kMost + 2 * kMiB, true},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t read = 0;
    const bridge::PayloadReader reader = [&](char* into, std::size_t room) -> Result<std::size_t> {
      const std::size_t n = std::min({room, c.size - read, std::size_t{64} << 10});
      std::memset(into, ' ', n);
      read += n;
      return n;
    };
    Reply r;
    const Measured m = measure([&] { r = router_.call_bytes(caller_, "get_clients", reader, kMost, c.declared).reply; });
    if (c.refused) {
      EXPECT_EQ(r.body, bridge::payload_too_large(kMost));
    } else {
      EXPECT_TRUE(r.ok) << r.body;
      EXPECT_EQ(read, c.size);
    }
    if (c.declared && *c.declared > kMost) {
      EXPECT_EQ(read, 0u);
    }
    EXPECT_LE(m.most_held, c.most_held) << "held " << m.most_held << " bytes at the most for a body of " << c.size;
  }
}

// The same read as the resident peak, which blocks joined keep at twice the
// body unless each is let go as it is copied: however it comes, a body
// raises the peak by about its own size. Here a freed block goes back to the
// system at once (each has a mapping of its own, as the first ones a
// process frees do).
TEST_F(OutOfMemory, ABodyRaisesTheResidentPeakByAboutItsOwnSize) {
  constexpr long kMiB = 1024;  // in KiB
  constexpr std::size_t kBody = std::size_t{64} << 20;
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 * 1024), 1);
  for (const std::optional<std::size_t> declared : {std::optional<std::size_t>(kBody), std::optional<std::size_t>()}) {
    SCOPED_TRACE(declared ? "declared" : "not declared");
    std::size_t read = 0;
    const bridge::PayloadReader reader = [&](char* into, std::size_t room) -> Result<std::size_t> {
      const std::size_t n = std::min({room, kBody - read, std::size_t{64} << 10});
      std::memset(into, ' ', n);
      read += n;
      return n;
    };
    if (!reset_peak_rss()) GTEST_SKIP() << "the peak resident size cannot be reset here";
    const long before = static_cast<long>(status_bytes("VmRSS") / 1024);
    const Reply r = router_.call_bytes(caller_, "get_clients", reader, bridge::kMostPayloadBytes, declared).reply;
    const long added = static_cast<long>(status_bytes("VmHWM") / 1024) - before;
    EXPECT_TRUE(r.ok) << r.body;
    EXPECT_EQ(read, kBody);
    EXPECT_LE(added, static_cast<long>(kBody >> 10) * 5 / 4 + 4 * kMiB)
        << "the peak rose by " << added << " KiB for a body of " << (kBody >> 10) << " KiB";
  }
}

// ---- billowmere-cli under a lowered address-space limit ----

// `billowmere-cli batch` in the test's folders, asked one line at a time; its
// address space can be limited between lines.
class BatchChild {
 public:
  BatchChild() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    signal(SIGPIPE, SIG_IGN);  // a child that ends early must not end the test
    char* argv[] = {const_cast<char*>(BM_CLI_PATH), const_cast<char*>("batch"), nullptr};
    const int rc = posix_spawn(&pid_, BM_CLI_PATH, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  }
  ~BatchChild() { (void)finish(); }

  // Sends one line and answers the answer line ("" when the child has ended).
  std::string ask(std::string_view line) {
    std::string text = std::string(line) + "\n";
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = write(to_, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    std::string answer;
    char c;
    while (read(from_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }

  // The most address space the child may take from now: what it holds and `more`.
  void allow_more(std::size_t more) {
    struct rlimit limit;
    ASSERT_EQ(prlimit(pid_, RLIMIT_AS, nullptr, &limit), 0);
    limit.rlim_cur = std::min<rlim_t>(held() + more, limit.rlim_max);
    ASSERT_EQ(prlimit(pid_, RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
  }

  // Closes its input; answers its exit status (-1 for a signal).
  int finish() {
    if (pid_ <= 0) return status_;
    close(to_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    close(from_);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  std::size_t held() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int status_ = -1;
};

// A backup of `logs` logs of one client, as an import_data line.
std::string import_line(int logs) {
  std::string file = R"({"zyl_version":1,"app":"Billowmere","exported_at":"t","clients":[{"id":1,"name":"Imported",)"
                     R"("nicknames":"[]","weekly_target":1.0,"sf_url":null,"domain_match":null,"color":null}],)"
                     R"("presets":[],"templates":[],"logs":[)";
  for (int k = 1; k <= logs; ++k) {
    if (k > 1) file += ",\n";
    file += R"({"id":)" + std::to_string(k) + R"(,"client_id":1,"preset_id":null,"date":"2026-03-02","hours":0.5,)"
            R"("notes":"Call with \"Acme\" about the plan, the one from the week before last","created_at":)"
            R"("2026-03-02 10:00:00"})";
  }
  file += R"(],"email_log_items":[],"dismissed_items":[],"app_settings":{},"local_prefs":null})";
  return "import_data\t{\"content\":" + json_text(file) + "}";
}

// Each line is answered: kNotEnoughMemory where the limit leaves too little,
// with the database as before, and the lines after it are answered too.
TEST(CliOutOfMemory, ALineThatRunsOutIsAnsweredAndTheBatchGoesOn) {
  testing::TempFolders folders;
  BatchChild cli;
  const std::string not_enough = R"({"err":"Not enough memory to run this command"})";
  ASSERT_EQ(cli.ask(R"(create_client	{"data":{"name":"Kept","nicknames":[],"weekly_target":1,"sf_url":null,)"
                    R"("domain_match":null,"color":null}})")
                .substr(0, 14),
            R"({"ok":{"id":1,)");
  for (int k = 0; k < 3; ++k)
    ASSERT_EQ(cli.ask(R"(create_log	{"data":{"client_id":1,"preset_id":null,"date":"2026-03-02","hours":1,)"
                      R"("notes":"kept"}})")
                  .substr(0, 6),
              R"({"ok":)");
  const std::string kept = cli.ask("get_week_view\t{\"weekStart\":\"2026-03-01\"}");
  ASSERT_EQ(kept.substr(0, 6), R"({"ok":)");

  const std::string import = import_line(20000);  // about 3 MB
  std::string delete_all = "delete_logs\t{\"ids\":[1,2,3";
  while (delete_all.size() < (2u << 20)) delete_all += ",1";
  delete_all += "]}";

  struct Case {
    const char* what;
    const std::string& line;
    std::size_t more;
  };
  const Case refused[] = {
      {"a line it cannot hold", import, import.size() / 4},
      {"a line it holds whose values it cannot", delete_all, 5 * delete_all.size()},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    cli.allow_more(c.more);
    EXPECT_EQ(cli.ask(c.line), not_enough);
    cli.allow_more(std::size_t{1} << 34);
    EXPECT_EQ(cli.ask("get_week_view\t{\"weekStart\":\"2026-03-01\"}"), kept);
  }

  // Between too little and enough, every answer is one of the two.
  int answered_short = 0;
  for (double times : {1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 1000.0}) {
    SCOPED_TRACE("limit at " + std::to_string(times) + " times the line");
    cli.allow_more(static_cast<std::size_t>(times * static_cast<double>(import.size())));
    const std::string answer = cli.ask(import);
    cli.allow_more(std::size_t{1} << 34);
    const std::string clients = cli.ask("get_clients\t{}");
    if (answer == not_enough) {
      ++answered_short;
      EXPECT_EQ(cli.ask("get_week_view\t{\"weekStart\":\"2026-03-01\"}"), kept);
    } else {
      EXPECT_EQ(answer, R"({"ok":{"local_prefs":null}})");
      EXPECT_NE(clients.find("\"name\":\"Imported\""), std::string::npos) << clients;
      break;
    }
  }
  EXPECT_GT(answered_short, 0);
  EXPECT_EQ(cli.finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(folders.log_dir() / "crash.txt"));
}

// ---- the marks of a crashed holder ----

TEST(PoisoningMarks, ForgivingTakesBackOnlyThisThreadsMarksSinceThen) {
  auto unwind_holding = [](PoisoningMutex& m) {
    try {
      Result<PoisoningMutex::Guard> held = m.lock();
      if (!held) return;
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
  };
  PoisoningMutex earlier, other_thread, since_then;
  unwind_holding(earlier);
  const PoisoningMutex::MarksSince since;
  std::thread([&] { unwind_holding(other_thread); }).join();
  unwind_holding(since_then);
  unwind_holding(since_then);
  for (PoisoningMutex* m : {&earlier, &other_thread, &since_then}) EXPECT_FALSE(m->lock().ok());
  since.forgive();
  EXPECT_FALSE(earlier.lock().ok());
  EXPECT_FALSE(other_thread.lock().ok());
  EXPECT_TRUE(since_then.lock().ok());
}

// Within within_memory's reach, any other exception that unwinds through a
// holder poisons the lock as before, caught there or not; another thread
// that locks while it unwinds is told so once it has (it does not wait for
// good).
TEST(PoisoningMarks, AnotherExceptionWithinTheReachOfWithinMemoryStillPoisons) {
  struct Crash {};
  PoisoningMutex escaped, caught;
  std::atomic<bool> unwinding{false};
  std::optional<bool> other_got_it;
  std::thread other([&] {
    while (!unwinding) std::this_thread::yield();
    other_got_it = escaped.lock().ok();
  });
  struct Slow {
    std::atomic<bool>& unwinding;
    ~Slow() {
      unwinding = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  EXPECT_THROW((void)within_memory([&]() -> Status {
                 const Slow slow{unwinding};
                 Result<PoisoningMutex::Guard> held = escaped.lock();
                 if (!held) return held.take_error();
                 throw Crash{};
               }),
               Crash);
  other.join();
  EXPECT_EQ(other_got_it, std::optional<bool>(false));
  EXPECT_FALSE(escaped.lock().ok());
  const Status done = within_memory([&]() -> Status {
    try {
      Result<PoisoningMutex::Guard> held = caught.lock();
      if (!held) return held.take_error();
      throw Crash{};
    } catch (const Crash&) {
    }
    return {};
  });
  EXPECT_TRUE(done.ok());
  EXPECT_FALSE(caught.lock().ok());
}

// ---- the lock while running out of memory unwinds through it ----

// One thread runs out of memory inside a write, round after round; each time,
// once the unwinding let the lock go and before within_memory has answered,
// another thread locks as a loop does, as get_setting does and as a command
// does. It is never told the lock is poisoned: it is handed the connection
// with the write rolled back, or, while the rollback cannot run (SQLite still
// short on both threads), refused for lack of memory, and handed it once
// memory is back.
TEST_F(OutOfMemory, ALockTakenWhileRunningOutOfMemoryUnwindsIsNeverPoisoned) {
  ASSERT_TRUE(kSqliteAllocatorInstalled);
  constexpr int kRounds = 90;
  std::atomic<int> released{-1}, trying{-1}, unwound{-1}, answered{-1};
  auto wait_for = [](const std::atomic<int>& value, int round) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (value.load() < round && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return value.load() >= round;
  };
  // Destroyed after the lock's guard: holds the unwinding there until the
  // other thread is locking.
  struct HoldsTheUnwinding {
    int round;
    std::atomic<int>& released;
    std::atomic<int>& trying;
    std::function<bool(const std::atomic<int>&, int)> wait_for;
    ~HoldsTheUnwinding() {
      released = round;
      if (wait_for(trying, round)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  auto rollback_runs = [](int round) { return round % 2 == 0; };

  std::vector<std::string> seen;  // what the other thread was told, when it was wrong
  int refused = 0;
  std::thread other([&] {
    const FatalUnwindScope unwinds;  // a poisoned lock met by a command is a fatal error: seen, not the end
    for (int r = 0; r < kRounds; ++r) {
      if (!wait_for(released, r)) {
        seen.push_back("round " + std::to_string(r) + ": never released");
        return;
      }
      const bool short_too = !rollback_runs(r);
      if (short_too) t_sqlite_failing = true;
      trying = r;
      std::string told;
      try {
        switch (r % 3) {
          case 0: {
            Result<Database::Guard> g = db_.lock_unless_poisoned();
            if (!g) told = g.error();
            break;
          }
          case 1: {
            const std::string value = get_setting(db_, "work_start", "fallback");
            if (value != "08:00") told = value;
            break;
          }
          default: {
            Database::Guard g = db_.lock();
            break;
          }
        }
      } catch (const std::bad_alloc&) {
        told = std::string(kNotEnoughMemory);
      } catch (const FatalUnwind& u) {
        told = "fatal: " + u.message.value_or("");
      }
      sqlite_recovers();
      if (short_too && told == kNotEnoughMemory) {
        ++refused;
        told.clear();
      }
      if (!told.empty()) seen.push_back("round " + std::to_string(r) + ": " + told);
      // Memory back, the write that ran out is not there.
      if (!wait_for(unwound, r)) seen.push_back("round " + std::to_string(r) + ": never answered");
      Result<Database::Guard> g = db_.lock_unless_poisoned();
      if (!g) {
        seen.push_back("round " + std::to_string(r) + " after: " + g.error());
      } else if (testing::query_rows(*g, "SELECT count(*) FROM app_settings WHERE key = 'probe'").at(0) != "0") {
        seen.push_back("round " + std::to_string(r) + ": the write stayed");
      }
      answered = r;
    }
  });
  for (int r = 0; r < kRounds; ++r) {
    const Status done = within_memory([&]() -> Status {
      const HoldsTheUnwinding hold{r, released, trying, wait_for};
      Database::Guard g = db_.lock();
      BM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(g));
      BM_TRY(sql::exec(g, "INSERT INTO app_settings (key, value) VALUES ('probe', 'x')"));
      if (!rollback_runs(r)) t_sqlite_failing = true;  // neither rollback can run as it unwinds
      throw std::bad_alloc();
    });
    sqlite_recovers();
    EXPECT_EQ(done.error(), kNotEnoughMemory);
    unwound = r;
    if (!wait_for(answered, r)) break;
  }
  other.join();
  EXPECT_EQ(seen, std::vector<std::string>{});
  EXPECT_GT(refused, 0) << "no rollback failed to run: the case is not met";
}

}  // namespace
}  // namespace bm
