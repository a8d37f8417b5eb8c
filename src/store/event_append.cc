#include "store/event_append.h"

#include <limits>
#include <string>

#include "model/content_bounds.h"
#include "store/task_memo.h"
#include "store/task_projection.h"
#include "store/task_room.h"
#include "store/task_text_index.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

constexpr std::string_view kInsertColumns =
    " INTO events (id, task_id, seq, type, actor, timestamp, payload, hlc_wall, hlc_counter, replica_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

Error serialization_error(const JsonError& error) { return Error::serialization(error.display()); }

// What an append reads before it writes, in one statement: the log's highest rowid
// (0 when empty), the payload of the task's first event in merge order (as stored;
// none when it has no events), and the newest stamp of the whole file (the largest
// wall, and the largest counter among the events with that wall). Each part is one
// look-up in a key or an index: the log's rowids, the task's merge order, the stamps.
struct AppendContext {
  std::int64_t log_rowid = 0;
  std::optional<std::string> first_payload;
  Hlc newest;
};

constexpr std::string_view kAppendContext =
    "SELECT (SELECT COALESCE(MAX(rowid), 0) FROM events), "
    "(SELECT payload FROM events WHERE task_id = ?1 ORDER BY hlc_wall, hlc_counter, replica_id, id LIMIT 1), "
    "COALESCE(MAX(hlc_wall), 0), COALESCE(MAX(hlc_counter), 0) FROM events "
    "WHERE hlc_wall = (SELECT COALESCE(MAX(hlc_wall), 0) FROM events)";

Result<AppendContext> read_append_context(Database& db, std::string_view task_id) {
  Statement statement = CORVANITE_TRY(db.prepare(kAppendContext));
  CORVANITE_TRY(statement.bind_all(task_id));
  CORVANITE_TRY(statement.step());
  AppendContext context;
  context.log_rowid = CORVANITE_TRY(statement.column_int64(0));
  context.first_payload = CORVANITE_TRY(statement.column_optional_text(1));
  context.newest.wall = CORVANITE_TRY(statement.column_int64(2));
  context.newest.counter = static_cast<std::uint32_t>(CORVANITE_TRY(statement.column_int64(3)));
  return context;
}

// Where the new event stands among the task's events. Its stamp is later than every
// stored one, so it sorts after all of them; the log then folds onto the stored row
// when it begins with the creation. A first event that
// does not read fails the append, as the fold of the whole log would.
Result<StoredEventPlace> place_of_new_event(const AppendContext& context, const Hlc& stamp) {
  if (!context.first_payload) return StoredEventPlace::OnlyEvent;
  auto first = read_event_payload(*context.first_payload);
  if (!first) return std::unexpected(serialization_error(first.error()));
  if (stamp <= context.newest || !std::holds_alternative<TaskCreated>(*first)) return StoredEventPlace::Elsewhere;
  return StoredEventPlace::LastAfterCreation;
}

// Folds the new event into its task's row as a fold of the whole log would see it:
// with the payload as read from its stored text. An addition that takes the task past
// what a task may hold fails here, before the caller commits anything.
Result<std::optional<StoredTask>> fold_as_stored(ProjectStore& store, const Event& event,
                                                 const std::string& payload_json, StoredEventPlace place,
                                                 std::optional<StoredTask> folded) {
  std::optional<EventPayload> stored_payload = CORVANITE_TRY(payload_as_stored(payload_json));
  std::optional<Event> stored;  // only where the stored text reads differently
  if (stored_payload) {
    stored = event;
    stored->payload = std::move(*stored_payload);
  }
  const Event* const only = stored ? &*stored : &event;
  // What the task held before, for an event that can make it hold more.
  std::size_t before_bytes = 0;
  if (grows_task(event.payload)) {
    if (!folded && place == StoredEventPlace::LastAfterCreation) {
      folded = CORVANITE_TRY(stored_projection(store.database(), event.task_id));
    }
    before_bytes = folded ? folded->json_bytes : CORVANITE_TRY(stored_task_bytes(store.database(), event.task_id));
  }
  std::optional<StoredTask> task =
      CORVANITE_TRY(fold_stored_events(store, std::span(&only, 1), place, std::move(folded)));
  if (task) CORVANITE_TRY(check_task_room(task->task.number, before_bytes, task->json_bytes, event.payload));
  return task;
}

// How an append learns the task's highest sequence number and the task folded so far:
// from the connection's memo, in the append's own transaction, which holds only what
// is committed; or from the task's events and row, in a transaction of the caller's,
// which may hold rows the caller has yet to commit.
enum class SequenceSource { Memo, Events };

// The append, short of its commit: the event, its row's rowid, and its task as the
// fold stored it.
struct FoldedAppend {
  Event event;
  std::int64_t rowid = 0;
  std::optional<StoredTask> task;
};

