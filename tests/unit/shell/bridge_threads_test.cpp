// The bridge under a pile of calls behind a slow read of the mail client, in
// a real view, and the whole shell at Quit with writes and window work
// waiting: every call is answered once, the writes are stored, and GTK and
// the engine are touched on the window's thread alone. This program is
// linked with the engine's and GTK's functions that the shell calls wrapped
// (see cmake/tests.cmake): each notes the thread it was called on.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/reminder.h"
#include "app/tray_menu.h"
#include "app/windows.h"
#include "bridge/router.h"
#include "config/app_context.h"
#include "email/poll.h"
#include "runtime/main_context.h"
#include "shell/bridge.h"
#include "shell/gtk_shell.h"
#include "shell/web_context.h"
#include "store/settings.h"
#include "support/command_fixture.h"
#include "support/fake_powershell.h"
#include "support/fixture_assets.h"

// ---- the engine's functions, as this program links them ----

namespace {

std::atomic<bool> g_auditing{false};
std::thread::id g_window_thread;
std::mutex g_off_mutex;
std::set<std::string> g_off_thread;  // what was called off the window's thread

void audit(const char* what) {
  if (!g_auditing.load() || std::this_thread::get_id() == g_window_thread) return;
  std::lock_guard<std::mutex> g(g_off_mutex);
  g_off_thread.insert(what);
}

bool engines(gpointer object) {
  if (!object || !G_IS_OBJECT(object)) return false;
  const char* type = G_OBJECT_TYPE_NAME(object);
  return std::strncmp(type, "WebKit", 6) == 0 || std::strncmp(type, "JSC", 3) == 0;
}

// From now on, what is called off this thread is noted.
void start_audit() {
  std::lock_guard<std::mutex> g(g_off_mutex);
  g_off_thread.clear();
  g_window_thread = std::this_thread::get_id();
  g_auditing = true;
}

// Stops noting; what was called off the window's thread, by name.
std::string end_audit() {
  g_auditing = false;
  std::lock_guard<std::mutex> g(g_off_mutex);
  std::string all;
  for (const std::string& s : g_off_thread) all += s + " ";
  return all;
}

}  // namespace

#define BM_WRAP(ret, name, params, args)   \
  extern "C" ret __real_##name params;     \
  extern "C" ret __wrap_##name params {    \
    audit(#name);                          \
    return __real_##name args;             \
  }

BM_WRAP(guint, g_source_attach, (GSource * s, GMainContext* c), (s, c))
BM_WRAP(void, g_source_unref, (GSource * s), (s))
BM_WRAP(void, g_source_destroy, (GSource * s), (s))
BM_WRAP(GSource*, g_source_new, (GSourceFuncs * f, guint size), (f, size))
BM_WRAP(GSource*, g_idle_source_new, (void), ())
BM_WRAP(void, g_source_set_callback, (GSource * s, GSourceFunc f, gpointer d, GDestroyNotify n), (s, f, d, n))
BM_WRAP(WebKitScriptMessageReply*, webkit_script_message_reply_ref, (WebKitScriptMessageReply * r), (r))
BM_WRAP(void, webkit_script_message_reply_unref, (WebKitScriptMessageReply * r), (r))
BM_WRAP(void, webkit_script_message_reply_return_value, (WebKitScriptMessageReply * r, JSCValue* v), (r, v))
BM_WRAP(void, webkit_uri_scheme_request_finish_with_response,
        (WebKitURISchemeRequest * r, WebKitURISchemeResponse* s), (r, s))
BM_WRAP(void, webkit_uri_scheme_request_finish_error, (WebKitURISchemeRequest * r, GError* e), (r, e))
BM_WRAP(WebKitURISchemeResponse*, webkit_uri_scheme_response_new, (GInputStream * s, gint64 n), (s, n))
BM_WRAP(JSCValue*, jsc_value_new_string, (JSCContext * c, const char* s), (c, s))
BM_WRAP(JSCValue*, jsc_value_new_string_from_bytes, (JSCContext * c, GBytes* b), (c, b))
BM_WRAP(JSCValue*, jsc_value_new_object, (JSCContext * c, gpointer i, JSCClass* k), (c, i, k))
BM_WRAP(char*, jsc_value_to_string, (JSCValue * v), (v))
BM_WRAP(JSCContext*, jsc_value_get_context, (JSCValue * v), (v))
BM_WRAP(void, webkit_web_view_evaluate_javascript,
        (WebKitWebView * v, const char* s, gssize n, const char* w, const char* u, GCancellable* c,
         GAsyncReadyCallback f, gpointer d),
        (v, s, n, w, u, c, f, d))
