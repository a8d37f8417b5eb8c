// Tasks whose parent chain comes back round to themselves. No installation makes one
// (a task's parent is named once, when it is created, and must exist by then), but
// pulled events can: two tasks whose creations name each other as parent. Left alone,
// neither would be top-level nor under a top-level task, and both would vanish from
// every list. Reading cuts such a chain where it loops: each task on the loop reads
// as a top-level task, without its parent and out of its parent's sub-tasks. Nothing
// stored changes. Runs on the caller's connection and thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/sqlite.h"
#include "util/error.h"

namespace corvanite {

struct ParentLoops {
  // Each task on a loop, and the parent stored for it.
  std::unordered_map<std::string, std::string> cut;

  bool contains(std::string_view task_id) const { return cut.contains(std::string(task_id)); }
};

// The loops of the projection. One statement over the tasks that have a parent and
// are parents themselves, which are the only ones that can lie on a loop.
Result<ParentLoops> find_parent_loops(Database& db);

// The task (a Task or a TaskSummary) as reading shows it: without its parent when it
// lies on a loop, and not counting the tasks so cut from it among its sub-tasks.
template <class TaskRecord>
void cut_parent_loops(TaskRecord& task, const ParentLoops& loops) {
  if (loops.cut.empty()) return;
  if (loops.contains(task.id)) task.parent_id.reset();
  for (const auto& [child, stored_parent] : loops.cut) {
    if (stored_parent == task.id) --task.child_count;
  }
}

}  // namespace corvanite
