// Poisoned locks for the tests, made the way the program meets them: a holder
// that crashes while it holds the lock.
#pragma once

#include <cstddef>

namespace bm {
class Database;
class PopupQueue;
}  // namespace bm

namespace bm::fakes {

// The database lock poisoned; the database must be set.
void poison(Database& db);
// The prompt queue's lock poisoned.
void poison(PopupQueue& queue);

// How many e-mails wait in the queue; 0 when its lock is poisoned.
std::size_t queued(PopupQueue& queue);

}  // namespace bm::fakes
