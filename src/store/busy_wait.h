// How a connection waits for a lock that another connection holds: it tries again
// every millisecond until kBusyTimeoutMs have passed. SQLite's own time-out sleeps
// up to 100 ms between tries, so a connection that writes back to back (an agent, a
// sync import) can keep another from ever finding the lock free within the time-out;
// short tries find the moment between two of its transactions.
// Installed per connection; the handler keeps its state per thread, and a connection
// is used by one thread at a time.
#pragma once

#include "store/sqlite.h"
#include "util/error.h"

namespace corvanite {

// Replaces the connection's busy time-out by the short-try wait of the same length.
Result<void> wait_briefly_when_busy(Database& db);

}  // namespace corvanite
