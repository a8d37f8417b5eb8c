// The event store's side of the cloud sync: pages of stored events after a position
// in merge order (to push), the import of pulled events with their authors' stamps
// (all or nothing), and how far a push cursor may pass over events the server has
// just sent. Runs on the caller's connection and thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/event.h"
#include "store/log_copies.h"
#include "store/project_store.h"
#include "store/sync_cursor.h"
#include "util/error.h"

namespace corvanite {

// At most `limit` events of all tasks strictly after the cursor, in merge order.
Result<std::vector<Event>> events_after_cursor(ProjectStore& store, const SyncCursor& cursor,
                                               std::int64_t limit);

// A pulled event that was not imported: it does not read, a number of it is out of
// its range, a field of it is over its bound, its task id is not a UUID, it adds to a
// task past what the task may hold (model/content_bounds.h), or its id is stored with
// other content. The cursor passes it like any other; one `held` back (its stamp too far
// ahead of the clock) it does not pass.
struct RefusedEvent {
  std::string event_id;
  std::string reason;  // such as "title is longer than 1000 characters"
  bool held = false;
  bool operator==(const RefusedEvent&) const = default;
};

// An event pulled from another installation with its payload's JSON text as this
// program writes it, already read as `event.payload`.
struct RemoteEvent {
  Event event;
  std::string payload_json;
};

// Stores the events that are not stored yet exactly as they came (sequence number,
// timestamp, stamp and replica id), ends the wait of tasks whose number_assigned
// arrived, and brings the row of each task that received something up to date, in
// one immediate transaction. Returns those tasks' ids, each once, in the order of
// their first newly stored event. Events of tasks whose creation has not arrived are
// stored too. A task's new events are folded onto its stored row when they all sort
// after its stored ones (a pull brings them in merge order), and its whole log is
// folded again when one sorts among them; either way the row is what a fold of the
// whole log gives. An event that would take its task past what a task may hold
// (ImportRoom, task_room.h) is not stored, nor is one whose id is stored already with
// other content (the stored one is kept); each is added to `refused` when given. One
// whose id is stored with the same content is passed over.
Result<std::vector<std::string>> import_remote_events(ProjectStore& store, std::span<const RemoteEvent> events,
                                                      std::vector<RefusedEvent>* refused = nullptr);
// What import_remote_events_within took of its events.
struct ImportedPart {
  std::size_t taken = 0;               // from the front: stored, refused, or already there
  std::vector<std::string> touched;    // as import_remote_events returns them, for those
  std::vector<RefusedEvent> refused;   // of those, the ones a full task or a stored id refused
};
// The same inside a transaction the caller holds on `store` (and commits), so that
// several calls can share one commit. After every `step` events it asks `enough`,
// with the number taken, whether to stop there (another write waits for the store):
// the events taken are folded all the same, and the rest are left for a later call.
// What it refused is told only once the caller has committed.
Result<ImportedPart> import_remote_events_within(ProjectStore& store, std::span<const RemoteEvent> events,
                                                 std::size_t step = SIZE_MAX,
                                                 const std::function<bool(std::size_t)>& enough = {});
// The same for events without their text: their payloads are written as JSON.
Result<std::vector<std::string>> import_remote_events(ProjectStore& store, std::span<const Event> events,
                                                      std::vector<RefusedEvent>* refused = nullptr);

// The position of the last event of the longest run of stored events right after
// `cursor` in merge order that are all among `known` (events in merge order, such as
// a pull's); `cursor` itself when the first event after it is not among them (or
// there is none). A push cursor passes so over the events a pull has just brought,
// which the server has, and stops at the first event it may lack. The events are
// matched in one walk through both lists: known events out of order only end the run
// sooner. When the stored events whose stamps lie between the cursor's and the last
// known one's are as many as the known ones there, they are those, and the walk is
// left out.
Result<SyncCursor> cursor_past(ProjectStore& store, const SyncCursor& cursor, std::span<const RemoteEvent> known);

// While it lives, the commits to `store`'s file, on every other connection of this
// process, leave the write-ahead log to grow instead of copying it back into the file
// once it passes kLogCopyPages, and those of `store` copy it only past
// kLogSizeLimitBytes (log_copies.h): a pull's imports commit one after another, and
// a copy (with its flush) inside one of them, or inside a user's edit between them,
// would hold that commit up for what the whole run wrote; the pull asks for the copies
// beside them (checkpoint_project_store).
class CheckpointsBeside {
 public:
  static CheckpointsBeside begin(ProjectStore& store);

 private:
  explicit CheckpointsBeside(LogCopiesHeld held) : held_(std::move(held)) {}
  LogCopiesHeld held_;
};

// Copies what it can of the store's write-ahead log into its file on a connection of
// its own, without waiting for the connections that read or write meanwhile.
Result<void> checkpoint_project_store(std::string_view project_id);

}  // namespace corvanite
