#include "store/task_search.h"

#include "store/task_text_index.h"

namespace corvanite {
namespace {

// The index names at most this many tasks for every task of the project to be looked
// at: each look reads one stored task (a few tens of microseconds for one of a few
// KB), so that a call stays within a few milliseconds.
constexpr std::size_t kMostIndexedTasks = 500;

// Looks at stored tasks one at a time, appending the fields that may hold the query.
class TaskLook {
 public:
  static Result<TaskLook> prepare(Database& db, std::string_view query) {
    return TaskLook(CORVANITE_TRY(db.prepare("SELECT data FROM task_state WHERE id = ?1")), query);
  }

  // Whether the task holds (or may hold) the query; false for a task that has no row.
  Result<bool> look(std::string_view task_id, std::vector<TaskTextMatch>& out) {
    row_.reset();
    CORVANITE_TRY(row_.bind_all(task_id));
    if (!CORVANITE_TRY(row_.step())) return false;
    const std::string_view stored = CORVANITE_TRY(row_.column_text_view(0));
    // Most tasks of a search hold nothing of the query: those are passed over
    // without being read.
    if (!stored_task_may_hold(stored, query_)) return false;
    auto texts = read_task_texts(stored);
    if (!texts) return std::unexpected(Error::serialization(texts.error().display()));
    const std::size_t before = out.size();
    find_task_text_matches(task_id, *texts, query_, out);
    return out.size() > before;
  }

 private:
  TaskLook(Statement row, std::string_view query) : row_(std::move(row)), query_(query) {}
  Statement row_;
  std::string_view query_;
};

}  // namespace

Result<TaskTextSearch> search_task_texts(ProjectStore& store, std::string_view query,
                                         std::span<const std::string> task_ids, std::size_t limit) {
  if (query.size() > kMaxSearchTextBytes) {
    return std::unexpected(Error::other("the search text is longer than " + std::to_string(kMaxSearchTextBytes) +
                                        " bytes"));
  }
  if (task_ids.size() > kMaxSearchedTasks) {
    return std::unexpected(Error::other("the search asks about " + std::to_string(task_ids.size()) +
                                        " tasks at once, more than " + std::to_string(kMaxSearchedTasks)));
  }
  TaskTextSearch search;
  if (query.empty()) {
    search.checked = static_cast<std::int64_t>(task_ids.size());
    search.complete = true;
    return search;
  }
  Database& db = store.database();
  TaskLook look = CORVANITE_TRY(TaskLook::prepare(db, query));
  if (auto indexed = CORVANITE_TRY(tasks_that_may_hold(db, query, kMostIndexedTasks))) {
    for (const std::string& task_id : *indexed) CORVANITE_TRY(look.look(task_id, search.matches));
    search.checked = static_cast<std::int64_t>(task_ids.size());
    search.complete = true;
    return search;
  }
  std::size_t found = 0;
  for (const std::string& task_id : task_ids) {
    if (found >= limit) break;
    ++search.checked;
    if (CORVANITE_TRY(look.look(task_id, search.matches))) ++found;
  }
  return search;
}

}  // namespace corvanite
