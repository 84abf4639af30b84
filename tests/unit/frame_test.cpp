#include "commands/frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>

#include "commands/dispatcher.h"
#include "dates/clock.h"
#include "email/popup_queue.h"
#include "fakes/recording_desktop.h"
#include "json/json.h"
#include "model.h"
#include "store/database.h"
#include "support/test_support.h"

namespace bm {
namespace {

json::Value parse_ok(std::string_view text) {
  json::Value v;
  std::string err;
  EXPECT_TRUE(json::parse(text, v, err)) << text << ": " << err;
  return v;
}

// ---------------------------------------------------------------- one argument

// Reads one argument of command "cmd" under key "k" with the given reader and
// answers "ok:" + what was read, or the frame's error text.
using ArgReader = std::function<std::string(Args&)>;

std::string read_arg(const ArgReader& reader, std::string_view args_json) {
  json::Value v = parse_ok(args_json);
  CallArgs call{&v, false};
  Args args("cmd", call);
  std::string got = reader(args);
  return args.error().empty() ? "ok:" + got : args.error();
}

const ArgReader kI64 = [](Args& a) {
  int64_t x = 0;
  return a.i64("k", x) ? std::to_string(x) : "";
};
const ArgReader kU32 = [](Args& a) {
  uint32_t x = 0;
  return a.u32("k", x) ? std::to_string(x) : "";
};
const ArgReader kF64 = [](Args& a) {
  double x = 0;
  return a.f64("k", x) ? json::format_f64(x) : "";
};
const ArgReader kText = [](Args& a) {
  std::string x;
  return a.text("k", x) ? x : "";
};
const ArgReader kAny = [](Args& a) {
  const json::Value* x = nullptr;
  std::string out;
  if (a.any("k", x)) json::write_value(out, *x);
  return out;
};
const ArgReader kI64List = [](Args& a) {
  std::vector<int64_t> x;
  std::string out;
  if (a.i64_list("k", x))
    for (int64_t n : x) out += std::to_string(n) + ";";
  return out;
};

const std::string kOpening = "invalid args `k` for command `cmd`: ";

TEST(FrameArgs, TypesAcceptAndRefuseWithTheReadersWords) {
  struct Case {
    const char* type;
    const ArgReader* reader;
    const char* args;
    std::string want;
  } cases[] = {
      // integer
      {"i64", &kI64, R"({"k":7})", "ok:7"},
      {"i64", &kI64, R"({"k":-9223372036854775808})", "ok:-9223372036854775808"},
      {"i64", &kI64, R"({"k":9223372036854775807})", "ok:9223372036854775807"},
      {"i64", &kI64, R"({"k":9223372036854775808})",
       kOpening + "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64", &kI64, R"({"k":"7"})", kOpening + "invalid type: string \"7\", expected i64"},
      {"i64", &kI64, R"({"k":7.5})", kOpening + "invalid type: floating point `7.5`, expected i64"},
      {"i64", &kI64, R"({"k":7.0})", kOpening + "invalid type: floating point `7.0`, expected i64"},
      {"i64", &kI64, R"({"k":1e3})", kOpening + "invalid type: floating point `1000.0`, expected i64"},
      {"i64", &kI64, R"({"k":-9223372036854775809})",
       kOpening + "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {"i64", &kI64, R"({"k":true})", kOpening + "invalid type: boolean `true`, expected i64"},
      {"i64", &kI64, R"({"k":null})", kOpening + "invalid type: null, expected i64"},
      {"i64", &kI64, R"({"k":[1]})", kOpening + "invalid type: sequence, expected i64"},
      {"i64", &kI64, R"({"k":{}})", kOpening + "invalid type: map, expected i64"},
      // unsigned 32-bit
      {"u32", &kU32, R"({"k":0})", "ok:0"},
      {"u32", &kU32, R"({"k":4294967295})", "ok:4294967295"},
      {"u32", &kU32, R"({"k":4294967296})", kOpening + "invalid value: integer `4294967296`, expected u32"},
      {"u32", &kU32, R"({"k":-1})", kOpening + "invalid value: integer `-1`, expected u32"},
      {"u32", &kU32, R"({"k":2.0})", kOpening + "invalid type: floating point `2.0`, expected u32"},
      {"u32", &kU32, R"({"k":"4"})", kOpening + "invalid type: string \"4\", expected u32"},
      // real
      {"f64", &kF64, R"({"k":2})", "ok:2.0"},
      {"f64", &kF64, R"({"k":-3})", "ok:-3.0"},
      {"f64", &kF64, R"({"k":0.5})", "ok:0.5"},
      {"f64", &kF64, R"({"k":18446744073709551615})", "ok:1.8446744073709552e19"},
      {"f64", &kF64, R"({"k":"2"})", kOpening + "invalid type: string \"2\", expected f64"},
      {"f64", &kF64, R"({"k":null})", kOpening + "invalid type: null, expected f64"},
      // text
      {"text", &kText, R"({"k":"a\"b"})", "ok:a\"b"},
      {"text", &kText, R"({"k":""})", "ok:"},
      {"text", &kText, R"({"k":5})", kOpening + "invalid type: integer `5`, expected a string"},
      {"text", &kText, R"({"k":false})", kOpening + "invalid type: boolean `false`, expected a string"},
      // any value
      {"any", &kAny, R"({"k":null})", "ok:null"},
      {"any", &kAny, R"({"k":{"b":[1,2.5]}})", "ok:{\"b\":[1,2.5]}"},
      // list of integer
      {"list", &kI64List, R"({"k":[]})", "ok:"},
      {"list", &kI64List, R"({"k":[3,-4]})", "ok:3;-4;"},
      {"list", &kI64List, R"({"k":"x"})", kOpening + "invalid type: string \"x\", expected a sequence"},
      {"list", &kI64List, R"({"k":{"0":1}})", kOpening + "invalid type: map, expected a sequence"},
      {"list", &kI64List, R"({"k":[1,"a"]})", kOpening + "invalid type: string \"a\", expected i64"},
      {"list", &kI64List, R"({"k":[1,2.5]})", kOpening + "invalid type: floating point `2.5`, expected i64"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_arg(*c.reader, c.args), c.want) << c.type << " " << c.args;
}

TEST(FrameArgs, AMissingKeyAndArgumentsThatAreNoObject) {
  const std::string missing = kOpening + "command cmd missing required key k";
  const ArgReader* readers[] = {&kI64, &kU32, &kF64, &kText, &kAny, &kI64List};
  const char* args[] = {"{}", R"({"K":1})", R"({"k ":1})", "[1]", "null", "\"k\"", "5"};
  for (const ArgReader* r : readers)
    for (const char* a : args) EXPECT_EQ(read_arg(*r, a), missing) << a;
}

TEST(FrameArgs, NoArgumentValueAtAllIsMissing) {
  CallArgs call{nullptr, false};
  Args args("cmd", call);
  int64_t x;
  EXPECT_FALSE(args.i64("k", x));
  EXPECT_EQ(args.error(), kOpening + "command cmd missing required key k");
}

TEST(FrameArgs, ABytesPayload) {
  json::Value v = parse_ok(R"({"k":1})");
  CallArgs call{&v, true};
  Args args("import_data", call);
  std::string content;
  EXPECT_FALSE(args.text("content", content));
  EXPECT_EQ(args.error(),
            "invalid args `content` for command `import_data`: command import_data expected a value for key content "
            "but the IPC call used a bytes payload");
  Reply r = args.error_reply();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, args.error());
}

TEST(FrameArgs, OtherMembersAreIgnoredAndALaterDuplicateWins) {
  EXPECT_EQ(read_arg(kI64, R"({"x":"junk","k":3,"y":{"deep":[null]}})"), "ok:3");
  EXPECT_EQ(read_arg(kI64, R"({"k":"no","k":4})"), "ok:4");
}

TEST(FrameArgs, TheFirstFailureIsKept) {
  json::Value v = parse_ok(R"({"id":"7","data":5})");
  CallArgs call{&v, false};
  Args args("update_client", call);
  int64_t id;
  ClientInput data;
  bool ok = args.i64("id", id) && args.record("data", data);
  EXPECT_FALSE(ok);
  EXPECT_EQ(args.error(), "invalid args `id` for command `update_client`: invalid type: string \"7\", expected i64");
  // A later failed read does not replace it.
  EXPECT_FALSE(args.record("data", data));
  EXPECT_EQ(args.error(), "invalid args `id` for command `update_client`: invalid type: string \"7\", expected i64");
}

// ---------------------------------------------------------------- records

std::string read_client(std::string_view text, ClientInput* out = nullptr) {
  ClientInput c;
  std::string err;
  bool ok = read_record(c, parse_ok(text), err);
  if (out) *out = c;
  return ok ? "ok" : err;
}

TEST(FrameRecord, ObjectByMemberNameInAnyOrder) {
  ClientInput c;
  EXPECT_EQ(read_client(R"({"color":"#fff","weekly_target":40,"extra":{"a":[1]},"nicknames":["a","b"],
                            "name":"Acme","sf_url":null})",
                        &c),
            "ok");
  EXPECT_EQ(c.name, "Acme");
  EXPECT_EQ(c.nicknames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.weekly_target, 40.0);
  EXPECT_FALSE(c.sf_url.has_value());
  EXPECT_FALSE(c.domain_match.has_value());
  ASSERT_TRUE(c.color.has_value());
  EXPECT_EQ(*c.color, "#fff");
}

