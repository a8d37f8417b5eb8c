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
  Statement statement =
      CORVANITE_TRY(db.prepare("SELECT number, length(CAST(rtrim(data) AS BLOB)) FROM task_state WHERE id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  if (!CORVANITE_TRY(statement.step())) return std::optional<StoredRow>();
  StoredRow row;
  row.number = CORVANITE_TRY(statement.column_int64(0));
  row.bytes = static_cast<std::size_t>(CORVANITE_TRY(statement.column_int64(1)));
  return std::optional<StoredRow>(row);
}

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

std::size_t most_growth_of(std::string_view payload_json) { return 3 * payload_json.size() + kAddedFields; }

Result<void> check_room_for(ProjectStore& store, std::string_view task_id, const Actor& actor,
                            const EventPayload& payload, std::int64_t timestamp) {
  if (!grows_task(payload)) return {};
  std::optional<StoredTask> stored = CORVANITE_TRY(stored_projection(store.database(), task_id));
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
  return check_task_room(task.number, stored->json_bytes, task_to_json(task).size(), payload);
}

Result<ImportRoom::Space*> ImportRoom::space_of(const std::string& task_id) {
  const auto [at, added] = spaces_.try_emplace(task_id);
  if (added) {
    const std::optional<StoredRow> row = CORVANITE_TRY(stored_row(store_->database(), task_id));
    if (row) at->second.most_bytes = row->bytes;
  }
  return &at->second;
}

// The task as its row holds it (a task whose creation has not come yet: a task of
// its id alone), with the events taken so far folded in.
Result<void> ImportRoom::come_near(const std::string& task_id, Space& space) {
  std::optional<StoredTask> stored = CORVANITE_TRY(stored_projection(store_->database(), task_id));
  std::optional<Task> task;
  if (stored) task = std::move(stored->task);
  std::size_t next = 0;
  if (!task && !space.taken.empty()) {
    task = seed_task(*space.taken.front());
    if (task) next = 1;
  }
  if (!task) {
    task.emplace();
    task->id = task_id;
  }
  for (; next < space.taken.size(); ++next) fold_event(*task, *space.taken[next]);
  space.taken.clear();
  space.bytes.reset();
  space.task = std::move(task);
  return {};
}

Result<std::optional<Error>> ImportRoom::refusal(const Event& event, std::string_view payload_json) {
  Space& space = *CORVANITE_TRY(space_of(event.task_id));
  space.candidate.reset();
  if (!space.task) {
    if (space.most_bytes + most_growth_of(payload_json) <= kMaxTaskBytes) return std::optional<Error>();
    CORVANITE_TRY(come_near(event.task_id, space));
  }
  if (!grows_task(event.payload)) return std::optional<Error>();
  Task candidate = *space.task;
  fold_event(candidate, event);
  const std::size_t bytes = task_to_json(candidate).size();
  if (!space.bytes) space.bytes = task_to_json(*space.task).size();
  if (auto room = check_task_room(candidate.number, *space.bytes, bytes, event.payload); !room) {
    // Only what the log lacks is refused: a full walk meets what it holds again.
    if (CORVANITE_TRY(log_holds(store_->database(), event.id))) return std::optional<Error>();
    return std::optional<Error>(std::move(room.error()));
  }
  space.candidate = std::move(candidate);
  space.candidate_bytes = bytes;
  return std::optional<Error>();
}

void ImportRoom::stored(const Event& event, std::string_view payload_json) {
  Space& space = spaces_.at(event.task_id);
  if (!space.task) {
    space.most_bytes += most_growth_of(payload_json);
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

}  // namespace corvanite
