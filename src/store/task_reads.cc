#include "store/task_reads.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "model/json_writer.h"
#include "store/parent_loops.h"

namespace corvanite {
namespace {

Error serialization_error(const JsonError& error) { return Error::serialization(error.display()); }

// A stored task read whole (Task) or as the page's lists show it (TaskSummary).
template <class TaskRecord>
Result<TaskRecord> parse_stored(std::string_view data) {
  auto parsed = [&] {
    if constexpr (std::is_same_v<TaskRecord, Task>) {
      return read_task(data);
    } else {
      return read_task_summary(data);
    }
  }();
  if (!parsed) return std::unexpected(serialization_error(parsed.error()));
  return std::move(*parsed);
}

Result<Task> parse_stored_task(std::string_view data) { return parse_stored<Task>(data); }

// The table a read of whole tasks selects from, and the one a read of summaries
// does: task_summaries, which the database keeps beside task_state (project_store.cc),
// holds a few hundred bytes a task where task_state holds every description and
// comment; the two share the columns the reads name.
template <class TaskRecord>
constexpr std::string_view kTaskTable = std::is_same_v<TaskRecord, Task> ? "task_state" : "task_summaries";

// The projection columns a task read selects: the stored task, the sort key of the
// lists, and the two fields the fold leaves open, counted by the database in the same
// statement (one statement per list, however long).
template <class TaskRecord>
std::string task_row_columns() {
  return "SELECT t.data, t.updated_at, t.number, "
         "(SELECT COUNT(*) FROM task_state c WHERE c.parent_id = t.id), "
         "EXISTS(SELECT 1 FROM pending_numbers p WHERE p.task_id = t.id) FROM " +
         std::string(kTaskTable<TaskRecord>) + " t ";
}

template <class TaskRecord>
Result<TaskRecord> task_from_row(const Statement& row) {
  TaskRecord task = CORVANITE_TRY(parse_stored<TaskRecord>(CORVANITE_TRY(row.column_text_view(0))));
  task.child_count = CORVANITE_TRY(row.column_int64(3));
  task.number_pending = CORVANITE_TRY(row.column_int64(4)) != 0;
  return task;
}

// Where an event stands in the merge order: its sort key.
struct MergePlace {
  std::int64_t wall = 0;
  std::int64_t counter = 0;
  std::string replica_id;
  std::string id;
};

Result<MergePlace> merge_place_of(Database& db, std::string_view task_id, const std::string& event_id) {
  Statement statement =
      CORVANITE_TRY(db.prepare("SELECT hlc_wall, hlc_counter, replica_id FROM events WHERE id = ?1 AND task_id = ?2"));
  CORVANITE_TRY(statement.bind_all(event_id, task_id));
  if (!CORVANITE_TRY(statement.step())) return std::unexpected(Error::other("event not found: " + event_id));
  return MergePlace{CORVANITE_TRY(statement.column_int64(0)), CORVANITE_TRY(statement.column_int64(1)),
                    CORVANITE_TRY(statement.column_text(2)), event_id};
}

enum class ListOrder { NewestUpdateFirst, LowestNumberFirst };

// Moves the items into the given order (order[i] is the position of the item that goes
// to position i), each along its cycle of the permutation: no second list is made.
template <typename T>
void put_in_order(std::vector<T>& items, std::vector<std::size_t> order) {
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;  // in place, or placed by an earlier cycle
    T held = std::move(items[start]);
    for (std::size_t to = start;;) {
      const std::size_t from = std::exchange(order[to], to);
      if (from == start) {
        items[to] = std::move(held);
        break;
      }
      items[to] = std::move(items[from]);
      to = from;
    }
  }
}

// The tasks of the rows that `where` selects, in the list's order. The rows are
// sorted here by their key column rather than by an ORDER BY, which would make the
// database sort the whole stored tasks; only the keys are sorted, and the list,
// sized by a count first, is then put in order in place. Rows with equal keys keep
// no set order either way.
template <class TaskRecord, typename... Args>
Result<std::vector<TaskRecord>> list_tasks_where(ProjectStore& store, std::string_view where, ListOrder order,
                                                 const Args&... args) {
  Database& db = store.database();
  Statement count =
      CORVANITE_TRY(db.prepare("SELECT COUNT(*) FROM " + std::string(kTaskTable<TaskRecord>) + " t " + std::string(where)));
  CORVANITE_TRY(count.bind_all(args...));
  CORVANITE_TRY(count.step());
  const auto expected_rows = static_cast<std::size_t>(std::max<std::int64_t>(0, CORVANITE_TRY(count.column_int64(0))));
  count.reset();

  Statement statement = CORVANITE_TRY(db.prepare(task_row_columns<TaskRecord>() + std::string(where)));
  CORVANITE_TRY(statement.bind_all(args...));
  std::vector<TaskRecord> tasks;
  std::vector<std::pair<std::int64_t, std::size_t>> keys;  // sort key, position in `tasks`
  tasks.reserve(expected_rows);
  keys.reserve(expected_rows);
  const int key_column = order == ListOrder::NewestUpdateFirst ? 1 : 2;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    keys.emplace_back(CORVANITE_TRY(row.column_int64(key_column)), tasks.size());
    tasks.push_back(CORVANITE_TRY(task_from_row<TaskRecord>(row)));
    return {};
  }));
  std::stable_sort(keys.begin(), keys.end(), [order](const auto& a, const auto& b) {
    return order == ListOrder::NewestUpdateFirst ? a.first > b.first : a.first < b.first;
  });
  std::vector<std::size_t> positions;
  positions.reserve(keys.size());
  for (const auto& [key, position] : keys) positions.push_back(position);
  put_in_order(tasks, std::move(positions));
  return tasks;
}

