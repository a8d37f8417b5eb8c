// What a kill of the program, or a full disk, cut short, finished or undone at the next
// start: in every repository of every project, the program's merge in a checkout, its
// rebase of a task worktree and its removal of one that git was in the middle of
// (git/step_notes.h), and the quarantine folders of imports; then each task's noted
// merge, rebase or cancel (store/operation_notes.h), run in the task's queue while the
// task is claimed, so that the task's reads wait for it. Problems are written to
// standard error, one line each. Safe from any thread.
#pragma once

#include <functional>
#include <string>

#include "commands/app_state.h"

namespace corvanite {

// Runs `work` in the queue of `key` (a task id), after what was posted there before.
using TaskQueuePoster = std::function<void(std::string key, std::move_only_function<void()> work)>;

void recover_interrupted_operations(AppState& state, const TaskQueuePoster& post_in_task_queue);

// The task's noted operations finished or undone, for a step about to begin on the
// task whose claim the caller holds.
Result<void> recover_task_operations(AppState& state, const std::string& project_id, const std::string& task_id);

}  // namespace corvanite
