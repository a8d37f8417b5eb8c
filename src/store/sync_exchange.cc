#include "store/sync_exchange.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "store/connection_pool.h"
#include "store/event_append.h"
#include "store/task_projection.h"
#include "store/task_reads.h"
#include "store/task_room.h"
#include "store/task_text_index_catch_up.h"

namespace corvanite {
namespace {

// `columns` of at most `limit` events after the cursor, in merge order, prepared and
// bound. The zero cursor stands before every event.
Result<Statement> after_cursor(Database& db, std::string_view columns, const SyncCursor& cursor,
                               std::int64_t limit) {
  const std::string select = std::string("SELECT ") + std::string(columns) + " FROM events ";
  constexpr std::string_view kOrder = "ORDER BY hlc_wall, hlc_counter, replica_id, id ";
  if (cursor.is_zero()) {
    Statement statement = CORVANITE_TRY(db.prepare(select + std::string(kOrder) + "LIMIT ?1"));
    CORVANITE_TRY(statement.bind_all(limit));
    return statement;
  }
  Statement statement = CORVANITE_TRY(db.prepare(
      select + "WHERE (hlc_wall, hlc_counter, replica_id, id) > (?1, ?2, ?3, ?4) " + std::string(kOrder) + "LIMIT ?5"));
  CORVANITE_TRY(statement.bind_all(cursor.hlc_wall, cursor.hlc_counter, cursor.replica_id, cursor.event_id, limit));
  return statement;
}

// What a task's log held before an import: nothing, or its newest stamp and the
// payload of its first event in merge order, as stored. The rows stored before are
// those at or below the log's highest rowid then: rows are only ever added, each
// with a rowid above every earlier one. Both parts are read from the task's range
// of the stamp index.
struct LogBefore {
  bool any = false;
  Hlc newest;
  std::string first_payload;
};

constexpr std::string_view kLogBefore =
    "SELECT hlc_wall, hlc_counter, "
    "(SELECT payload FROM events AS first WHERE first.task_id = ?1 AND first.rowid <= ?2 "
    "ORDER BY first.hlc_wall, first.hlc_counter, first.replica_id, first.id LIMIT 1) "
    "FROM events WHERE task_id = ?1 AND rowid <= ?2 ORDER BY hlc_wall DESC, hlc_counter DESC LIMIT 1";

Result<LogBefore> read_log_before(Database& db, std::string_view task_id, std::int64_t stored_before) {
  Statement statement = CORVANITE_TRY(db.prepare(kLogBefore));
  CORVANITE_TRY(statement.bind_all(task_id, stored_before));
  LogBefore before;
  if (!CORVANITE_TRY(statement.step())) return before;
  before.any = true;
  before.newest.wall = CORVANITE_TRY(statement.column_int64(0));
  before.newest.counter = static_cast<std::uint32_t>(CORVANITE_TRY(statement.column_int64(1)));
  before.first_payload = CORVANITE_TRY(statement.column_text(2));
  return before;
}

// Where a task's new events, the earliest given, stand among those it had; none when its
// log does not begin with its creation and they come after it all, so that it folds
// to none and its row stays as it is. A shared stamp counts as among them. A first
// event that does not read fails the import, as the fold of the whole log would.
Result<std::optional<StoredEventPlace>> place_of_import(const LogBefore& before, const Event& earliest_added) {
  if (!before.any) return StoredEventPlace::OnlyEvent;
  if (earliest_added.hlc <= before.newest) return StoredEventPlace::Elsewhere;
  auto first = read_event_payload(before.first_payload);
  if (!first) return std::unexpected(Error::serialization(first.error().display()));
  if (!std::holds_alternative<TaskCreated>(*first)) return std::optional<StoredEventPlace>();
  return StoredEventPlace::LastAfterCreation;
}

// Whether the stored events whose stamps lie between the cursor's (the zero cursor:
// the first event's) and the last known event's, both ends counted, are as many as
// the known events there: the known events are all stored, so they are then the
// only ones there. Counted in the stamp index alone.
Result<bool> only_known_between(Database& db, const SyncCursor& cursor, std::span<const RemoteEvent> known) {
  const Hlc last = known.back().event.hlc;
  const std::int64_t from_wall = cursor.is_zero() ? std::numeric_limits<std::int64_t>::min() : cursor.hlc_wall;
  const std::int64_t from_counter =
      cursor.is_zero() ? std::numeric_limits<std::int64_t>::min() : cursor.hlc_counter;
  const auto in_range = [&](const Event& event) {
    const auto at = std::pair(event.hlc.wall, static_cast<std::int64_t>(event.hlc.counter));
    return at >= std::pair(from_wall, from_counter);
  };
  const auto known_there = std::ranges::count_if(known, [&](const RemoteEvent& remote) { return in_range(remote.event); });
  Statement count = CORVANITE_TRY(db.prepare(
      "SELECT COUNT(*) FROM events WHERE (hlc_wall, hlc_counter) >= (?1, ?2) AND (hlc_wall, hlc_counter) <= (?3, ?4)"));
  CORVANITE_TRY(count.bind_all(from_wall, from_counter, last.wall, static_cast<std::int64_t>(last.counter)));
  CORVANITE_TRY(count.step());
  return CORVANITE_TRY(count.column_int64(0)) == known_there;
}

}  // namespace

Result<std::vector<Event>> events_after_cursor(ProjectStore& store, const SyncCursor& cursor,
                                               std::int64_t limit) {
  Statement statement = CORVANITE_TRY(after_cursor(store.database(), kEventColumns, cursor, limit));
  std::vector<Event> events;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    events.push_back(CORVANITE_TRY(read_event_row(row)));
    return {};
  }));
  return events;
}

