// merge_task: brings a finished task's work back into the base branch of every
// repository of its project (the git work is git/task_merge.h), reports each step
// as "git://progress", and records the outcome: `merged` and the move to done,
// then the worktrees and the branch are removed; or, when a repository is
// refused, a comment saying why and the move to needs_attention. Runs on a worker
// thread; no store lock is held while git runs. Safe from any thread; one merge or
// rebase per task at a time (RunningGitOperations, claimed first), and the steps of
// each repository in its turn (git/repository_turns.h), so that merges of several
// tasks into one repository go one after the other in the order asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "git/git_operation_guard.h"
#include "model/event_payload.h"
#include "model/task.h"
#include "util/error.h"
#include "util/event_emitter.h"

namespace corvanite {

// Why a task that was merged and has nothing new is not merged again.
inline constexpr std::string_view kAlreadyMerged =
    "this task's work is already merged — its branch has nothing new to merge";

// The updated task, also after a blocked merge (then in needs_attention). Fails
// with "a merge or rebase is already running for this task", "stop the agent
// session before merging", kAlreadyMerged (nothing is recorded), a store error, or
// the failure to check out the base branch in a main repository (repositories
// merged before stay merged). The closing "done" progress event goes out on every
// way out but the first two refusals.
Result<Task> merge_task(RunningGitOperations& running, const AppHandle& app,
                        AppState& state, const std::string& project_id,
                        const std::string& task_id);

// Why a merge cut short when the program stopped was not finished for a repository.
inline constexpr std::string_view kMergeCutShort =
    "the merge was cut short when the program stopped; merge again to go on";

// Finishes or undoes the task's merge that a kill cut short, from its note: each
// repository's checkout and worktree are put back where git was cut short in a step
// (git/step_notes.h); when every repository with work was merged, the outcome is
// recorded as merge_task records it (unless the task holds it already) and the
// worktrees and branch are removed; when only some were, the merge is recorded as
// blocked at the first that was not (kMergeCutShort), the others staying merged;
// when none was, nothing is recorded. Nothing without a note; the note stays when
// this fails, for the next try. Runs while the task is claimed.
Result<void> recover_interrupted_merge(AppState& state, const std::string& project_id, const std::string& task_id);

// `merged` and then state_changed to done, as the system at `now`; the task read back.
Result<Task> record_merge_success(AppState& state, std::string_view project_id,
                                  std::string_view task_id, Merged merged, std::int64_t now);

// comment_added with `blocked_text` and then state_changed to needs_attention with
// it as the reason, as the system at `now`; the task read back.
Result<Task> record_merge_blocked(AppState& state, std::string_view project_id,
                                  std::string_view task_id, const std::string& blocked_text,
                                  std::int64_t now);

}  // namespace corvanite
