/*
 * Tests for the client store, through the commands and through load_all_clients directly. They
 * cover creating clients from an object or from a positional array, the nicknames column stored as
 * compact JSON, listing ordered by name, and how stored values of the wrong kind are read. Update,
 * delete and the error paths are covered as well: argument errors, database errors and a fatal
 * handle. The Clients fixture uses CommandFixture's `call`, `exec` and `db_`, and its stored
 * helper reads one value back as text, so a command's answer can be checked against what was
 * written.
 */
#include "store/clients.h"

#include <gtest/gtest.h>

#include "fakes/poison.h"
#include "runtime/crash.h"
#include "support/command_fixture.h"
#include "support/sql_text.h"

namespace bm {
namespace {

class Clients : public testing::CommandFixture {
 protected:
  // The helper locks the database only for the length of this one query.
  std::string stored(const std::string& q) { return testing::query_one(db_.lock(), q); }
};

TEST_F(Clients, EmptyTable) {
  EXPECT_EQ(call("get_clients", "{}"), "[]");
  auto g = db_.lock();
  Result<std::vector<Client>> list = load_all_clients(g);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_TRUE(list->empty());
}

TEST_F(Clients, CreateAnswersTheClientAndStoresNicknamesAsCompactJson) {
  // The weekly_target of 40 is given as an integer but answered as 40.0; it is stored as real, as
  // the typeof check shows.
  EXPECT_EQ(call("create_client", R"({"data":{"name":"Acme","nicknames":["a","b"],"weekly_target":40}})"),
            R"({"id":1,"name":"Acme","nicknames":["a","b"],"weekly_target":40.0,"sf_url":null,"domain_match":null,"color":null})");
  EXPECT_EQ(stored("SELECT nicknames FROM clients WHERE id=1"), R"(["a","b"])");
  EXPECT_EQ(stored("SELECT typeof(weekly_target) || typeof(sf_url) || typeof(domain_match) || typeof(color) FROM clients"),
            "realnullnullnull");

  // As an array of every field in order; escapes in nicknames as the writer makes them.
  EXPECT_EQ(call("create_client", R"({"data":["Beta",[],7.5,"https://x","beta.com","#fff"],"extra":1})"),
            R"({"id":2,"name":"Beta","nicknames":[],"weekly_target":7.5,"sf_url":"https://x","domain_match":"beta.com","color":"#fff"})");
  EXPECT_EQ(stored("SELECT nicknames FROM clients WHERE id=2"), "[]");
  // Quote, backslash, newline and escape character are stored with the same escapes the JSON
  // writer makes.
  call("create_client", R"({"data":{"name":"C","nicknames":["q\"\\\n\u001b"],"weekly_target":0}})");
  EXPECT_EQ(stored("SELECT nicknames FROM clients WHERE id=3"), R"(["q\"\\\n\u001b"])");
  EXPECT_EQ(call("get_clients", "{}"),
            R"([{"id":1,"name":"Acme","nicknames":["a","b"],"weekly_target":40.0,"sf_url":null,"domain_match":null,"color":null},)"
            R"({"id":2,"name":"Beta","nicknames":[],"weekly_target":7.5,"sf_url":"https://x","domain_match":"beta.com","color":"#fff"},)"
            R"({"id":3,"name":"C","nicknames":["q\"\\\n\u001b"],"weekly_target":0.0,"sf_url":null,"domain_match":null,"color":null}])");
}

TEST_F(Clients, ListedByNameInByteOrder) {
  // The order is by bytes, so "Alpha" (0x41) comes before "alpha" (0x61), and both come before
  // "beta".
  for (const char* n : {"beta", "alpha", "Alpha"}) add_client(n);
  json::Value v = call_json("get_clients", "{}");
  ASSERT_EQ(v.items().size(), 3u);
  EXPECT_EQ(v.items()[0].find("name")->s(), "Alpha");
  EXPECT_EQ(v.items()[1].find("name")->s(), "alpha");
  EXPECT_EQ(v.items()[2].find("name")->s(), "beta");
}

