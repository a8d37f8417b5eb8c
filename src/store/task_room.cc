/*
 * Decides whether a task, its log, its parent and the project can still take an event before it is
 * stored, and keeps the log sizes that answer depends on. The free functions read the database
 * afresh for a single write. ImportRoom answers for a run of events from tallies it loads once per
 * task and then carries forward in memory. For each event, refusal comes first, then stored if the
 * event was really written; record_taken finally adds the run's events and bytes to task_logs. The
 * size of a task is first bounded cheaply, and the task is folded and measured when that bound
 * passes the limit.
 */
#include "store/task_room.h"

#include <utility>

#include "model/content_bounds.h"
#include "store/event_append.h"
#include "store/task_projection.h"

namespace corvanite {
namespace {

// A comment's id, author (an agent's id included) and time, beyond its payload.
constexpr std::size_t kAddedFields = 64 + kMaxIdBytes;

struct StoredRow {
  std::int64_t number = 0;
  std::size_t bytes = 0;
};

// The task's number and the size of its JSON (its room to grow, spaces after it, left
// out); none without a row.
Result<std::optional<StoredRow>> stored_row(Database& db, std::string_view task_id) {
  // The cast makes length count bytes, where on text it counts characters: "é" is 1 as text but 2
  // as a blob. The result is compared with the size() of task JSON, which is in bytes too.
  Statement statement =
      CORVANITE_TRY(db.prepare("SELECT number, length(CAST(rtrim(data) AS BLOB)) FROM task_state WHERE id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  if (!CORVANITE_TRY(statement.step())) return std::optional<StoredRow>();
  StoredRow row;
  row.number = CORVANITE_TRY(statement.column_int64(0));
  row.bytes = static_cast<std::size_t>(CORVANITE_TRY(statement.column_int64(1)));
  return std::optional<StoredRow>(row);
}

// How a refusal names a task: by its number, or by its id while it has no row.
std::string task_name(std::string_view task_id, std::optional<std::int64_t> number) {
  return "task " + (number ? std::to_string(*number) : std::string(task_id));
}

Result<std::optional<std::int64_t>> stored_number(Database& db, std::string_view task_id) {
  const std::optional<StoredRow> row = CORVANITE_TRY(stored_row(db, task_id));
  return row ? std::optional<std::int64_t>(row->number) : std::nullopt;
}

// The refusal of `adding` in the log of the task, which holds `log`.
std::optional<Error> log_refusal(const TaskLogSize& log, const TaskLogSize& adding, std::string_view task_id,
                                 std::optional<std::int64_t> number) {
  const auto full = [&](const std::string& what) {
    return Error::other("the history of " + task_name(task_id, number) +
                        " is full: a task's log takes in at most " + what +
                        " from other installations, trackers and agents");
  };
  // The limit itself may be reached: with one place left, adding one event passes and adding two
  // is refused. The task's number serves the message alone and has no part in the decision.
  if (log.events + adding.events > kMaxTaskLogEvents) return full(std::to_string(kMaxTaskLogEvents) + " events");
  if (log.bytes + adding.bytes > kMaxTaskLogBytes) return full(std::to_string(kMaxTaskLogBytes) + " bytes of events");
  return std::nullopt;
}

Result<std::size_t> subtask_count(Database& db, std::string_view parent_id) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT COUNT(*) FROM task_state WHERE parent_id = ?1"));
  CORVANITE_TRY(statement.bind_all(parent_id));
  CORVANITE_TRY(statement.step());
  return static_cast<std::size_t>(CORVANITE_TRY(statement.column_int64(0)));
}

Error subtasks_full(std::string_view parent_id, std::optional<std::int64_t> number) {
  return Error::other(task_name(parent_id, number) + " has " + std::to_string(kMaxSubtasks) +
                      " sub-tasks, the most a task may have");
}

// The lookup is by event id alone, whichever task the event belongs to.
Result<bool> log_holds(Database& db, std::string_view event_id) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT 1 FROM events WHERE id = ?1"));
  CORVANITE_TRY(statement.bind_all(event_id));
  return statement.step();
}

}  // namespace

Result<std::size_t> stored_task_bytes(Database& db, std::string_view task_id) {
  const std::optional<StoredRow> row = CORVANITE_TRY(stored_row(db, task_id));
  return row ? row->bytes : 0;
}

// A ceiling on what one event may add to the task's JSON: a payload of 100 bytes counts as 300
// plus kAddedFields. ImportRoom::refusal skips folding on the strength of it, so an event that
// could add more than this would let a task past kMaxTaskBytes unmeasured.
std::size_t most_growth_of(std::string_view payload_json) { return 3 * payload_json.size() + kAddedFields; }

// Counts logs, not rows of task_state, so a task whose events fold to no task still takes a place
// in the project.
Result<std::size_t> project_task_count(Database& db) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT COUNT(*) FROM task_logs"));
  CORVANITE_TRY(statement.step());
  return static_cast<std::size_t>(CORVANITE_TRY(statement.column_int64(0)));
}

