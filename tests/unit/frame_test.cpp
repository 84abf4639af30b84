/*
 * Exercises the command frame. Args reads one named argument of a JSON call on behalf of a
 * command, read_record and read_record_list turn objects or positional arrays into input records,
 * write_json renders model records, and dispatch_command ties reading, handling and writing
 * together. Failures are compared as whole message texts, so any change in wording, in the
 * "invalid args" opening or in the order of checks shows up here. The ArgReader table lets one
 * helper run every typed reader against raw JSON text. The DispatchFrame fixture opens a real
 * database in temporary folders and hands it, with fakes, to a CommandContext.
 */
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

// Reports a parse failure as a test failure but still answers a null Value, so the caller keeps
// running and fails on its own check.
json::Value parse_ok(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << v.error();
  return v.value_or(json::Value());
}

// ---------------------------------------------------------------- one argument

// Reads one argument of command "cmd" under key "k" with the given reader and
// answers "ok:" + what was read, or the frame's error text.
using ArgReader = std::function<Result<std::string>(Args&)>;

// CallArgs holds the address of the local Value, so the Args built here is only used within this
// call.
std::string read_arg(const ArgReader& reader, std::string_view args_json) {
  json::Value v = parse_ok(args_json);
  CallArgs call{&v, false};
  Args args("cmd", call);
  Result<std::string> got = reader(args);
  return got ? "ok:" + *got : got.error();
}

// std::to_string renders the signed extremes exactly as their JSON digits, so both bounds can be
// compared as text.
const ArgReader kI64 = [](Args& a) -> Result<std::string> {
  BM_TRY_ASSIGN(int64_t x, a.i64("k"));
  return std::to_string(x);
};
const ArgReader kU32 = [](Args& a) -> Result<std::string> {
  BM_TRY_ASSIGN(uint32_t x, a.u32("k"));
  return std::to_string(x);
};
// Goes through format_f64, the writer's real form, so an integer argument 2 shows as 2.0.
const ArgReader kF64 = [](Args& a) -> Result<std::string> {
  BM_TRY_ASSIGN(double x, a.f64("k"));
  return json::format_f64(x);
};
const ArgReader kText = [](Args& a) -> Result<std::string> { return a.text("k"); };
// Writes back whatever value was found, so any JSON kind, null included, is accepted.
const ArgReader kAny = [](Args& a) -> Result<std::string> {
  BM_TRY_ASSIGN(const json::Value* x, a.any("k"));
  std::string out;
  json::write_value(out, *x);
  return out;
};
// Each element is followed by ";", so [] reads as "ok:" and [3,-4] as "ok:3;-4;".
const ArgReader kI64List = [](Args& a) -> Result<std::string> {
  BM_TRY_ASSIGN(std::vector<int64_t> x, a.i64_list("k"));
  std::string out;
  for (int64_t n : x) out += std::to_string(n) + ";";
  return out;
};

// Every argument error begins with this text, which names the key and the command, ahead of the
// reader's own words.
const std::string kOpening = "invalid args `k` for command `cmd`: ";

// Integers follow the reader's kinds. 9223372036854775808 is a UInt past i64, so it is an invalid
// value. -9223372036854775809 was already read as a Float, so it is an invalid type and is shown
// in the writer's exponent form. u32 rejects -1 and 4294967296 by value but 2.0 by type.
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
      {"i64", &kI64, R"({"k":-0})", "ok:0"},  // no fraction, no exponent: an integer
      {"i64", &kI64, R"({"k":-0.0})", kOpening + "invalid type: floating point `-0.0`, expected i64"},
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
      {"u32", &kU32, R"({"k":-0})", "ok:0"},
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
      {"list", &kI64List, R"({"k":[-0]})", "ok:0;"},
      {"list", &kI64List, R"({"k":"x"})", kOpening + "invalid type: string \"x\", expected a sequence"},
      {"list", &kI64List, R"({"k":{"0":1}})", kOpening + "invalid type: map, expected a sequence"},
      {"list", &kI64List, R"({"k":[1,"a"]})", kOpening + "invalid type: string \"a\", expected i64"},
      {"list", &kI64List, R"({"k":[1,2.5]})", kOpening + "invalid type: floating point `2.5`, expected i64"},
  };
  // f64 accepts any number, so 18446744073709551615 becomes the nearest double and prints in
  // exponent form because it is past 1e16. text refuses every non-string, and a list fails on its
  // first bad element with that element's words.
  for (const Case& c : cases) EXPECT_EQ(read_arg(*c.reader, c.args), c.want) << c.type << " " << c.args;
}

