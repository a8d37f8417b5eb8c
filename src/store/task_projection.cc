#include "store/task_projection.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/json_writer.h"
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

// A large task's JSON (from kRoomFrom) is stored with room to grow: followed by
// spaces, an eighth of it more, rounded up to a page, which a JSON reader takes as
// white space after the value (as the previous release's does); a small one is
// stored as it is. While what is written next fits the room the row has (and fills
// half of it), the row keeps its size, its other texts' changes in length taken out
// of the room too: SQLite writes a row of the same size over in place, and writes
// only the pages whose bytes changed, so a comment appended to a large task costs the
// pages from it to the end, not the whole task.
constexpr std::size_t kRoomFrom = 16 * 1024;
constexpr std::size_t kPageBytes = 4096;

// The bytes of the row's texts besides its JSON.
std::size_t other_text_bytes(const Task& task) {
  const auto bytes = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
  return task.title.size() + task.description.size() + wire_name(task.state).size() +
         wire_name(task.priority).size() + bytes(task.assignee) + bytes(task.initiative);
}

// The task as its row stores it, `data` with its room: the room of `kept_text_bytes`
// (the row's texts as stored) when the task fits it, else a fresh one.
struct RowText {
  std::string data;
  std::size_t json_bytes = 0;
};

RowText row_text(const Task& task, std::optional<std::size_t> kept_text_bytes) {
  JsonWriter writer;
  // Written into one buffer: of the room the row has, which the JSON nearly always
  // fits, or of about the task's size.
  const std::size_t estimate = task_json_bytes_estimate(task);
  writer.reserve(kept_text_bytes ? *kept_text_bytes : estimate + estimate / 8);
  write_task(writer, task);
  RowText row{writer.take(), 0};
  row.json_bytes = row.data.size();
  const std::size_t others = other_text_bytes(task);
  std::size_t data_bytes = row.json_bytes;
  if (row.json_bytes < kRoomFrom) {
    // A small task is stored as it is.
  } else if (kept_text_bytes && *kept_text_bytes >= others + row.json_bytes &&
             *kept_text_bytes - others <= 2 * row.json_bytes) {
    data_bytes = *kept_text_bytes - others;
  } else {
    const std::size_t wanted = row.json_bytes + row.json_bytes / 8;
    data_bytes = (wanted + kPageBytes - 1) / kPageBytes * kPageBytes;
  }
  row.data.resize(data_bytes, ' ');
  return row;
}

StoredTask stored_task(Task task, const RowText& row) {
  const std::size_t text_bytes = other_text_bytes(task) + row.data.size();
  return StoredTask{std::move(task), row.json_bytes, text_bytes};
}

// The row of a task: a new one, or the stored one written over. An upsert keeps the
// stored created_at column; the rebuild writes it as a fresh row would have it. The
// parent, the one indexed column, is left out of the update: naming it would rewrite
// its index entry on every edit, even unchanged; it is set apart, only when it differs.
constexpr std::string_view kTaskStateRow =
    " INTO task_state (id, number, title, description, state, priority, assignee, initiative, parent_id, "
    "created_at, updated_at, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr std::string_view kUpdateOnConflict =
    " ON CONFLICT(id) DO UPDATE SET number = excluded.number, title = excluded.title, "
    "description = excluded.description, state = excluded.state, priority = excluded.priority, "
    "assignee = excluded.assignee, initiative = excluded.initiative, "
    "updated_at = excluded.updated_at, data = excluded.data";
constexpr std::string_view kAlsoCreatedAt = ", created_at = excluded.created_at";
constexpr std::string_view kChangeParent = "UPDATE task_state SET parent_id = ?2 WHERE id = ?1 AND parent_id IS NOT ?2";

enum class RowWrite {
  Upsert,   // an existing row keeps its created_at column
  AsFresh,  // every column as a new row has it
  New,      // the task had no other event, and so no row (rows come from folds of
            // events): inserted with its parent in one statement; should a row be
            // there all the same, it is written over as by Upsert
};

Result<StoredTask> write_task_row(ProjectStore& store, Task task, RowWrite how) {
  static const std::string upsert = "INSERT" + std::string(kTaskStateRow) + std::string(kUpdateOnConflict);
  static const std::string as_fresh = upsert + std::string(kAlsoCreatedAt);
  static const std::string insert_new = "INSERT OR IGNORE" + std::string(kTaskStateRow);
  Database& db = store.database();
  Statement statement = CORVANITE_TRY(
      db.prepare(how == RowWrite::Upsert ? upsert : how == RowWrite::AsFresh ? as_fresh : insert_new));
  const RowText row = row_text(task, std::nullopt);
  CORVANITE_TRY(statement.bind_all(task.id, task.number, task.title, task.description, wire_name(task.state),
                                   wire_name(task.priority), task.assignee, task.initiative, task.parent_id,
                                   task.created_at, task.updated_at, UnownedText{row.data}));
  CORVANITE_TRY(statement.run());
  if (how == RowWrite::New && db.changes() == 0) return write_task_row(store, std::move(task), RowWrite::Upsert);
  if (how != RowWrite::New) CORVANITE_TRY(db.execute(kChangeParent, task.id, task.parent_id));
  return stored_task(std::move(task), row);
}

