#include "store/task_projection.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/task_reads.h"

namespace corvanite {
namespace {

// Applies one event, after the first, to the task it belongs to. Text comparisons
// are exact; appended items go last; removals keep the order of what remains.
class EventApplier {
 public:
  EventApplier(Task& task, const Event& event) : task_(task), event_(event) {}

  void operator()(const TaskCreated&) {}  // only the first event seeds the task
  void operator()(const NumberAssigned& p) { task_.number = p.number; }
  void operator()(const TitleChanged& p) { task_.title = p.title; }
  void operator()(const DescriptionChanged& p) { task_.description = p.description; }
  void operator()(const StateChanged& p) {
    task_.state = p.state;
    task_.attention_reason = p.state == TaskState::NeedsAttention ? p.reason : std::nullopt;
  }
  void operator()(const PriorityChanged& p) { task_.priority = p.priority; }
  void operator()(const AssigneeChanged& p) { task_.assignee = p.assignee; }
  void operator()(const LabelAdded& p) {
    if (std::find(task_.labels.begin(), task_.labels.end(), p.label) == task_.labels.end()) {
      task_.labels.push_back(p.label);
    }
  }
  void operator()(const LabelRemoved& p) { std::erase(task_.labels, p.label); }
  void operator()(const InitiativeChanged& p) { task_.initiative = p.initiative; }
  void operator()(const ModelChanged& p) { task_.model = p.model; }
  void operator()(const CommentAdded& p) {
    task_.comments.push_back(Comment{p.comment_id, p.body, event_.actor, event_.timestamp, p.kind});
  }
  void operator()(const CodeRefAdded& p) {
    const CodeRef& added = p.code_ref;
    const bool present = std::any_of(task_.code_refs.begin(), task_.code_refs.end(), [&](const CodeRef& ref) {
      return same_place(ref, added.repo, added.path, added.symbol);
    });
    if (!present) task_.code_refs.push_back(added);
  }
  void operator()(const CodeRefRemoved& p) {
    std::erase_if(task_.code_refs, [&](const CodeRef& ref) { return same_place(ref, p.repo, p.path, p.symbol); });
  }
  void operator()(const SessionStarted& p) { task_.session = SessionInfo{p.session_id, p.workspace, true, false}; }
  void operator()(const SessionStopped& p) { set_running(p.session_id, false); }
  void operator()(const SessionPaused& p) { set_running(p.session_id, false); }
  void operator()(const SessionResumed& p) { set_running(p.session_id, true); }
  void operator()(const CommitRecorded& p) {
    const bool present = std::any_of(task_.commits.begin(), task_.commits.end(), [&](const CommitRecord& commit) {
      return commit.repo == p.repo && commit.sha == p.sha;
    });
    if (!present) task_.commits.push_back(p);
  }
  void operator()(const PlanningSessionStarted& p) { task_.planning = PlanningInfo{p.session_id}; }
  void operator()(const ReviewCommentAdded&) {}  // review comments live in the log only
  void operator()(const PrCreated& p) {
    const bool present = std::any_of(task_.pull_requests.begin(), task_.pull_requests.end(),
                                     [&](const PullRequest& pr) { return pr.url == p.url; });
    if (!present) task_.pull_requests.push_back(p);
  }
  void operator()(const Merged& p) { task_.merge_commits = p.commits; }
  void operator()(const Rebased&) {}
  void operator()(const ToolCallResolved& p) {
    // Unsigned 32-bit counters: they wrap.
    switch (p.decision) {
      case ToolCallDecision::AutoAccepted: ++task_.tool_call_stats.auto_accepted; break;
      case ToolCallDecision::UserAccepted: ++task_.tool_call_stats.user_accepted; break;
      case ToolCallDecision::Denied: ++task_.tool_call_stats.denied; break;
    }
  }

 private:
  // Two absent symbols are equal; an absent and a present one are not.
  static bool same_place(const CodeRef& ref, const std::string& repo, const std::string& path,
                         const std::optional<std::string>& symbol) {
    return ref.repo == repo && ref.path == path && ref.symbol == symbol;
  }

