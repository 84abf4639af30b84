// The app_settings table as the commands, the reminder and the e-mail poll
// read and write it.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "status.h"

namespace bm {

class Database;

// The stored text, or a copy of `fallback` on a missing row, a database error
// or a poisoned lock; fatal "DB not initialized" while the handle is unset.
// Running out of memory (SQLite's too) throws std::bad_alloc, for the
// caller's guard: a fallback would be taken for the stored value.
std::string get_setting(Database& db, std::string_view key, std::string_view fallback);

// Stores one setting, replacing its row, on a connection the caller holds
// locked. Fails with the database's message.
Status put_setting(sqlite3* conn, std::string_view key, std::string_view value);

}  // namespace bm
