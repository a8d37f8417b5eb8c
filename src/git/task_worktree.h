// The task's git worktrees: made when a session starts (one per repository of
// the project, on the task branch), found again by later steps, and removed when
// the task is canceled or merged. Keeps no state; safe from any thread, though
// two calls for the same task at once are not guarded against here.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "util/error.h"

namespace corvanite {

struct TaskWorktree {
  std::filesystem::path path;  // the task worktree folder
  std::string branch;
  std::string repo;  // the repository path as passed in
};

// Makes (or reuses) the task's worktree of `repository` inside `workspace` on
// `branch`: an existing task branch is checked out, otherwise the branch is made
// at `base`. A folder that already holds ".git" is returned as it is, whatever it
// has checked out. Fails with "io error: {}" when the workspace folder cannot be
// made, with "repository {} has no commits yet — make an initial commit before
// starting a task", or with git's refusal of the worktree.
Result<TaskWorktree> create_task_worktree(const std::string& repository,
                                          const std::filesystem::path& workspace,
                                          const std::string& branch,
                                          const std::string& base);

// Removes the task's worktree from every repository (then prunes), deletes the
// branch when asked, and deletes the workspace folder. Never fails: each problem
// becomes one warning text, in the order they arose, and the rest still runs.
std::vector<std::string> remove_task_worktree(std::span<const std::string> repositories,
                                              const std::filesystem::path& workspace,
                                              const std::string& branch, bool delete_branch);

// A repository of the project for which the task has a worktree folder.
struct ExistingWorktree {
  std::string repo_path;  // the repository's own folder
  std::string name;       // repo_folder_name of it
  std::filesystem::path folder;
};

// The repositories, in the given order, whose task worktree folder exists; the
// others (never started, already cleaned up) are left out.
std::vector<ExistingWorktree> existing_task_worktrees(std::span<const std::string> repositories,
                                                      const std::filesystem::path& workspace);

}  // namespace corvanite