TEST(FrameRecord, ArrayHoldsEveryFieldInOrder) {
  ClientInput c;
  EXPECT_EQ(read_client(R"(["Acme",[],2.5,null,"acme.com",null])", &c), "ok");
  EXPECT_EQ(c.name, "Acme");
  EXPECT_TRUE(c.nicknames.empty());
  EXPECT_EQ(c.weekly_target, 2.5);
  EXPECT_FALSE(c.sf_url.has_value());
  ASSERT_TRUE(c.domain_match.has_value());
  EXPECT_EQ(*c.domain_match, "acme.com");
}

TEST(FrameRecord, ClientInputFailures) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"{}", "missing field `name`"},
      {R"({"weekly_target":1,"nicknames":[]})", "missing field `name`"},
      {R"({"name":"a","weekly_target":1})", "missing field `nicknames`"},
      {R"({"name":"a","nicknames":[]})", "missing field `weekly_target`"},
      {R"({"name":"a","name":"b","nicknames":[],"weekly_target":1})", "duplicate field `name`"},
      // the duplicate is found before the second value is read
      {R"({"name":"a","name":5,"nicknames":[],"weekly_target":1})", "duplicate field `name`"},
      {R"({"sf_url":null,"sf_url":null,"name":"a","nicknames":[],"weekly_target":1})", "duplicate field `sf_url`"},
      // a failing member ends the reading where it stands
      {R"({"name":5,"nicknames":[]})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","nicknames":null,"weekly_target":1})", "invalid type: null, expected a sequence"},
      {R"({"name":"a","nicknames":[1],"weekly_target":1})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","nicknames":[],"weekly_target":"40"})", "invalid type: string \"40\", expected f64"},
      {R"({"name":"a","nicknames":[],"weekly_target":1,"color":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":null,"nicknames":[],"weekly_target":1})", "invalid type: null, expected a string"},
      // arrays
      {"[]", "invalid length 0, expected struct ClientInput with 6 elements"},
      {R"(["a",[]])", "invalid length 2, expected struct ClientInput with 6 elements"},
      {R"(["a",[],1,null,null])", "invalid length 5, expected struct ClientInput with 6 elements"},
      {R"(["a",[],1,null,null,null,7])", "invalid length 7, expected fewer elements in array"},
      {R"(["a",null,1,null,null,null])", "invalid type: null, expected a sequence"},
      {R"(["a",[],1,2])", "invalid type: integer `2`, expected a string"},
      // other kinds
      {"\"x\"", "invalid type: string \"x\", expected struct ClientInput"},
      {"5", "invalid type: integer `5`, expected struct ClientInput"},
      {"null", "invalid type: null, expected struct ClientInput"},
      {"true", "invalid type: boolean `true`, expected struct ClientInput"},
      {"-2.5", "invalid type: floating point `-2.5`, expected struct ClientInput"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_client(c.text), c.want) << c.text;
}

