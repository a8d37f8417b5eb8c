#include "git/task_merge.h"

#include <future>

#include "git/git_runner.h"
#include "git/repo_queries.h"
#include "git/repository_turns.h"
#include "git/step_notes.h"
#include "git/task_repository.h"
#include "git/task_worktree.h"
#include "git/worktree_record.h"
#include "git/worktree_steps.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/warning_line.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBranchRefPrefix = "refs/heads/";

// What a checkout has: the commit at HEAD (empty without commits), the branch checked
// out (empty when HEAD is detached), what git status lists, and whether a merge is
// in progress there (which the next commit would conclude).
struct CheckoutState {
  std::string head;
  std::string branch;
  std::string status;
  bool merging = false;

  bool operator==(const CheckoutState&) const = default;
};

Result<CheckoutState> read_checkout_state(const GitPlace& dir) {
  CheckoutState state;
  state.status = CORVANITE_TRY(worktree_status(dir));
  state.head = head_sha(dir).value_or("");
  if (auto ref = run_git(dir, {"symbolic-ref", "--quiet", "HEAD"}); ref && ref->starts_with(kBranchRefPrefix)) {
    state.branch = ref->substr(kBranchRefPrefix.size());
  }
  state.merging = run_git(dir, {"rev-parse", "--quiet", "--verify", "MERGE_HEAD"}).has_value();
  return state;
}

// After a failed merge in `dir`, which merge_branch aborted: a merge state that the
// abort could not clear (its lock was held) is forgotten when HEAD, the index and the
// files are as they were before, so that no later commit there concludes the merge.
void settle_failed_merge(const GitPlace& dir, const CheckoutState& before) {
  auto now = read_checkout_state(dir);
  if (!now || !now->merging || before.merging) return;
  now->merging = false;
  // Should this fail too, the merge state stays as the abort left it.
  if (*now == before) (void)run_git(dir, {"merge", "--quit"});
}

std::string checked_out_text(const CheckoutState& state) {
  return state.branch.empty() ? "a detached HEAD" : "branch '" + state.branch + "'";
}

// How the checkout at `dir` differs now from `before`; none when it is the same.
std::optional<std::string> checkout_difference(const GitPlace& dir, const CheckoutState& before) {
  const auto now = read_checkout_state(dir);
  if (!now) return "git cannot read it: " + now.error().message();
  std::vector<std::string> differences;
  if (now->branch != before.branch) {
    differences.push_back("it has " + checked_out_text(*now) + " checked out instead of " + checked_out_text(before));
  }
  if (now->head != before.head) differences.push_back("its HEAD is at " + now->head + " instead of " + before.head);
  if (now->status != before.status) differences.push_back("git status lists changes that were not there before");
  if (now->merging && !before.merging) differences.push_back("a merge is still in progress there");
  if (differences.empty()) return std::nullopt;
  std::string text;
  for (const std::string& difference : differences) text += (text.empty() ? "" : "; ") + difference;
  return text;
}

// What to add to the message of a failed merge when the checkout at `dir` is not as
// it was before it; empty when it is.
std::string unrestored_note(const GitPlace& dir, const CheckoutState& before) {
  const auto difference = checkout_difference(dir, before);
  if (!difference) return {};
  return ". The checkout at " + dir.folder().string() + " could not be put back as it was before the merge (" + *difference +
         "): look at it with git status before you commit there";
}

// Tells, in the blocked outcome of a failed merge, that the checkout is not as it was
// before the merge.
void tell_unrestored_checkout(RepoMergeOutcome& outcome, const GitPlace& dir, const CheckoutState& before) {
  std::string& message = std::get<MergeBlocked>(outcome).message;
  std::string note = unrestored_note(dir, before);
  // git's own message may end its sentence already.
  if (!note.empty() && message.ends_with('.')) note.erase(0, 1);
  message += note;
}

// Puts the main repository back on what it had; whether git did (a failure leaves it
// on the base, or half switched, for settle_checkout).
bool restore_checkout(const fs::path& repo_path, const CheckoutState& previous, const std::string& base) {
  if (!previous.branch.empty()) {
    return previous.branch == base || run_git(repo_path, {"switch", "--end-of-options", previous.branch}).has_value();
  }
  return previous.head.empty() ||
         run_git(repo_path, {"switch", "--detach", "--end-of-options", previous.head}).has_value();
}

// After a merge step that did not end as planned, the checkout's note settles it:
// what git left half done is put back by force. Answers why it could not, where it
// could not; the note then stays, so that the next step or start in the repository
// finishes it.
std::optional<std::string> settle_after_failure(const fs::path& repo_path) {
  auto settled = settle_checkout(repo_path);
  if (settled) return std::nullopt;
  return settled.error().message();
}

void add_sentence(std::string& message, const std::optional<std::string>& sentence) {
  if (sentence) message += (message.ends_with('.') ? " " : ". ") + *sentence;
}

