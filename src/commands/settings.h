// Single settings as the host reads them.
#pragma once

#include <string>
#include <string_view>

namespace bm {

class Database;

// The stored text, or a copy of `fallback` on a missing row, a database error
// or a poisoned lock; fatal "DB not initialized" while the handle is unset.
std::string get_setting(Database& db, std::string_view key, std::string_view fallback);

}  // namespace bm