TEST_F(Clients, StoredNicknamesThatAreNotAListOfTextsReadAsEmpty) {
  struct Case {
    const char* stored;
    const char* answered;
  };
  const Case cases[] = {
      {"a, b", "[]"},          {"[1,\"x\"]", "[]"},          {"[\"x\"] tail", "[]"},
      {"{\"a\":1}", "[]"},     {"\"x\"", "[]"},             {" [ \"x\" , \"y\" ] ", R"(["x","y"])"},
      {"[]", "[]"},           {"[\"\\u00e9\"]", "[\"\xc3\xa9\"]"},
  };
  for (const Case& c : cases) {
    // The table is emptied for each case, so load_all_clients sees exactly one row.
    exec("DELETE FROM clients;");
    auto g = db_.lock();
    sql::Stmt s = testing::prepare_ok(g, "INSERT INTO clients (name, nicknames) VALUES ('n', ?1)");
    ASSERT_EQ(s.bind(1, std::string_view(c.stored)).run().error(), "");
    Result<std::vector<Client>> list = load_all_clients(g);
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 1u);
    std::string got;
    json::write_string_list(got, (*list)[0].nicknames);
    EXPECT_EQ(got, c.answered) << c.stored;
  }
  // The stored text stays until the next update.
  EXPECT_EQ(stored("SELECT nicknames FROM clients"), "[\"\\u00e9\"]");
}

TEST_F(Clients, AStoredValueOfTheWrongKindFailsTheWholeList) {
  add_client("fine");
  exec("INSERT INTO clients (name, weekly_target) VALUES ('bad', 'lots');");
  // From the reported indexes, the columns are read in the order id 0, name 1, nicknames 2,
  // weekly_target 3, sf_url 4, domain_match 5, color 6.
  const std::string text = "Invalid column type Text at index: 3, name: weekly_target";
  // One bad row fails the whole list, even though the row "fine" is valid.
  EXPECT_EQ(call("get_clients", "{}"), "error: " + text);
  Result<std::vector<Client>> list = [&] {
    auto g = db_.lock();
    return load_all_clients(g);
  }();
  EXPECT_FALSE(list.ok());
  EXPECT_EQ(list.error(), text);

  exec("DELETE FROM clients WHERE name='bad'; INSERT INTO clients (name) VALUES (x'00');");
  EXPECT_EQ(call("get_clients", "{}"), "error: Invalid column type Blob at index: 1, name: name");
  exec("DELETE FROM clients WHERE name<>'fine'; INSERT INTO clients (name, color) VALUES ('c', x'01');");
  EXPECT_EQ(call("get_clients", "{}"), "error: Invalid column type Blob at index: 6, name: color");
  // An integer target is read as the equal real.
  exec("DELETE FROM clients WHERE name<>'fine'; INSERT INTO clients (name, weekly_target) VALUES ('i', CAST(3 AS INTEGER));");
  EXPECT_NE(call("get_clients", "{}").find(R"("name":"i","nicknames":[],"weekly_target":3.0)"), std::string::npos);
}

TEST_F(Clients, UpdateWritesEveryFieldAndAnswersFromItsArguments) {
  call("create_client", R"({"data":{"name":"Acme","nicknames":["a"],"weekly_target":10,"color":"red"}})");
  // Fields left out of the data, such as color here, are written as null rather than kept.
  EXPECT_EQ(call("update_client", R"({"id":1,"data":{"name":"Acme Ltd","nicknames":[],"weekly_target":12.5}})"),
            R"({"id":1,"name":"Acme Ltd","nicknames":[],"weekly_target":12.5,"sf_url":null,"domain_match":null,"color":null})");
  EXPECT_EQ(stored("SELECT name || '|' || nicknames || '|' || weekly_target || '|' || ifnull(color, 'NULL') FROM clients"),
            "Acme Ltd|[]|12.5|NULL");

  // An id that no row has: answered all the same, nothing changes.
  EXPECT_EQ(call("update_client", R"({"id":42,"data":{"name":"Ghost","nicknames":["g"],"weekly_target":1}})"),
            R"({"id":42,"name":"Ghost","nicknames":["g"],"weekly_target":1.0,"sf_url":null,"domain_match":null,"color":null})");
  EXPECT_EQ(stored("SELECT count(*) FROM clients"), "1");
  EXPECT_EQ(stored("SELECT name FROM clients"), "Acme Ltd");
}