template <class R>
std::string read_as(std::string_view text) {
  R r{};
  std::string err;
  return read_record(r, parse_ok(text), err) ? "ok" : err;
}

TEST(FrameRecord, NamesAndLengthsOfEveryArgumentRecord) {
  struct Case {
    const char* type_text;
    std::string (*read)(std::string_view);
    const char* length_text;
    const char* first_missing;
  } cases[] = {
      {"struct ClientInput", read_as<ClientInput>, "struct ClientInput with 6 elements", "name"},
      {"struct LogInput", read_as<LogInput>, "struct LogInput with 5 elements", "date"},
      {"struct InternalPresetInput", read_as<InternalPresetInput>, "struct InternalPresetInput with 4 elements",
       "name"},
      {"struct NoteTemplateInput", read_as<NoteTemplateInput>, "struct NoteTemplateInput with 2 elements",
       "content"},
      {"struct EmailBatchEntry", read_as<EmailBatchEntry>, "struct EmailBatchEntry with 6 elements", "email_id"},
      {"struct EmailTimeUpdate", read_as<EmailTimeUpdate>, "struct EmailTimeUpdate with 2 elements",
       "conversation_id"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.read("[]"), std::string("invalid length 0, expected ") + c.length_text);
    EXPECT_EQ(c.read("{\"other\":1}"), std::string("missing field `") + c.first_missing + "`");
    EXPECT_EQ(c.read("\"s\""), std::string("invalid type: string \"s\", expected ") + c.type_text);
    EXPECT_EQ(c.read("{}"), std::string("missing field `") + c.first_missing + "`");
  }
}

