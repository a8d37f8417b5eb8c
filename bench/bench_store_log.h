// Writing a task's log straight into a project store, for benchmarks that need large
// stores fast: rows stored as they stand inside the caller's one transaction, with no
// fold (a rebuild afterwards makes the projection).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/event_payload.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite::bench {

// Stores one task's log, one row per payload, stamped from `wall` on (one
// millisecond apart, `wall` left after the last), as the user.
Result<void> store_task_log(ProjectStore& store, const std::string& task_id, std::vector<EventPayload> payloads,
                            std::int64_t& wall);

}  // namespace corvanite::bench
