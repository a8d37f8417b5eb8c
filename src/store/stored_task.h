// StoredTask: a task as its row of task_state stores it, which the projection writes
// and reads and a connection's memo keeps. A plain value.
#pragma once

#include <cstddef>

#include "model/task.h"

namespace corvanite {

// The task (childCount and numberPending as the fold leaves them), the size of its
// JSON (what kMaxTaskBytes bounds), and the bytes the row's texts take with the room
// the JSON has to grow, which the next write of the row keeps while the task fits it
// (SQLite then writes the row over in place, only the pages that changed).
struct StoredTask {
  Task task;
  std::size_t json_bytes = 0;
  std::size_t row_text_bytes = 0;
};

}  // namespace corvanite
