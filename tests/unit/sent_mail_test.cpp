/*
 * Tests the sent-mail fetch end to end, with FakePowerShell standing in for PowerShell by
 * recording each script it is given and printing canned output. fetch_sent_emails checks its start
 * and end dates, builds a script and runs it. read_sent_mail_output turns the printed JSON into
 * suggestions, matches each to a client by subject or by recipient domain, and can drop repeated
 * conversation ids. Bad dates, unexpected output shapes, timeouts, output only on stderr and a
 * missing PowerShell each give an empty list.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "outlook/ps_output.h"
#include "outlook/sent_mail.h"
#include "support/fake_powershell.h"

namespace bm {
namespace {

using namespace std::chrono_literals;
using testing::FakePowerShell;
using testing::ps_fixture;
using testing::read_file;

// Long enough that ordinary cases never time out; the failure test uses 300 ms instead.
constexpr auto kTimeout = 20s;

// Two clients, each with a domain to match: Acme as id 1 on acme.com, Globex as id 2 on
// globex.org.
std::vector<Client> clients() {
  Client acme;
  acme.id = 1;
  acme.name = "Acme";
  acme.domain_match = "acme.com";
  Client globex;
  globex.id = 2;
  globex.name = "Globex";
  globex.domain_match = "globex.org";
  return {acme, globex};
}

std::vector<std::string> ids(const std::vector<EmailSuggestion>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.id);
  return out;
}

// Three forms are accepted: a date, a date with T and a time, and that with a trailing Z. The date
// must be real, so 2000-02-29 passes while 1900-02-29 and 2023-02-29 fail. Hours run to 23 and
// minutes and seconds to 59. Signs, extra digits, offsets, fractions, lowercase letters, spaces
// and full-width digits all fail.
TEST(ScriptDates, OnlyTheThreeFormsOfRealDatesAndTimes) {
  const char* good[] = {"2024-01-07", "2024-02-29", "2000-02-29", "0000-01-01", "9999-12-31",
                        "2024-01-07T09:05:00", "1970-01-01T00:00:00Z", "2024-12-31T23:59:59Z"};
  const char* bad[] = {"", "2024-1-7", "2024-01-07 ", " 2024-01-07", "2024-13-01", "2023-02-29", "1900-02-29",
                       "2024-04-31", "2024-01-00", "2024-01-07T24:00:00", "2024-01-07T09:60:00",
                       "2024-01-07T09:00:60", "2024-01-07T09:00", "2024-01-07t09:00:00", "2024-01-07T09:00:00z",
                       "2024-01-07T09:00:00+01:00", "2024-01-07T09:00:00.5", "2024-01-07\"); evil(\"",
                       "+2024-01-07", "12024-01-07", "2024/01/07", "2024-01-07X09:00:00",
                       "2024-01-07T09:00:00ZZ", "\uFF12024-01-07"};
  for (const char* s : good) EXPECT_TRUE(outlook::is_script_date(s)) << s;
  for (const char* s : bad) EXPECT_FALSE(outlook::is_script_date(s)) << s;
}

// One call without an end and one with an end must produce scripts matching their fixture files
// exactly.
TEST(SentMailScript, WeekAndWindowScriptsByteForByte) {
  FakePowerShell ps;
  ps.print("[]");
  EXPECT_TRUE(fetch_sent_emails(clients(), "2024-01-07", std::nullopt, true, kTimeout).empty());
  EXPECT_TRUE(fetch_sent_emails(clients(), "1970-01-01T00:00:00Z", std::string("2024-01-08T09:30:00"), false, kTimeout)
                  .empty());
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].script, read_file(ps_fixture("sent_mail_week.ps1")));
  EXPECT_EQ(calls[1].script, read_file(ps_fixture("sent_mail_window.ps1")));
  EXPECT_EQ(calls[0].info.find("kind")->s(), "sent_mail");
}

// Every bad start, and every bad end with a good start, returns empty before any script is run.
TEST(SentMailScript, MalformedStartOrEndRunsNothing) {
  FakePowerShell ps;
  ps.print_file(ps_fixture("mail_week.json"));
  const char* bad[] = {"2024-01-07\"", "2024-13-01", "2024-01-07T09:00", "2024-01-07Q00:00:00", "garbage", ""};
  for (const char* s : bad) {
    EXPECT_TRUE(fetch_sent_emails(clients(), s, std::nullopt, true, kTimeout).empty()) << s;
    EXPECT_TRUE(fetch_sent_emails(clients(), "2024-01-07", std::string(s), true, kTimeout).empty()) << s;
  }
  EXPECT_TRUE(ps.calls().empty());
}

TEST(SentMailOutput, SuggestionsInPrintedOrderWithDedupe) {
  FakePowerShell ps;
  ps.print_file(ps_fixture("mail_week.json"));
  auto list = fetch_sent_emails(clients(), "2024-01-07", std::nullopt, true, kTimeout);
  // Of conv-a only the first printed stays; empty and missing ids are skipped.
  ASSERT_EQ(ids(list), (std::vector<std::string>{"conv-a", "conv-b", "conv-c"}));
  EXPECT_EQ(list[0].subject, "Acme kickoff");
  EXPECT_EQ(list[0].sent_on, "2024-01-09T10:00:00.0000000+01:00");
  EXPECT_EQ(list[0].recipients, std::vector<std::string>{"bob@acme.com"});
  EXPECT_EQ(list[0].matched_client_id, 1);
  EXPECT_EQ(list[0].match_reason, "subject");
  EXPECT_EQ(list[1].recipients, (std::vector<std::string>{"ann@globex.org", "carl@other.net"}));
  EXPECT_EQ(list[1].matched_client_name, "Globex");
  EXPECT_EQ(list[1].match_reason, "domain");
  // Null fields read as absent.
  EXPECT_EQ(list[2].subject, "");
  EXPECT_EQ(list[2].sent_on, "");
  EXPECT_TRUE(list[2].recipients.empty());
  EXPECT_FALSE(list[2].matched_client_id);
  EXPECT_EQ(list[2].match_reason, "");

  // An absent client id or name is written as null, while missing text fields are written as empty
  // strings.
  std::string json;
  write_json(json, list[2]);
  EXPECT_EQ(json,
            R"({"id":"conv-c","subject":"","sent_on":"","recipients":[],"matched_client_id":null,)"
            R"("matched_client_name":null,"match_reason":""})");
  json.clear();
  write_json(json, list[1]);
  EXPECT_EQ(json,
            R"({"id":"conv-b","subject":"Lunch","sent_on":"2024-01-09T09:00:00.0000000+01:00",)"
            R"("recipients":["ann@globex.org","carl@other.net"],"matched_client_id":2,)"
            R"("matched_client_name":"Globex","match_reason":"domain"})");
}

TEST(SentMailOutput, WithoutDedupeEveryEmailStays) {
  auto list = read_sent_mail_output(read_file(ps_fixture("mail_week.json")), clients(), false);
  // The fixture prints five records; with dedupe off, all three conv-a entries stay in printed
  // order.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"conv-a", "conv-b", "conv-a", "conv-c", "conv-a"}));
}

// Any output that is not the expected JSON gives an empty list rather than the records read before
// the fault.
TEST(SentMailOutput, ShapesOfOutput) {
  struct Case {
    const char* file;
    std::vector<std::string> ids;
  } cases[] = {
      {"mail_single.json", {"solo"}},      // one object, CRLF after it
      {"mail_crlf.json", {"crlf-1", "crlf-2"}},
      {"empty_list.txt", {}},              // "[]" and a line break
      {"garbage.txt", {}},                 // a PowerShell error text
      {"duplicate_key.json", {}},          // a known key twice: not the expected JSON
      {"wrong_type.json", {}},             // Subject a number
      {"trailing_text.txt", {}},
      {"not_object.json", {}},
      {"invalid_utf8.bin", {}},
  };
  for (const Case& c : cases) {
    auto list = read_sent_mail_output(read_file(ps_fixture(c.file)), clients(), true);
    EXPECT_EQ(ids(list), c.ids) << c.file;
  }
  // Empty or blank output, a truncated object, two top-level values, an array of non-objects and a
  // quoted string all give nothing.
  EXPECT_TRUE(read_sent_mail_output("", clients(), true).empty());
  EXPECT_TRUE(read_sent_mail_output(" \r\n ", clients(), true).empty());
  EXPECT_TRUE(read_sent_mail_output("{", clients(), true).empty());
  EXPECT_TRUE(read_sent_mail_output("{} {}", clients(), true).empty());
  EXPECT_TRUE(read_sent_mail_output("[1]", clients(), true).empty());
  EXPECT_TRUE(read_sent_mail_output("\"[]\"", clients(), true).empty());
  // A repeated unknown key is ignored.
  EXPECT_EQ(read_sent_mail_output(R"([{"ConversationId":"k","X":1,"X":2}])", clients(), true).size(), 1u);
}

TEST(SentMailOutput, SingleObjectMatchesByRecipientDomain) {
  auto list = read_sent_mail_output(read_file(ps_fixture("mail_single.json")), clients(), true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].recipients, (std::vector<std::string>{"a@acme.com", "b@acme.com"}));
  EXPECT_EQ(list[0].match_reason, "domain");
}

// 3000 records in one array must all be read; each subject names Globex and each recipient is at
// example.com, so only the subject can match client 2.
TEST(SentMailOutput, LargeArrayReadWhole) {
  FakePowerShell ps;
  std::string big = "[";
  for (int i = 0; i < 3000; ++i) {
    if (i) big += ",";
    big += R"({"ConversationId":"c)" + std::to_string(i) +
           R"(","Subject":"Status report number )" + std::to_string(i) +
           R"( for the Globex account","SentOn":"2024-01-08T10:00:00","Recipients":"someone@example.com"})";
  }
  big += "]";
  testing::write_file(ps.root() / "big.json", big);
  ps.print_file(ps.root() / "big.json");
  auto list = fetch_sent_emails(clients(), "2024-01-07", std::nullopt, true, kTimeout);
  ASSERT_EQ(list.size(), 3000u);
  EXPECT_EQ(list.back().id, "c2999");
  EXPECT_EQ(list.back().matched_client_id, 2);
}

TEST(SentMailOutput, FailuresGiveEmptyLists) {
  FakePowerShell ps;
  // The output arrives only after a 60 s sleep, well past the 300 ms timeout, so nothing is read.
  ps.play(R"({"stdout":"[{\"ConversationId\":\"late\"}]","sleep":60})");
  EXPECT_TRUE(fetch_sent_emails(clients(), "2024-01-07", std::nullopt, true, 300ms).empty());
  // Output printed only to stderr is not read as results.
  ps.play(R"({"stderr":"[{\"ConversationId\":\"err\"}]"})");
  EXPECT_TRUE(fetch_sent_emails(clients(), "2024-01-07", std::nullopt, true, kTimeout).empty());
  // With PowerShell gone from the path, the run fails and the list is empty.
  ps.remove_from_path();
  EXPECT_TRUE(fetch_sent_emails(clients(), "2024-01-07", std::nullopt, true, kTimeout).empty());
}

}  // namespace
}  // namespace bm
