// Planning conversations: planning_message stores the user's message in the task's
// planning transcript and starts one planning run that answers it, continuing the
// task's conversation with the agent while the agent still has its transcript, and
// otherwise starting a new one and recording its session id on the task. The reply
// arrives as events from the run's own thread. Synchronous command: each store step
// takes the store lock on its own; the planning file is written outside it.
#pragma once

#include <cstdint>
#include <string>

#include "agent/session_context.h"
#include "util/error.h"
#include "util/event_emitter.h"

namespace corvanite {

inline constexpr std::string_view kNoReposForPlanning = "this project has no repos to ground a planning session in";

Result<void> planning_message(const AppHandle& app, SessionContext context, const std::string& project_id,
                              const std::string& task_id, const std::string& message);

// `planning_session_started` {sessionId} by the system at `now`; sends no event.
Result<void> record_planning_session_started(SessionContext context, const std::string& project_id,
                                             const std::string& task_id, const std::string& session_id,
                                             std::int64_t now);

}  // namespace corvanite