Result<std::vector<std::string>> import_remote_events(ProjectStore& store, std::span<const RemoteEvent> events,
                                                      std::vector<RefusedEvent>* refused) {
  Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
  ImportedPart imported = CORVANITE_TRY(import_remote_events_within(store, events));
  CORVANITE_TRY(transaction.commit());
  if (!imported.touched.empty()) catch_up_task_text_index_later(store.database());
  if (refused) std::move(imported.refused.begin(), imported.refused.end(), std::back_inserter(*refused));
  return std::move(imported.touched);
}

Result<ImportedPart> import_remote_events_within(ProjectStore& store, std::span<const RemoteEvent> events,
                                                 std::size_t step, const std::function<bool(std::size_t)>& enough) {
  Database& db = store.database();
  const std::int64_t stored_before = CORVANITE_TRY(highest_log_rowid(db));
  EventRowWriter rows = CORVANITE_TRY(EventRowWriter::prepare(store, DuplicateEventId::Skip));
  ImportRoom room(store);
  ImportedPart imported;
  std::vector<std::string>& touched = imported.touched;
  std::vector<std::vector<const Event*>> added;  // the newly stored events of each touched task
  std::unordered_map<std::string_view, std::size_t> touched_at;
  for (const RemoteEvent& remote : events) {
    if (imported.taken > 0 && imported.taken % step == 0 && enough && enough(imported.taken)) break;
    ++imported.taken;
    if (std::optional<Error> full = CORVANITE_TRY(room.refusal(remote.event, remote.payload_json))) {
      imported.refused.push_back({remote.event.id, full->message()});
      continue;
    }
    const StoreOutcome row = CORVANITE_TRY(rows.store(remote.event, remote.payload_json));
    if (row == StoreOutcome::StoredOtherwise) {
      imported.refused.push_back({remote.event.id, "its id is stored already with other content, which is kept"});
    }
    if (row != StoreOutcome::Stored) continue;
    room.stored(remote.event, remote.payload_json);
    const auto [at, first] = touched_at.try_emplace(remote.event.task_id, touched.size());
    if (first) {
      touched.push_back(remote.event.task_id);
      added.emplace_back();
    }
    added[at->second].push_back(&remote.event);
  }
  CORVANITE_TRY(room.record_taken());
  // The search index takes these texts afterwards, off the import's transaction
  // (task_text_index_catch_up.h): a pull holds its catch-up and asks for it once done.
  const auto before_in_merge_order = [](const Event* a, const Event* b) { return merge_order_before(*a, *b); };
  for (std::vector<const Event*>& task_events : added) {
    if (!std::is_sorted(task_events.begin(), task_events.end(), before_in_merge_order)) {
      std::sort(task_events.begin(), task_events.end(), before_in_merge_order);
    }
    const LogBefore before = CORVANITE_TRY(read_log_before(db, task_events.front()->task_id, stored_before));
    const std::optional<StoredEventPlace> place = CORVANITE_TRY(place_of_import(before, *task_events.front()));
    if (place) CORVANITE_TRY(fold_stored_events(store, task_events, *place));
  }
  return imported;
}