Error project_full() {
  return Error::other("the project is full: a project holds at most " + std::to_string(kMaxProjectTasks) + " tasks");
}

// None means the project has no log for this task yet, which ImportRoom reads as a new task that
// needs a place in the project.
Result<std::optional<TaskLogSize>> task_log_size(Database& db, std::string_view task_id) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT events, bytes FROM task_logs WHERE task_id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  if (!CORVANITE_TRY(statement.step())) return std::optional<TaskLogSize>();
  TaskLogSize size;
  size.events = static_cast<std::size_t>(CORVANITE_TRY(statement.column_int64(0)));
  size.bytes = static_cast<std::size_t>(CORVANITE_TRY(statement.column_int64(1)));
  return std::optional<TaskLogSize>(size);
}

// `adding` is an increase, not a total: a log at 10 events and 900 bytes, given 2 and 150, ends at
// 12 and 1050. Calling this twice for the same events counts them twice.
Result<void> count_in_log(Database& db, std::string_view task_id, const TaskLogSize& adding) {
  Statement add = CORVANITE_TRY(db.prepare(
      "INSERT INTO task_logs (task_id, events, bytes) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(task_id) DO UPDATE SET events = events + excluded.events, bytes = bytes + excluded.bytes"));
  CORVANITE_TRY(add.bind_all(task_id, adding.events, adding.bytes));
  return add.run();
}

Result<void> check_log_room(ProjectStore& store, std::string_view task_id, const TaskLogSize& adding) {
  Database& db = store.database();
  const TaskLogSize log = CORVANITE_TRY(task_log_size(db, task_id)).value_or(TaskLogSize{});
  // The first pass runs without the number, so the row is read just when there is a refusal to
  // word. The second pass has the same sizes and so refuses again, which is why its result can be
  // dereferenced.
  if (!log_refusal(log, adding, task_id, std::nullopt)) return {};
  const std::optional<std::int64_t> number = CORVANITE_TRY(stored_number(db, task_id));
  return std::unexpected(std::move(*log_refusal(log, adding, task_id, number)));
}

Result<void> check_log_room(ProjectStore& store, std::string_view task_id, std::string_view payload_json) {
  return check_log_room(store, task_id, TaskLogSize{1, payload_json.size()});
}

Result<void> check_new_task_room(Database& db, const std::optional<std::string>& parent_id) {
  // Here >= is right because the new task is not counted yet: at one below the limit it passes and
  // takes the last place. The sub-task check below works the same way, and a parent without stored
  // sub-tasks counts as 0.
  if (CORVANITE_TRY(project_task_count(db)) >= kMaxProjectTasks) return std::unexpected(project_full());
  if (parent_id && CORVANITE_TRY(subtask_count(db, *parent_id)) >= kMaxSubtasks) {
    return std::unexpected(subtasks_full(*parent_id, CORVANITE_TRY(stored_number(db, *parent_id))));
  }
  return {};
}