  // Only the session the event names, so that a late event of an older session
  // changes nothing.
  void set_running(const std::string& session_id, bool running) {
    if (task_.session && task_.session->session_id == session_id) task_.session->running = running;
  }

  Task& task_;
  const Event& event_;
};

// The row of a task: a new one, or the stored one written over. An upsert keeps the
// stored created_at column; the rebuild writes it as a fresh row would have it. The
// parent, the one indexed column, is left out of the update: naming it would rewrite
// its index entry on every edit, even unchanged; it is set apart, only when it differs.
constexpr std::string_view kInsertTaskState =
    "INSERT INTO task_state (id, number, title, description, state, priority, assignee, initiative, parent_id, "
    "created_at, updated_at, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(id) DO UPDATE SET number = excluded.number, title = excluded.title, "
    "description = excluded.description, state = excluded.state, priority = excluded.priority, "
    "assignee = excluded.assignee, initiative = excluded.initiative, "
    "updated_at = excluded.updated_at, data = excluded.data";
constexpr std::string_view kAlsoCreatedAt = ", created_at = excluded.created_at";
constexpr std::string_view kChangeParent = "UPDATE task_state SET parent_id = ?2 WHERE id = ?1 AND parent_id IS NOT ?2";

enum class CreatedAtColumn { KeepStored, Rewrite };

Result<void> write_task_row(ProjectStore& store, const Task& task, CreatedAtColumn created_at) {
  static const std::string upsert(kInsertTaskState);
  static const std::string overwrite = std::string(kInsertTaskState) + std::string(kAlsoCreatedAt);
  const std::string data = task_to_json(task);
  Database& db = store.database();
  Statement statement = CORVANITE_TRY(db.prepare(created_at == CreatedAtColumn::KeepStored ? upsert : overwrite));
  CORVANITE_TRY(statement.bind_all(task.id, task.number, task.title, task.description, wire_name(task.state),
                                   wire_name(task.priority), task.assignee, task.initiative, task.parent_id,
                                   task.created_at, task.updated_at, data));
  CORVANITE_TRY(statement.run());
  CORVANITE_TRY(db.execute(kChangeParent, task.id, task.parent_id));
  return {};
}

// The stored row of a task written over with the task folded onto it: the row is
// there, its created_at stays, and its parent (no event changes it) is left alone.
constexpr std::string_view kUpdateTaskState =
    "UPDATE task_state SET number = ?2, title = ?3, description = ?4, state = ?5, priority = ?6, assignee = ?7, "
    "initiative = ?8, updated_at = ?9, data = ?10 WHERE id = ?1";

Result<void> update_task_row(ProjectStore& store, const Task& task) {
  Statement statement = CORVANITE_TRY(store.database().prepare(kUpdateTaskState));
  CORVANITE_TRY(statement.bind_all(task.id, task.number, task.title, task.description, wire_name(task.state),
                                   wire_name(task.priority), task.assignee, task.initiative, task.updated_at,
                                   task_to_json(task)));
  return statement.run();
}

// The task folded from its whole log, written when there is one.
Result<std::optional<Task>> refold(ProjectStore& store, std::string_view task_id) {
  const std::vector<Event> events = CORVANITE_TRY(load_task_events(store, task_id));
  std::optional<Task> task = fold_task(events);
  if (task) CORVANITE_TRY(upsert_task_state(store, *task));
  return task;
}

// One step of the fold: `event` follows everything already folded into `task`.
void fold_event(Task& task, const Event& event) {
  // The last event in merge order sets it, even when its timestamp is older.
  task.updated_at = event.timestamp;
  std::visit(EventApplier(task, event), event.payload);
}

// The task as its row stores it, with the two fields the reads add as the fold leaves
// them; none when the row is missing or does not read (the full fold then writes it
// afresh).
Result<std::optional<Task>> stored_projection(Database& db, std::string_view task_id) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT data FROM task_state WHERE id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  if (!CORVANITE_TRY(statement.step())) return std::optional<Task>();
  auto task = read_task(CORVANITE_TRY(statement.column_text_view(0)));
  if (!task) return std::optional<Task>();
  task->child_count = 0;
  task->number_pending = false;
  return std::optional<Task>(std::move(*task));
}

}  // namespace