Result<std::vector<std::string>> import_remote_events(ProjectStore& store, std::span<const Event> events,
                                                      std::vector<RefusedEvent>* refused) {
  std::vector<RemoteEvent> remote;
  remote.reserve(events.size());
  for (const Event& event : events) {
    RemoteEvent written{event, event_payload_to_json(event.payload)};
    // The fold sees the payload as it is stored.
    if (auto stored = CORVANITE_TRY(payload_as_stored(written.payload_json))) written.event.payload = std::move(*stored);
    remote.push_back(std::move(written));
  }
  return import_remote_events(store, remote, refused);
}

Result<SyncCursor> cursor_past(ProjectStore& store, const SyncCursor& cursor, std::span<const RemoteEvent> known) {
  if (known.empty()) return cursor;
  const Event& last = known.back().event;
  SyncCursor at_last{last.hlc.wall, static_cast<std::int64_t>(last.hlc.counter), last.replica_id, last.id};
  if (!(at_last > cursor)) return cursor;
  const bool in_order = std::ranges::is_sorted(known, [](const RemoteEvent& a, const RemoteEvent& b) {
    return merge_order_key(a.event) < merge_order_key(b.event);
  });
  if (in_order && CORVANITE_TRY(only_known_between(store.database(), cursor, known))) return at_last;
  Statement statement = CORVANITE_TRY(after_cursor(store.database(), "id, hlc_wall, hlc_counter, replica_id", cursor,
                                                   static_cast<std::int64_t>(known.size()) + 1));
  SyncCursor past = cursor;
  std::size_t next = 0;  // the first known event not passed yet
  while (CORVANITE_TRY(statement.step())) {
    const std::string_view id = CORVANITE_TRY(statement.column_text_view(0));
    const std::int64_t wall = CORVANITE_TRY(statement.column_int64(1));
    const std::int64_t counter = CORVANITE_TRY(statement.column_int64(2));
    const std::string_view replica_id = CORVANITE_TRY(statement.column_text_view(3));
    const MergeOrderKey stored{wall, static_cast<std::uint32_t>(counter), replica_id, id};
    // Known events before it are those the store did not take, or that it held
    // before the cursor.
    while (next < known.size() && merge_order_key(known[next].event) < stored) ++next;
    if (next == known.size() || known[next].event.id != id) break;
    past.hlc_wall = wall;
    past.hlc_counter = counter;
    past.replica_id.assign(replica_id);
    past.event_id.assign(id);
    ++next;
  }
  return past;
}

CheckpointsBeside CheckpointsBeside::begin(ProjectStore& store) {
  return CheckpointsBeside(LogCopiesHeld(store.database()));
}

Result<void> checkpoint_project_store(std::string_view project_id) {
  Lease<ProjectStore> store = CORVANITE_TRY(lease_project_store(project_id));
  return store->database().exec("PRAGMA wal_checkpoint(PASSIVE)");
}

}  // namespace corvanite
