// A run of events for one task, appended in the caller's transaction as appends one
// after another would append them (each the task's next sequence number and the
// project's next local stamp), and folded into the task's row once. An issue's labels
// and comments are hundreds of events, and folding each onto the row by itself writes
// the row, up to a task's whole size, once for each: an import of one issue would then
// hold the store for seconds. Runs on the caller's connection and thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/actor.h"
#include "model/event_payload.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

struct RunEvent {
  Actor actor;
  EventPayload payload;
  std::int64_t timestamp = 0;
};

// Appends the run to the task, which must exist, inside `transaction`. The run is what
// a tracker brings, so it is held as a whole to what the task may hold
// (check_task_room), to what its log may take from outside (check_log_room) and every
// payload to its fields' bounds; past any of them the call fails with the error that
// says why, and the caller rolls back what the run wrote.
Result<void> append_run_in_transaction(ProjectStore& store, const Transaction& transaction, std::string_view task_id,
                                       std::span<const RunEvent> run);

}  // namespace corvanite
