#include "store/task_reads.h"

#include <string>

namespace corvanite {
namespace {

StoreError serialization_error(const JsonError& error) { return StoreError::serialization(error.display()); }

StoreResult<std::int64_t> count_children(Database& db, std::string_view task_id) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT COUNT(*) FROM task_state WHERE parent_id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  CORVANITE_TRY(statement.step());
  return CORVANITE_TRY(statement.column_int64(0));
}

// Runs a select of `data` with the given arguments and hydrates every row.
template <typename... Args>
StoreResult<std::vector<Task>> list_tasks_where(ProjectStore& store, std::string_view sql, const Args&... args) {
  Statement statement = CORVANITE_TRY(store.database().prepare(sql));
  CORVANITE_TRY(statement.bind_all(args...));
  std::vector<Task> tasks;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> StoreResult<void> {
    const std::string_view data = CORVANITE_TRY(row.column_text_view(0));
    tasks.push_back(CORVANITE_TRY(hydrate_task(store, data)));
    return {};
  }));
  return tasks;
}

}  // namespace

StoreResult<Task> hydrate_task(ProjectStore& store, std::string_view data) {
  auto parsed = read_task(data);
  if (!parsed) return std::unexpected(serialization_error(parsed.error()));
  Task task = std::move(*parsed);
  task.child_count = CORVANITE_TRY(count_children(store.database(), task.id));
  task.number_pending = CORVANITE_TRY(is_number_pending(store, task.id));
  return task;
}

StoreResult<Task> load_task(ProjectStore& store, std::string_view task_id) {
  std::string data;
  {
    Statement statement = CORVANITE_TRY(store.database().prepare("SELECT data FROM task_state WHERE id = ?1"));
    CORVANITE_TRY(statement.bind_all(task_id));
    if (!CORVANITE_TRY(statement.step())) return std::unexpected(StoreError::task_not_found(std::string(task_id)));
    data = CORVANITE_TRY(statement.column_text(0));
  }
  return hydrate_task(store, data);
}

StoreResult<std::vector<Task>> list_root_tasks(ProjectStore& store) {
  return list_tasks_where(store, "SELECT data FROM task_state WHERE parent_id IS NULL ORDER BY updated_at DESC");
}

StoreResult<std::vector<Task>> list_child_tasks(ProjectStore& store, std::string_view parent_id) {
  return list_tasks_where(store, "SELECT data FROM task_state WHERE parent_id = ?1 ORDER BY number ASC", parent_id);
}

StoreResult<std::vector<Task>> list_all_child_tasks(ProjectStore& store) {
  return list_tasks_where(store, "SELECT data FROM task_state WHERE parent_id IS NOT NULL ORDER BY number ASC");
}

StoreResult<bool> is_number_pending(ProjectStore& store, std::string_view task_id) {
  Statement statement =
      CORVANITE_TRY(store.database().prepare("SELECT EXISTS(SELECT 1 FROM pending_numbers WHERE task_id = ?1)"));
  CORVANITE_TRY(statement.bind_all(task_id));
  CORVANITE_TRY(statement.step());
  return CORVANITE_TRY(statement.column_int64(0)) != 0;
}

StoreResult<std::vector<Event>> load_task_events(ProjectStore& store, std::string_view task_id) {
  static const std::string sql = std::string("SELECT ") + std::string(kEventColumns) +
                                 " FROM events WHERE task_id = ?1 ORDER BY hlc_wall, hlc_counter, replica_id, id";
  Statement statement = CORVANITE_TRY(store.database().prepare(sql));
  CORVANITE_TRY(statement.bind_all(task_id));
  std::vector<Event> events;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> StoreResult<void> {
    events.push_back(CORVANITE_TRY(read_event_row(row)));
    return {};
  }));
  return events;
}

StoreResult<Event> read_event_row(const Statement& row) {
  Event event;
  event.id = CORVANITE_TRY(row.column_text(0));
  event.task_id = CORVANITE_TRY(row.column_text(1));
  event.seq = CORVANITE_TRY(row.column_int64(2));
  const std::string_view actor = CORVANITE_TRY(row.column_text_view(3));
  auto parsed_actor = read_actor(actor);
  if (!parsed_actor) return std::unexpected(serialization_error(parsed_actor.error()));
  event.actor = std::move(*parsed_actor);
  event.timestamp = CORVANITE_TRY(row.column_int64(4));
  const std::string_view payload = CORVANITE_TRY(row.column_text_view(5));
  auto parsed_payload = read_event_payload(payload);
  if (!parsed_payload) return std::unexpected(serialization_error(parsed_payload.error()));
  event.payload = std::move(*parsed_payload);
  event.hlc.wall = CORVANITE_TRY(row.column_int64(6));
  // Every writer stores an unsigned 32-bit counter; anything wider keeps its low bits.
  event.hlc.counter = static_cast<std::uint32_t>(CORVANITE_TRY(row.column_int64(7)));
  event.replica_id = CORVANITE_TRY(row.column_text(8));
  return event;
}

}  // namespace corvanite