Result<FoldedAppend> append_and_fold(ProjectStore& store, const Transaction& transaction, SequenceSource source,
                                     std::string_view task_id, const Actor& actor, const EventPayload& payload,
                                     std::int64_t timestamp) {
  // Every event this installation makes passes here, whichever command or import made
  // it; one that other installations would refuse is not recorded at all.
  CORVANITE_TRY(check_payload_bounds(payload));
  Database& db = transaction.database();
  const AppendContext context = CORVANITE_TRY(read_append_context(db, task_id));
  std::optional<std::int64_t> last_seq;
  std::optional<StoredTask> folded;  // the task folded from its whole log, when the memo holds it
  if (source == SequenceSource::Memo) {
    TaskMemo& memo = store.memo();
    CORVANITE_TRY(memo.catch_up(db, context.log_rowid));
    last_seq = CORVANITE_TRY(memo.last_seq(db, task_id));
    folded = memo.take_folded(task_id);
  } else {
    last_seq = CORVANITE_TRY(read_last_seq(db, task_id));
  }
  // An event for a task that does not exist would be stored and synced while the
  // caller is told it failed; only the creation may start a task's log.
  if (!last_seq && !std::holds_alternative<TaskCreated>(payload)) {
    return std::unexpected(Error::task_not_found(std::string(task_id)));
  }
  // Numbers that an earlier version took from elsewhere unchecked may stand at the top
  // of their range; one more would be past it, and other installations refuse it.
  if (last_seq.value_or(0) >= kMaxExactInteger) {
    return std::unexpected(Error::other("task " + std::string(task_id) +
                                        " takes no further event: its log holds the highest sequence number"));
  }
  const Hlc stamp = CORVANITE_TRY(next_append_stamp(context.newest, timestamp));
  FoldedAppend appended;
  Event& event = appended.event;
  event.id = new_uuid();
  event.task_id = std::string(task_id);
  event.seq = last_seq.value_or(0) + 1;
  event.hlc = stamp;
  event.replica_id = store.replica_id();
  event.actor = actor;
  event.timestamp = timestamp;
  event.payload = payload;
  const StoredEventPlace place = CORVANITE_TRY(place_of_new_event(context, event.hlc));
  const std::string payload_json = event_payload_to_json(payload);
  CORVANITE_TRY(store_event_row(store, event, DuplicateEventId::Fail, payload_json));
  appended.rowid = db.last_insert_rowid();
  // Only an event with text touches the search index: every other append writes no
  // more than it did.
  if (auto text = search_text_of(payload)) {
    const StoredText stored{appended.rowid, *text};
    CORVANITE_TRY(index_stored_events(db, context.log_rowid, std::span(&stored, 1)));
  }
  appended.task = CORVANITE_TRY(fold_as_stored(store, event, payload_json, place, std::move(folded)));
  return appended;
}

// The append in a transaction of its own; the memo learns of it once it is committed
// (remember_folded).
Result<FoldedAppend> append_and_commit(ProjectStore& store, std::string_view task_id, const Actor& actor,
                                       const EventPayload& payload, std::int64_t timestamp) {
  Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
  FoldedAppend appended =
      CORVANITE_TRY(append_and_fold(store, transaction, SequenceSource::Memo, task_id, actor, payload, timestamp));
  CORVANITE_TRY(transaction.commit());
  return appended;
}

void remember_folded(ProjectStore& store, FoldedAppend& appended) {
  store.memo().remember(appended.event.task_id, appended.event.seq, appended.rowid, std::move(appended.task));
}

}  // namespace

Result<std::optional<EventPayload>> payload_as_stored(const std::string& payload_json) {
  if (payload_json.find(kReplacementCharacter) == std::string::npos) return std::optional<EventPayload>();
  auto stored = read_event_payload(payload_json);
  if (!stored) return std::unexpected(serialization_error(stored.error()));
  return std::optional<EventPayload>(std::move(*stored));
}

std::optional<Hlc> next_local_stamp(Hlc newest, std::int64_t timestamp) {
  if (timestamp > newest.wall) return Hlc{timestamp, 0};
  if (newest.counter < std::numeric_limits<std::uint32_t>::max()) return Hlc{newest.wall, newest.counter + 1};
  if (newest.wall == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return Hlc{newest.wall + 1, 0};
}

Result<std::int64_t> highest_log_rowid(Database& db) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT COALESCE(MAX(rowid), 0) FROM events"));
  CORVANITE_TRY(statement.step());
  return statement.column_int64(0);
}

Result<Hlc> next_append_stamp(Hlc newest, std::int64_t timestamp) {
  const std::optional<Hlc> stamp = next_local_stamp(newest, timestamp);
  if (!stamp) return std::unexpected(Error::other("the project takes no further event: its clock holds the last stamp"));
  return *stamp;
}