BM_WRAP(void, webkit_web_view_load_uri, (WebKitWebView * v, const char* u), (v, u))
BM_WRAP(void, gtk_widget_show, (GtkWidget * w), (w))
BM_WRAP(void, gtk_widget_hide, (GtkWidget * w), (w))
BM_WRAP(void, gtk_window_present, (GtkWindow * w), (w))
BM_WRAP(void, gtk_window_move, (GtkWindow * w, gint x, gint y), (w, x, y))
BM_WRAP(void, gtk_window_deiconify, (GtkWindow * w), (w))
BM_WRAP(void, gtk_window_set_focus_on_map, (GtkWindow * w, gboolean b), (w, b))
BM_WRAP(GdkDisplay*, gtk_widget_get_display, (GtkWidget * w), (w))
BM_WRAP(GdkMonitor*, gdk_display_get_primary_monitor, (GdkDisplay * d), (d))
BM_WRAP(void, gdk_monitor_get_geometry, (GdkMonitor * m, GdkRectangle* g), (m, g))

extern "C" gpointer __real_g_object_ref(gpointer object);
extern "C" gpointer __wrap_g_object_ref(gpointer object) {
  if (engines(object)) audit("g_object_ref");
  return __real_g_object_ref(object);
}
extern "C" void __real_g_object_unref(gpointer object);
extern "C" void __wrap_g_object_unref(gpointer object) {
  if (engines(object)) audit("g_object_unref");
  __real_g_object_unref(object);
}

namespace bm::shell {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSlowDay = "2031-03-14";

// What `js` evaluates to in `view`'s page, as text; "" when it throws.
std::string evaluate_in(WebKitWebView* view, const std::string& js) {
  struct Out {
    bool done = false;
    std::string text;
  } out;
  webkit_web_view_evaluate_javascript(
      view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Out*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(v), result, nullptr);
        if (value) {
          char* text = jsc_value_to_string(value);
          o->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        o->done = true;
      },
      &out);
  while (!out.done) g_main_context_iteration(nullptr, TRUE);
  return out.text;
}

// The first column of the first row `sql_text` answers; -1 when none.
int64_t first_number(Database& db, const std::string& sql_text) {
  auto conn = db.lock();
  Result<sql::Stmt> s = sql::Stmt::prepare(conn, sql_text.c_str());
  EXPECT_TRUE(s.ok()) << s.error();
  if (!s) return -1;
  Result<bool> row = s->step();
  return row && *row ? s->col_i64(0) : -1;
}

// Drains the window's main context until `done` or `timeout`; `busy` is how
// long the window's thread is away between two looks, so that answers pile
// up in between.
template <class Done>
bool serve_until(Done done, std::chrono::milliseconds timeout, std::chrono::milliseconds busy = 0ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(busy > 0ms ? busy : 5ms);
  }
  return done();
}

// Calls of every kind behind a slow calendar read: writes, reads, settings,
// dismissals, e-mail batches, calls of bytes both ways, reads of the mail
// client that replace one another, shell commands, unknown and malformed
// calls. Each answer is noted under its kind; a second answer of one call is
// counted. The page is kept busy in turns while the answers come.
constexpr const char* kStartJs = R"JS(
(function (slowDay) {
  var r = window.__r = {asked: 0, settled: 0, twice: 0, answers: {}};
  window.__note = function (kind, p) {
    r.asked++;
    var done = false;
    function settle(text) {
      if (done) { r.twice++; return; }
      done = true;
      r.settled++;
      (r.answers[kind] = r.answers[kind] || []).push(text);
    }
    p.then(function (v) { settle('ok ' + (v instanceof Blob ? 'file' : JSON.stringify(v))); },
           function (e) { settle('error ' + String(e)); });
  };
  window.__note('slow', window.__BILLOWMERE__.invoke('get_outlook_suggestions', {date: slowDay}));
})(arguments_[0]);
)JS";

