// The git work of merging a task: in every repository whose task worktree holds
// work, the task branch is rebased onto the base branch in the worktree and then
// merged with a merge commit wherever the base branch is checked out (or in the
// main repository, which is put back on what it had checked out afterwards).
// The run stops at the first repository that is refused; repositories merged
// before stay merged. Each repository's steps run in its turn (repository_turns.h),
// so merges of several tasks into one checkout go one after the other. A failed
// merge is undone, and the checkout is then compared with what it was before.
// Recording the outcome is the caller's. Keeps no state; safe from any thread, one
// run per task at a time (see git_operation_guard.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/git_progress.h"
#include "git/task_worktree.h"
#include "model/event_payload.h"
#include "model/task_records.h"
#include "util/error.h"

namespace corvanite {

struct MergeCompleted {
  std::string sha;        // the new HEAD of the base branch
  std::string short_sha;
  bool fast_forward = false;  // git made no commit: there was nothing to merge

  bool operator==(const MergeCompleted&) const = default;
};

// A refusal or a failed git step, told in one message.
struct MergeBlocked {
  std::string message;

  bool operator==(const MergeBlocked&) const = default;
};

using RepoMergeOutcome = std::variant<MergeCompleted, MergeBlocked>;

// Why a merge or rebase leaves a task worktree with uncommitted changes alone.
inline constexpr std::string_view kWorktreeHasUncommittedChanges =
    "the worktree has uncommitted changes — commit or discard them first";

// Why a rebase did not go through: a conflict between the branch and its base, or
// another failure of git (a lock held, an index that cannot be written).
struct RebaseFailure {
  bool conflict = false;
  std::string message;
};

// Rebases the worktree's branch onto `base`, and hands the rebased branch to the
// task's own repository of a sandboxed session (task_repository.h). A failing rebase
// is aborted and told as "rebase onto {base} failed (likely a conflict): {git's
// error}" when it stopped on conflicting paths, else as "rebase onto {base} failed:
// {git's error}".
std::optional<RebaseFailure> rebase_onto_base(const WorktreeRecord& worktree, const std::string& base);

// Fetches the repository's remotes when it has any, after telling `progress`
// Fetching; a failed or timed-out fetch is ignored (the local state is used).
void fetch_if_remote(const std::filesystem::path& repo_path, const RepoProgress& progress);

// The checkout (the main repository or one of its worktrees) that has exactly
// refs/heads/<base> checked out, as git lists it; none when there is none.
std::optional<std::filesystem::path> find_base_checkout(const std::filesystem::path& repo_path,
                                                        const std::string& base);

// Merges `branch` into what `dir` has checked out with "Merge {branch} into {base}".
// A failing merge is aborted and Blocked with "merge conflict: {}" when git stopped
// at conflicting changes, else with "merge failed: {}" (a lock held, an index that
// cannot be written), each with git's message.
RepoMergeOutcome merge_branch(const GitPlace& dir, const std::string& branch, const std::string& base);

// Rebases and merges one repository's task branch, in the repository's turn. Fails
// only when the base branch cannot be checked out in the main repository. After a
// failed merge the checkout is read again, and a checkout that is not as it was
// before is named in the Blocked message.
Result<RepoMergeOutcome> merge_repo(const std::filesystem::path& repo_path,
                                    const WorktreeRecord& worktree,
                                    const std::string& branch, const std::string& base,
                                    const RepoProgress& progress);

// A task worktree with work to merge, opened through its record, and its
// repository's base branch.
struct WorktreeToMerge {
  ExistingWorktree worktree;
  WorktreeRecord record;
  std::string base;
};

// The task's worktrees as a merge finds them, in repository order: those with work
// (commits beyond the base or uncommitted changes), and the folders of those found
// clean and without commits, which a merge skips (as it skips one whose status git
// cannot read, which is in neither list). A worktree whose record git refuses fails
// the scan with the refusal, so that no merge goes on without it.
// A worktree in a state the program's steps do not leave it in (a rebase in
// progress, a detached HEAD, another branch than the task's: worktree_state_problem)
// is in neither list but among the unsettled, with its state, and no merge goes on.
struct UnsettledWorktree {
  std::string name;  // the repository's folder name
  std::string state;
};

struct TaskWorktreeScan {
  std::vector<WorktreeToMerge> with_work;
  std::vector<std::filesystem::path> without_work;
  std::vector<UnsettledWorktree> unsettled;
};

Result<TaskWorktreeScan> scan_task_worktrees(std::span<const std::string> repositories,
                                             const std::filesystem::path& workspace, const std::string& branch);

// What one merge of a task gathered, in repository order.
struct TaskMergeRun {
  std::vector<std::string> merged_lines;  // "{repo}: {shortSha}"
  std::vector<MergeRecord> merge_records;
  std::optional<std::string> failure_line;  // "{repo}: {blocked message}"
  // The worktrees merged, each found clean just before its rebase.
  std::vector<std::filesystem::path> merged_worktrees;

  // The `merged` event to record when nothing was blocked.
  Merged merged_payload() const;
  // "Merge blocked — {failure line}", the comment and reason to record; none
  // when nothing was blocked.
  std::optional<std::string> blocked_text() const;
};

// Merges the worktrees in order until one is blocked. Repositories are named to
// `progress` by folder name; `after_each` (when set) is told the run so far after
// each repository merged. Fails as merge_repo does; repositories merged before then
// stay merged.
Result<TaskMergeRun> merge_worktrees(std::span<const WorktreeToMerge> worktrees, const std::string& branch,
                                     const GitProgress& progress,
                                     const std::function<void(const TaskMergeRun&)>& after_each = {});

// How the task branch's merge into `base` stands in the repository when the program
// was cut short during it: the merge commit whose second parent is the branch's tip
// (on the base's first-parent line), or the base's head, told as a fast forward,
// when the base holds the tip without one; none when the base does not hold the
// branch's tip (or there is no such branch).
std::optional<MergeCompleted> find_finished_merge(const std::filesystem::path& repo_path, const std::string& branch,
                                                  const std::string& base);

// scan_task_worktrees, then merge_worktrees of those with work.
Result<TaskMergeRun> merge_task_repositories(std::span<const std::string> repositories,
                                             const std::filesystem::path& workspace,
                                             const std::string& branch,
                                             const GitProgress& progress);

}  // namespace corvanite
