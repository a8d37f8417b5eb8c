/*
 * Rebases the branch of each visited task worktree onto its repository's base branch and turns the
 * results into an answer with a JSON form. A run visits the worktrees in order, passes each
 * readable one through the checks, fetch and rebase, and gathers one outcome per visit beside the
 * event payloads of those that moved. The verdict and its message are worked out from the gathered
 * run, so they are meant to be asked for after the visit ends.
 */
#include "git/task_rebase.h"

#include <algorithm>

#include "git/git_runner.h"
#include "git/repo_queries.h"
#include "git/repository_turns.h"
#include "git/task_merge.h"
#include "git/step_notes.h"
#include "git/task_worktree.h"
#include "git/worktree_record.h"
#include "git/worktree_steps.h"
#include "model/json_writer.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

std::string outcome_detail(const RepoRebaseStatus& status, const std::string& base) {
  switch (status.status) {
    case RebaseStatus::Rebased: return "Rebased onto " + base + ".";
    case RebaseStatus::UpToDate: return "Already up to date with " + base + ".";
    case RebaseStatus::Conflict:
    case RebaseStatus::Blocked: return status.message;
  }
  return status.message;
}

}  // namespace

std::string_view rebase_status_name(RebaseStatus status) {
  switch (status) {
    case RebaseStatus::Rebased: return "rebased";
    case RebaseStatus::UpToDate: return "up_to_date";
    case RebaseStatus::Conflict: return "conflict";
    case RebaseStatus::Blocked: return "blocked";
  }
  return "blocked";
}

// The checks run from cheapest refusal to real work, and each refusal returns before the fetch, so
// a blocked worktree leaves the remotes unasked.
RepoRebaseStatus rebase_repo(const fs::path& repo_path, const WorktreeRecord& worktree,
                             const std::string& base, const RepoProgress& progress) {
  // From the check to the hand-back, nothing else moves the branch or writes the index.
  const WorktreeStep step(worktree.folder);
  if (auto settled = settle_worktree(worktree); !settled) return {RebaseStatus::Blocked, settled.error().message()};
  if (const auto unsettled = worktree_state_problem(worktree, std::nullopt)) {
    return {RebaseStatus::Blocked, unsettled_worktree_text(worktree, *unsettled)};
  }
  if (has_uncommitted_changes(worktree)) {
    return {RebaseStatus::Blocked, std::string(kWorktreeHasUncommittedChanges)};
  }
  {
    // The fetch writes the repository's own refs; the rebase after it changes only the
    // task's worktree and branch.
    const RepositoryTurn turn(repo_path);
    (void)settle_checkout(repo_path);  // a merge cut short there is undone before the fetch moves anything; else left for the merge
    // The turn ends with this block, so the rebase below does not keep other work on the same
    // repository waiting.
    fetch_if_remote(repo_path, progress);
  }
  // Any failure of the test (not only "not an ancestor") means: try the rebase.
  if (run_git(worktree, {"merge-base", "--is-ancestor", "--end-of-options", base, "HEAD"})) {
    // Also reached when base and HEAD are the same commit, so a repeated run with an unmoved base
    // ends here.
    return {RebaseStatus::UpToDate, {}};
  }
  report_phase(progress, GitPhase::Rebasing);
  if (auto failure = rebase_onto_base(worktree, base)) {
    // A held lock, for example, comes back with conflict false and is told as Blocked, not as
    // Conflict.
    return {failure->conflict ? RebaseStatus::Conflict : RebaseStatus::Blocked, std::move(failure->message)};
  }
  return {RebaseStatus::Rebased, {}};
}

std::string to_json_text(const RebaseResult& result) {
  JsonWriter writer;
  writer.begin_object();
  writer.bool_field("ok", result.ok);
  writer.key("repos");
  writer.begin_array();
  for (const RepoRebaseOutcome& outcome : result.repos) {
    writer.begin_object();
    writer.string_field("repo", outcome.repo);
    writer.string_field("status", rebase_status_name(outcome.status));
    writer.string_field("detail", outcome.detail);
    writer.end_object();
  }
  writer.end_array();
  writer.string_field("message", result.message);
  writer.end_object();
  return writer.take();
}

// One failing repository decides for the whole run; a run without outcomes is not blocked.
bool TaskRebaseRun::blocked() const {
  return std::ranges::any_of(outcomes, [](const RepoRebaseOutcome& outcome) {
    return outcome.status == RebaseStatus::Conflict || outcome.status == RebaseStatus::Blocked;
  });
}

RebaseResult TaskRebaseRun::result() const {
  // Tested before the rebased list, which may hold entries even so: with outcomes Rebased and
  // Conflict the answer is not ok, though one branch did move.
  if (blocked()) {
    return {false, outcomes, "Rebase blocked — resolve the conflicts and try again."};
  }
  // One moved branch is enough for this message, and the base named is that of the last worktree
  // visited, whichever one moved.
  if (!rebased.empty()) return {true, outcomes, "Branch rebased onto " + shown_base + "."};
  return {true, outcomes, "Branch is up to date with " + shown_base + "."};
}

TaskRebaseRun rebase_task_repositories(std::span<const std::string> repositories,
                                       const fs::path& workspace, const GitProgress& progress,
                                       const std::function<void(const RebaseStart&)>& before_each) {
  TaskRebaseRun run;
  // Each worktree's heads are read in the same step as its rebase.
  (void)visit_task_worktrees(  // the visit never fails: a refused worktree is an outcome
      repositories, workspace, [&](const ExistingWorktree& worktree, Result<WorktreeRecord> record) -> Result<void> {
        const std::string base = base_branch(worktree.repo_path);
        run.shown_base = base;
        if (!record) {
          run.outcomes.push_back({worktree.name, RebaseStatus::Blocked, record.error().message()});
          // Success is returned so that the visit goes on to the next repository.
          return {};
        }
        // Must be read before rebase_repo moves the branch; the same call afterwards gives the new
        // head.
        const std::optional<std::string> old_head = head_sha(*record);
        if (before_each) {
          // Told before the outcome is known, so also for worktrees that turn out up to date or
          // blocked.
          before_each({worktree.name, worktree.repo_path, base, record_branch(*record).value_or(""), old_head});
        }
        const RepoRebaseStatus status =
            rebase_repo(worktree.repo_path, *record, base, progress_of_repo(progress, worktree.name));
        if (status.status == RebaseStatus::Rebased) {
          run.rebased.push_back(Rebased{base, false, worktree.name, old_head, head_sha(*record)});
        }
        run.outcomes.push_back({worktree.name, status.status, outcome_detail(status, base)});
        return {};
      });
  return run;
}

}  // namespace corvanite