constexpr const char* kBurstJs = R"JS(
(function (clientId, rounds) {
  var host = window.__BILLOWMERE__, note = window.__note, r = window.__r;
  var weeks = ['2031-03-02', '2031-03-09', '2031-03-16'];
  for (var i = 0; i < rounds; i++) {
    note('log', host.invoke('create_log', {data: {client_id: clientId, preset_id: null,
        date: '2031-03-1' + (i % 7), hours: 0.25, notes: 'burst ' + i}}));
    note('week', host.invoke('get_week_view', {weekStart: '2031-03-09'}));
    note('setting', host.invoke('set_app_setting', {key: 'work_end', value: '18:' + (10 + i % 50)}));
    note('settings', host.invoke('get_app_settings', {}));
    note('report', host.invoke('get_client_progress', {weekStart: '2031-03-09'}));
    note('report', host.invoke('get_weekly_totals', {weeksBack: 4}));
    note('report', host.invoke('get_hours_distribution', {weekStart: '2031-03-09'}));
    note('list', host.invoke('get_clients', {}));
    note('list', host.invoke('get_presets', {}));
    note('template', host.invoke('create_template', {data: {content: 'note ' + i, shortcode: null}}));
    note('dismiss', host.invoke('dismiss_email_item', {itemKey: 'mail-' + i}));
    note('dismiss', host.invoke('dismiss_calendar_item', {itemKey: 'appt-' + i}));
    note('suggestion', host.invoke('log_from_suggestion', {suggestionId: 's-' + i, clientId: clientId,
        durationHours: 0.5, date: '2031-03-12', subject: 'from a suggestion ' + i}));
    note('batch', host.invoke('log_email_batch', {entries: [{email_id: 'e-' + i, subject: 'mail ' + i,
        sent_on: '2031-03-12T10:00:00', client_id: clientId, date: '2031-03-12', minutes: 6}]}));
    note('list', host.invoke('get_logged_emails', {weekStart: '2031-03-09'}));
    note('list', host.invoke('get_pending_emails', {}));
    note('mail', host.invoke('get_email_suggestions', {weekStart: weeks[i % 3]}));
    note('type', host.invoke('get_outlook_type', {}));
    note('calendar', host.invoke('get_outlook_suggestions', {date: '2031-03-0' + (1 + i % 2)}));
    note('import', host.invokeBytes('import_data', new TextEncoder().encode('not a backup ' + i)));
    note('export', host.invokeBytes('export_data', {localPrefs: {round: i}}));
    note('shell', host.invoke('plugin:app|version', {}));
    note('unknown', host.invoke('no_such_command', {}));
    note('malformed', host.invoke('create_log', {data: 5}));
  }
  var turns = 0;
  var busy = setInterval(function () {
    var t = performance.now();
    while (performance.now() - t < 120) {}
    if (++turns > 40 || r.settled === r.asked) clearInterval(busy);
  }, 30);
})(arguments_[0], arguments_[1]);
)JS";