// Key lookup is exact in case and spacing, and arguments that are not an object have no keys at
// all. That is why every reader gives the same missing-key text for all seven inputs.
TEST(FrameArgs, AMissingKeyAndArgumentsThatAreNoObject) {
  const std::string missing = kOpening + "command cmd missing required key k";
  const ArgReader* readers[] = {&kI64, &kU32, &kF64, &kText, &kAny, &kI64List};
  const char* args[] = {"{}", R"({"K":1})", R"({"k ":1})", "[1]", "null", "\"k\"", "5"};
  for (const ArgReader* r : readers)
    for (const char* a : args) EXPECT_EQ(read_arg(*r, a), missing) << a;
}

// A null value pointer in CallArgs behaves like an argument object without the key.
TEST(FrameArgs, NoArgumentValueAtAllIsMissing) {
  CallArgs call{nullptr, false};
  Args args("cmd", call);
  Result<int64_t> x = args.i64("k");
  EXPECT_FALSE(x.ok());
  EXPECT_EQ(x.error(), kOpening + "command cmd missing required key k");
}

// The second CallArgs field marks a bytes payload, and a keyed read then fails whatever the JSON
// holds. A Reply built from that Error carries ok false, with the message as its body.
TEST(FrameArgs, ABytesPayload) {
  json::Value v = parse_ok(R"({"k":1})");
  CallArgs call{&v, true};
  Args args("import_data", call);
  Result<std::string> content = args.text("content");
  EXPECT_FALSE(content.ok());
  EXPECT_EQ(content.error(),
            "invalid args `content` for command `import_data`: command import_data expected a value for key content "
            "but the IPC call used a bytes payload");
  Reply r(Error{content.error()});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, content.error());
}

// Unknown members are skipped unchecked. With a repeated key the last one is read, so the string
// "no" never reaches the i64 reader, unlike records, where a repeat is an error.
TEST(FrameArgs, OtherMembersAreIgnoredAndALaterDuplicateWins) {
  EXPECT_EQ(read_arg(kI64, R"({"x":"junk","k":3,"y":{"deep":[null]}})"), "ok:3");
  EXPECT_EQ(read_arg(kI64, R"({"k":"no","k":4})"), "ok:4");
}

// data is 5, which would also fail as a record; the expected text is the id error because id is
// read first.
TEST(FrameArgs, TheFirstFailureIsKept) {
  json::Value v = parse_ok(R"({"id":"7","data":5})");
  CallArgs call{&v, false};
  Args args("update_client", call);
  // A handler reads its arguments in order and answers the first failure.
  auto first_failure = [&]() -> Status {
    BM_TRY(args.i64("id"));
    BM_TRY(args.record<ClientInput>("data"));
    return {};
  };
  Status read = first_failure();
  EXPECT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "invalid args `id` for command `update_client`: invalid type: string \"7\", expected i64");
  // A later failed read does not replace it: the handler answers the same.
  EXPECT_FALSE(args.record<ClientInput>("data").ok());
  EXPECT_EQ(first_failure().error(),
            "invalid args `id` for command `update_client`: invalid type: string \"7\", expected i64");
}

// ---------------------------------------------------------------- records

std::string read_client(std::string_view text, ClientInput* out = nullptr) {
  // Copies into out only on success. The answer is "ok" or the bare record error, with no argument
  // opening in front.
  Result<ClientInput> c = read_record<ClientInput>(parse_ok(text));
  if (out && c) *out = *c;
  return c ? "ok" : c.error();
}