Result<void> check_room_for(ProjectStore& store, std::string_view task_id, const Actor& actor,
                            const EventPayload& payload, std::int64_t timestamp) {
  if (!grows_task(payload)) return {};
  std::optional<StoredTask> stored = CORVANITE_TRY(stored_projection(store.database(), task_id));
  // Without a stored row there is no size to compare with, so the event passes this check.
  if (!stored) return {};
  Event event;
  event.task_id = std::string(task_id);
  event.actor = actor;
  event.timestamp = timestamp;
  // Folded as the append folds it: as its stored text reads.
  std::optional<EventPayload> as_stored = CORVANITE_TRY(payload_as_stored(event_payload_to_json(payload)));
  event.payload = as_stored ? std::move(*as_stored) : payload;
  Task task = std::move(stored->task);
  fold_event(task, event);
  // Both sizes go in, the stored one and the one after the fold, along with the payload, so the
  // check can weigh the change as well as the result.
  return check_task_room(task.number, stored->json_bytes, task_to_json(task).size(), payload);
}

Result<ImportRoom::Space*> ImportRoom::space_of(const std::string& task_id) {
  // The database is read on the first sight of a task; after that, stored keeps the entry current
  // and the row is not read again.
  const auto [at, added] = spaces_.try_emplace(task_id);
  if (added) {
    Space& space = at->second;
    const std::optional<StoredRow> row = CORVANITE_TRY(stored_row(store_->database(), task_id));
    if (row) {
      space.number = row->number;
      space.most_bytes = row->bytes;
      // A row exists only once a creation has been folded, so a further creation event for this
      // task must not count as another sub-task of its parent.
      space.creation_taken = true;
    }
    const std::optional<TaskLogSize> log = CORVANITE_TRY(task_log_size(store_->database(), task_id));
    // Taken from the log and not from the row, since a task may have events before its creation
    // arrives.
    space.in_project = log.has_value();
    space.log = log.value_or(TaskLogSize{});
  }
  return &at->second;
}

Result<std::size_t*> ImportRoom::subtasks_of(const std::string& parent_id) {
  auto at = subtasks_.find(parent_id);
  if (at == subtasks_.end()) {
    // Read once per parent; stored then raises the count as this import adds sub-tasks.
    at = subtasks_.emplace(parent_id, CORVANITE_TRY(subtask_count(store_->database(), parent_id))).first;
  }
  return &at->second;
}

Result<std::optional<Error>> ImportRoom::count_refusal(const Event& event, std::string_view payload_json,
                                                       const Space& space) {
  Database& db = store_->database();
  if (auto full = log_refusal(space.log, TaskLogSize{1, payload_json.size()}, event.task_id, space.number)) {
    return full;
  }
  if (!space.in_project) {
    // Counted when the first task new to the project turns up, then kept up to date by stored.
    if (!project_tasks_) project_tasks_ = CORVANITE_TRY(project_task_count(db));
    if (*project_tasks_ >= kMaxProjectTasks) return std::optional<Error>(project_full());
  }
  const auto* created = std::get_if<TaskCreated>(&event.payload);
  if (created && created->parent_id && !space.creation_taken &&
      *CORVANITE_TRY(subtasks_of(*created->parent_id)) >= kMaxSubtasks) {
    // The parent by its number: as stored, or as its creation in this import gives it.
    const auto parent = spaces_.find(*created->parent_id);
    std::optional<std::int64_t> number =
        parent != spaces_.end() ? parent->second.number : CORVANITE_TRY(stored_number(db, *created->parent_id));
    return std::optional<Error>(subtasks_full(*created->parent_id, number));
  }
  return std::optional<Error>();
}

// The task as its row holds it (a task whose creation has not come yet: a task of
// its id alone), with the events taken so far folded in.
Result<void> ImportRoom::come_near(const std::string& task_id, Space& space) {
  // The row must not yet include the events in space.taken, or they would be folded in twice.
  std::optional<StoredTask> stored = CORVANITE_TRY(stored_projection(store_->database(), task_id));
  std::optional<Task> task;
  if (stored) task = std::move(stored->task);
  std::size_t next = 0;
  if (!task && !space.taken.empty()) {
    task = seed_task(*space.taken.front());
    // The creation has already been used to seed the task, so folding starts at the second event.
    // When the first event is no creation, next stays 0 and all of them go onto the bare task.
    if (task) next = 1;
  }
  if (!task) {
    task.emplace();
    task->id = task_id;
  }
  for (; next < space.taken.size(); ++next) fold_event(*task, *space.taken[next]);
  // From here space.task carries the state, so the event pointers are no longer needed and stored
  // stops collecting them.
  space.taken.clear();
  space.bytes.reset();
  space.task = std::move(task);
  return {};
}