// Only a task with a parent can lie on a parent loop, or have a sub-task cut by one.
Result<Task> cut_parent_loop_of(ProjectStore& store, Task task) {
  if (task.parent_id) cut_parent_loops(task, CORVANITE_TRY(find_parent_loops(store.database())));
  return task;
}

// The tasks that reading shows as sub-tasks: those on a parent loop are top-level.
template <class TaskRecord>
Result<std::vector<TaskRecord>> without_parent_loops(ProjectStore& store, std::vector<TaskRecord> tasks) {
  const ParentLoops loops = CORVANITE_TRY(find_parent_loops(store.database()));
  std::erase_if(tasks, [&](const TaskRecord& task) { return loops.contains(task.id); });
  return tasks;
}

// A JSON array of the ids, which a statement takes apart with json_each.
template <class Ids>
std::string id_array(const Ids& ids) {
  JsonWriter array;
  array.begin_array();
  for (const auto& id : ids) array.string_value(id);
  array.end_array();
  return array.take();
}

// The tasks on a parent loop join the tasks without a parent (their own sub-tasks
// are counted without the task cut from each).
template <class TaskRecord>
Result<std::vector<TaskRecord>> list_roots(ProjectStore& store) {
  const ParentLoops loops = CORVANITE_TRY(find_parent_loops(store.database()));
  if (loops.cut.empty()) {
    return list_tasks_where<TaskRecord>(store, "WHERE t.parent_id IS NULL", ListOrder::NewestUpdateFirst);
  }
  std::vector<std::string_view> loop_ids;
  for (const auto& [task_id, stored_parent] : loops.cut) loop_ids.push_back(task_id);
  std::vector<TaskRecord> tasks = CORVANITE_TRY(list_tasks_where<TaskRecord>(
      store, "WHERE t.parent_id IS NULL OR t.id IN (SELECT value FROM json_each(?1))", ListOrder::NewestUpdateFirst,
      id_array(loop_ids)));
  for (TaskRecord& task : tasks) cut_parent_loops(task, loops);
  return tasks;
}

template <class TaskRecord>
Result<std::vector<TaskRecord>> list_all_children(ProjectStore& store) {
  return without_parent_loops(store, CORVANITE_TRY(list_tasks_where<TaskRecord>(store, "WHERE t.parent_id IS NOT NULL",
                                                                                  ListOrder::LowestNumberFirst)));
}

}  // namespace

Result<Task> hydrate_task(ProjectStore& store, std::string_view data) {
  return with_read_fields(store, CORVANITE_TRY(parse_stored_task(data)));
}

Result<Task> with_read_fields(ProjectStore& store, Task task) {
  Statement statement = CORVANITE_TRY(store.database().prepare(
      "SELECT (SELECT COUNT(*) FROM task_state WHERE parent_id = ?1), "
      "EXISTS(SELECT 1 FROM pending_numbers WHERE task_id = ?1)"));
  CORVANITE_TRY(statement.bind_all(task.id));
  CORVANITE_TRY(statement.step());
  task.child_count = CORVANITE_TRY(statement.column_int64(0));
  task.number_pending = CORVANITE_TRY(statement.column_int64(1)) != 0;
  return cut_parent_loop_of(store, std::move(task));
}