std::optional<Task> fold_task(std::span<const Event> events) {
  if (events.empty()) return std::nullopt;
  const Event& first = events.front();
  const auto* created = std::get_if<TaskCreated>(&first.payload);
  if (created == nullptr) return std::nullopt;

  Task task;
  task.id = first.task_id;
  task.number = created->number;
  task.title = created->title;
  task.parent_id = created->parent_id;
  task.created_at = first.timestamp;
  task.updated_at = first.timestamp;
  for (const Event& event : events.subspan(1)) fold_event(task, event);
  return task;
}

Result<void> upsert_task_state(ProjectStore& store, const Task& task) {
  return write_task_row(store, task, CreatedAtColumn::KeepStored);
}

Result<void> refold_task(ProjectStore& store, std::string_view task_id) {
  CORVANITE_TRY(refold(store, task_id));
  return {};
}

Result<std::optional<Task>> fold_stored_event(ProjectStore& store, const Event& event, StoredEventPlace place,
                                              std::optional<Task> folded) {
  switch (place) {
    case StoredEventPlace::OnlyEvent: {
      std::optional<Task> task = fold_task(std::span(&event, 1));
      if (task) CORVANITE_TRY(upsert_task_state(store, *task));
      return task;
    }
    case StoredEventPlace::LastAfterCreation: {
      std::optional<Task> task =
          folded ? std::move(folded) : CORVANITE_TRY(stored_projection(store.database(), event.task_id));
      if (!task) return refold(store, event.task_id);
      fold_event(*task, event);
      CORVANITE_TRY(update_task_row(store, *task));
      return task;
    }
    case StoredEventPlace::Elsewhere: break;
  }
  return refold(store, event.task_id);
}

Result<void> rebuild_task_state(ProjectStore& store) {
  Database& db = store.database();
  Transaction transaction = CORVANITE_TRY(Transaction::begin(db));
  // Rows are written over in place rather than emptied and inserted again, with every
  // column as a fresh row has it: SQLite leaves a page alone when what is written
  // equals what it holds, so a rebuild that changes little writes little.
  std::unordered_set<std::string> folded;
  // The whole log in one pass, task after task and each in merge order (the order of
  // the fold index, so nothing is sorted): one statement however many tasks there are.
  static const std::string sql = std::string("SELECT ") + std::string(kEventColumns) +
                                 " FROM events ORDER BY task_id, hlc_wall, hlc_counter, replica_id, id";
  Statement statement = CORVANITE_TRY(db.prepare(sql));
  std::vector<Event> events;  // the task being read
  const auto fold_read_task = [&]() -> Result<void> {
    const std::optional<Task> task = fold_task(events);
    events.clear();
    if (!task) return {};
    folded.insert(task->id);
    return write_task_row(store, *task, CreatedAtColumn::Rewrite);
  };
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    Event event = CORVANITE_TRY(read_event_row(row));
    if (!events.empty() && events.back().task_id != event.task_id) CORVANITE_TRY(fold_read_task());
    events.push_back(std::move(event));
    return {};
  }));
  CORVANITE_TRY(fold_read_task());
  // The rows of tasks that fold to none go, as from an emptied table.
  std::vector<std::string> stale;
  Statement rows = CORVANITE_TRY(db.prepare("SELECT id FROM task_state"));
  CORVANITE_TRY(rows.for_each_row([&](const Statement& row) -> Result<void> {
    std::string id = CORVANITE_TRY(row.column_text(0));
    if (!folded.contains(id)) stale.push_back(std::move(id));
    return {};
  }));
  for (const std::string& id : stale) CORVANITE_TRY(db.execute("DELETE FROM task_state WHERE id = ?1", id));
  return transaction.commit();
}

}  // namespace corvanite