class BridgeThreadsOnADisplay : public bm::testing::CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    ps_.scenario(std::string(R"({"calendar@)") + kSlowDay + R"(": {"stdout": "[]", "sleep": 2}, "*": {"stdout": "[]"}})");
    client_ = add_client("Borealis", 10);

    bridge_ = std::make_unique<Bridge>(
        window_thread_, assets::fixture_pages(),
        Bridge::Windows{[this](std::string_view label) { return label == "main" ? view_ : nullptr; },
                        [this](WebKitWebView* v) { return v == view_ ? &label_ : nullptr; }});
    data_.reset(webkit_website_data_manager_new_ephemeral());
    context_ = new_web_context(data_.get());
    ASSERT_TRUE(context_);
    bridge_->register_scheme(context_.get());
    content_.reset(webkit_user_content_manager_new());
    bridge_->attach(content_.get(), label_);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                         "user-content-manager", content_.get(), nullptr));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, "billowmere://localhost/");
    ASSERT_TRUE(serve_until(
        [&] { return evaluate("location.protocol + ' ' + document.readyState") == "billowmere: complete"; }, 30s))
        << "no page: " << evaluate("location.href");
    bridge_->set_router(std::make_unique<bridge::Router>(app_, ctx_, nullptr));
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    serve_until([] { return false; }, 200ms);
    bridge_.reset();
  }

  // What `js` evaluates to in the page, as text; "" when it throws.
  std::string evaluate(const std::string& js) { return evaluate_in(view_, js); }

  json::Value trace() {
    Result<json::Value> v = json::parse(evaluate("JSON.stringify(window.__r || null)"));
    return v ? std::move(v).value() : json::Value();
  }

  int64_t rows(const std::string& sql_text) { return first_number(db_, sql_text); }

  bm::testing::FakePowerShell ps_;
  const config::AppContext app_ = config::build_app_context(assets::fixture_pages());
  int64_t client_ = 0;
  std::string label_ = "main";
  ContextOwner window_thread_;  // this thread, from before the bridge to after it
  std::unique_ptr<Bridge> bridge_;
  ObjectRef<WebKitWebsiteDataManager> data_;
  ObjectRef<WebKitWebContext> context_;
  ObjectRef<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

std::vector<std::string> answers_of(const json::Value& trace, const char* kind) {
  std::vector<std::string> out;
  const json::Value* answers = trace.find("answers");
  const json::Value* list = answers ? answers->find(kind) : nullptr;
  if (list && list->is_array())
    for (const json::Value& a : list->items()) out.push_back(a.is_string() ? std::string(a.s()) : "?");
  return out;
}

TEST_F(BridgeThreadsOnADisplay, APileOfCallsBehindASlowReadIsAnsweredOnceEachOnTheWindowsThreadOnly) {
  constexpr int kRounds = 3;
  constexpr int kCallsPerRound = 25;
  start_audit();
  int64_t scripts_before = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    evaluate(std::string("var arguments_ = ['") + kSlowDay + "'];" + kStartJs);
    ASSERT_TRUE(serve_until([&] { return static_cast<int64_t>(ps_.started()) > scripts_before; }, 20s))
        << "the slow read did not start";
    evaluate("var arguments_ = [" + std::to_string(client_) + ", " + std::to_string(kCallsPerRound) + "];" + kBurstJs);
    // The window's thread is away for a while at each turn: the answers pile up.
    const bool all = serve_until(
        [&] {
          json::Value t = trace();
          const json::Value* asked = t.find("asked");
          const json::Value* settled = t.find("settled");
          return asked && settled && asked->i() > 0 && asked->i() == settled->i();
        },
        60s, 150ms);
    json::Value t = trace();
    ASSERT_TRUE(all) << "calls left unanswered: " << json::describe(t);
    EXPECT_EQ(t.find("twice")->i(), 0) << "a call was answered twice";
    EXPECT_EQ(t.find("asked")->i(), 1 + kCallsPerRound * 24);

    for (const std::string& a : answers_of(t, "log")) EXPECT_EQ(a.rfind("ok {\"id\":", 0), 0u) << a;
    for (const std::string& a : answers_of(t, "import"))
      EXPECT_EQ(a.rfind("error Invalid .zyl file:", 0), 0u) << a;
    for (const std::string& a : answers_of(t, "export")) EXPECT_EQ(a, "ok file");
    for (const std::string& a : answers_of(t, "shell")) EXPECT_EQ(a.rfind("ok ", 0), 0u) << a;
    for (const std::string& a : answers_of(t, "unknown")) EXPECT_EQ(a, "error Command no_such_command not found");
    for (const std::string& a : answers_of(t, "malformed")) EXPECT_EQ(a.rfind("error invalid args `data`", 0), 0u) << a;
    // Each read of the mail client is its own answer, or was replaced before it started.
    for (const char* kind : {"mail", "type", "calendar"}) {
      std::vector<std::string> got = answers_of(t, kind);
      ASSERT_EQ(got.size(), static_cast<std::size_t>(kCallsPerRound)) << kind;
      EXPECT_EQ(got.back().rfind("ok ", 0), 0u) << kind << ": " << got.back();
      for (const std::string& a : got) {
        EXPECT_TRUE(a.rfind("ok ", 0) == 0 || a.find("was replaced by a newer call") != std::string::npos)
            << kind << ": " << a;
      }
    }
    EXPECT_EQ(answers_of(t, "slow"), std::vector<std::string>{"ok []"});

    // Every write is stored.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM logs WHERE notes LIKE 'burst %'"), round * kCallsPerRound);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM logs WHERE notes LIKE 'Emails: %'"), round * kCallsPerRound);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM note_templates"), round * kCallsPerRound);
    // Behind the slow read, each command's reads waiting were replaced by the
    // last one: one script each ran after it.
    const int64_t scripts = static_cast<int64_t>(ps_.started());
    EXPECT_EQ(scripts - scripts_before, 4) << "scripts of the round";
    scripts_before = scripts;
  }
  EXPECT_EQ(end_audit(), "") << "called off the window's thread";
}