TEST(FrameRecord, AReusedRecordTakesOnlyWhatWasRead) {
  LogInput in;
  in.client_id = 9;
  in.preset_id = 8;
  std::string err;
  ASSERT_TRUE(read_record(in, parse_ok(R"({"date":"d","hours":1,"notes":"","preset_id":null})"), err)) << err;
  EXPECT_FALSE(in.client_id.has_value());
  EXPECT_FALSE(in.preset_id.has_value());
}

TEST(FrameRecord, LogInput) {
  LogInput in;
  std::string err;
  ASSERT_TRUE(read_record(in, parse_ok(R"({"date":"2024-01-08","hours":2,"notes":"","client_id":3})"), err)) << err;
  EXPECT_EQ(in.client_id, std::optional<int64_t>(3));
  EXPECT_FALSE(in.preset_id.has_value());
  EXPECT_EQ(in.date, "2024-01-08");
  EXPECT_EQ(in.hours, 2.0);
  EXPECT_EQ(in.notes, "");

  ASSERT_TRUE(read_record(in, parse_ok(R"([null,4,"d",1.5,"n"])"), err)) << err;
  EXPECT_FALSE(in.client_id.has_value());
  EXPECT_EQ(in.preset_id, std::optional<int64_t>(4));

  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"date":"d","notes":""})", "missing field `hours`"},
      {R"({"date":"d","hours":1})", "missing field `notes`"},
      {R"({"client_id":1.5,"date":"d","hours":1,"notes":""})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"preset_id":"2","date":"d","hours":1,"notes":""})", "invalid type: string \"2\", expected i64"},
      {R"({"date":"d","hours":null,"notes":""})", "invalid type: null, expected f64"},
      {R"({"date":"d","hours":1,"notes":"","hours":2})", "duplicate field `hours`"},
  };
  for (const Case& c : cases) {
    LogInput x;
    EXPECT_FALSE(read_record(x, parse_ok(c.text), err)) << c.text;
    EXPECT_EQ(err, c.want) << c.text;
  }
}

