#include "git/task_branch_owner.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "git/git_runner.h"
#include "git/task_branch.h"
#include "git/worktree_record.h"
#include "util/text.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOwnerKeyStart = "branch.";
constexpr std::string_view kOwnerKeyEnd = ".corvanite-task";
constexpr std::string_view kBranchRefPrefix = "refs/heads/";

std::string owner_key(const std::string& branch) {
  return std::string(kOwnerKeyStart) + branch + std::string(kOwnerKeyEnd);
}

bool branch_exists(const std::string& repository, const std::string& branch) {
  return run_git(repository, {"rev-parse", "--verify", "--quiet", "--end-of-options", std::string(kBranchRefPrefix) + branch})
      .has_value();
}

// The branch the task's worktree of `repository` has checked out, as the
// repository's record of it says; none without a worktree, on a detached HEAD, or
// when the record is refused.
std::optional<std::string> worktree_branch(const std::string& repository, const fs::path& workspace) {
  const fs::path folder = task_worktree_folder(workspace, repository);
  std::error_code missing;
  if (!fs::exists(fs::symlink_status(folder, missing))) return std::nullopt;
  const auto record = find_worktree_record(repository, folder);
  if (!record) return std::nullopt;
  return record_branch(*record);
}

// The branches of `repository` marked as the task's that still exist, in the order
// the configuration lists them (the order they were marked in).
std::vector<std::string> marked_branches(const std::string& repository, const std::string& task_id) {
  auto listing = run_git(repository, {"config", "--null", "--get-regexp", R"(^branch\..*\.corvanite-task$)"},
                         {.trim_output = false});
  std::vector<std::string> branches;
  if (!listing) return branches;  // none marked, or no configuration to read
  // Each entry is the key, a line break and the value.
  for (const std::string_view entry : split_non_empty(*listing, '\0')) {
    const std::size_t line_break = entry.find('\n');
    if (line_break == std::string_view::npos || entry.substr(line_break + 1) != task_id) continue;
    const std::string_view key = entry.substr(0, line_break);
    if (key.size() <= kOwnerKeyStart.size() + kOwnerKeyEnd.size()) continue;
    std::string branch(key.substr(kOwnerKeyStart.size(), key.size() - kOwnerKeyStart.size() - kOwnerKeyEnd.size()));
    if (branch_exists(repository, branch)) branches.push_back(std::move(branch));
  }
  return branches;
}

// The branch a started task works on, from the first repository that knows it.
std::optional<std::string> started_branch(const Project& project, const Task& task, const fs::path& workspace) {
  for (const std::string& repository : project.repo_paths) {
    const std::vector<std::string> marked = marked_branches(repository, task.id);
    if (marked.empty()) continue;
    if (marked.size() > 1) {
      const auto checked_out = worktree_branch(repository, workspace);
      if (checked_out && std::ranges::find(marked, *checked_out) != marked.end()) return checked_out;
    }
    return marked.back();
  }
  // Made before marks existed: what the worktree has checked out, if it is named as
  // the task's branches are and no other task's.
  const std::string prefix = task_branch_prefix(project, task);
  for (const std::string& repository : project.repo_paths) {
    const auto checked_out = worktree_branch(repository, workspace);
    if (!checked_out || !checked_out->starts_with(prefix)) continue;
    const auto owner = run_git(repository, {"config", "--get", owner_key(*checked_out)});
    if (!owner || *owner == task.id) return checked_out;
  }
  return std::nullopt;
}

// What a branch of the candidate name in one repository is to the task.
enum class BranchUse {
  Free,     // no such branch
  Own,      // marked as the task's, or unmarked with the task's work on it
  Unknown,  // unmarked, and nothing of the task on it
  Other,    // marked as another task's
};

// Whether the task's latest recorded commit in `repository` is on `branch`.
bool holds_latest_recorded_commit(const std::string& repository, const std::string& branch, const Task& task) {
  const std::string name = repo_folder_name(repository);
  const auto latest = std::ranges::find_if(task.commits.rbegin(), task.commits.rend(),
                                           [&](const CommitRecord& commit) { return commit.repo == name; });
  if (latest == task.commits.rend()) return false;
  return run_git(repository, {"merge-base", "--is-ancestor", "--end-of-options", latest->sha, "refs/heads/" + branch})
      .has_value();
}

BranchUse branch_use(const std::string& repository, const std::string& branch, const Task& task,
                     const fs::path& workspace) {
  if (!branch_exists(repository, branch)) return BranchUse::Free;
  if (auto owner = run_git(repository, {"config", "--get", owner_key(branch)})) {
    return *owner == task.id ? BranchUse::Own : BranchUse::Other;
  }
  // Not marked: made before marks existed.
  if (worktree_branch(repository, workspace) == branch) return BranchUse::Own;
  return holds_latest_recorded_commit(repository, branch, task) ? BranchUse::Own : BranchUse::Unknown;
}

}  // namespace

TaskBranch task_branch(const Project& project, const Task& task, const fs::path& workspace) {
  if (auto started = started_branch(project, task, workspace)) return {std::move(*started), false};
  const std::string plain = task_branch_name(project, task);
  for (int suffix = 1;; ++suffix) {
    const std::string name = suffix == 1 ? plain : plain + "-" + std::to_string(suffix);
    std::vector<BranchUse> uses;
    for (const std::string& repository : project.repo_paths) {
      uses.push_back(branch_use(repository, name, task, workspace));
      if (uses.back() == BranchUse::Other) break;
    }
    const auto any = [&](BranchUse use) { return std::ranges::find(uses, use) != uses.end(); };
    // An unmarked branch without the task's work is the task's only where the task's
    // work is on the name in another repository.
    if (any(BranchUse::Other) || (any(BranchUse::Unknown) && !any(BranchUse::Own))) continue;
    return {name, suffix > 1 && !any(BranchUse::Own)};
  }
}

Result<void> mark_task_branch(const std::string& repository, const std::string& branch, const std::string& task_id) {
  CORVANITE_TRY(run_git(repository, {"config", owner_key(branch), task_id}));
  return {};
}

}  // namespace corvanite
