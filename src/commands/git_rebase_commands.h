// rebase_task: brings a task's worktrees up to date with their base branches
// without merging (the git work is git/task_rebase.h), reports each step as
// "git://progress", and records one `rebased` event per rebased repository when
// none was blocked or in conflict. The task's state and comments stay. Runs on a
// worker thread; no store lock is held while git runs. Safe from any thread; one
// merge or rebase per task at a time (RunningGitOperations, claimed first), and each
// repository's fetch in its turn (git/repository_turns.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "git/git_operation_guard.h"
#include "git/task_rebase.h"
#include "model/event_payload.h"
#include "util/error.h"
#include "util/event_emitter.h"

namespace corvanite {

// The outcome of every repository with a task worktree folder and one message.
// Fails with "a merge or rebase is already running for this task", "stop the
// agent session before rebasing" or a store error. The closing "done" progress
// event goes out on every way out but the two refusals, after the recording.
Result<RebaseResult> rebase_task(RunningGitOperations& running, const AppHandle& app,
                                 AppState& state, const std::string& project_id,
                                 const std::string& task_id);

// A rebase of the task whose record was cut short (the program killed, its disk
// full; store/operation_notes.h): each branch moved from its noted head onto its
// base, and not yet recorded so, is recorded as rebased, unless a repository is not
// on its base; then the note goes. Fails, keeping the note, when the record fails.
Result<void> recover_interrupted_rebase(AppState& state, const std::string& project_id, const std::string& task_id);

// One `rebased` event per entry, in order, as the system at `now`; the task is
// not read back.
Result<void> record_rebases(AppState& state, std::string_view project_id,
                            std::string_view task_id, const std::vector<Rebased>& rebased,
                            std::int64_t now);

}  // namespace corvanite
