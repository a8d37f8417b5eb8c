#include "git/task_branch_owner.h"

#include <algorithm>

#include "git/git_runner.h"
#include "git/task_branch.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

std::string owner_key(const std::string& branch) { return "branch." + branch + ".corvanite-task"; }

enum class BranchUse { Free, Own, Other };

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
  return holds_latest_recorded_commit(repository, branch, task) ? BranchUse::Own : BranchUse::Other;
}

}  // namespace

TaskBranch task_branch(const Project& project, const Task& task, const fs::path& workspace) {
  const std::string plain = task_branch_name(project, task);
  for (int suffix = 1;; ++suffix) {
    const std::string name = suffix == 1 ? plain : plain + "-" + std::to_string(suffix);
    bool usable = true;
    bool exists = false;
    for (const std::string& repository : project.repo_paths) {
      const BranchUse use = branch_use(repository, name, task, workspace);
      usable = use != BranchUse::Other;
      exists = exists || use == BranchUse::Own;
      if (!usable) break;
    }
    if (usable) return {name, suffix > 1 && !exists};
  }
}

Result<void> mark_task_branch(const std::string& repository, const std::string& branch, const std::string& task_id) {
  CORVANITE_TRY(run_git(repository, {"config", owner_key(branch), task_id}));
  return {};
}

}  // namespace corvanite