TEST_F(Clients, ArgumentErrorsComeFromTheFrameBeforeAnyWork) {
  EXPECT_EQ(call("create_client", "{}"),
            "error: invalid args `data` for command `create_client`: command create_client missing required key data");
  EXPECT_EQ(call("update_client", R"({"id":"7","data":5})"),
            "error: invalid args `id` for command `update_client`: invalid type: string \"7\", expected i64");
  EXPECT_EQ(call("create_client", R"({"data":{"name":"x","nicknames":null,"weekly_target":1}})"),
            "error: invalid args `data` for command `create_client`: invalid type: null, expected a sequence");
  EXPECT_EQ(call("create_client", R"({"data":{"nicknames":[]}})"),
            "error: invalid args `data` for command `create_client`: missing field `name`");
  // All four calls failed in argument checking before any insert.
  EXPECT_EQ(stored("SELECT count(*) FROM clients"), "0");
}

TEST_F(Clients, DeleteKeepsTheLogsAndNeverReusesIds) {
  call("create_client", R"({"data":{"name":"A","nicknames":[],"weekly_target":1}})");
  call("create_client", R"({"data":{"name":"B","nicknames":[],"weekly_target":1}})");
  int64_t log = add_log(2, std::nullopt, "2024-01-02", 3.5);
  // Deleting an id that is already gone also answers null.
  EXPECT_EQ(call("delete_client", R"({"id":2})"), "null");
  EXPECT_EQ(call("delete_client", R"({"id":2})"), "null");
  // The log stays, with its client_id set to NULL.
  EXPECT_EQ(stored("SELECT ifnull(client_id, 'NULL') || '|' || hours FROM logs WHERE id=" + std::to_string(log)),
            "NULL|3.5");
  json::Value c = call_json("create_client", R"({"data":{"name":"C","nicknames":[],"weekly_target":1}})");
  // The deleted id 2 is not reused, and the next client gets 3.
  EXPECT_EQ(c.find("id")->u(), 3u);
}

TEST_F(Clients, DatabaseErrorsAreAnsweredAsItsMessage) {
  // All three tables are dropped, so each command fails on the clients table and the database's
  // message is passed through.
  exec("DROP TABLE email_log_items; DROP TABLE logs; DROP TABLE clients;");
  EXPECT_EQ(call("get_clients", "{}"), "error: no such table: clients");
  EXPECT_EQ(call("create_client", R"({"data":{"name":"A","nicknames":[],"weekly_target":1}})"),
            "error: no such table: clients");
  EXPECT_EQ(call("delete_client", R"({"id":1})"), "error: no such table: clients");
}

TEST_F(Clients, APoisonedOrUnsetHandleIsFatal) {
  // Inside the scope, fatal failures are thrown as FatalUnwind, so the test can catch them and
  // read their message.
  FatalUnwindScope scope;
  fakes::poison(db_);
  for (const char* name : {"get_clients", "delete_client"}) {
    try {
      call(name, R"({"id":1})");
      ADD_FAILURE() << name << " answered";
    } catch (const FatalUnwind& u) {
      EXPECT_EQ(u.message.value_or(""), "DB lock poisoned");
    }
  }
  Database unset;
  // A context built on a Database that was never initialized makes dispatch fail fatally before
  // any query runs.
  CommandContext ctx{unset, queue_, desktop_, clock_};
  json::Value args = json::Value::object();
  try {
    dispatch_command(ctx, "get_clients", CallArgs{&args, false});
    ADD_FAILURE() << "answered without a database";
  } catch (const FatalUnwind& u) {
    EXPECT_EQ(u.message.value_or(""), "DB not initialized");
  }
}

}  // namespace
}  // namespace bm
