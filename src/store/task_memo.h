// What one connection remembers of the tasks it appended to: each one's highest
// sequence number, and for the few it folded last the task as folded, so that an
// append neither looks the number up (no index leads with (task_id, seq), which
// would cost every append a page of its own, so the look-up reads every event of the
// task) nor parses the stored task to fold the new event onto it. What the memo holds
// stays true while the log gains no row it has not taken in: rows are only ever
// added to the log, each with a rowid above every earlier one, so the log's highest
// rowid tells whether any writer (this connection, another, another process) added
// one since. Such rows are read: a task they add to keeps its number, brought up to
// date, and loses its folded form. Past kMemoCatchUpRows the memo starts afresh.
//
// One per connection (ProjectStore), used by its thread only. It learns only what is
// committed: it is asked inside an append's own transaction before the append
// writes, and told of the append after its commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/task.h"
#include "store/sqlite.h"
#include "store/stored_task.h"
#include "util/error.h"

namespace corvanite {

inline constexpr std::int64_t kMemoCatchUpRows = 10'000;
// How many folded tasks a connection keeps: a task of a long history holds hundreds
// of KB, and edits come to one task after another.
inline constexpr std::size_t kMemoFoldedTasks = 4;
// How many tasks' numbers it keeps before it forgets them all (an import appends to
// thousands of tasks once each).
inline constexpr std::size_t kMemoTasks = 50'000;

class TaskMemo {
 public:
  // Takes in the rows added to the log since the memo last looked; `log_rowid` is
  // the log's highest rowid now (0 for an empty log).
  Result<void> catch_up(Database& db, std::int64_t log_rowid);

  // After catch_up: the task's highest sequence number (none when it has no events),
  // remembered or else read from the task's events.
  Result<std::optional<std::int64_t>> last_seq(Database& db, std::string_view task_id);

  // After catch_up: the task as folded from its whole log, as its row stores it, when
  // the memo holds it; handed over (the memo no longer holds it).
  std::optional<StoredTask> take_folded(std::string_view task_id);

  // After an append committed: the task's highest number is `seq`, `rowid` (the
  // appended row's) is the log's highest, and `folded` (when there is one) is the
  // task folded from its whole log, as its row now stores it.
  void remember(const std::string& task_id, std::int64_t seq, std::int64_t rowid, std::optional<StoredTask> folded);

 private:
  struct Known {
    std::int64_t last_seq = 0;
    std::optional<StoredTask> folded;
  };

  void start_afresh(std::int64_t log_rowid);

  std::unordered_map<std::string, Known> tasks_;
  std::vector<std::string> folded_last_;  // the tasks remembered with their folded form, latest last
  std::int64_t rowid_ = -1;               // the log's highest rowid that tasks_ takes in; -1: none yet
};

// The task's highest sequence number, read from its events (none when it has none).
Result<std::optional<std::int64_t>> read_last_seq(Database& db, std::string_view task_id);

}  // namespace corvanite