// Members may come in any order, and unknown ones such as extra are ignored. An integer 40 fills
// the real weekly_target, and both a null sf_url and an omitted domain_match leave their optionals
// empty.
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

// The array form is positional, in the order name, nicknames, weekly_target, sf_url, domain_match,
// color, which is the six elements the length check counts.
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

// Missing fields are reported in field order, so {} names name first. A duplicate or a bad member
// value stops reading before any missing check, which is why {"name":5,"nicknames":[]} reports the
// integer rather than the absent weekly_target.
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
  // In array form each element is checked before the length. ["a",[],1,2] is short but fails on 2
  // in the sf_url slot, while seven elements report "expected fewer elements" rather than the
  // struct length.
  for (const Case& c : cases) EXPECT_EQ(read_client(c.text), c.want) << c.text;
}

// Adapts read_record for any record type to the single signature that the table below stores as a
// function pointer.
template <class R>
std::string read_as(std::string_view text) {
  Result<R> r = read_record<R>(parse_ok(text));
  return r ? "ok" : r.error();
}

// The empty array shows each record's field count. Both {} and an object with only an unknown
// member name the first required field. For LogInput that is date, because the two optional ids
// come before it in the array layout.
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

// Reading into an existing record resets every optional the input leaves unset. client_id is
// absent and preset_id is null, and both end empty instead of keeping 9 and 8.
TEST(FrameRecord, AReusedRecordTakesOnlyWhatWasRead) {
  LogInput in;
  in.client_id = 9;
  in.preset_id = 8;
  Status read = read_record(LogInput::layout(), &in, parse_ok(R"({"date":"d","hours":1,"notes":"","preset_id":null})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(in.client_id.has_value());
  EXPECT_FALSE(in.preset_id.has_value());
}

// The integer hours 2 is read as the real 2.0. In array form, [null,4,"d",1.5,"n"] fills
// client_id, preset_id, date, hours and notes in that order.
TEST(FrameRecord, LogInput) {
  Result<LogInput> read = read_record<LogInput>(parse_ok(R"({"date":"2024-01-08","hours":2,"notes":"","client_id":3})"));
  ASSERT_TRUE(read.ok()) << read.error();
  LogInput in = *read;
  EXPECT_EQ(in.client_id, std::optional<int64_t>(3));
  EXPECT_FALSE(in.preset_id.has_value());
  EXPECT_EQ(in.date, "2024-01-08");
  EXPECT_EQ(in.hours, 2.0);
  EXPECT_EQ(in.notes, "");

  read = read_record<LogInput>(parse_ok(R"([null,4,"d",1.5,"n"])"));
  ASSERT_TRUE(read.ok()) << read.error();
  in = *read;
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
    Result<LogInput> x = read_record<LogInput>(parse_ok(c.text));
    EXPECT_FALSE(x.ok()) << c.text;
    EXPECT_EQ(x.error(), c.want) << c.text;
  }
}

// auto_submit takes only a boolean, so 1 fails. A shortcode of "" is kept as a present empty
// string, while null leaves it absent.
TEST(FrameRecord, PresetTemplateAndEmailRecords) {
  Result<InternalPresetInput> preset = read_record<InternalPresetInput>(parse_ok(R"(["Admin",0.5,"note",true])"));
  ASSERT_TRUE(preset.ok()) << preset.error();
  const InternalPresetInput& p = *preset;
  EXPECT_EQ(p.name, "Admin");
  EXPECT_EQ(p.default_duration, 0.5);
  EXPECT_EQ(p.default_note, "note");
  EXPECT_TRUE(p.auto_submit);
  Result<InternalPresetInput> bad_preset = read_record<InternalPresetInput>(
      parse_ok(R"({"name":"a","default_duration":1,"default_note":"","auto_submit":1})"));
  EXPECT_FALSE(bad_preset.ok());
  EXPECT_EQ(bad_preset.error(), "invalid type: integer `1`, expected a boolean");

  Result<NoteTemplateInput> t = read_record<NoteTemplateInput>(parse_ok(R"({"content":"c","shortcode":""})"));
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_TRUE(t->shortcode.has_value());  // empty stays apart from absent
  EXPECT_EQ(*t->shortcode, "");
  Result<NoteTemplateInput> t2 = read_record<NoteTemplateInput>(parse_ok(R"(["c",null])"));
  ASSERT_TRUE(t2.ok()) << t2.error();
  EXPECT_FALSE(t2->shortcode.has_value());
  t2 = read_record<NoteTemplateInput>(parse_ok(R"({"content":"c","shortcode":5})"));
  EXPECT_FALSE(t2.ok());
  EXPECT_EQ(t2.error(), "invalid type: integer `5`, expected a string");
  t2 = read_record<NoteTemplateInput>(parse_ok(R"(["c"])"));
  EXPECT_FALSE(t2.ok());
  EXPECT_EQ(t2.error(), "invalid length 1, expected struct NoteTemplateInput with 2 elements");

  // A record list needs a JSON array and may mix object and array elements. It stops at the first
  // failing element; minutes is an i64, so -5 passes and 15.0 fails.
  Result<std::vector<EmailBatchEntry>> read_entries =
      read_record_list<EmailBatchEntry>(parse_ok(R"([{"email_id":"e1","subject":"s","sent_on":"t","client_id":2,
      "date":"2024-01-08","minutes":15},["e2","s2","t2",3,"d",-5]])"));
  ASSERT_TRUE(read_entries.ok()) << read_entries.error();
  const std::vector<EmailBatchEntry>& entries = *read_entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].email_id, "e1");
  EXPECT_EQ(entries[0].client_id, 2);
  EXPECT_EQ(entries[0].minutes, 15);
  EXPECT_EQ(entries[1].date, "d");
  EXPECT_EQ(entries[1].minutes, -5);
  Result<std::vector<EmailBatchEntry>> bad_entries =
      read_record_list<EmailBatchEntry>(parse_ok(R"([{"email_id":"e","subject":"s","sent_on":"t","client_id":2,
      "date":"d","minutes":15.0}])"));
  EXPECT_FALSE(bad_entries.ok());
  EXPECT_EQ(bad_entries.error(), "invalid type: floating point `15.0`, expected i64");
  bad_entries = read_record_list<EmailBatchEntry>(parse_ok(R"({"email_id":"e"})"));
  EXPECT_FALSE(bad_entries.ok());
  EXPECT_EQ(bad_entries.error(), "invalid type: map, expected a sequence");

  // EmailTimeUpdate is conversation_id then minutes. In object form the member order is free, as
  // the second element shows.
  Result<std::vector<EmailTimeUpdate>> updates = read_record_list<EmailTimeUpdate>(parse_ok(R"([{"minutes":1}])"));
  EXPECT_FALSE(updates.ok());
  EXPECT_EQ(updates.error(), "missing field `conversation_id`");
  updates = read_record_list<EmailTimeUpdate>(parse_ok(R"([{"conversation_id":"c","minutes":7.5}])"));
  EXPECT_FALSE(updates.ok());
  EXPECT_EQ(updates.error(), "invalid type: floating point `7.5`, expected i64");
  updates = read_record_list<EmailTimeUpdate>(parse_ok(R"([["c",7],{"minutes":0,"conversation_id":"d"}])"));
  ASSERT_TRUE(updates.ok()) << updates.error();
  ASSERT_EQ(updates->size(), 2u);
  EXPECT_EQ((*updates)[1].conversation_id, "d");
}

