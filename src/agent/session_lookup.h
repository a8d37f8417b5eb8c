// Whether a task's agent session runs in this process: the one question the
// review, merge, rebase and reconciliation commands ask of the session map.
// Safe from any thread; the sessions lock is held for the lookup only.
#pragma once

#include <string_view>

#include "agent/session_map.h"

namespace corvanite {

// Whether the map holds a session under the task id.
bool is_session_running(SessionMap& sessions, std::string_view task_id);

}  // namespace corvanite
