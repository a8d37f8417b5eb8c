#include "store/sync_exchange.h"

#include <algorithm>

#include "store/event_append.h"
#include "store/task_projection.h"
#include "store/task_reads.h"

namespace corvanite {

Result<std::vector<Event>> events_after_cursor(ProjectStore& store, const SyncCursor& cursor,
                                               std::int64_t limit) {
  static const std::string from_start = std::string("SELECT ") + std::string(kEventColumns) +
                                        " FROM events ORDER BY hlc_wall, hlc_counter, replica_id, id LIMIT ?1";
  static const std::string after_cursor = std::string("SELECT ") + std::string(kEventColumns) +
                                          " FROM events WHERE (hlc_wall, hlc_counter, replica_id, id) > "
                                          "(?1, ?2, ?3, ?4) ORDER BY hlc_wall, hlc_counter, replica_id, id LIMIT ?5";
  Database& db = store.database();
  Statement statement = CORVANITE_TRY(db.prepare(cursor.is_zero() ? from_start : after_cursor));
  if (cursor.is_zero()) {
    CORVANITE_TRY(statement.bind_all(limit));
  } else {
    CORVANITE_TRY(statement.bind_all(cursor.hlc_wall, cursor.hlc_counter, cursor.replica_id, cursor.event_id, limit));
  }
  std::vector<Event> events;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    events.push_back(CORVANITE_TRY(read_event_row(row)));
    return {};
  }));
  return events;
}

Result<std::vector<std::string>> import_remote_events(ProjectStore& store, std::span<const RemoteEvent> events) {
  Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
  EventRowWriter rows = CORVANITE_TRY(EventRowWriter::prepare(store, DuplicateEventId::Skip));
  std::vector<std::string> touched;
  for (const RemoteEvent& remote : events) {
    const Event& event = remote.event;
    if (!CORVANITE_TRY(rows.store(event, remote.payload_json))) continue;
    if (std::find(touched.begin(), touched.end(), event.task_id) == touched.end()) touched.push_back(event.task_id);
  }
  for (const std::string& task_id : touched) CORVANITE_TRY(refold_task(store, task_id));
  CORVANITE_TRY(transaction.commit());
  return touched;
}

Result<std::vector<std::string>> import_remote_events(ProjectStore& store, std::span<const Event> events) {
  std::vector<RemoteEvent> remote;
  remote.reserve(events.size());
  for (const Event& event : events) remote.push_back({event, event_payload_to_json(event.payload)});
  return import_remote_events(store, remote);
}

}  // namespace corvanite
