// Recording one change of a task: append_event stores the event with the task's next
// sequence number and the project's next hybrid-logical-clock stamp, and brings the
// task's projection up to date (fold_stored_events: the new event folded onto the task
// as the connection's memo holds it or else onto the stored row, which a local stamp
// nearly always allows, else the whole log folded again), in one immediate
// transaction. What it needs to know before it writes (the task's first event, the
// newest stamp of the file, and whether the log has grown since the connection's
// memo, task_memo.h, last looked) is one read; nothing it writes is read back. The
// clock keeps no state in memory: it continues from the newest stamp stored in the
// file (imported stamps included).
// Runs on the caller's connection and thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "model/actor.h"
#include "model/event.h"
#include "model/event_payload.h"
#include "model/task.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// The stamp of a local event at `timestamp` after the newest stored stamp: the
// timestamp when it is later than the newest wall (counter 0), else the newest wall
// with the counter counted up; at the counter's top the wall moves on by one instead
// (counter 0), so that the stamp is always later than the newest. None only when no
// later stamp exists (the newest wall at the top of its range and its counter too).
std::optional<Hlc> next_local_stamp(Hlc newest, std::int64_t timestamp);
// The same as an append takes it: fails where there is none.
Result<Hlc> next_append_stamp(Hlc newest, std::int64_t timestamp);

// The rowid of the log's newest row (0 for an empty log): rows are only ever added,
// each above every earlier one.
Result<std::int64_t> highest_log_rowid(Database& db);

// Appends the event and returns it. A task that has no events yet accepts only
// task_created: anything else fails with TaskNotFound and writes nothing. A task
// whose log holds the highest sequence number (kMaxExactInteger, as an earlier
// version may have pulled it), or a project whose clock holds the last stamp, takes
// no further event: that fails with a message that says so. A field
// over its bound (check_payload_bounds), or an event that would make the task hold
// more than a task may (check_task_room, on the task's stored form before and with
// the event folded in), fails with the error that names it and writes nothing. The
// connection must not be inside a transaction.
Result<Event> append_event(ProjectStore& store, std::string_view task_id, const Actor& actor,
                           const EventPayload& payload, std::int64_t timestamp);

// The same inside a transaction the caller began on this store (and commits).
Result<Event> append_event_in_transaction(ProjectStore& store, const Transaction& transaction,
                                          std::string_view task_id, const Actor& actor,
                                          const EventPayload& payload, std::int64_t timestamp);

// An appended event and the task as the append's fold wrote it to its row (childCount
// and numberPending as the fold leaves them); no task when the task's log does not
// fold to one (its first event is not its creation), whose row stays as it was.
struct AppendedEvent {
  Event event;
  std::optional<Task> task;
};

// append_event that also hands back the folded task, so that a caller who returns
// the task need not read back what the append has just written.
Result<AppendedEvent> append_event_with_task(ProjectStore& store, std::string_view task_id, const Actor& actor,
                                             const EventPayload& payload, std::int64_t timestamp);

// The payload written as `payload_json` as a reader of that stored text sees it, when
// it differs from the one written: text that was not UTF-8 is stored replaced, which
// changes what removals and de-duplications match. Only a text that holds a
// replacement character can differ, so only that one is read again; none otherwise.
Result<std::optional<EventPayload>> payload_as_stored(const std::string& payload_json);

// What storing an event row does with an id that is already stored.
enum class DuplicateEventId { Fail, Skip };

// What storing a row did: stored it, or found its id stored already (Skip), with the
// same event (the same task, number, stamp, replica, actor, time and payload, the
// payload as its fields read) or with another.
enum class StoreOutcome { Stored, AlreadyStored, StoredOtherwise };

// Stores event rows as they stand (the actor written by the model's writer, the
// payload as the given JSON text, which must read as the event's payload) with one
// prepared insert, for the rows of one transaction of the caller. A stored
// number_assigned ends the task's wait for its permanent number. Shared by the append
// and by the import of remote events.
class EventRowWriter {
 public:
  static Result<EventRowWriter> prepare(ProjectStore& store, DuplicateEventId duplicates);

  Result<StoreOutcome> store(const Event& event, std::string_view payload_json);

 private:
  EventRowWriter(ProjectStore& store, Statement insert) : store_(&store), insert_(std::move(insert)) {}
  Result<StoreOutcome> compare_stored(const Event& event, std::string_view payload_json);

  ProjectStore* store_;
  Statement insert_;
  std::optional<Statement> stored_;  // the row of an id, prepared at the first skipped one
};

// One row with a writer of its own.
Result<StoreOutcome> store_event_row(ProjectStore& store, const Event& event, DuplicateEventId duplicates,
                                  std::string_view payload_json);

}  // namespace corvanite
