// The task projection: fold_task replays one task's events into the Task the rest
// of the system sees, upsert_task_state keeps it as the task's row of task_state,
// and rebuild_task_state folds the whole log again. fold_task is pure and safe from
// any thread; the others run on the caller's connection and thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "model/event.h"
#include "model/task.h"
#include "store/project_store.h"
#include "store/stored_task.h"
#include "util/error.h"

namespace corvanite {

// The task that the events (one task's, in merge order) describe; none when there are
// none or the first is not task_created. childCount and numberPending stay 0 and
// false: the reads fill them.
std::optional<Task> fold_task(std::span<const Event> events);

// The task its first event, its creation, makes; none when the first event is another
// kind. Then fold_event: one step of the fold, `event` following everything already
// folded into `task`.
std::optional<Task> seed_task(const Event& first);
void fold_event(Task& task, const Event& event);

// The task's row as stored (what the fold of its whole log gave); none when the row is
// missing or does not read.
Result<std::optional<StoredTask>> stored_projection(Database& db, std::string_view task_id);

// Writes the task's row (columns for querying, the whole Task as JSON in `data`); an
// existing row keeps its created_at column.
Result<void> upsert_task_state(ProjectStore& store, const Task& task);

// Reads the task's events, folds them and writes the row when the fold gives a task
// (a task that folds to none keeps the row it had). Runs in the caller's transaction.
Result<void> refold_task(ProjectStore& store, std::string_view task_id);

// Where events just stored stand among their task's other events, as their writer
// knows without reading them back.
enum class StoredEventPlace {
  OnlyEvent,          // the task had no other event
  LastAfterCreation,  // they sort after every other event, and the log begins with the creation
  Elsewhere,          // any other place (an earlier stamp, or a log that begins otherwise)
};

// Brings the task's row up to date after `events` (events of one task, in merge
// order) were stored in the caller's transaction, with the state refold_task would
// give, and returns the task as written (none when the fold gives none: the row then
// stays as it was). When they are the task's only events, the task is folded from
// them; when they sort after every other, they are folded onto `folded` when given
// (the task as its row stood before them), else onto the stored row (whose parent no
// event changes); anywhere else, the whole log is folded again.
Result<std::optional<StoredTask>> fold_stored_events(ProjectStore& store, std::span<const Event* const> events,
                                                     StoredEventPlace place,
                                                     std::optional<StoredTask> folded = std::nullopt);

// Folds every task of the log again and leaves task_state as if it had been emptied
// and filled with their rows (each column as a new row has it, no row for a task that
// folds to none), in one immediate transaction: a failure (a bad event row) leaves the
// projection as it was.
Result<void> rebuild_task_state(ProjectStore& store);

}  // namespace corvanite
