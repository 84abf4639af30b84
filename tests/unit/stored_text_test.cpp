// Text changed outside the program may not be UTF-8; such a value cannot be
// read as text, so no answer ever carries bytes that are not JSON text.
#include "support/command_fixture.h"

namespace bm::testing {
namespace {

class StoredText : public CommandFixture {};

TEST_F(StoredText, InvalidUtf8NameFailsTheClientListWithOneText) {
  add_client("Alpha");
  exec("INSERT INTO clients (name) VALUES (CAST(X'41FF42' AS TEXT))");
  EXPECT_EQ(call("get_clients", "{}"), "error: Invalid UTF-8 text at index: 1, name: name");
}

TEST_F(StoredText, InvalidUtf8SettingIsLeftOutOfTheMapAndGivesTheDefault) {
  exec("INSERT INTO app_settings (key, value) VALUES ('odd', CAST(X'C3' AS TEXT))");
  exec("UPDATE app_settings SET value = CAST(X'80' AS TEXT) WHERE key = 'work_start'");
  json::Value settings = call_json("get_app_settings", "{}");
  ASSERT_TRUE(settings.is_object());
  EXPECT_EQ(settings.find("odd"), nullptr);
  EXPECT_EQ(settings.find("work_start"), nullptr);
  ASSERT_NE(settings.find("work_end"), nullptr);
  EXPECT_EQ(settings.find("work_end")->s(), "17:00");
}

TEST_F(StoredText, ValidMultibyteTextReadsBack) {
  add_client("Zoë 東京");
  json::Value clients = call_json("get_clients", "{}");
  ASSERT_EQ(clients.items().size(), 1u);
  EXPECT_EQ(clients.items()[0].find("name")->s(), "Zoë 東京");
}

}  // namespace
}  // namespace bm::testing
