#include "store/event_runs.h"

#include <optional>
#include <string>
#include <vector>

#include "model/content_bounds.h"
#include "store/event_append.h"
#include "store/task_projection.h"
#include "store/task_room.h"
#include "store/task_text_index.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

// The payload the room refusal names for the run: its first content, else its first
// record (content fills a task to a lower bound than records do).
const EventPayload& named_payload(std::span<const RunEvent> run) {
  for (const RunEvent& event : run) {
    if (task_growth(event.payload) == TaskGrowth::Content) return event.payload;
  }
  for (const RunEvent& event : run) {
    if (task_growth(event.payload) == TaskGrowth::Record) return event.payload;
  }
  return run.front().payload;
}

}  // namespace

Result<void> append_run_in_transaction(ProjectStore& store, const Transaction& transaction, std::string_view task_id,
                                       std::span<const RunEvent> run) {
  if (run.empty()) return {};
  std::vector<std::string> texts;  // each payload as stored
  texts.reserve(run.size());
  TaskLogSize adding{run.size(), 0};
  for (const RunEvent& event : run) {
    CORVANITE_TRY(check_payload_bounds(event.payload));
    adding.bytes += texts.emplace_back(event_payload_to_json(event.payload)).size();
  }
  CORVANITE_TRY(check_log_room(store, task_id, adding));
  const std::size_t before_bytes = CORVANITE_TRY(stored_task_bytes(transaction.database(), task_id));

  // The first is an append, which finds the task's next number and the next stamp;
  // the others follow it as appends in this transaction would, with nothing between.
  const RunEvent& first = run.front();
  const Event appended =
      CORVANITE_TRY(append_event_in_transaction(store, transaction, task_id, first.actor, first.payload, first.timestamp));
  if (appended.seq > kMaxExactInteger - static_cast<std::int64_t>(run.size())) {
    return std::unexpected(Error::other("the task's sequence numbers would run past their range"));
  }
  std::vector<Event> rest;
  rest.reserve(run.size() - 1);
  Hlc stamp = appended.hlc;
  for (std::size_t i = 1; i < run.size(); ++i) {
    Event& event = rest.emplace_back();
    event.id = new_uuid();
    event.task_id = std::string(task_id);
    event.seq = appended.seq + static_cast<std::int64_t>(i);
    event.hlc = stamp = CORVANITE_TRY(next_append_stamp(stamp, run[i].timestamp));
    event.replica_id = store.replica_id();
    event.actor = run[i].actor;
    event.timestamp = run[i].timestamp;
    // Folded as a fold of the whole log reads it: as its stored text reads.
    std::optional<EventPayload> as_stored = CORVANITE_TRY(payload_as_stored(texts[i]));
    event.payload = as_stored ? std::move(*as_stored) : run[i].payload;
  }
  EventRowWriter rows = CORVANITE_TRY(EventRowWriter::prepare(store, DuplicateEventId::Fail));
  Database& db = transaction.database();
  const std::int64_t stored_before = CORVANITE_TRY(highest_log_rowid(db));  // the first event's, appended above
  std::vector<const Event*> stored;
  stored.reserve(rest.size());
  std::vector<StoredText> searched;  // the descriptions and comments, for the search index
  for (std::size_t i = 0; i < rest.size(); ++i) {
    CORVANITE_TRY(rows.store(rest[i], texts[i + 1]));
    stored.push_back(&rest[i]);
    if (auto text = search_text_of(rest[i].payload)) searched.push_back({db.last_insert_rowid(), *text});
  }
  CORVANITE_TRY(index_stored_events(db, stored_before, searched));
  const std::optional<StoredTask> task =
      CORVANITE_TRY(fold_stored_events(store, stored, StoredEventPlace::LastAfterCreation));
  if (task) CORVANITE_TRY(check_task_room(task->task.number, before_bytes, task->json_bytes, named_payload(run)));
  return count_in_log(db, task_id, adding);
}

}  // namespace corvanite