// Leaves `dir` as it was before a rebase or merge that failed half way.
void abort_operation(const GitPlace& dir, const char* command) {
  (void)run_git(dir, {command, "--abort"});  // the operation's own failure is the one reported
}

// Whether the index holds paths that a merge left in conflict.
bool has_unmerged_paths(const GitPlace& dir) {
  const auto unmerged = run_git(dir, {"ls-files", "--unmerged"});
  return unmerged && !unmerged->empty();
}

// The note of a merge into `checkout` (step_notes.h), written before git starts it.
Result<void> note_merge(const fs::path& repo_path, const fs::path& checkout, const std::string& branch,
                        const std::string& base, const CheckoutState& before, bool switched) {
  const auto tip = run_git(repo_path, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/heads/" + branch});
  if (!tip) return std::unexpected(Error::git("the task branch " + branch + " cannot be read"));
  const auto base_head = run_git(repo_path, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/heads/" + base});
  return note_checkout_merge(repo_path, {.checkout = checkout,
                                         .branch = branch,
                                         .tip = *tip,
                                         .base = base,
                                         .base_head = base_head.value_or(""),
                                         .head = head_sha(checkout).value_or(""),
                                         .switched = switched,
                                         .previous_branch = before.branch,
                                         .previous_head = before.head});
}

RepoMergeOutcome merge_in_base_checkout(const fs::path& repo_path, const fs::path& checkout, const std::string& branch,
                                        const std::string& base, const Result<CheckoutState>& before) {
  if (!before) {
    return MergeBlocked{"git cannot read the checkout of base branch '" + base + "' at " + checkout.string() + ": " +
                        before.error().message()};
  }
  if (!before->status.empty()) {
    return MergeBlocked{"base branch '" + base + "' is checked out with uncommitted changes at " +
                        checkout.string() + " — commit or stash them, then merge"};
  }
  if (auto noted = note_merge(repo_path, checkout, branch, base, *before, /*switched=*/false); !noted) {
    return MergeBlocked{"merge failed: " + noted.error().message()};
  }
  RepoMergeOutcome outcome = merge_branch(checkout, branch, base);
  if (auto* blocked = std::get_if<MergeBlocked>(&outcome)) {
    settle_failed_merge(checkout, *before);
    add_sentence(blocked->message, settle_after_failure(repo_path));
    tell_unrestored_checkout(outcome, checkout, *before);
  } else {
    clear_checkout_merge_note(repo_path);
  }
  return outcome;
}

Result<RepoMergeOutcome> merge_in_main_repository(const fs::path& repo_path,
                                                  const std::string& branch,
                                                  const std::string& base,
                                                  const Result<CheckoutState>& before) {
  if (!before) return MergeBlocked{"git cannot read the main repository: " + before.error().message()};
  if (!before->status.empty()) {
    return MergeBlocked{
        "the main repository has uncommitted changes — commit or stash them, then merge"};
  }
  if (auto noted = note_merge(repo_path, repo_path, branch, base, *before, before->branch != base); !noted) {
    return MergeBlocked{"merge failed: " + noted.error().message()};
  }
  if (auto switched = run_git(repo_path, {"switch", "--end-of-options", base}); !switched) {
    // A switch that git reports as failed may still have moved the checkout (a
    // post-checkout hook that failed), or have written half of its files.
    std::string message = switched.error().message();
    (void)restore_checkout(repo_path, *before, base);  // what git leaves undone, settle_checkout does
    add_sentence(message, settle_after_failure(repo_path));
    return std::unexpected(Error::git(message + unrestored_note(repo_path, *before)));
  }
  const CheckoutState on_base{head_sha(repo_path).value_or(""), base, before->status, before->merging};
  RepoMergeOutcome outcome = merge_branch(repo_path, branch, base);
  auto* blocked = std::get_if<MergeBlocked>(&outcome);
  if (blocked) settle_failed_merge(repo_path, on_base);
  const bool restored = restore_checkout(repo_path, *before, base);
  if (blocked) {
    add_sentence(blocked->message, settle_after_failure(repo_path));
    tell_unrestored_checkout(outcome, repo_path, *before);
  } else if (!restored) {
    // The merge went through and is the caller's to record; the switch back that git
    // did not make is made by force, here or, where that fails too, at the next step
    // or start in the repository (the note stays).
    if (const auto why = settle_after_failure(repo_path)) {
      write_warning_line("merge warning (" + sanitize_utf8(repo_path.string()) + "): " + branch +
                         " was merged, but the checkout is not back on what it had yet: " + *why);
    }
  } else {
    clear_checkout_merge_note(repo_path);
  }
  return outcome;
}

}  // namespace

std::optional<RebaseFailure> rebase_onto_base(const WorktreeRecord& worktree, const std::string& base) {
  const WorktreeStep step(worktree.folder);
  const auto branch = record_branch(worktree);
  const auto tip = head_sha(worktree);
  if (!branch || !tip) return RebaseFailure{false, "rebase onto " + base + " failed: the worktree has no branch checked out"};
  const auto onto = run_git(worktree, {"rev-parse", "--verify", "--quiet", "--end-of-options", base + "^{commit}"});
  if (auto noted = note_worktree_rebase(worktree, *branch, *tip, onto.value_or("")); !noted) {
    return RebaseFailure{false, "rebase onto " + base + " failed: " + noted.error().message()};
  }
  auto rebased = run_git(worktree, {"rebase", "--end-of-options", base});
  if (!rebased) {
    // Read before the undo, which clears them.
    const bool conflict = has_unmerged_paths(worktree);
    RebaseFailure failure{conflict, "rebase onto " + base + (conflict ? " failed (likely a conflict): " : " failed: ") +
                                        rebased.error().message()};
    // git's abort, or the worktree put back by force where git refuses; when neither
    // can be had (a full disk), the note stays for the next step or start to finish.
    if (auto settled = settle_worktree(worktree); !settled) failure.message += ". " + settled.error().message();
    return failure;
  }
  // The rebase went through: a failure here is the task's own repository's, told as the rebase's.
  auto handed = hand_back_task_branch(worktree);
  clear_worktree_rebase_note(worktree);
  if (!handed) return RebaseFailure{false, handed.error().message()};
  return std::nullopt;
}

void fetch_if_remote(const fs::path& repo_path, const RepoProgress& progress) {
  auto remotes = run_git(repo_path, {"remote"});
  if (!remotes || remotes->empty()) return;
  report_phase(progress, GitPhase::Fetching);
  (void)run_git(repo_path, {"fetch", "--quiet"});  // remote out of reach: the work goes on with what is here
}

std::optional<fs::path> find_base_checkout(const fs::path& repo_path, const std::string& base) {
  // NUL-separated, so that a folder name with a line break is read whole.
  auto listing = run_git(repo_path, {"worktree", "list", "--porcelain", "-z"}, {.trim_output = false});
  if (!listing) return std::nullopt;
  const std::string wanted = std::string(kBranchRefPrefix) + base;
  std::optional<fs::path> current;
  for (const std::string_view line : split_non_empty(*listing, '\0')) {
    if (line.starts_with("worktree ")) {
      current = fs::path(std::string(line.substr(9)));
    } else if (line.starts_with("branch ") && line.substr(7) == wanted) {
      return current;
    }
  }
  return std::nullopt;
}

RepoMergeOutcome merge_branch(const GitPlace& dir, const std::string& branch, const std::string& base) {
  const std::string before = head_sha(dir).value_or("");
  auto merged = run_git(dir, {"merge", "--no-ff", "-m", "Merge " + branch + " into " + base,
                              "--end-of-options", branch});
  if (!merged) {
    // Read before the abort, which clears them.
    const bool conflict = has_unmerged_paths(dir);
    abort_operation(dir, "merge");
    return MergeBlocked{(conflict ? "merge conflict: " : "merge failed: ") + merged.error().message()};
  }
  const std::string after = head_sha(dir).value_or("");
  auto short_sha = run_git(dir, {"rev-parse", "--short", "HEAD"});
  return MergeCompleted{after, short_sha ? *short_sha : std::string(),
                        !before.empty() && before == after};
}

Result<RepoMergeOutcome> merge_repo(const fs::path& repo_path, const WorktreeRecord& worktree,
                                    const std::string& branch, const std::string& base,
                                    const RepoProgress& progress) {
  // From the worktree's check to the merge: nothing else moves the task branch or
  // writes its index, the rebase is onto the base that the merge then lands on, and
  // no other merge is in the checkout meanwhile.
  const WorktreeStep step(worktree.folder);
  const RepositoryTurn turn(repo_path);
  if (auto settled = settle_worktree(worktree); !settled) return MergeBlocked{settled.error().message()};
  if (auto settled = settle_checkout(repo_path); !settled) return MergeBlocked{settled.error().message()};
  if (const auto unsettled = worktree_state_problem(worktree, branch)) {
    return MergeBlocked{unsettled_worktree_text(worktree, *unsettled)};
  }
  if (has_uncommitted_changes(worktree)) {
    return MergeBlocked{std::string(kWorktreeHasUncommittedChanges)};
  }
  fetch_if_remote(repo_path, progress);

  // The checkout to merge in, and what it holds, are read while the worktree is
  // rebased: the rebase changes only the task's worktree and branch, and on a large
  // repository reading a checkout costs a good part of the rebase.
  const std::optional<fs::path> base_checkout = find_base_checkout(repo_path, base);
  std::future<Result<CheckoutState>> before =
      std::async(std::launch::async, read_checkout_state, base_checkout.value_or(repo_path));
  report_phase(progress, GitPhase::Rebasing);
  if (auto failure = rebase_onto_base(worktree, base)) return MergeBlocked{std::move(failure->message)};

  report_phase(progress, GitPhase::Merging);
  if (base_checkout) return merge_in_base_checkout(repo_path, *base_checkout, branch, base, before.get());
  return merge_in_main_repository(repo_path, branch, base, before.get());
}

Merged TaskMergeRun::merged_payload() const {
  std::string summary;
  for (const std::string& line : merged_lines) {
    if (!summary.empty()) summary += ", ";
    summary += line;
  }
  return Merged{std::move(summary), merge_records};
}

std::optional<std::string> TaskMergeRun::blocked_text() const {
  if (!failure_line) return std::nullopt;
  return "Merge blocked — " + *failure_line;
}

Result<TaskWorktreeScan> scan_task_worktrees(std::span<const std::string> repositories, const fs::path& workspace,
                                             const std::string& branch) {
  TaskWorktreeScan scan;
  CORVANITE_TRY(visit_task_worktrees(
      repositories, workspace, [&](const ExistingWorktree& worktree, Result<WorktreeRecord> record) -> Result<void> {
        if (!record) return std::unexpected(std::move(record.error()));
        // A worktree the program did not leave as it is (a rebase in progress, a
        // detached HEAD) is never taken for one without work.
        if (auto unsettled = worktree_state_problem(*record, branch)) {
          scan.unsettled.push_back({worktree.name, unsettled_worktree_text(*record, *unsettled)});
          return {};
        }
        std::string base = base_branch(worktree.repo_path);
        // As worktree_has_work, keeping apart a worktree whose status git cannot read:
        // it is skipped as one without work, but not known to be clean.
        const auto uncommitted =
            has_commits_beyond_base(*record, base) ? Result<bool>(true) : read_uncommitted_changes(*record);
        if (uncommitted && *uncommitted) {
          scan.with_work.push_back({worktree, std::move(*record), std::move(base)});
        } else if (uncommitted) {
          scan.without_work.push_back(worktree.folder);
        }
        return {};
      }));
  return scan;
}

Result<TaskMergeRun> merge_worktrees(std::span<const WorktreeToMerge> worktrees, const std::string& branch,
                                     const GitProgress& progress,
                                     const std::function<void(const TaskMergeRun&)>& after_each) {
  TaskMergeRun run;
  for (const auto& [worktree, record, base] : worktrees) {
    const RepoMergeOutcome outcome =
        CORVANITE_TRY(merge_repo(worktree.repo_path, record, branch, base,
                                 progress_of_repo(progress, worktree.name)));
    if (const auto* blocked = std::get_if<MergeBlocked>(&outcome)) {
      run.failure_line = worktree.name + ": " + blocked->message;
      break;
    }
    const auto& completed = std::get<MergeCompleted>(outcome);
    run.merged_lines.push_back(worktree.name + ": " + completed.short_sha);
    run.merge_records.push_back(
        {worktree.name, completed.sha, completed.short_sha, completed.fast_forward});
    run.merged_worktrees.push_back(worktree.folder);
    if (after_each) after_each(run);
  }
  return run;
}

std::optional<MergeCompleted> find_finished_merge(const fs::path& repo_path, const std::string& branch,
                                                  const std::string& base) {
  const auto tip = run_git(repo_path, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/heads/" + branch});
  const auto base_tip = run_git(repo_path, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/heads/" + base});
  if (!tip || !base_tip || !run_git(repo_path, {"merge-base", "--is-ancestor", *tip, *base_tip})) return std::nullopt;
  const auto short_of = [&](const std::string& sha) {
    return run_git(repo_path, {"rev-parse", "--short", sha}).value_or("");
  };
  // The merge is among the newest on the base: nothing else ran since it was cut short.
  const std::string merges =
      run_git(repo_path, {"log", "--first-parent", "--merges", "-n", "100", "--format=%H %P", *base_tip}).value_or("");
  for (const std::string_view line : split_non_empty(merges, '\n')) {
    const std::vector<std::string_view> ids = split_non_empty(line, ' ');
    if (ids.size() >= 3 && ids[2] == *tip) return MergeCompleted{std::string(ids[0]), short_of(std::string(ids[0])), false};
  }
  return MergeCompleted{*base_tip, short_of(*base_tip), true};
}

Result<TaskMergeRun> merge_task_repositories(std::span<const std::string> repositories,
                                             const fs::path& workspace,
                                             const std::string& branch,
                                             const GitProgress& progress) {
  return merge_worktrees(CORVANITE_TRY(scan_task_worktrees(repositories, workspace, branch)).with_work, branch, progress);
}

}  // namespace corvanite