// Through Args the record's own error follows the argument opening. For the list, the failing
// element has email_id, so its next missing field, subject, is reported.
TEST(FrameRecord, ThroughArgsTheOpeningComesFirst) {
  json::Value v = parse_ok(R"({"data":{"name":"a","nicknames":[]}})");
  CallArgs call{&v, false};
  Args args("create_client", call);
  Result<ClientInput> c = args.record<ClientInput>("data");
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "invalid args `data` for command `create_client`: missing field `weekly_target`");

  json::Value list = parse_ok(R"({"entries":[{"email_id":"e"}]})");
  CallArgs call2{&list, false};
  Args args2("log_email_batch", call2);
  Result<std::vector<EmailBatchEntry>> entries = args2.record_list<EmailBatchEntry>("entries");
  EXPECT_FALSE(entries.ok());
  EXPECT_EQ(entries.error(), "invalid args `entries` for command `log_email_batch`: missing field `subject`");
}

// ---------------------------------------------------------------- records written

TEST(ModelWrite, RecordsInTheirOrderWithNullsAndRealForms) {
  // Fields are written in declaration order with id first. Optionals print null, a whole real such
  // as 40 prints as 40.0, and text is escaped as write_string does.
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
  // A non-finite hours value has no JSON form and is written as null.
  write_json(out, LogEntry{1, 1, std::nullopt, "d", std::numeric_limits<double>::infinity(), ""});
  EXPECT_EQ(out, R"({"id":1,"client_id":1,"preset_id":null,"date":"d","hours":null,"notes":""})");

  out.clear();
  // An empty list still writes its brackets.
  write_json_list(out, std::vector<Client>{});
  EXPECT_EQ(out, "[]");
}