Result<EventRowWriter> EventRowWriter::prepare(ProjectStore& store, DuplicateEventId duplicates) {
  static const std::string insert = "INSERT" + std::string(kInsertColumns);
  static const std::string insert_or_ignore = "INSERT OR IGNORE" + std::string(kInsertColumns);
  Statement statement =
      CORVANITE_TRY(store.database().prepare(duplicates == DuplicateEventId::Skip ? insert_or_ignore : insert));
  return EventRowWriter(store, std::move(statement));
}

Result<StoreOutcome> EventRowWriter::store(const Event& event, std::string_view payload_json) {
  Database& db = store_->database();
  insert_.reset();
  // The event's texts are read where they stand: they outlive the insert, and the
  // next row binds over them.
  CORVANITE_TRY(insert_.bind_all(UnownedText{event.id}, UnownedText{event.task_id}, event.seq,
                                 UnownedText{event_type_name(event.payload)}, actor_to_json(event.actor), event.timestamp,
                                 UnownedText{payload_json}, event.hlc.wall, static_cast<std::int64_t>(event.hlc.counter),
                                 UnownedText{event.replica_id}));
  CORVANITE_TRY(insert_.run());
  if (db.changes() == 0) return compare_stored(event, payload_json);
  if (std::holds_alternative<NumberAssigned>(event.payload)) {
    CORVANITE_TRY(db.execute("DELETE FROM pending_numbers WHERE task_id = ?1", event.task_id));
  }
  return StoreOutcome::Stored;
}

// The stored row of the event's id against the event. The payload is compared as its
// fields read when its text differs: a row stored by an earlier version keeps the text
// as it was pulled.
Result<StoreOutcome> EventRowWriter::compare_stored(const Event& event, std::string_view payload_json) {
  if (!stored_) {
    stored_ = CORVANITE_TRY(store_->database().prepare(
        "SELECT task_id = ?2 AND seq = ?3 AND actor = ?4 AND timestamp = ?5 AND hlc_wall = ?6 AND "
        "hlc_counter = ?7 AND replica_id = ?8, payload = ?9, payload FROM events WHERE id = ?1"));
  }
  Statement& stored = *stored_;
  stored.reset();
  CORVANITE_TRY(stored.bind_all(UnownedText{event.id}, UnownedText{event.task_id}, event.seq, actor_to_json(event.actor),
                                event.timestamp, event.hlc.wall, static_cast<std::int64_t>(event.hlc.counter),
                                UnownedText{event.replica_id}, UnownedText{payload_json}));
  if (!CORVANITE_TRY(stored.step())) return std::unexpected(Error::database("the stored event " + event.id + " is gone"));
  if (CORVANITE_TRY(stored.column_int64(0)) == 0) return StoreOutcome::StoredOtherwise;
  if (CORVANITE_TRY(stored.column_int64(1)) == 1) return StoreOutcome::AlreadyStored;
  auto payload = read_event_payload(CORVANITE_TRY(stored.column_text_view(2)));
  return payload && *payload == event.payload ? StoreOutcome::AlreadyStored : StoreOutcome::StoredOtherwise;
}

Result<StoreOutcome> store_event_row(ProjectStore& store, const Event& event, DuplicateEventId duplicates,
                                  std::string_view payload_json) {
  EventRowWriter writer = CORVANITE_TRY(EventRowWriter::prepare(store, duplicates));
  return writer.store(event, payload_json);
}

Result<Event> append_event_in_transaction(ProjectStore& store, const Transaction& transaction,
                                          std::string_view task_id, const Actor& actor,
                                          const EventPayload& payload, std::int64_t timestamp) {
  FoldedAppend appended = CORVANITE_TRY(
      append_and_fold(store, transaction, SequenceSource::Events, task_id, actor, payload, timestamp));
  return std::move(appended.event);
}

Result<AppendedEvent> append_event_with_task(ProjectStore& store, std::string_view task_id, const Actor& actor,
                                             const EventPayload& payload, std::int64_t timestamp) {
  FoldedAppend appended = CORVANITE_TRY(append_and_commit(store, task_id, actor, payload, timestamp));
  AppendedEvent result{appended.event, std::nullopt};
  if (appended.task) result.task = appended.task->task;
  remember_folded(store, appended);
  return result;
}

Result<Event> append_event(ProjectStore& store, std::string_view task_id, const Actor& actor,
                           const EventPayload& payload, std::int64_t timestamp) {
  FoldedAppend appended = CORVANITE_TRY(append_and_commit(store, task_id, actor, payload, timestamp));
  Event event = appended.event;
  remember_folded(store, appended);
  return event;
}

}  // namespace corvanite
