#include "git/task_branch_owner.h"

#include <algorithm>
#include <vector>

#include "git/git_runner.h"
#include "git/task_branch.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

std::string owner_key(const std::string& branch) { return "branch." + branch + ".corvanite-task"; }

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
  if (!run_git(repository, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/heads/" + branch})) {
    return BranchUse::Free;
  }
  if (auto owner = run_git(repository, {"config", "--get", owner_key(branch)})) {
    return *owner == task.id ? BranchUse::Own : BranchUse::Other;
  }
  // Not marked: made before marks existed.
  const auto checked_out = run_git(task_worktree_folder(workspace, repository), {"symbolic-ref", "--quiet", "HEAD"});
  if (checked_out && *checked_out == "refs/heads/" + branch) return BranchUse::Own;
  return holds_latest_recorded_commit(repository, branch, task) ? BranchUse::Own : BranchUse::Unknown;
}

}  // namespace

TaskBranch task_branch(const Project& project, const Task& task, const fs::path& workspace) {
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