// ---- the whole shell at Quit ----

// The page listens for both events and counts what it hears.
constexpr const char* kListenJs = R"JS(
(function () {
  var host = window.__BILLOWMERE__;
  var q = window.__q = {heard: {'logs-updated': 0, 'fetch-pending-emails': 0}, answers: {}, listening: 0};
  Object.keys(q.heard).forEach(function (name) {
    host.listen(name, function () { q.heard[name]++; }).then(function () { q.listening++; });
  });
})();
)JS";

// A write, an e-mail batch (which announces "logs-updated") and the prompt's
// hide, asked in turn; a shell command after them is answered once the host
// has them all.
constexpr const char* kWritesJs = R"JS(
(function (clientId) {
  var host = window.__BILLOWMERE__, q = window.__q;
  function note(tag, p) {
    p.then(function (v) { q.answers[tag] = 'ok ' + JSON.stringify(v); },
           function (e) { q.answers[tag] = 'error ' + e; });
  }
  note('setting', host.invoke('set_app_setting', {key: 'work_end', value: '18:45'}));
  note('batch', host.invoke('log_email_batch', {entries: [{email_id: 'asked-before-quit', subject: 'Kickoff',
      sent_on: '2031-03-12T10:00:00', client_id: clientId, date: '2031-03-12', minutes: 30}]}));
  note('hide', host.invoke('hide_email_popup', {}));
  host.invoke('plugin:app|version', {}).then(function () { q.behind = true; });
})(arguments_[0]);
)JS";

// Our windows as GTK holds them: each toplevel with a view in it.
struct ShownWindow {
  GtkWidget* window;
  WebKitWebView* view;
};
std::vector<ShownWindow> our_windows() {
  std::vector<ShownWindow> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child)) out.push_back({GTK_WIDGET(l->data), WEBKIT_WEB_VIEW(child)});
  }
  g_list_free(all);
  return out;
}
std::optional<ShownWindow> window_showing(std::string_view uri) {
  for (const ShownWindow& w : our_windows()) {
    const char* shown = webkit_web_view_get_uri(w.view);
    if (shown && uri == shown) return w;
  }
  return std::nullopt;
}

void note_signal(GtkWidget*, gpointer seen, const char* what) {
  static_cast<std::vector<std::string>*>(seen)->push_back(what);
}

