// Which branch a task works on. Once a task has started, its branch is the one it
// started on, whatever its title is now: the branch marked as the task's own in the
// repository's configuration (the mark is made when a session starts, and goes with
// the branch when a merge deletes it), the one its worktree has checked out where
// several are marked; or, for a branch made before marks existed, the branch the
// task's worktree has checked out when its name is of the task's (the task's
// prefix, any title) and it is no other task's.
// A task that has not started gets a name from its title (task_branch_name), which
// may already be another task's: two tasks whose names come out alike (titles that
// slug alike, or the same key and number in two data folders on one repository).
// A task takes over no branch that is not its own; it works on the first of the
// name, the name with "-2", "-3", … that in every repository is its own or free. An
// unmarked branch of that name counts as the task's when, in its repository or
// another of the project, the task's worktree has the name checked out or it holds
// the task's latest recorded commit.
// Keeps no state; safe from any thread.
#pragma once

#include <filesystem>
#include <string>

#include "model/task.h"
#include "store/registry.h"
#include "util/error.h"

namespace corvanite {

struct TaskBranch {
  std::string name;
  // The name is not the task's plain branch name, and no repository has it yet:
  // the task is about to leave another task's branch alone.
  bool newly_renamed = false;
};

// The task's branch in the project's repositories; `workspace` is the task's
// workspace folder.
TaskBranch task_branch(const Project& project, const Task& task, const std::filesystem::path& workspace);

// Marks `branch` of `repository` as the task's own.
Result<void> mark_task_branch(const std::string& repository, const std::string& branch, const std::string& task_id);

}  // namespace corvanite
