// The clients table as the commands, the e-mail poll and the Outlook
// suggestions read it.
#pragma once

#include <sqlite3.h>

#include <vector>

#include "model.h"
#include "status.h"

namespace bm {

// Every client ordered by name, on a connection the caller holds locked.
// Fails with the database layer's error text on the first failure.
Result<std::vector<Client>> load_all_clients(sqlite3* conn);

}  // namespace bm