// ---------------------------------------------------------------- through the dispatcher

class DispatchFrame : public ::testing::Test {
 protected:
  // Opens the database under the temporary app data folder that folders_ provides.
  void SetUp() override { testing::open_database(db_, folders_.app_data_dir()); }

  // Answers nullopt for a name dispatch_command does not handle, which the exact-name test relies
  // on.
  std::optional<Reply> call(std::string_view name, std::string_view args_json) {
    json::Value v = parse_ok(args_json);
    return dispatch_command(ctx_, name, CallArgs{&v, false});
  }
  // Folds the three outcomes into one string: "not handled", "ok: " plus the body, or the failure
  // body alone.
  std::string error_of(std::string_view name, std::string_view args_json) {
    std::optional<Reply> r = call(name, args_json);
    if (!r) return "not handled";
    return r->ok ? "ok: " + r->body : r->body;
  }

  testing::TempFolders folders_;
  Database db_;
  PopupQueue queue_;
  RecordingDesktop desktop_;
  // The clock stays at the moment the fixture is built, so every handler in a test sees that same
  // time.
  FixedClock clock_{std::chrono::system_clock::now()};
  // ctx_ is initialised from db_, queue_, desktop_ and clock_, and members are built in
  // declaration order, so it must stay declared after all four.
  CommandContext ctx_{db_, queue_, desktop_, clock_};
};

// Names must match byte for byte. Case changes, surrounding spaces, the empty name and the
// singular get_client are all unhandled, and command_not_found builds the message for such a name.
TEST_F(DispatchFrame, NamesAreComparedExactly) {
  for (const char* name : {"get_Clients", " get_clients", "get_clients ", "GET_CLIENTS", "", "get_client"})
    EXPECT_FALSE(call(name, "{}").has_value()) << name;
  EXPECT_EQ(command_not_found("get_Clients"), "Command get_Clients not found");
  // No registered name is empty, so the empty-name call above cannot match an entry.
  for (std::string_view name : kCommandNames) EXPECT_FALSE(name.empty());
}

// Arguments are read before the handler runs, in the handler's order. update_client reports the
// bad id and never reaches its malformed data, and args "[1]" have no keys at all.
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
  // The name comes back with the same escapes it was sent with. The expected id is 1, the first
  // row this test creates.
  EXPECT_EQ(created, R"(ok: {"id":1,"name":"q\"\\\n\u001b","nicknames":[],"weekly_target":3.0,)"
                     R"("sf_url":null,"domain_match":null,"color":null})");
  // rfind from position 0 matches only at the start, so this checks that the reply succeeded
  // without fixing its body.
  EXPECT_EQ(error_of("export_data", R"({"localPrefs":null})").rfind("ok: ", 0), 0u);
}

}  // namespace
}  // namespace bm
