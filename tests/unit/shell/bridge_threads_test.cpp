// The bridge under a pile of calls behind a slow read of the mail client, in
// a real view: every call is answered once, the writes are stored, and the
// engine's objects are touched on the window's thread alone. This program is
// linked with the engine's functions that the bridge calls wrapped (see
// cmake/tests.cmake): each notes the thread it was called on.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/router.h"
#include "config/app_context.h"
#include "shell/bridge.h"
#include "shell/web_context.h"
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
        assets::fixture_pages(),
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
  std::string evaluate(const std::string& js) {
    struct Out {
      bool done = false;
      std::string text;
    } out;
    webkit_web_view_evaluate_javascript(
        view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Out*>(data);
          JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (v) {
            char* s = jsc_value_to_string(v);
            o->text = s ? s : "";
            g_free(s);
            g_object_unref(v);
          }
          o->done = true;
        },
        &out);
    while (!out.done) g_main_context_iteration(nullptr, TRUE);
    return out.text;
  }

  json::Value trace() {
    Result<json::Value> v = json::parse(evaluate("JSON.stringify(window.__r || null)"));
    return v ? std::move(v).value() : json::Value();
  }

  int64_t rows(const std::string& sql_text) {
    auto conn = db_.lock();
    Result<sql::Stmt> s = sql::Stmt::prepare(conn, sql_text.c_str());
    EXPECT_TRUE(s.ok()) << s.error();
    if (!s) return -1;
    Result<bool> row = s->step();
    return row && *row ? s->col_i64(0) : -1;
  }

  bm::testing::FakePowerShell ps_;
  const config::AppContext app_ = config::build_app_context(assets::fixture_pages());
  int64_t client_ = 0;
  std::string label_ = "main";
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
  g_window_thread = std::this_thread::get_id();
  g_auditing = true;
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
  g_auditing = false;
  std::lock_guard<std::mutex> g(g_off_mutex);
  EXPECT_TRUE(g_off_thread.empty()) << "called off the window's thread: " << [] {
    std::string all;
    for (const std::string& s : g_off_thread) all += s + " ";
    return all;
  }();
}

}  // namespace
}  // namespace bm::shell
