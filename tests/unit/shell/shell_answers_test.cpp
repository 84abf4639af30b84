// The shell's answers when memory runs out, and what the web side is given
// so that it needs less. The allocations of this test program pass through
// an operator new that fails the chosen one, or every one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/serve.h"
#include "bridge/router.h"
#include "runtime/out_of_memory.h"
#include "shell/answers.h"
#include "shell/page_scripts.h"
#include "shell/web_context.h"
#include "support/fixture_assets.h"

// ---- the allocator of this program ----

namespace {

thread_local long t_fail_in = -1;  // allocations left before the one that fails; -1: none fails
thread_local bool t_all_fail = false;
thread_local long t_counted = 0;  // allocations that passed

}  // namespace

void* operator new(std::size_t n) {
  if (t_all_fail) throw std::bad_alloc();
  if (t_fail_in == 0) {
    t_fail_in = -1;
    throw std::bad_alloc();
  }
  if (t_fail_in > 0) --t_fail_in;
  ++t_counted;
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Kept out of line: inlined beside a new of gtest's, the compiler takes the
// free for a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace bm::shell {
namespace {

// Fails the allocation `n` made from here on (0: the next one).
void fail_allocation(long n) { t_fail_in = n; }
void allocations_pass() {
  t_fail_in = -1;
  t_all_fail = false;
}

std::string text_of(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", size);
}

std::string js_text(JSCValue* value) {
  CharsRef text(jsc_value_to_string(value));
  return text ? text.get() : "";
}

// ---- a file of the program's own ----

TEST(FileResponse, RunningOutOfMemoryAnywhereFailsTheRequestInsteadOfUnwinding) {
  const std::string uri = std::string(assets::kOrigin) + "/index.html";
  t_counted = 0;
  std::optional<SchemeResponse> whole = file_response(assets::fixture_pages(), uri);
  const long allocations = t_counted;
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 200u);
  const std::string page = text_of(whole->body.get());
  ASSERT_FALSE(page.empty());
  ASSERT_GT(allocations, 0);

  long failed = 0;
  for (long n = 0; n < allocations; ++n) {
    fail_allocation(n);
    std::optional<SchemeResponse> r;
    EXPECT_NO_THROW(r = file_response(assets::fixture_pages(), uri)) << "allocation " << n;
    const bool hit = t_fail_in == -1;
    allocations_pass();
    ASSERT_TRUE(hit) << "allocation " << n << " was never made";
    if (!r) {
      ++failed;
      continue;
    }
    // An answer that came through is the whole file.
    EXPECT_EQ(r->status, 200u) << "allocation " << n;
    EXPECT_EQ(text_of(r->body.get()), page) << "allocation " << n;
  }
  EXPECT_GT(failed, 0) << "no failed allocation reached the response";
}

// ---- the answer of a call of bytes (an import's) ----

TEST(BytesResponse, AnAnswerReachesThePageWithoutAnAllocationOnceTheCallIsDone) {
  struct Case {
    const char* name;
    bridge::BytesReply answer;
    guint status;
    const char* type;
  };
  std::vector<Case> cases;
  cases.push_back({"a JSON answer", {Reply::value("{\"imported\":3,\"skipped\":0}"), false}, 200, "application/json"});
  cases.push_back({"a file", {Reply::value("the file's own bytes"), true}, 200, "application/octet-stream"});
  cases.push_back({"an error", {Reply::error("the file cannot be read"), false}, 400, "text/plain; charset=utf-8"});
  for (Case& c : cases) {
    // Made before the call, as the bridge makes it.
    auto holder = std::make_unique<std::string>();
    const std::string expected = c.answer.reply.body;
    const char* buffer = c.answer.reply.body.data();
    std::optional<SchemeResponse> r;
    bool ran_out = false;
    t_all_fail = true;
    try {
      r = bytes_response(std::move(c.answer), std::move(holder));
    } catch (const std::bad_alloc&) {
      ran_out = true;
    }
    allocations_pass();  // before gtest's own allocations
    EXPECT_FALSE(ran_out) << c.name << ": the answer allocated once the call was done";
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(text_of(r->body.get()), expected) << c.name;
    EXPECT_EQ(g_bytes_get_data(r->body.get(), nullptr), static_cast<const void*>(buffer)) << c.name << ": copied";
    EXPECT_STREQ(soup_message_headers_get_one(r->headers.get(), "Content-Type"), c.type) << c.name;
    EXPECT_STREQ(soup_message_headers_get_one(r->headers.get(), "Access-Control-Allow-Origin"),
                 std::string(assets::kOrigin).c_str())
        << c.name;
  }
}

TEST(BytesResponse, WithoutAHolderTheAnswerIsTheMemoryError) {
  bridge::BytesReply answer{Reply::value("{\"imported\":3,\"skipped\":0}"), false};
  std::optional<SchemeResponse> r;
  bool ran_out = false;
  t_all_fail = true;
  try {
    r = bytes_response(std::move(answer), nullptr);
  } catch (const std::bad_alloc&) {
    ran_out = true;
  }
  allocations_pass();
  EXPECT_FALSE(ran_out);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400u);
  EXPECT_EQ(text_of(r->body.get()), kNotEnoughMemory);
  EXPECT_STREQ(soup_message_headers_get_one(r->headers.get(), "Content-Type"), "text/plain; charset=utf-8");
}

// ---- a script message's reply (an export's file) ----

