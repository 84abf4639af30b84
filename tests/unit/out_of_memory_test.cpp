// Running out of memory is an answer: a call whose work cannot allocate
// answers kNotEnoughMemory, leaves the database as it was and the program
// going. The allocations of this test program pass through an operator new
// that fails one chosen allocation (every one of a call's in turn) and that
// measures the most a piece of work held; billowmere-cli runs under a lowered
// address-space limit.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/router.h"
#include "config/app_context.h"
#include "runtime/poisoning_mutex.h"
#include "support/command_fixture.h"
#include "support/fixture_assets.h"
#include "support/sql_text.h"

// ---- the allocator of this program ----

namespace {

thread_local long t_fail_in = -1;  // allocations left before the one that fails; -1: none fails
thread_local long t_armed = -1;    // t_fail_in once arm() is called
thread_local long t_counted = 0;   // allocations made while counting
thread_local bool t_counting = false;
thread_local std::size_t t_held = 0, t_most = 0;  // bytes held and the most held, while counting

}  // namespace

void* operator new(std::size_t n) {
  if (t_fail_in == 0) {
    t_fail_in = -1;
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
void arm() {
  t_fail_in = t_armed;
  t_armed = -1;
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
  // Every row of every table, as text.
  std::string dump() {
    auto conn = db_.lock();
    std::string out;
    for (const std::string& table : testing::query_rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                                              "ORDER BY name")) {
      out += table + ":\n";
      for (const std::string& row : testing::query_rows(conn, "SELECT * FROM \"" + table + "\"")) out += row + "\n";
    }
    return out;
  }

  // The same rows before every call, counters included.
  void reset() {
    const bridge::BytesReply r = router_.call_bytes(caller_, "import_data", backup("Acme", "08:00"));
    ASSERT_TRUE(r.reply.ok) << r.reply.body;
  }

  const config::AppContext app_ = config::build_app_context(assets::fixture_pages());
  const bridge::Router router_{app_, ctx_, nullptr};
  const bridge::Caller caller_{"main", "billowmere://localhost/settings/"};
};

struct CallCase {
  const char* what;
  bool keeps_database;  // its work is one transaction: refused, it leaves every row as it was
  std::function<Reply(const bridge::Router&, const bridge::Caller&)> call;
};

// Each allocation of a call fails in turn. Each time the call answers as it
// does with memory to spare, or answers kNotEnoughMemory: then the database
// is as before (for a call whose work is one transaction) and the next call
// answers.
TEST_F(OutOfMemory, EveryAllocationOfACallThatFailsIsAnswered) {
  const std::string file = backup("Globex", "06:00");
  const std::string batch = R"({"entries":[{"email_id":"m-1","subject":"Plan","sent_on":"2026-03-02T08:00:00",)"
                            R"("client_id":1,"date":"2026-03-02","minutes":30},{"email_id":"m-2","subject":"Fwd",)"
                            R"("sent_on":"2026-03-02T09:00:00","client_id":1,"date":"2026-03-02","minutes":15}]})";
  auto parsed_call = [](std::string name, std::string args) {
    return [name, args](const bridge::Router& r, const bridge::Caller& c) -> Reply {
      Result<json::Value> v = json::parse(args);
      if (!v) return v.take_error();
      arm();
      return r.call(c, name, CallArgs{&*v, false});
    };
  };
  auto bytes_call = [](std::string name, std::string payload) {
    return [name, payload](const bridge::Router& r, const bridge::Caller& c) -> Reply {
      std::string given = payload;
      arm();
      return r.call_bytes(c, name, std::move(given)).reply;
    };
  };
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
      // One insert, then its answer: memory that runs out for the answer keeps the row.
      {"create_client", false,
       parsed_call("create_client", R"({"data":{"name":"New","nicknames":["n"],"weekly_target":1,"sf_url":null,)"
                                    R"("domain_match":null,"color":null}})")},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    std::string expected;
    const Measured whole = measure([&] { expected = c.call(router_, caller_).body; });
    ASSERT_GT(whole.allocations, 10);
    long refused = 0;
    for (long n = 0; n < whole.allocations; ++n) {
      reset();
      const std::string before = dump();
      t_armed = n;
      const Reply r = c.call(router_, caller_);
      const bool failed = t_fail_in < 0 && t_armed < 0;
      t_fail_in = t_armed = -1;
      if (!failed) break;  // fewer allocations this time
      if (r.ok || r.body != kNotEnoughMemory) {
        EXPECT_EQ(r.body, expected) << "allocation " << n;  // answered as with memory to spare
        continue;
      }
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

}  // namespace
}  // namespace bm
