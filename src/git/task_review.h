// The git side of reviewing a task across the repositories of its project: the
// changes and commits of each task worktree, one commit's changes, whether there
// is any work at all, and the commits an ended session made. Every function takes
// the project's repository paths in order and the task's workspace folder, and
// skips repositories whose worktree folder does not exist. Each worktree is opened
// through its repository's record (open_task_worktree, which takes a sandboxed
// agent's commits onto the branch), and one that is refused fails the call with
// the refusal. The base branch is asked of each repository's own folder. Keeps no
// state; safe from any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "git/git_runner.h"
#include "git/review_records.h"
#include "model/task_records.h"
#include "util/error.h"

namespace corvanite {

// Whether a worktree has commits beyond `base` or, failing that, uncommitted
// changes (untracked files included).
bool worktree_has_work(const GitPlace& worktree, const std::string& base);

// The changes of every task worktree; the first failing listing fails the whole.
Result<std::vector<RepoReview>> review_task_worktrees(std::span<const std::string> repositories,
                                                      const std::filesystem::path& workspace,
                                                      const std::string& branch);

// The commits of every task worktree.
Result<std::vector<RepoCommits>> list_task_commits(std::span<const std::string> repositories,
                                           const std::filesystem::path& workspace,
                                           const std::string& branch);

// The changes of commit `sha` in the task worktree of the repository whose
// folder name is exactly `repo`. Fails with "repo {} not part of this project",
// "worktree for {} not found", or as commit_changes does.
Result<std::vector<FileChange>> task_commit_diff(std::span<const std::string> repositories,
                                                 const std::filesystem::path& workspace,
                                                 const std::string& repo,
                                                 const std::string& sha);

// Whether any task worktree has work (worktree_has_work); stops at the first.
Result<bool> task_has_work(std::span<const std::string> repositories,
                   const std::filesystem::path& workspace);

// The commits of every task worktree after its merge base, per repository in
// the given order and oldest first within one, with their changed files; a worktree
// that cannot be opened gives none.
std::vector<CommitRecord> task_commit_records(std::span<const std::string> repositories,
                                              const std::filesystem::path& workspace);

}  // namespace corvanite
