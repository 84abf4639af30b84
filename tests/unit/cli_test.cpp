// billowmere-cli end to end: the real binary against temporary data folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace bm {
namespace {

using testing::CliResult;
using testing::run_cli;

class Cli : public ::testing::Test {
 protected:
  // Each test gets this member's folders, and the paths the assertions check are taken from it.
  testing::TempFolders folders_;
};

TEST_F(Cli, InvokeAnswersTheBareResultAndPersists) {
  // Invoke prints only the bare JSON result and a newline, with no ok/err wrapper.
  CliResult r = run_cli({"invoke", "get_clients"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_TRUE(std::filesystem::exists(folders_.app_data_dir() / "billowmere.db"));
  // Invoke creates the database file but writes no startup log.
  EXPECT_FALSE(std::filesystem::exists(folders_.log_dir() / "startup.log"));  // it writes no startup log

  // An integer weekly_target comes back as 40.0, and the new client gets id 1.
  r = run_cli({"invoke", "create_client", R"({"data":{"name":"Acme","nicknames":["a"],"weekly_target":40}})"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"id":1,"name":"Acme","nicknames":["a"],"weekly_target":40.0,"sf_url":null,)"
                   R"("domain_match":null,"color":null})"
                   "\n");

  // The client made by the previous process is read back, so the data lasts from one run to the
  // next.
  r = run_cli({"invoke", "get_clients", "{}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"([{"id":1,"name":"Acme","nicknames":["a"],"weekly_target":40.0,"sf_url":null,)"
                   R"("domain_match":null,"color":null}])"
                   "\n");
}

// Status 1 means the command itself failed: an unknown name, or arguments of the wrong shape.
// Status 2 means the argument text is not JSON. Command names must match exactly; case and
// trailing spaces count.
TEST_F(Cli, InvokeExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"invoke", "get_Clients"}, 1, "Command get_Clients not found\n"},
      {{"invoke", "get_clients "}, 1, "Command get_clients  not found\n"},
      {{"invoke", "update_client", R"({"id":"7"})"},
       1,
       "invalid args `id` for command `update_client`: invalid type: string \"7\", expected i64\n"},
      // JSON that is no object goes to the frame as it is.
      {{"invoke", "create_client", "[1]"},
       1,
       "invalid args `data` for command `create_client`: command create_client missing required key data\n"},
      {{"invoke", "create_client"},
       1,
       "invalid args `data` for command `create_client`: command create_client missing required key data\n"},
      // Text that is not JSON.
      {{"invoke", "get_clients", "{"}, 2, "EOF while parsing an object at line 1 column 1\n"},
      {{"invoke", "get_clients", "what"}, 2, "expected value at line 1 column 1\n"},
      {{"invoke", "get_clients", "not json"}, 2, "expected ident at line 1 column 2\n"},
      {{"invoke", "get_clients", "{} x"}, 2, "trailing characters at line 1 column 4\n"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args);
    // The last argument and the standard error are streamed so that a failing case can be told
    // apart.
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

TEST_F(Cli, InvokeNeedsAName) {
  CliResult r = run_cli({"invoke"});
  // Invoke with no command name is a usage error, status 2, with "usage" on standard error.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  r = run_cli({});
  EXPECT_EQ(r.status, 2);
  r = run_cli({"no-such-subcommand"});
  EXPECT_EQ(r.status, 2);
  // An unknown subcommand is named on standard error.
  EXPECT_NE(r.err.find("unknown subcommand no-such-subcommand"), std::string::npos) << r.err;
}

// Each line is a name, a tab and optional JSON. A blank line prints nothing, so ten lines give
// nine answers. A trailing \r is tolerated, and a line starting with ":" asks for an action. Every
// answer is wrapped as ok or err, and the process still ends with status 0.
TEST_F(Cli, BatchRunsLinesInOrderInOneProcess) {
  const std::string input =
      "create_client\t{\"data\":{\"name\":\"B\",\"nicknames\":[],\"weekly_target\":1.5}}\n"
      "\n"
      "create_client\t{\"data\":[\"A\",[\"x\"],2,null,null,\"#abc\"]}\r\n"
      "get_clients\n"
      "update_client\t{\"id\":\"7\"}\n"
      "get_Clients\t{}\n"
      "get_clients\t{\"unclosed\":\n"
      ":no-such-action\n"
      "delete_client\t{\"id\":1}\n"
      "get_clients\t\n";
  CliResult r = run_cli({"batch"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string b = R"({"id":1,"name":"B","nicknames":[],"weekly_target":1.5,"sf_url":null,"domain_match":null,"color":null})";
  const std::string a = R"({"id":2,"name":"A","nicknames":["x"],"weekly_target":2.0,"sf_url":null,"domain_match":null,"color":"#abc"})";
  // The third line lists A before B because clients are ordered by name, not by id.
  EXPECT_EQ(r.out, "{\"ok\":" + b + "}\n" +                                   //
                       "{\"ok\":" + a + "}\n" +                               //
                       "{\"ok\":[" + a + "," + b + "]}\n" +                   // ordered by name
                       R"({"err":"invalid args `id` for command `update_client`: invalid type: string \"7\", expected i64"})"
                       "\n"
                       R"({"err":"Command get_Clients not found"})"
                       "\n"
                       R"({"err":"EOF while parsing a value at line 1 column 12"})"
                       "\n"
                       R"({"err":"not implemented: no-such-action"})"
                       "\n"
                       "{\"ok\":null}\n"
                       "{\"ok\":[" + a + "]}\n");
}

TEST_F(Cli, BatchLinesWithoutANameOrWithOnlyAColon) {
  // A line that starts with its tab names no command; a bare ":" names no action.
  CliResult r = run_cli({"batch"}, "\t{}\n\t\n:\n:\t{}\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"err\":\"Command  not found\"}\n"
            "{\"err\":\"Command  not found\"}\n"
            "{\"err\":\"not implemented: \"}\n"
            "{\"err\":\"not implemented: \"}\n");
}

TEST_F(Cli, BatchWithNoInputPrintsNothing) {
  // Empty input gives empty output and status 0.
  CliResult r = run_cli({"batch"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(Cli, TheFakeClockFixesNow) {
  // The fake time shows up in the exported data.
  CliResult r = run_cli({"invoke", "export_data", R"({"localPrefs":{"b":1,"a":2}})"}, {},
                        {{"BILLOWMERE_FAKE_NOW", "2024-03-04T05:06:07"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2024-03-04T05:06:07"), std::string::npos) << r.out;

  r = run_cli({"invoke", "get_clients"}, {}, {{"BILLOWMERE_FAKE_NOW", "yesterday"}});
  // A value that is not a date and time is refused with status 2, naming the variable.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("BILLOWMERE_FAKE_NOW"), std::string::npos) << r.err;
}

TEST_F(Cli, DesktopRequestsGoToStandardError) {
  // The popup request is written to standard error, while standard output holds only the command's
  // null.
  CliResult r = run_cli({"invoke", "hide_email_popup"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  EXPECT_EQ(r.err, "hide email-popup\n");

  // A malformed fake monitor setting fails start-up with status 2, naming the variable.
  r = run_cli({"invoke", "get_clients"}, {}, {{"BILLOWMERE_FAKE_MONITOR", "0,0,wide"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("BILLOWMERE_FAKE_MONITOR"), std::string::npos) << r.err;
}

TEST_F(Cli, ADatabaseThatCannotBeOpenedIsFatalWithCrashFiles) {
  // The data folder is a plain file: db::init cannot create the folder in it.
  std::ofstream(folders_.root() / "blocker") << "x";
  CliResult r = run_cli({"invoke", "get_clients"}, {}, {{"XDG_DATA_HOME", (folders_.root() / "blocker").string()}});
  // The status is neither success nor 1, so it is not reported as a command's failure.
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, 1);  // not a command's failure
  EXPECT_EQ(r.out, "");
  std::string crash = testing::read_file(folders_.log_dir() / "crash.txt");
  EXPECT_NE(crash.find("Billowmere panic:"), std::string::npos) << crash;
  // The crash report goes both to crash.txt in the log folder and to billowmere_crash.txt in the
  // temporary folder, with the same text in each.
  EXPECT_EQ(testing::read_file(folders_.tmp() / "billowmere_crash.txt"), crash);
}

}  // namespace
}  // namespace bm
