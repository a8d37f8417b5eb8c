// What one connection remembers of the tasks' highest sequence numbers, so that an
// append need not look the number up: no index leads with (task_id, seq), which
// would cost every append a page of its own, so the look-up reads every event of the
// task. What the memo holds stays true while the log gains no row it has not taken
// in: rows are only ever added to the log, each with a rowid above every earlier
// one, so the log's highest rowid tells whether any writer (this connection, another,
// another process) added one since. Such rows are read and taken in, up to
// kMemoCatchUpRows; past that the memo starts afresh.
//
// One per connection (ProjectStore), used by its thread only. It learns only what is
// committed: it is asked inside an append's own transaction before the append writes,
// and told of the append after its commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/sqlite.h"
#include "util/error.h"

namespace corvanite {

inline constexpr std::int64_t kMemoCatchUpRows = 10'000;

class SequenceMemo {
 public:
  // The task's highest sequence number in the log (none when it has no events),
  // whose highest rowid is `log_rowid` (0 for an empty log). Reads the rows added
  // since the memo last looked, or, for a task it does not know, the task's events.
  Result<std::optional<std::int64_t>> last_seq(Database& db, std::string_view task_id, std::int64_t log_rowid);

  // After an append committed: the task's highest number is `seq`, and `rowid`, the
  // appended row's, is the log's highest.
  void remember(const std::string& task_id, std::int64_t seq, std::int64_t rowid);

 private:
  Result<void> catch_up(Database& db, std::int64_t log_rowid);

  std::unordered_map<std::string, std::int64_t> last_seqs_;  // task id -> highest sequence number
  std::int64_t rowid_ = -1;  // the log's highest rowid that last_seqs_ takes in; -1: none yet
};

// The task's highest sequence number, read from its events (none when it has none).
Result<std::optional<std::int64_t>> read_last_seq(Database& db, std::string_view task_id);

}  // namespace corvanite
