#include "git/task_merge.h"

#include "git/git_runner.h"
#include "git/repo_queries.h"
#include "git/task_review.h"
#include "git/task_worktree.h"
#include "util/text.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBranchRefPrefix = "refs/heads/";

// What the main repository had checked out before the merge moved it to the
// base branch: a branch, or a commit when its HEAD was detached.
struct Checkout {
  std::string branch;
  std::string detached_at;
};

std::optional<Checkout> current_checkout(const fs::path& repo_path) {
  if (auto ref = run_git(repo_path, {"symbolic-ref", "--quiet", "HEAD"})) {
    if (ref->starts_with(kBranchRefPrefix)) {
      return Checkout{ref->substr(kBranchRefPrefix.size()), {}};
    }
  }
  if (auto sha = head_sha(repo_path)) return Checkout{{}, *sha};
  return std::nullopt;
}

// Puts the main repository back on what it had; a failure leaves it on the base.
void restore_checkout(const fs::path& repo_path, const Checkout& previous, const std::string& base) {
  if (!previous.branch.empty()) {
    if (previous.branch != base) (void)run_git(repo_path, {"switch", "--end-of-options", previous.branch});
  } else {
    (void)run_git(repo_path, {"switch", "--detach", "--end-of-options", previous.detached_at});
  }
}

// Leaves `dir` as it was before a rebase or merge that failed half way.
void abort_operation(const fs::path& dir, const char* command) {
  (void)run_git(dir, {command, "--abort"});
}

Result<RepoMergeOutcome> merge_in_main_repository(const fs::path& repo_path,
                                                  const std::string& branch,
                                                  const std::string& base) {
  if (has_uncommitted_changes(repo_path)) {
    return MergeBlocked{
        "the main repository has uncommitted changes — commit or stash them, then merge"};
  }
  const std::optional<Checkout> previous = current_checkout(repo_path);
  CORVANITE_TRY(run_git(repo_path, {"switch", "--end-of-options", base}));
  RepoMergeOutcome outcome = merge_branch(repo_path, branch, base);
  if (previous) restore_checkout(repo_path, *previous, base);
  return outcome;
}

}  // namespace

std::optional<std::string> rebase_onto_base(const fs::path& worktree, const std::string& base) {
  auto rebased = run_git(worktree, {"rebase", "--end-of-options", base});
  if (rebased) return std::nullopt;
  abort_operation(worktree, "rebase");
  return "rebase onto " + base + " failed (likely a conflict): " + rebased.error().message();
}

void fetch_if_remote(const fs::path& repo_path, const RepoProgress& progress) {
  auto remotes = run_git(repo_path, {"remote"});
  if (!remotes || remotes->empty()) return;
  report_phase(progress, GitPhase::Fetching);
  (void)run_git(repo_path, {"fetch", "--quiet"});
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

RepoMergeOutcome merge_branch(const fs::path& dir, const std::string& branch, const std::string& base) {
  const std::string before = head_sha(dir).value_or("");
  auto merged = run_git(dir, {"merge", "--no-ff", "-m", "Merge " + branch + " into " + base,
                              "--end-of-options", branch});
  if (!merged) {
    abort_operation(dir, "merge");
    return MergeBlocked{"merge conflict: " + merged.error().message()};
  }
  const std::string after = head_sha(dir).value_or("");
  auto short_sha = run_git(dir, {"rev-parse", "--short", "HEAD"});
  return MergeCompleted{after, short_sha ? *short_sha : std::string(),
                        !before.empty() && before == after};
}

Result<RepoMergeOutcome> merge_repo(const fs::path& repo_path, const fs::path& worktree,
                                    const std::string& branch, const std::string& base,
                                    const RepoProgress& progress) {
  if (has_uncommitted_changes(worktree)) {
    return MergeBlocked{std::string(kWorktreeHasUncommittedChanges)};
  }
  fetch_if_remote(repo_path, progress);

  report_phase(progress, GitPhase::Rebasing);
  if (auto failure = rebase_onto_base(worktree, base)) return MergeBlocked{std::move(*failure)};

  report_phase(progress, GitPhase::Merging);
  if (const auto checkout = find_base_checkout(repo_path, base)) {
    if (has_uncommitted_changes(*checkout)) {
      return MergeBlocked{"base branch '" + base + "' is checked out with uncommitted changes at " +
                          checkout->string() + " — commit or stash them, then merge"};
    }
    return merge_branch(*checkout, branch, base);
  }
  return merge_in_main_repository(repo_path, branch, base);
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

Result<TaskMergeRun> merge_task_repositories(std::span<const std::string> repositories,
                                             const fs::path& workspace,
                                             const std::string& branch,
                                             const GitProgress& progress) {
  TaskMergeRun run;
  for (const ExistingWorktree& worktree : existing_task_worktrees(repositories, workspace)) {
    const std::string base = base_branch(worktree.repo_path);
    if (!worktree_has_work(worktree.folder, base)) continue;
    const RepoMergeOutcome outcome =
        CORVANITE_TRY(merge_repo(worktree.repo_path, worktree.folder, branch, base,
                                 progress_of_repo(progress, worktree.name)));
    if (const auto* blocked = std::get_if<MergeBlocked>(&outcome)) {
      run.failure_line = worktree.name + ": " + blocked->message;
      break;
    }
    const auto& completed = std::get<MergeCompleted>(outcome);
    run.merged_lines.push_back(worktree.name + ": " + completed.short_sha);
    run.merge_records.push_back(
        {worktree.name, completed.sha, completed.short_sha, completed.fast_forward});
  }
  return run;
}

}  // namespace corvanite
