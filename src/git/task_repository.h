// The repository a sandboxed agent commits in: one of the task's own for each of its
// worktrees, in the task's workspace folder (<workspace>/.corvanite-task-git/<name>),
// so that the sandbox lets the agent write its task's storage and nothing of the
// user's repository. It borrows the repository's objects read-only (as an
// alternate), and holds its own objects, index, config (the repository's, as it
// stood at the launch), a copy of the repository's refs as they stood, and the task's
// branch, which its HEAD names. While the agent works sandboxed the worktree's
// ".git" names it; the repository's record of the worktree stays the program's.
//
// What the agent commits there reaches the task branch only through
// take_sandboxed_commits: the program reads the branch's commit id as data, brings
// the objects in through its own git with every check (object_import.h), and moves
// the branch. The program never runs git with the task's repository as its git
// folder, and writes into it only through folders it has made plain
// (make_plain_folders_beneath), never through a link the agent put there.
// The program notes, in the repository's record of the worktree, which commit it last
// handed the task's repository; a take brings in only what the agent made since, and
// never moves a branch that the program itself moved after that hand-over.
// Every function here works in the worktree's step (worktree_steps.h), so that takes,
// hand-backs and the program's own rebases of one worktree go one at a time; safe
// from any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "git/git_runner.h"
#include "util/error.h"

namespace corvanite {

// Where the task's own repository of the worktree in `worktree_folder` lies.
std::filesystem::path task_repository_folder(const std::filesystem::path& worktree_folder);

// The files and folders of the task's own repository that decide what a git run
// there starts (its config, the worktree's config, the folder whose settings it
// shares, and the attributes and excludes of info/): the program writes them from
// the repository's own each time it makes or renews the repository, and the
// sandbox keeps the agent from writing them, so that nothing the agent writes
// decides what the user's git runs in the worktree.
std::vector<std::filesystem::path> task_repository_settings(const std::filesystem::path& worktree_folder);

// Writes the settings of the worktree's own repository anew (nothing without one), so
// that none an agent could write before they were kept from it stands.
Result<void> renew_task_repository_settings(const WorktreeRecord& worktree);

// Whether the task's workspace folder holds any task's own repository.
bool holds_task_repositories(const std::filesystem::path& workspace);

// Whether the worktree has a task's own repository (a real folder at its place).
bool has_task_repository(const WorktreeRecord& worktree);

// Before a sandboxed launch: takes what an earlier sandboxed session committed, then
// makes or renews the task's own repository on the branch the record has checked
// out (the agent's index stays unless the branch moved under it), and points the
// worktree's ".git" at it. Fails when the record has no branch checked out, when
// the agent's commits cannot be taken, or on an io error.
Result<void> prepare_task_repository(const WorktreeRecord& worktree);

// Brings the commit the task's own repository has on the record's branch onto that
// branch of the repository, the record's index following, when the agent moved it
// since the program last handed it over; nothing without a task's own repository or
// a branch there. Where the agent made nothing new but the branch moved since the
// hand-over (the program's rebase, its hand-back cut short), the task's repository
// is handed the branch instead. Fails, naming the worktree, when the branch there is
// not a commit id, when the agent committed and the branch also moved since the
// hand-over, when its object folder holds anything but plain files and folders or
// borrows from elsewhere than the repository, or when its objects are refused; the
// repository is then as it was. Each of its steps can be cut short: the next take
// finishes what it left.
Result<void> take_sandboxed_commits(const WorktreeRecord& worktree);

// After the program moved the task branch itself (a rebase): the task's own
// repository, when there is one, gets the branch's commit, an index of it and the
// repository's refs as they are now.
Result<void> hand_back_task_branch(const WorktreeRecord& worktree);

// Before an unsandboxed agent works in the worktree, and before the worktree goes:
// takes what the sandboxed agent committed, points the worktree's ".git" back at the
// record, and removes the task's own repository. Fails, leaving it in place, when
// its commits cannot be taken.
Result<void> retire_task_repository(const WorktreeRecord& worktree);

// Before an agent works in the task's worktrees of `workspace` (those of
// `repositories` that exist): each one's own repository prepared when the agent is
// sandboxed, else retired. Stops at the first that fails, with its error.
Result<void> prepare_worktrees_for_agent(std::span<const std::string> repositories,
                                         const std::filesystem::path& workspace, bool sandboxed);

}  // namespace corvanite
