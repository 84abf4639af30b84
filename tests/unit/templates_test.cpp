/*
 * Drives the template commands through the fixture's call and compares the exact JSON they answer,
 * using stored to read what note_templates holds beneath. Each test starts from an empty table, so
 * ids count up from 1 in creation order.
 */
#include <gtest/gtest.h>

#include "fakes/poison.h"
#include "runtime/crash.h"
#include "support/command_fixture.h"
#include "support/sql_text.h"

namespace bm {
namespace {

class Templates : public testing::CommandFixture {
 protected:
  // Reads one value straight from the locked database handle, bypassing the commands.
  std::string stored(const std::string& q) { return testing::query_one(db_.lock(), q); }
};

TEST_F(Templates, NullAndEmptyShortcodesStayApart) {
  EXPECT_EQ(call("get_templates", "{}"), "[]");
  EXPECT_EQ(call("create_template", R"({"data":{"content":"without"}})"), R"({"id":1,"content":"without","shortcode":null})");
  EXPECT_EQ(call("create_template", R"({"data":{"content":"nulled","shortcode":null}})"),
            R"({"id":2,"content":"nulled","shortcode":null})");
  EXPECT_EQ(call("create_template", R"({"data":["empty",""]})"), R"({"id":3,"content":"empty","shortcode":""})");
  // Omitting shortcode and passing null both store SQL NULL; only the empty string is stored as
  // text.
  EXPECT_EQ(stored("SELECT group_concat(typeof(shortcode)) FROM (SELECT shortcode FROM note_templates ORDER BY id)"),
            "null,null,text");
  // Listing orders by content (empty, nulled, without), not by id.
  EXPECT_EQ(call("get_templates", "{}"),
            R"([{"id":3,"content":"empty","shortcode":""},{"id":2,"content":"nulled","shortcode":null},)"
            R"({"id":1,"content":"without","shortcode":null}])");
}

// 'W' (0x57) sorts before 'w' (0x77), so the later row lists first; a repeated shortcode is
// accepted.
TEST_F(Templates, OrderedByContentCapitalsFirstAndDuplicatesKept) {
  call("create_template", R"({"data":{"content":"weekly sync","shortcode":"ws"}})");
  call("create_template", R"({"data":{"content":"Weekly sync","shortcode":"ws"}})");
  EXPECT_EQ(call("get_templates", "{}"),
            R"([{"id":2,"content":"Weekly sync","shortcode":"ws"},{"id":1,"content":"weekly sync","shortcode":"ws"}])");
}

TEST_F(Templates, UpdateWritesBothColumns) {
  call("create_template", R"({"data":{"content":"a","shortcode":"x"}})");
  // Omitting shortcode on update clears it to NULL rather than keeping x.
  EXPECT_EQ(call("update_template", R"({"id":1,"data":{"content":"b"}})"), R"({"id":1,"content":"b","shortcode":null})");
  EXPECT_EQ(stored("SELECT content || '|' || ifnull(shortcode, 'NULL') FROM note_templates"), "b|NULL");
  // An id that was never created still answers the given values under that id.
  EXPECT_EQ(call("update_template", R"({"id":5,"data":["ghost","g"]})"), R"({"id":5,"content":"ghost","shortcode":"g"})");
  EXPECT_EQ(call("delete_template", R"({"id":5})"), "null");
  EXPECT_EQ(stored("SELECT count(*) FROM note_templates"), "1");
  EXPECT_EQ(call("delete_template", R"({"id":1})"), "null");
  // Ids are not reused: the emptied table hands out 2.
  EXPECT_EQ(call_json("create_template", R"({"data":{"content":"c"}})").find("id")->u(), 2u);
}

TEST_F(Templates, RefusedArgumentsAndUnreadableRows) {
  EXPECT_EQ(call("create_template", R"({"data":{"content":null}})"),
            "error: invalid args `data` for command `create_template`: invalid type: null, expected a string");
  EXPECT_EQ(call("create_template", R"({"data":{"content":"c","shortcode":3}})"),
            "error: invalid args `data` for command `create_template`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(stored("SELECT count(*) FROM note_templates"), "0");

  exec("INSERT INTO note_templates (content, shortcode) VALUES ('fine', NULL), ('bad', x'01');");
  // One unreadable row fails the whole listing, though the row before it reads fine.
  EXPECT_EQ(call("get_templates", "{}"), "error: Invalid column type Blob at index: 2, name: shortcode");
}

TEST_F(Templates, DatabaseErrorsAndAPoisonedHandle) {
  exec("DROP TABLE note_templates;");
  EXPECT_EQ(call("create_template", R"({"data":{"content":"c"}})"), "error: no such table: note_templates");
  EXPECT_EQ(call("delete_template", R"({"id":1})"), "error: no such table: note_templates");

  // Under this scope, calls on the poisoned handle throw FatalUnwind instead of answering an error
  // string.
  FatalUnwindScope scope;
  fakes::poison(db_);
  EXPECT_THROW(call("get_templates", "{}"), FatalUnwind);
  EXPECT_THROW(call("update_template", R"({"id":1,"data":["a",null]})"), FatalUnwind);
}

}  // namespace
}  // namespace bm