// The real shell, its windows and pages, with commands waiting behind a
// write that a transaction of the test's own holds back when the tray's
// Quit comes, and the background loops asking for window work while the
// shell finishes those commands. Each case runs in a process of its own: a
// shell runs its loop once in a process (its end ends the mail client's
// scripts for good, as the program's end does).
class ShellAtQuitOnADisplay : public bm::testing::CommandFixture {
 protected:
  struct Case {
    const char* name;
    std::chrono::milliseconds bound;  // for the commands at exit
    bool ready_every_turn;            // a source ready at every turn of the loop
    bool released_in_drain;           // the held write goes on while the shell finishes the commands
  };
  // Far past the watchdog: a shell that ends first was woken by the end of its commands.
  static constexpr std::chrono::milliseconds kNoBound = std::chrono::minutes(10);
  static constexpr Case kCases[] = {
      {"every write stored", kNoBound, false, true},
      {"every write stored beside a source ready at every turn", kNoBound, true, true},
      {"a command past the bound", 500ms, true, false},
  };
  static constexpr const char* kCaseVariable = "BM_SHELL_AT_QUIT_CASE";

  // The held write's own connection: BEGIN IMMEDIATE takes the write lock
  // that every write of the program then waits for.
  void hold_writes() {
    const std::string path = (folders_.app_data_dir() / "billowmere.db").string();
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void release_writes() {
    std::lock_guard<std::mutex> g(holder_mutex_);
    if (!holder_) return;
    (void)sqlite3_exec(holder_, "ROLLBACK", nullptr, nullptr, nullptr);  // it wrote nothing
    sqlite3_close(holder_);
    holder_ = nullptr;
  }
  bool writes_held() {
    std::lock_guard<std::mutex> g(holder_mutex_);
    return holder_ != nullptr;
  }
  void TearDown() override { release_writes(); }

  int64_t count(const std::string& sql_text) { return first_number(db_, sql_text); }

  void quit_with_work_waiting(const Case& c);

  std::mutex holder_mutex_;
  sqlite3* holder_ = nullptr;
};

void ShellAtQuitOnADisplay::quit_with_work_waiting(const Case& c) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  const int64_t client = add_client("Borealis", 10);
  // The loops' own data, with no log in the last hour of working hours: the
  // reminder asks for the main window.
  Database loops_db;
  std::filesystem::create_directories(folders_.root() / "loops");
  bm::testing::open_database(loops_db, folders_.root() / "loops");
  set_now("2024-01-08T09:30:00");

  const config::AppContext app = config::build_app_context(assets::fixture_pages());
  start_audit();
  auto shell = std::make_unique<GtkShell>(app, false);
  CommandContext commands{db_, queue_, *shell, clock_};
  CommandContext loops{loops_db, queue_, *shell, clock_};

  std::vector<std::string> popup_seen;  // its shows and hides, in order
  guint ready_source = 0;
  std::function<void()> scenario;
  ShellBuilder builder;
  builder.setup = [&]() -> Status { return shell->create_window(popup_window_definition()); };
  builder.commands_ready = [&] {
    shell->set_router(std::make_unique<bridge::Router>(app, commands, shell.get()));
    g_idle_add(
        [](gpointer f) -> gboolean {
          (*static_cast<std::function<void()>*>(f))();
          return G_SOURCE_REMOVE;
        },
        &scenario);
  };
  std::thread loops_thread;
  builder.exit_decided = [&] {
    // As the loops ask, from a thread of their own, while the commands are finished.
    loops_thread = std::thread([&] {
      reminder_pass(loops);
      shell->run_on_ui([&] { present_email_popup(*shell); });
      if (c.released_in_drain) release_writes();
    });
  };
  builder.commands_at_exit = c.bound;
  ASSERT_TRUE(shell->build(std::move(builder)).ok());