TEST(FrameRecord, PresetTemplateAndEmailRecords) {
  std::string err;
  InternalPresetInput p;
  ASSERT_TRUE(read_record(p, parse_ok(R"(["Admin",0.5,"note",true])"), err)) << err;
  EXPECT_EQ(p.name, "Admin");
  EXPECT_EQ(p.default_duration, 0.5);
  EXPECT_EQ(p.default_note, "note");
  EXPECT_TRUE(p.auto_submit);
  EXPECT_FALSE(read_record(p, parse_ok(R"({"name":"a","default_duration":1,"default_note":"","auto_submit":1})"), err));
  EXPECT_EQ(err, "invalid type: integer `1`, expected a boolean");

  NoteTemplateInput t;
  ASSERT_TRUE(read_record(t, parse_ok(R"({"content":"c","shortcode":""})"), err)) << err;
  ASSERT_TRUE(t.shortcode.has_value());  // empty stays apart from absent
  EXPECT_EQ(*t.shortcode, "");
  NoteTemplateInput t2;
  ASSERT_TRUE(read_record(t2, parse_ok(R"(["c",null])"), err)) << err;
  EXPECT_FALSE(t2.shortcode.has_value());
  EXPECT_FALSE(read_record(t2, parse_ok(R"({"content":"c","shortcode":5})"), err));
  EXPECT_EQ(err, "invalid type: integer `5`, expected a string");
  EXPECT_FALSE(read_record(t2, parse_ok(R"(["c"])"), err));
  EXPECT_EQ(err, "invalid length 1, expected struct NoteTemplateInput with 2 elements");

  std::vector<EmailBatchEntry> entries;
  ASSERT_TRUE(read_record_list(entries, parse_ok(R"([{"email_id":"e1","subject":"s","sent_on":"t","client_id":2,
      "date":"2024-01-08","minutes":15},["e2","s2","t2",3,"d",-5]])"), err)) << err;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].email_id, "e1");
  EXPECT_EQ(entries[0].client_id, 2);
  EXPECT_EQ(entries[0].minutes, 15);
  EXPECT_EQ(entries[1].date, "d");
  EXPECT_EQ(entries[1].minutes, -5);
  EXPECT_FALSE(read_record_list(entries, parse_ok(R"([{"email_id":"e","subject":"s","sent_on":"t","client_id":2,
      "date":"d","minutes":15.0}])"), err));
  EXPECT_EQ(err, "invalid type: floating point `15.0`, expected i64");
  EXPECT_FALSE(read_record_list(entries, parse_ok(R"({"email_id":"e"})"), err));
  EXPECT_EQ(err, "invalid type: map, expected a sequence");

  std::vector<EmailTimeUpdate> updates;
  EXPECT_FALSE(read_record_list(updates, parse_ok(R"([{"minutes":1}])"), err));
  EXPECT_EQ(err, "missing field `conversation_id`");
  EXPECT_FALSE(read_record_list(updates, parse_ok(R"([{"conversation_id":"c","minutes":7.5}])"), err));
  EXPECT_EQ(err, "invalid type: floating point `7.5`, expected i64");
  ASSERT_TRUE(read_record_list(updates, parse_ok(R"([["c",7],{"minutes":0,"conversation_id":"d"}])"), err)) << err;
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].conversation_id, "d");
}

TEST(FrameRecord, ThroughArgsTheOpeningComesFirst) {
  json::Value v = parse_ok(R"({"data":{"name":"a","nicknames":[]}})");
  CallArgs call{&v, false};
  Args args("create_client", call);
  ClientInput c;
  EXPECT_FALSE(args.record("data", c));
  EXPECT_EQ(args.error(), "invalid args `data` for command `create_client`: missing field `weekly_target`");

  json::Value list = parse_ok(R"({"entries":[{"email_id":"e"}]})");
  CallArgs call2{&list, false};
  Args args2("log_email_batch", call2);
  std::vector<EmailBatchEntry> entries;
  EXPECT_FALSE(args2.record_list("entries", entries));
  EXPECT_EQ(args2.error(), "invalid args `entries` for command `log_email_batch`: missing field `subject`");
}

// ---------------------------------------------------------------- records written

