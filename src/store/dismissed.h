// Dismissed suggestions: a dismissed e-mail conversation or calendar
// occurrence is left out of every later suggestion list.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace bm {

class Database;

// On a connection the caller holds locked. An item dismissed before keeps its
// first row. Answers false with the database's message.
bool insert_dismissed_item(sqlite3* conn, std::string_view item_type, std::string_view item_key, std::string& err);

// Locks the database for the one insert.
bool dismiss_item(Database& db, std::string_view item_type, std::string_view item_key, std::string& err);

}  // namespace bm
