// The event store's side of the cloud sync: pages of stored events after a position
// in merge order (to push), and the import of pulled events with their authors'
// stamps (all or nothing). Runs on the caller's connection and thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/event.h"
#include "store/project_store.h"
#include "store/sync_cursor.h"
#include "util/error.h"

namespace corvanite {

// At most `limit` events of all tasks strictly after the cursor, in merge order.
Result<std::vector<Event>> events_after_cursor(ProjectStore& store, const SyncCursor& cursor,
                                               std::int64_t limit);

// An event pulled from another installation with its payload's JSON text as it came,
// already read as `event.payload`: stored as it stands rather than written again.
struct RemoteEvent {
  Event event;
  std::string payload_json;
};

// Stores the events that are not stored yet exactly as they came (sequence number,
// timestamp, stamp and replica id), ends the wait of tasks whose number_assigned
// arrived, and folds each task that received something again, in one immediate
// transaction. Returns those tasks' ids, each once, in the order of their first newly
// stored event. Events of tasks whose creation has not arrived are stored too.
Result<std::vector<std::string>> import_remote_events(ProjectStore& store, std::span<const RemoteEvent> events);
// The same for events without their text: their payloads are written as JSON.
Result<std::vector<std::string>> import_remote_events(ProjectStore& store, std::span<const Event> events);

}  // namespace corvanite