class ReplyValue : public testing::Test {
 protected:
  ObjectRef<JSCContext> context_{jsc_context_new()};
};

TEST_F(ReplyValue, AFileIsAStringOfItsOwn) {
  ObjectRef<JSCValue> v = reply_value(context_.get(), {Reply::value("line one\nline two"), true});
  ASSERT_TRUE(jsc_value_is_object(v.get()));
  ObjectRef<JSCValue> file(jsc_value_object_get_property(v.get(), "file"));
  EXPECT_EQ(js_text(file.get()), "line one\nline two");
}

TEST_F(ReplyValue, AFileThatRunsOutOfMemoryIsTheMemoryEnvelope) {
  ObjectRef<JSCValue> v;
  bridge::BytesReply answer{Reply::value("an export's text, long enough to be held"), true};
  fail_allocation(0);
  EXPECT_NO_THROW(v = reply_value(context_.get(), std::move(answer)));
  const bool hit = t_fail_in == -1;
  allocations_pass();
  ASSERT_TRUE(hit) << "the reply made no allocation";
  ASSERT_TRUE(v);
  ASSERT_TRUE(jsc_value_is_string(v.get()));
  EXPECT_EQ(js_text(v.get()), bridge::kNotEnoughMemoryEnvelope);
}

// ---- the size the page's bridge declares for a body ----

// The page script in a bare script context: the window is the global object,
// fetch records what it is asked and answers an empty JSON answer.
class PageBridge : public testing::Test {
 protected:
  void SetUp() override {
    run(R"JS(
      var window = globalThis;
      window.fetches = [];
      window.addEventListener = function () {};
      function Blob(parts) { this.parts = parts; }
      Blob.prototype.arrayBuffer = function () { return Promise.resolve(this.parts[0]); };
      window.fetch = function (url, init) {
        window.fetches.push({ url: url, init: init });
        return Promise.resolve({ ok: true, headers: { get: function () { return 'application/json'; } },
                                 json: function () { return Promise.resolve(null); } });
      };
    )JS");
    run(kBridgeScript);
  }

  ObjectRef<JSCValue> run(const std::string& code) {
    ObjectRef<JSCValue> v(jsc_context_evaluate(context_.get(), code.c_str(), static_cast<gssize>(code.size())));
    ObjectRef<JSCException> e(jsc_context_get_exception(context_.get()));
    if (e) ADD_FAILURE() << jsc_exception_get_message(e.get()) << " in " << code;
    jsc_context_clear_exception(context_.get());
    return v;
  }
  std::string text(const std::string& code) { return js_text(run(code).get()); }

  ObjectRef<JSCContext> context_{jsc_context_new()};
};

TEST_F(PageBridge, ABodyGoesWithItsSizeInTheHeaderTheHostReads) {
  struct Case {
    const char* payload;
    std::size_t size;
  };
  const Case cases[] = {{"new Uint8Array(1234)", 1234},
                        {"new ArrayBuffer(70000)", 70000},
                        {"new Uint8Array(new ArrayBuffer(64), 8, 40)", 40},
                        {"new Blob([new ArrayBuffer(4096)])", 4096},
                        {"new Uint8Array(0)", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    run("window.fetches = []; window.__BILLOWMERE__.invokeBytes('import_data', " + std::string(c.payload) + ");");
    // The promises have run by the time the evaluation returns.
    ASSERT_EQ(text("String(window.fetches.length)"), "1");
    EXPECT_EQ(text("window.fetches[0].url"), std::string(kBytesCallPath) + "import_data");
    EXPECT_EQ(text("String(window.fetches[0].init.body.byteLength)"), std::to_string(c.size));
    const std::string header = text("String(window.fetches[0].init.headers['" +
                                    std::string(bridge::kPayloadLengthHeader) + "'])");
    EXPECT_EQ(bridge::declared_payload_size(header), c.size) << "declared " << header;
  }
}

// ---- the web process's memory ----

// The values the web context is given at construction, as its class takes
// them: the property is write-only.
WebKitMemoryPressureSettings* g_given = nullptr;
void (*g_set_property)(GObject*, guint, const GValue*, GParamSpec*) = nullptr;

void recording_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  if (std::string_view(pspec->name) == "memory-pressure-settings" && g_value_get_boxed(value)) {
    if (g_given) webkit_memory_pressure_settings_free(g_given);
    g_given = webkit_memory_pressure_settings_copy(
        static_cast<WebKitMemoryPressureSettings*>(g_value_get_boxed(value)));
  }
  g_set_property(object, id, value, pspec);
}

// The engine makes a web context only with a display: run under one (see
// cmake/tests.cmake).
TEST(WebContextOnADisplay, TheWebProcessIsGivenTheProgramsMemoryLimits) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  auto* klass = static_cast<GObjectClass*>(g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT));
  g_set_property = klass->set_property;
  klass->set_property = recording_set_property;
  ObjectRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  ObjectRef<WebKitWebContext> context = new_web_context(data.get());
  klass->set_property = g_set_property;
  g_type_class_unref(klass);

  ASSERT_TRUE(context);
  EXPECT_EQ(webkit_web_context_get_website_data_manager(context.get()), data.get());
  ASSERT_NE(g_given, nullptr) << "the context was given no memory settings";
  EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(g_given), 600u);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(g_given), 0.5);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(g_given), 0.7);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(g_given), 30.0);
  webkit_memory_pressure_settings_free(g_given);
  g_given = nullptr;
}

}  // namespace
}  // namespace bm::shell