  // On the window's thread, inside its loop: the pages come, the calls wait
  // behind the held write, then the tray's Quit.
  scenario = [&] {
    std::optional<ShownWindow> main, popup;
    const bool loaded = serve_until(
        [&] {
          main = window_showing("billowmere://localhost/");
          popup = window_showing("billowmere://localhost/popup");
          return main && popup && evaluate_in(main->view, "document.readyState") == "complete";
        },
        30s);
    EXPECT_TRUE(loaded) << "no page";
    if (loaded) {
      g_signal_connect(popup->window, "show", G_CALLBACK(+[](GtkWidget* w, gpointer seen) {
                         note_signal(w, seen, "show");
                       }),
                       &popup_seen);
      g_signal_connect(popup->window, "hide", G_CALLBACK(+[](GtkWidget* w, gpointer seen) {
                         note_signal(w, seen, "hide");
                       }),
                       &popup_seen);
      evaluate_in(main->view, kListenJs);
      EXPECT_TRUE(serve_until([&] { return evaluate_in(main->view, "String(window.__q.listening)") == "2"; }, 20s));
      hold_writes();
      evaluate_in(main->view, "var arguments_ = [" + std::to_string(client) + "];" + kWritesJs);
      EXPECT_TRUE(serve_until([&] { return evaluate_in(main->view, "String(window.__q.behind)") == "true"; }, 20s))
          << "the calls did not reach the host";
    }
    if (c.ready_every_turn) ready_source = g_idle_add([](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    shell->tray_menu_event(std::string(kTrayQuitId));
  };

  // A shell that does not end within its bound, by far, ends the test here.
  std::mutex m;
  std::condition_variable cv;
  bool returned = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, 60s, [&] { return returned; })) {
      std::fprintf(stderr, "%s: the shell did not end at its bound\n", c.name);
      std::_Exit(1);
    }
  });
  const int status =
      shell->run_loop([](const RunEvent& e) { return e.kind == RunEvent::Kind::ExitRequested && !e.exit_status; });
  {
    std::lock_guard<std::mutex> g(m);
    returned = true;
  }
  cv.notify_one();
  watchdog.join();
  const bool held_at_the_end = writes_held();
  if (ready_source) g_source_remove(ready_source);
  EXPECT_EQ(status, 0);
  release_writes();
  loops_thread.join();

  if (c.released_in_drain) {
    // Every write asked before Quit is stored, and the window work that the
    // commands and the loops asked for was done, in the order asked.
    EXPECT_EQ(get_setting(db_, "work_end", ""), "18:45");
    EXPECT_EQ(count("SELECT COUNT(*) FROM email_log_items WHERE conversation_id = 'asked-before-quit'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE notes LIKE 'Emails:%'"), 1);
    EXPECT_EQ(popup_seen, (std::vector<std::string>{"show", "hide"}));
    if (std::optional<ShownWindow> main = window_showing("billowmere://localhost/")) {
      EXPECT_EQ(evaluate_in(main->view, "JSON.stringify(window.__q.heard)"),
                R"({"logs-updated":1,"fetch-pending-emails":1})");
    }
  } else {
    EXPECT_TRUE(held_at_the_end) << "the shell waited for a command past its bound";
  }
  EXPECT_EQ(end_audit(), "") << "called off the window's thread";

  for (const ShownWindow& w : our_windows()) gtk_widget_destroy(w.window);
  serve_until([] { return false; }, 200ms);
  shell.reset();
}

// Each case in a process of its own: this program again, told the case.
TEST_F(ShellAtQuitOnADisplay, CommandsAndLoopsWaitingAtQuitAreServedOnTheWindowsThreadWithinTheBound) {
  if (g_getenv(kCaseVariable)) GTEST_SKIP() << "a case's own process";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    char** env = g_environ_setenv(g_get_environ(), kCaseVariable, std::to_string(i).c_str(), TRUE);
    const std::string filter = "--gtest_filter=ShellAtQuitOnADisplay.OneCase";
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait_status = 0;
    ErrorSlot error;
    const gboolean ran =
        g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait_status, error.out());
    g_strfreev(env);
    const CharsRef output(out), errors(err);
    ASSERT_TRUE(ran) << error.message("cannot start the case");
    EXPECT_TRUE(g_spawn_check_wait_status(wait_status, nullptr)) << (out ? out : "") << (err ? err : "");
  }
}

TEST_F(ShellAtQuitOnADisplay, OneCase) {
  const char* chosen = g_getenv(kCaseVariable);
  if (!chosen) GTEST_SKIP() << "runs in a process of its own, which the test above starts";
  const std::size_t i = std::stoul(chosen);
  ASSERT_LT(i, std::size(kCases));
  quit_with_work_waiting(kCases[i]);
}

}  // namespace
}  // namespace bm::shell
