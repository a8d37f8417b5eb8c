// Reading tasks and events out of a project's event store. Every task leaves with the
// two fields the fold leaves open filled in (its sub-task count and whether its number
// is still provisional), read in the same statement as the task, and with a parent
// chain that loops cut (store/parent_loops.h); every event leaves through
// read_event_row. A list read fails whole on its first bad row. Run on the
// caller's connection and thread, inside the caller's transaction when there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/event.h"
#include "model/task.h"
#include "model/task_summary.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// The columns every event read selects, in the order read_event_row maps them.
inline constexpr std::string_view kEventColumns =
    "id, task_id, seq, actor, timestamp, payload, hlc_wall, hlc_counter, replica_id";

// TaskNotFound (with the id as given) when the task has no projection row.
Result<Task> load_task(ProjectStore& store, std::string_view task_id);
// One `data` value of task_state as a Task with childCount and numberPending filled.
Result<Task> hydrate_task(ProjectStore& store, std::string_view data);
// A task as the fold gave it (the one its row now stores), with childCount and
// numberPending filled as a read of its row would fill them, in one statement.
Result<Task> with_read_fields(ProjectStore& store, Task task);
// The top-level tasks, most recently updated first.
Result<std::vector<Task>> list_root_tasks(ProjectStore& store);
// The direct sub-tasks of one task, by number.
Result<std::vector<Task>> list_child_tasks(ProjectStore& store, std::string_view parent_id);
// Every task that has a parent, by number.
Result<std::vector<Task>> list_all_child_tasks(ProjectStore& store);
// The two lists as the page's board shows them: summaries (model/task_summary.h),
// in the same order, read with the same fields filled.
Result<std::vector<TaskSummary>> list_root_task_summaries(ProjectStore& store);
Result<std::vector<TaskSummary>> list_all_child_task_summaries(ProjectStore& store);
// The summaries of the named tasks and of their parents (whose sub-task counts a new
// sub-task changes), most recently updated first; an id without a task is passed over.
Result<std::vector<TaskSummary>> load_task_summaries(ProjectStore& store, std::span<const std::string> task_ids);
// One task's events in merge order; empty for a task id without events.
Result<std::vector<Event>> load_task_events(ProjectStore& store, std::string_view task_id);
// Which part of a task's log a paged read takes: the events after one event and/or
// before another (each named by its id, in merge order), and of those at most the
// newest `newest` when set. With nothing set it is the whole log.
struct EventWindow {
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<std::uint32_t> newest;
};
// The window's events in merge order (oldest first). A cursor id that is not an
// event of this task is an error ("event not found: {id}").
Result<std::vector<Event>> load_task_events(ProjectStore& store, std::string_view task_id, const EventWindow& window);
// Whether the task still waits for its permanent number.
Result<bool> is_number_pending(ProjectStore& store, std::string_view task_id);

// The current row of a statement that selected kEventColumns, as an Event: a NULL or
// mistyped column is a Database error, actor or payload JSON that does not read a
// Serialization error.
Result<Event> read_event_row(const Statement& row);

}  // namespace corvanite
