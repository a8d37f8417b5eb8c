// The repository's own record of a task worktree: the folder <common>/worktrees/<name>
// that `git worktree add` made, whose "gitdir" names the worktree's ".git" back. The
// program runs git in a task worktree only through that record (run_git on a
// WorktreeRecord), never through what the worktree's ".git" says: the worktree is
// the agent's, and a ".git" of its writing could name a git folder whose config runs
// any program. Where the ".git" names anything but the record (or, for a sandboxed
// session's worktree, the task's own repository: task_repository.h), the worktree is
// refused and nothing runs. Reads files only; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "git/git_runner.h"
#include "util/error.h"

namespace corvanite {

// The repository's common git folder, read from its files: its ".git" folder, or,
// for a repository that is itself a linked checkout, the common folder its git
// folder names; every link resolved. None when neither is there.
std::optional<std::filesystem::path> repository_common_folder(const std::filesystem::path& repository);

// The record of `folder` among `repository`'s worktrees, when the worktree's
// ".git" names it or the task's own repository of that worktree. Fails, naming the
// worktree: "git refuses the worktree {folder}: {why}" where why is that the
// repository's git folder cannot be found, that the repository keeps no record of
// the worktree, or that its .git names another git folder than the record.
Result<WorktreeRecord> find_worktree_record(const std::filesystem::path& repository,
                                            const std::filesystem::path& folder);

// What a ".git" file names ("gitdir: <path>", relative to its folder, links
// resolved); none when it is not a plain file of that form.
std::optional<std::filesystem::path> git_file_target(const std::filesystem::path& dot_git);

// The git folder the worktree's ".git" names now: the record or the task's own
// repository; none when it is neither (or not a plain "gitdir:" file).
std::optional<std::filesystem::path> worktree_git_target(const WorktreeRecord& worktree);

// Writes the worktree's ".git" anew to name `git_folder` (its record or the task's
// own repository), replacing whatever file or link is there.
Result<void> point_worktree_git_at(const WorktreeRecord& worktree, const std::filesystem::path& git_folder);

// The branch the record has checked out ("corvanite/..."), none on a detached HEAD.
// The record is the program's: in a sandboxed session the agent cannot write it.
std::optional<std::string> record_branch(const WorktreeRecord& worktree);

// Why the worktree is not in a state the program's steps leave it in, where it is
// not, as what it "has": "has a rebase in progress" (or a merge, cherry-pick, revert
// or bisect), "has a detached HEAD", "has the branch {x} checked out instead of {y}"
// when `branch` is given. Such a worktree is neither counted as one without work nor
// rebased or merged: its state is named (unsettled_worktree_text).
std::optional<std::string> worktree_state_problem(const WorktreeRecord& worktree,
                                                  std::optional<std::string_view> branch);

// "the worktree {folder} {state}: finish or undo that there first".
std::string unsettled_worktree_text(const WorktreeRecord& worktree, std::string_view state);

}  // namespace corvanite
