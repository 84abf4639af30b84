// The clients table as the commands, the e-mail poll and the Outlook
// suggestions read it.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "model.h"

namespace bm {

// Every client ordered by name, on a connection the caller holds locked.
// Answers false with the database layer's error text on the first failure.
bool load_all_clients(sqlite3* conn, std::vector<Client>& out, std::string& err);

}  // namespace bm
