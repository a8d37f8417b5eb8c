// What the system records on a task after a merge, a rebase or the settling of a
// lost session: several events appended one after the other in one store phase,
// all with the actor `system` and one timestamp, in one transaction: the first
// failure ends the phase and nothing of it stays, so that a kill never leaves half
// of them.
// Safe from any thread (the store lock serialises the phases).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/event_payload.h"
#include "model/task.h"
#include "store/store_cache.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

Result<void> record_system_events(Guarded<StoreCache>& db, std::string_view project_id,
                                  std::string_view task_id,
                                  const std::vector<EventPayload>& payloads,
                                  std::int64_t timestamp);

// The same, then the task read back in the same phase.
Result<Task> record_system_events_and_load(Guarded<StoreCache>& db, std::string_view project_id,
                                           std::string_view task_id,
                                           const std::vector<EventPayload>& payloads,
                                           std::int64_t timestamp);

}  // namespace corvanite