Result<std::optional<Error>> ImportRoom::refusal(const Event& event, std::string_view payload_json) {
  Space& space = *CORVANITE_TRY(space_of(event.task_id));
  // A candidate left from an earlier event must go first, or stored could adopt a task that does
  // not include the present event.
  space.candidate.reset();
  if (std::optional<Error> full = CORVANITE_TRY(count_refusal(event, payload_json, space))) {
    // Only what the log lacks is refused: a full walk meets what it holds again.
    if (CORVANITE_TRY(log_holds(store_->database(), event.id))) return std::optional<Error>();
    return full;
  }
  if (!space.task) {
    // While even the ceiling fits, nothing is folded or serialized. Once it does not, the real
    // task is built, and later events of this task are measured exactly.
    if (space.most_bytes + most_growth_of(payload_json) <= kMaxTaskBytes) return std::optional<Error>();
    CORVANITE_TRY(come_near(event.task_id, space));
  }
  if (!grows_task(event.payload)) return std::optional<Error>();
  // Folded into a copy, so a refused event leaves no trace in space.task.
  Task candidate = *space.task;
  fold_event(candidate, event);
  const std::size_t bytes = task_to_json(candidate).size();
  if (!space.bytes) space.bytes = task_to_json(*space.task).size();
  if (auto room = check_task_room(candidate.number, *space.bytes, bytes, event.payload); !room) {
    // Only what the log lacks is refused: a full walk meets what it holds again.
    if (CORVANITE_TRY(log_holds(store_->database(), event.id))) return std::optional<Error>();
    return std::optional<Error>(std::move(room.error()));
  }
  // Kept so that stored can take over this task and its size without folding or measuring again.
  space.candidate = std::move(candidate);
  space.candidate_bytes = bytes;
  return std::optional<Error>();
}

void ImportRoom::stored(const Event& event, std::string_view payload_json) {
  // at() throws for an unknown task, so refusal must have been called for this event before, with
  // no other event of the same task asked about in between.
  Space& space = spaces_.at(event.task_id);
  if (!space.in_project && project_tasks_) ++*project_tasks_;
  space.in_project = true;
  ++space.log.events;
  space.log.bytes += payload_json.size();
  // space.log is the running total that the limits are held against; uncounted is the part
  // task_logs does not have yet.
  ++space.uncounted.events;
  space.uncounted.bytes += payload_json.size();
  if (const auto* created = std::get_if<TaskCreated>(&event.payload); created && !space.creation_taken) {
    space.creation_taken = true;
    space.number = created->number;
    if (created->parent_id) {
      if (auto at = subtasks_.find(*created->parent_id); at != subtasks_.end()) ++at->second;
    }
  }
  if (!space.task) {
    space.most_bytes += most_growth_of(payload_json);
    // The pointer is kept, not a copy, so the caller's event must stay alive and in place until
    // come_near has folded it.
    space.taken.push_back(&event);
  } else if (space.candidate) {
    space.task = std::exchange(space.candidate, std::nullopt);
    space.bytes = space.candidate_bytes;
  } else {
    // The size is measured again when an event that can grow the task comes.
    fold_event(*space.task, event);
    space.bytes.reset();
  }
}

Result<void> ImportRoom::record_taken() {
  for (auto& [task_id, space] : spaces_) {
    if (space.uncounted.events == 0) continue;
    CORVANITE_TRY(count_in_log(store_->database(), task_id, space.uncounted));
    // Cleared once written, because count_in_log adds: a second call then writes only what was
    // taken since.
    space.uncounted = {};
  }
  return {};
}

}  // namespace corvanite
