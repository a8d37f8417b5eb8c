#include "store/event_append.h"

#include <string>

#include "model/content_bounds.h"
#include "store/task_projection.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

constexpr std::string_view kInsertColumns =
    " INTO events (id, task_id, seq, type, actor, timestamp, payload, hlc_wall, hlc_counter, replica_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// The task's highest sequence number; none when it has no events yet. One look-up in
// the index over (task_id, seq), however long the task's log is.
Result<std::optional<std::int64_t>> last_seq(Database& db, std::string_view task_id) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT MAX(seq) FROM events WHERE task_id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  CORVANITE_TRY(statement.step());
  return statement.column_optional_int64(0);
}

// The newest stamp of the whole file: the largest wall, and the largest counter among
// the events with that wall (served by the index over the merge order).
Result<Hlc> newest_stamp(Database& db) {
  Statement statement = CORVANITE_TRY(
      db.prepare("SELECT COALESCE(MAX(hlc_wall), 0), COALESCE(MAX(hlc_counter), 0) FROM events "
                 "WHERE hlc_wall = (SELECT COALESCE(MAX(hlc_wall), 0) FROM events)"));
  CORVANITE_TRY(statement.step());
  const std::int64_t wall = CORVANITE_TRY(statement.column_int64(0));
  const std::int64_t counter = CORVANITE_TRY(statement.column_int64(1));
  return Hlc{wall, static_cast<std::uint32_t>(counter)};
}

}  // namespace

Hlc next_local_stamp(Hlc newest, std::int64_t timestamp) {
  if (timestamp > newest.wall) return Hlc{timestamp, 0};
  return Hlc{newest.wall, static_cast<std::uint32_t>(newest.counter + 1u)};  // wraps to 0
}

Result<EventRowWriter> EventRowWriter::prepare(ProjectStore& store, DuplicateEventId duplicates) {
  static const std::string insert = "INSERT" + std::string(kInsertColumns);
  static const std::string insert_or_ignore = "INSERT OR IGNORE" + std::string(kInsertColumns);
  Statement statement =
      CORVANITE_TRY(store.database().prepare(duplicates == DuplicateEventId::Skip ? insert_or_ignore : insert));
  return EventRowWriter(store, std::move(statement));
}

Result<bool> EventRowWriter::store(const Event& event, std::string_view payload_json) {
  Database& db = store_->database();
  insert_.reset();
  CORVANITE_TRY(insert_.bind_all(event.id, event.task_id, event.seq, event_type_name(event.payload),
                                 actor_to_json(event.actor), event.timestamp, payload_json, event.hlc.wall,
                                 static_cast<std::int64_t>(event.hlc.counter), event.replica_id));
  CORVANITE_TRY(insert_.run());
  if (db.changes() == 0) return false;
  if (std::holds_alternative<NumberAssigned>(event.payload)) {
    CORVANITE_TRY(db.execute("DELETE FROM pending_numbers WHERE task_id = ?1", event.task_id));
  }
  return true;
}

Result<bool> store_event_row(ProjectStore& store, const Event& event, DuplicateEventId duplicates,
                             std::string_view payload_json) {
  EventRowWriter writer = CORVANITE_TRY(EventRowWriter::prepare(store, duplicates));
  return writer.store(event, payload_json);
}

Result<Event> append_event_in_transaction(ProjectStore& store, const Transaction& transaction,
                                          std::string_view task_id, const Actor& actor,
                                          const EventPayload& payload, std::int64_t timestamp) {
  // Every event this installation makes passes here, whichever command or import made
  // it; one that other installations would refuse is not recorded at all.
  CORVANITE_TRY(check_recorded_payload_bounds(payload));
  Database& db = transaction.database();
  const std::optional<std::int64_t> seq = CORVANITE_TRY(last_seq(db, task_id));
  // An event for a task that does not exist would be stored and synced while the
  // caller is told it failed; only the creation may start a task's log.
  if (!seq && !std::holds_alternative<TaskCreated>(payload)) {
    return std::unexpected(Error::task_not_found(std::string(task_id)));
  }
  Event event;
  event.id = new_uuid();
  event.task_id = std::string(task_id);
  event.seq = seq.value_or(0) + 1;
  event.hlc = next_local_stamp(CORVANITE_TRY(newest_stamp(db)), timestamp);
  event.replica_id = store.replica_id();
  event.actor = actor;
  event.timestamp = timestamp;
  event.payload = payload;
  CORVANITE_TRY(store_event_row(store, event, DuplicateEventId::Fail, event_payload_to_json(payload)));
  CORVANITE_TRY(fold_stored_event(store, task_id, event.id));
  return event;
}

Result<Event> append_event(ProjectStore& store, std::string_view task_id, const Actor& actor,
                           const EventPayload& payload, std::int64_t timestamp) {
  Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
  Event event = CORVANITE_TRY(append_event_in_transaction(store, transaction, task_id, actor, payload, timestamp));
  CORVANITE_TRY(transaction.commit());
  return event;
}

}  // namespace corvanite