// The stored row of a task written over with the task folded onto it: the row is
// there, its created_at stays, and its parent (no event changes it) is left alone; it
// keeps its room when the task fits (`kept_text_bytes`, the row's texts as stored).
constexpr std::string_view kUpdateTaskState =
    "UPDATE task_state SET number = ?2, title = ?3, description = ?4, state = ?5, priority = ?6, assignee = ?7, "
    "initiative = ?8, updated_at = ?9, data = ?10 WHERE id = ?1";

Result<StoredTask> update_task_row(ProjectStore& store, Task task, std::size_t kept_text_bytes) {
  Statement statement = CORVANITE_TRY(store.database().prepare(kUpdateTaskState));
  const RowText row = row_text(task, kept_text_bytes);
  CORVANITE_TRY(statement.bind_all(task.id, task.number, task.title, task.description, wire_name(task.state),
                                   wire_name(task.priority), task.assignee, task.initiative, task.updated_at,
                                   UnownedText{row.data}));
  CORVANITE_TRY(statement.run());
  return stored_task(std::move(task), row);
}

// The task folded from its whole log, written when there is one.
Result<std::optional<StoredTask>> refold(ProjectStore& store, std::string_view task_id) {
  const std::vector<Event> events = CORVANITE_TRY(load_task_events(store, task_id));
  std::optional<Task> task = fold_task(events);
  if (!task) return std::optional<StoredTask>();
  return std::optional<StoredTask>(CORVANITE_TRY(write_task_row(store, std::move(*task), RowWrite::Upsert)));
}

}  // namespace

void fold_event(Task& task, const Event& event) {
  // The last event in merge order sets it, even when its timestamp is older.
  task.updated_at = event.timestamp;
  std::visit(EventApplier(task, event), event.payload);
}

Result<std::optional<StoredTask>> stored_projection(Database& db, std::string_view task_id) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT data FROM task_state WHERE id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  if (!CORVANITE_TRY(statement.step())) return std::optional<StoredTask>();
  const std::string_view data = CORVANITE_TRY(statement.column_text_view(0));
  auto task = read_task(data);
  if (!task) return std::optional<StoredTask>();
  task->child_count = 0;
  task->number_pending = false;
  const std::size_t json_bytes = data.find_last_not_of(' ') + 1;
  const std::size_t text_bytes = other_text_bytes(*task) + data.size();
  return std::optional<StoredTask>(StoredTask{std::move(*task), json_bytes, text_bytes});
}

std::optional<Task> seed_task(const Event& first) {
  const auto* created = std::get_if<TaskCreated>(&first.payload);
  if (created == nullptr) return std::nullopt;
  Task task;
  task.id = first.task_id;
  task.number = created->number;
  task.title = created->title;
  task.parent_id = created->parent_id;
  task.created_at = first.timestamp;
  task.updated_at = first.timestamp;
  return task;
}

std::optional<Task> fold_task(std::span<const Event> events) {
  if (events.empty()) return std::nullopt;
  std::optional<Task> task = seed_task(events.front());
  if (!task) return task;
  for (const Event& event : events.subspan(1)) fold_event(*task, event);
  return task;
}

Result<void> upsert_task_state(ProjectStore& store, const Task& task) {
  CORVANITE_TRY(write_task_row(store, task, RowWrite::Upsert));
  return {};
}

Result<void> refold_task(ProjectStore& store, std::string_view task_id) {
  CORVANITE_TRY(refold(store, task_id));
  return {};
}

Result<std::optional<StoredTask>> fold_stored_events(ProjectStore& store, std::span<const Event* const> events,
                                                     StoredEventPlace place, std::optional<StoredTask> folded) {
  if (events.empty()) return std::optional<StoredTask>();  // nothing was stored
  const std::string& task_id = events.front()->task_id;
  switch (place) {
    case StoredEventPlace::OnlyEvent: {
      std::optional<Task> task = seed_task(*events.front());
      if (!task) return std::optional<StoredTask>();
      for (const Event* event : events.subspan(1)) fold_event(*task, *event);
      return std::optional<StoredTask>(CORVANITE_TRY(write_task_row(store, std::move(*task), RowWrite::New)));
    }
    case StoredEventPlace::LastAfterCreation: {
      std::optional<StoredTask> stored =
          folded ? std::move(folded) : CORVANITE_TRY(stored_projection(store.database(), task_id));
      if (!stored) return refold(store, task_id);
      for (const Event* event : events) fold_event(stored->task, *event);
      return std::optional<StoredTask>(
          CORVANITE_TRY(update_task_row(store, std::move(stored->task), stored->row_text_bytes)));
    }
    case StoredEventPlace::Elsewhere: break;
  }
  return refold(store, task_id);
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
    std::optional<Task> task = fold_task(events);
    events.clear();
    if (!task) return {};
    folded.insert(task->id);
    CORVANITE_TRY(write_task_row(store, std::move(*task), RowWrite::AsFresh));
    return {};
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
