// cancel_task: ends the task's agent session, removes its worktrees (keeping the
// branch, and every worktree that holds work: agent/task_cleanup.h), and moves the
// task to canceled as the user's edit. Noted before its first step
// (store/operation_notes.h), so that a cancel cut short by a kill is finished at the
// next start. Safe from any thread; runs while the task is claimed.
#pragma once

#include <string>

#include "commands/app_state.h"
#include "model/task.h"
#include "util/error.h"

namespace corvanite {

Result<Task> cancel_task(AppState& state, const std::string& project_id, const std::string& task_id);

// Finishes the task's cancel that a kill cut short, from its note: the clean-up is
// run again and the task moved to canceled unless it is already. Nothing without a
// note; the note stays when this fails, for the next try.
Result<void> recover_interrupted_cancel(AppState& state, const std::string& project_id, const std::string& task_id);

}  // namespace corvanite
