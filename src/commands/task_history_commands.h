// What a task's event log shows beyond the task itself: its full history, its agent
// token usage and cost, and the rebuild of the project's task projection from the
// log. Each is one project-store phase (task_usage reads the transcripts while the
// lock is held); none wakes the sync engine. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "model/event.h"
#include "store/usage.h"
#include "util/error.h"

namespace corvanite {

// The task's events in merge order; empty for a task id without events. A long log
// is read in pages: only the events after `after` and/or before `before` (event ids
// of this task), and of those the newest `limit`; without them, the whole log.
Result<std::vector<Event>> list_events(AppState& state, const std::string& project_id, const std::string& task_id,
                                       const std::optional<std::string>& after,
                                       const std::optional<std::string>& before,
                                       const std::optional<std::uint32_t>& limit);
// Zero totals and no models for a task that never had an agent session.
Result<TaskUsage> task_usage(AppState& state, const std::string& project_id, const std::string& task_id);
// Empties the projection and folds every task of the log again, in one transaction;
// a failure leaves the old projection in place.
Result<void> rebuild_projections(AppState& state, const std::string& project_id);

// {"inputTokens","outputTokens","cacheCreationTokens","cacheReadTokens",
//  "totalCostUsd","byModel":[{"model",<the four sums>,"costUsd"}]}, costs in the
// shortest form that reads back (0 as 0.0).
std::string to_json_text(const TaskUsage& usage);

}  // namespace corvanite
