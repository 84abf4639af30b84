// Dismissed suggestions: a dismissed e-mail conversation or calendar
// occurrence is left out of every later suggestion list.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "status.h"

namespace bm {

class Database;

// On a connection the caller holds locked. An item dismissed before keeps its
// first row. Fails with the database's message.
Status insert_dismissed_item(sqlite3* conn, std::string_view item_type, std::string_view item_key);

// Locks the database for the one insert.
Status dismiss_item(Database& db, std::string_view item_type, std::string_view item_key);

// The keys dismissed for one item type, on a connection the caller holds
// locked; rows whose key is not text are passed over. Fails only when the
// statement cannot be prepared. A stepping error ends the reading: `keys`
// holds what came before it and `complete` carries the error, so that each
// caller keeps its own rule for it.
struct DismissedKeys {
  std::unordered_set<std::string> keys;
  Status complete;
};
Result<DismissedKeys> read_dismissed_keys(sqlite3* conn, std::string_view item_type);

}  // namespace bm
