// The task's git worktrees: made when a session starts (one per repository of
// the project, on the task branch), found again by later steps, and removed when
// the task is canceled or merged. Keeps no state; safe from any thread, though
// two calls for the same task at once are not guarded against here.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "git/git_runner.h"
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

// The task worktree of `repository` in `folder`, ready for git: found through the
// repository's record of it (worktree_record.h), a step of the program's that a kill
// cut short there undone (step_notes.h), and what a sandboxed agent committed in the
// task's own repository taken onto the task branch (task_repository.h). Fails as
// those do, naming the worktree. The caller holds the worktree's step
// (worktree_steps.h) for as long as it uses the record, or takes it here for the
// opening alone.
Result<WorktreeRecord> open_task_worktree(const std::string& repository, const std::filesystem::path& folder);

// A task worktree that a clean-up left in place, and why.
struct KeptWorktree {
  std::filesystem::path folder;
  std::string reason;  // "it has uncommitted changes", the nested repository it holds, or why git could not tell
};

struct WorktreeCleanup {
  std::vector<std::string> warnings;  // in the order they arose
  std::vector<KeptWorktree> kept;
};

// Removes every worktree in the task's workspace folder through the repository
// that records it (also one no longer in `repositories`, found from the worktree's
// ".git" only when that names a record outside the data folder's workspaces whose
// back-link agrees), so that git's own list stays true; prunes; deletes the branch
// in `repositories` when asked; and deletes the workspace folder. A sandboxed
// agent's commits are taken onto the branch first. A worktree with uncommitted
// changes (untracked files included), one that holds another repository with a
// ".git" of its own (unless it is a submodule the repository records, looked at and
// found without changes: recorded_submodule.h), one whose record git refuses, or one
// whose state git cannot read, is kept with its branch and the workspace folder, so
// that no work is lost; the worktrees in `known_clean`, which the caller has just
// found clean, are not asked about uncommitted changes again. Each repository's steps run in its turn
// (repository_turns.h). Never fails: each problem becomes one warning text and the
// rest still runs.
WorktreeCleanup remove_task_worktree(std::span<const std::string> repositories,
                                     const std::filesystem::path& workspace, const std::string& branch,
                                     bool delete_branch,
                                     std::span<const std::filesystem::path> known_clean = {});

// The task comment that tells the user where the kept worktrees are; empty when
// none was kept.
std::string kept_worktrees_note(const std::vector<KeptWorktree>& kept);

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

// What a step does with one task worktree: it is given the worktree and its opening
// (open_task_worktree), and answers an error to end the walk with.
using TaskWorktreeVisit = std::function<Result<void>(const ExistingWorktree&, Result<WorktreeRecord> opened)>;

// Hands each existing task worktree of the repositories, in their order, to `visit`
// while the worktree's step is held, so that nothing moves its branch or writes its
// index meanwhile. A worktree whose folder went while its step was waited for (a
// clean-up removed it) is passed over, as one that is not there. Stops at the first
// error of `visit`, with it.
Result<void> visit_task_worktrees(std::span<const std::string> repositories, const std::filesystem::path& workspace,
                                  const TaskWorktreeVisit& visit);

}  // namespace corvanite
