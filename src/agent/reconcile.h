// reconcile_project: the exit handler kills the agent processes without writing to
// the stores, so their tasks still read as having a running session. When the
// page opens a project it calls this, which refreshes the transcript archives of
// the top-level tasks' sessions and settles every top-level task whose session is
// marked running but runs nowhere in this process: the end of the session is
// recorded, the task moves to needs_attention, and what the session left of its
// sandbox (settings, the runtime's folder) is removed. What was put aside of what
// such sessions left for git (git_leftovers.h) is told of in each task's history.
// Safe from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "agent/session_map.h"
#include "store/store_cache.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

// The number of tasks settled by this call (so 0 when called again). Fails when
// the store cannot be opened or listed (nothing is done then) or an append fails
// (the tasks settled before keep their events).
Result<std::size_t> reconcile_project(Guarded<StoreCache>& db, SessionMap& sessions,
                                      const std::string& project_id);

}  // namespace corvanite
