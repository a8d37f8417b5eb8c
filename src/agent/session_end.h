// The end of a task's interactive agent session and what is recorded for it: a
// pause (stop_session, by the user or by the program once the agent reported its
// work done, and the user's pop-out through pause_session), the front
// end reporting that its process ended (session_exited), and the task being
// canceled (end_session_for_cancel), which also removes its worktrees. Synchronous;
// the store lock is taken per store step and never while git runs, a transcript is
// written or a process is killed.
#pragma once

#include <string>

#include "agent/session_context.h"
#include "model/actor.h"
#include "model/task.h"
#include "util/error.h"

namespace corvanite {

// Kills the task's session, drops its MCP registrations and sandbox settings, and,
// when a session was running, records the commits the agent made and
// `session_paused` by `actor`. The task's state does not change.
Result<void> pause_session(SessionContext context, const std::string& project_id, const std::string& task_id,
                           const Actor& actor = Actor::user());

// pause_session, then the task as stored. The pause is the program's (`system`) when
// it answers the server's request to stop a session whose agent reported its work
// done, else the user's.
Result<Task> stop_session(SessionContext context, const std::string& project_id, const std::string& task_id);

// After "session://exit": forgets the session, drops its registrations and, when
// the session was still in the map, records its commits and `session_stopped` with
// the reason, then moves an in_progress task to in_review when its worktrees hold
// work, else to needs_attention.
Result<void> session_exited(SessionContext context, const std::string& project_id, const std::string& task_id,
                            const std::string& reason);

// Ends the task's session (recording `session_stopped` "task canceled" by the user)
// and removes its worktrees and workspace folder while keeping its branches. The
// caller then records the move to canceled as the user's edit.
Result<void> end_session_for_cancel(SessionContext context, const std::string& project_id,
                                    const std::string& task_id);

}  // namespace corvanite
