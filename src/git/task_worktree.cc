#include "git/task_worktree.h"

#include <system_error>

#include "git/git_runner.h"
#include "git/task_branch.h"
#include "util/file_io.h"

namespace corvanite {

namespace fs = std::filesystem;

Result<TaskWorktree> create_task_worktree(const std::string& repository,
                                          const fs::path& workspace,
                                          const std::string& branch,
                                          const std::string& base) {
  const fs::path folder = task_worktree_folder(workspace, repository);
  CORVANITE_TRY(create_folders(workspace));

  // A worktree holds a ".git" file, a clone a ".git" folder: either is reused.
  std::error_code error;
  if (fs::exists(fs::symlink_status(folder / ".git", error))) {
    return TaskWorktree{folder, branch, repository};
  }

  if (!run_git(repository, {"rev-parse", "--verify", "--quiet", "HEAD"})) {
    return std::unexpected(Error::git(
        "repository " + repository +
        " has no commits yet — make an initial commit before starting a task"));
  }
  // Only a local branch counts: a tag or remote branch of that name would be
  // checked out detached.
  const bool branch_exists =
      run_git(repository, {"rev-parse", "--verify", "--quiet", "--end-of-options",
                           "refs/heads/" + branch})
          .has_value();
  if (branch_exists) {
    CORVANITE_TRY(
        run_git(repository, {"worktree", "add", "--end-of-options", folder.string(), branch}));
  } else {
    CORVANITE_TRY(run_git(repository, {"worktree", "add", "-b", branch, "--end-of-options",
                                       folder.string(), base}));
  }
  return TaskWorktree{folder, branch, repository};
}

std::vector<std::string> remove_task_worktree(std::span<const std::string> repositories,
                                              const fs::path& workspace,
                                              const std::string& branch, bool delete_branch) {
  std::vector<std::string> warnings;
  for (const std::string& repository : repositories) {
    const std::string name = repo_folder_name(repository);
    const fs::path folder = task_worktree_folder(workspace, repository);
    std::error_code error;
    if (fs::exists(folder, error)) {
      auto removed = run_git(repository, {"worktree", "remove", "--force", "--end-of-options",
                                          folder.string()});
      if (!removed) warnings.push_back(name + ": worktree remove failed: " + removed.error().message());
    }
    (void)run_git(repository, {"worktree", "prune"});
    if (delete_branch) {
      auto deleted = run_git(repository, {"branch", "-D", "--end-of-options", branch});
      if (!deleted) warnings.push_back(name + ": branch delete failed: " + deleted.error().message());
    }
  }
  std::error_code error;
  if (fs::exists(workspace, error)) {
    fs::remove_all(workspace, error);
    if (error) warnings.push_back("workspace dir remove failed: " + error.message());
  }
  return warnings;
}

std::vector<ExistingWorktree> existing_task_worktrees(std::span<const std::string> repositories,
                                                      const fs::path& workspace) {
  std::vector<ExistingWorktree> found;
  for (const std::string& repository : repositories) {
    fs::path folder = task_worktree_folder(workspace, repository);
    std::error_code error;
    if (!fs::exists(folder, error)) continue;
    found.push_back({repository, repo_folder_name(repository), std::move(folder)});
  }
  return found;
}

}  // namespace corvanite
