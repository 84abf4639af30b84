// Dismissed suggestions: a dismissed e-mail conversation or calendar
// occurrence is left out of every later suggestion list.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "status.h"

namespace bm {

class Database;

// On a connection the caller holds locked. An item dismissed before keeps its
// first row. Fails with the database's message.
Status insert_dismissed_item(sqlite3* conn, std::string_view item_type, std::string_view item_key);

// Locks the database for the one insert.
Status dismiss_item(Database& db, std::string_view item_type, std::string_view item_key);

}  // namespace bm