TEST(ModelWrite, RecordsInTheirOrderWithNullsAndRealForms) {
  std::string out;
  Client c{7, "A\"cme", {"a", "b"}, 40, std::nullopt, std::string("acme.com"), std::nullopt};
  write_json(out, c);
  EXPECT_EQ(out, R"({"id":7,"name":"A\"cme","nicknames":["a","b"],"weekly_target":40.0,"sf_url":null,)"
                 R"("domain_match":"acme.com","color":null})");

  out.clear();
  write_json(out, LogEntry{3, std::nullopt, 2, "2024-01-08", 0.5, "line\nnext\x1b"});
  EXPECT_EQ(out, R"({"id":3,"client_id":null,"preset_id":2,"date":"2024-01-08","hours":0.5,"notes":"line\nnext\u001b"})");

  out.clear();
  write_json(out, InternalPreset{1, "Admin", 1, "", true});
  EXPECT_EQ(out, R"({"id":1,"name":"Admin","default_duration":1.0,"default_note":"","auto_submit":true})");

  out.clear();
  write_json_list(out, std::vector<NoteTemplate>{{1, "c", std::nullopt}, {2, "d", std::string("")}});
  EXPECT_EQ(out, R"([{"id":1,"content":"c","shortcode":null},{"id":2,"content":"d","shortcode":""}])");

  out.clear();
  write_json(out, PendingEmail{"conv", "Re: x", 4, "Acme", ""});
  EXPECT_EQ(out, R"({"id":"conv","subject":"Re: x","matched_client_id":4,"matched_client_name":"Acme","sent_on":""})");

  out.clear();
  write_json(out, LogEntry{1, 1, std::nullopt, "d", std::numeric_limits<double>::infinity(), ""});
  EXPECT_EQ(out, R"({"id":1,"client_id":1,"preset_id":null,"date":"d","hours":null,"notes":""})");

  out.clear();
  write_json_list(out, std::vector<Client>{});
  EXPECT_EQ(out, "[]");
}

// ---------------------------------------------------------------- through the dispatcher

class DispatchFrame : public ::testing::Test {
 protected:
  void SetUp() override { testing::open_database(db_, folders_.app_data_dir()); }

  std::optional<Reply> call(std::string_view name, std::string_view args_json) {
    json::Value v = parse_ok(args_json);
    return dispatch_command(ctx_, name, CallArgs{&v, false});
  }
  std::string error_of(std::string_view name, std::string_view args_json) {
    std::optional<Reply> r = call(name, args_json);
    if (!r) return "not handled";
    return r->ok ? "ok: " + r->body : r->body;
  }

  testing::TempFolders folders_;
  Database db_;
  PopupQueue queue_;
  RecordingDesktop desktop_;
  FixedClock clock_{std::chrono::system_clock::now()};
  CommandContext ctx_{db_, queue_, desktop_, clock_};
};

TEST_F(DispatchFrame, NamesAreComparedExactly) {
  for (const char* name : {"get_Clients", " get_clients", "get_clients ", "GET_CLIENTS", "", "get_client"})
    EXPECT_FALSE(call(name, "{}").has_value()) << name;
  EXPECT_EQ(command_not_found("get_Clients"), "Command get_Clients not found");
  for (std::string_view name : kCommandNames) EXPECT_FALSE(name.empty());
}

TEST_F(DispatchFrame, ArgumentFailuresComeBeforeTheHandler) {
  struct Case {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"create_client", "{}",
       "invalid args `data` for command `create_client`: command create_client missing required key data"},
      {"update_client", R"({"id":"7","data":"malformed"})",
       "invalid args `id` for command `update_client`: invalid type: string \"7\", expected i64"},
      {"delete_log", R"({"id":7.5})",
       "invalid args `id` for command `delete_log`: invalid type: floating point `7.5`, expected i64"},
      {"get_weekly_totals", R"({"weeksBack":-1})",
       "invalid args `weeksBack` for command `get_weekly_totals`: invalid value: integer `-1`, expected u32"},
      {"export_data", "{}",
       "invalid args `localPrefs` for command `export_data`: command export_data missing required key localPrefs"},
      {"create_client", R"({"data":["a",[]]})",
       "invalid args `data` for command `create_client`: invalid length 2, expected struct ClientInput with 6 "
       "elements"},
      {"create_client", "[1]",
       "invalid args `data` for command `create_client`: command create_client missing required key data"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.name, c.args), c.want) << c.name << " " << c.args;
}

TEST_F(DispatchFrame, ResultsAreWrittenByTheRules) {
  // Three hours come back as 3.0; members the command does not define change nothing.
  std::string created =
      error_of("create_client", R"({"data":{"name":"q\"\\\n\u001b","nicknames":[],"weekly_target":3},"x":1})");
  EXPECT_EQ(created, R"(ok: {"id":1,"name":"q\"\\\n\u001b","nicknames":[],"weekly_target":3.0,)"
                     R"("sf_url":null,"domain_match":null,"color":null})");
  EXPECT_EQ(error_of("export_data", R"({"localPrefs":null})").rfind("ok: ", 0), 0u);
}

}  // namespace
}  // namespace bm