Result<Task> load_task(ProjectStore& store, std::string_view task_id) {
  Statement statement = CORVANITE_TRY(store.database().prepare(task_row_columns<Task>() + "WHERE t.id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  if (!CORVANITE_TRY(statement.step())) return std::unexpected(Error::task_not_found(std::string(task_id)));
  return cut_parent_loop_of(store, CORVANITE_TRY(task_from_row<Task>(statement)));
}

Result<std::vector<Task>> list_root_tasks(ProjectStore& store) { return list_roots<Task>(store); }

Result<std::vector<Task>> list_child_tasks(ProjectStore& store, std::string_view parent_id) {
  return without_parent_loops(
      store, CORVANITE_TRY(list_tasks_where<Task>(store, "WHERE t.parent_id = ?1", ListOrder::LowestNumberFirst, parent_id)));
}

Result<std::vector<Task>> list_all_child_tasks(ProjectStore& store) { return list_all_children<Task>(store); }

Result<std::vector<TaskSummary>> list_root_task_summaries(ProjectStore& store) { return list_roots<TaskSummary>(store); }

Result<std::vector<TaskSummary>> list_all_child_task_summaries(ProjectStore& store) {
  return list_all_children<TaskSummary>(store);
}

Result<std::vector<TaskSummary>> load_task_summaries(ProjectStore& store, std::span<const std::string> task_ids) {
  const ParentLoops loops = CORVANITE_TRY(find_parent_loops(store.database()));
  std::vector<TaskSummary> tasks = CORVANITE_TRY(list_tasks_where<TaskSummary>(
      store,
      "WHERE t.id IN (SELECT value FROM json_each(?1)) "
      "OR t.id IN (SELECT n.parent_id FROM task_summaries n WHERE n.id IN (SELECT value FROM json_each(?1)))",
      ListOrder::NewestUpdateFirst, id_array(task_ids)));
  for (TaskSummary& task : tasks) cut_parent_loops(task, loops);
  return tasks;
}

Result<bool> is_number_pending(ProjectStore& store, std::string_view task_id) {
  Statement statement =
      CORVANITE_TRY(store.database().prepare("SELECT EXISTS(SELECT 1 FROM pending_numbers WHERE task_id = ?1)"));
  CORVANITE_TRY(statement.bind_all(task_id));
  CORVANITE_TRY(statement.step());
  return CORVANITE_TRY(statement.column_int64(0)) != 0;
}

Result<std::vector<Event>> load_task_events(ProjectStore& store, std::string_view task_id) {
  return load_task_events(store, task_id, EventWindow{});
}

Result<std::vector<Event>> load_task_events(ProjectStore& store, std::string_view task_id, const EventWindow& window) {
  Database& db = store.database();
  // Each cursor becomes its place in the merge order, so that the read is one range
  // of the fold index however long the log is. Parameters: ?1 the task, then four
  // per cursor, then the count; the SQL text varies only by which are present, so
  // the connection keeps a handful of statements.
  std::string sql = std::string("SELECT ") + std::string(kEventColumns) + " FROM events WHERE task_id = ?1";
  std::vector<MergePlace> places;
  int next_parameter = 2;
  const auto add_bound = [&](const std::optional<std::string>& cursor, std::string_view comparison) -> Result<void> {
    if (!cursor) return {};
    places.push_back(CORVANITE_TRY(merge_place_of(db, task_id, *cursor)));
    sql += " AND (hlc_wall, hlc_counter, replica_id, id) " + std::string(comparison) + " (";
    for (int i = 0; i < 4; ++i) sql += (i ? ", ?" : "?") + std::to_string(next_parameter++);
    sql += ")";
    return {};
  };
  CORVANITE_TRY(add_bound(window.after, ">"));
  CORVANITE_TRY(add_bound(window.before, "<"));
  // The newest few are read newest first and turned round below.
  sql += window.newest ? " ORDER BY hlc_wall DESC, hlc_counter DESC, replica_id DESC, id DESC LIMIT ?" +
                             std::to_string(next_parameter)
                       : " ORDER BY hlc_wall, hlc_counter, replica_id, id";
  Statement statement = CORVANITE_TRY(db.prepare(sql));
  CORVANITE_TRY(statement.bind(1, task_id));
  int parameter = 2;
  for (const MergePlace& place : places) {
    CORVANITE_TRY(statement.bind(parameter++, place.wall));
    CORVANITE_TRY(statement.bind(parameter++, place.counter));
    CORVANITE_TRY(statement.bind(parameter++, place.replica_id));
    CORVANITE_TRY(statement.bind(parameter++, place.id));
  }
  if (window.newest) CORVANITE_TRY(statement.bind(parameter, static_cast<std::int64_t>(*window.newest)));
  std::vector<Event> events;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    events.push_back(CORVANITE_TRY(read_event_row(row)));
    return {};
  }));
  if (window.newest) std::reverse(events.begin(), events.end());
  return events;
}

Result<Event> read_event_row(const Statement& row) {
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
