#include "git/task_worktree.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "git/git_runner.h"
#include "git/repo_queries.h"
#include "git/repository_turns.h"
#include "git/task_branch.h"
#include "util/file_io.h"
#include "util/utf8.h"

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

namespace {

// The folders of the workspace that hold a ".git" entry, by name: the task's
// worktrees, whichever repository they belong to.
std::vector<fs::path> worktree_folders(const fs::path& workspace) {
  std::vector<fs::path> folders;
  std::error_code error;
  for (fs::directory_iterator entry(workspace, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    if (entry->symlink_status(ignored).type() != fs::file_type::directory) continue;
    if (fs::exists(fs::symlink_status(entry->path() / ".git", ignored))) folders.push_back(entry->path());
  }
  std::ranges::sort(folders);
  return folders;
}

// The git folder of the repository that owns the worktree (its common folder).
Result<fs::path> worktree_owner(const fs::path& folder) {
  return fs::path(CORVANITE_TRY(run_git(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"})));
}

// Why the worktree must stay, or none when it can go: uncommitted changes (unless
// the caller knows there are none), or a repository nested in it, whose own changes
// git is never asked about (that would run git under the nested repository's
// configuration) and would go with the folder.
std::optional<std::string> reason_to_keep(const fs::path& folder, bool known_clean) {
  if (!known_clean) {
    const auto uncommitted = read_uncommitted_changes(folder);
    if (!uncommitted) return "git could not tell whether it has uncommitted changes: " + uncommitted.error().message();
    if (*uncommitted) return "it has uncommitted changes";
  }
  const auto nested = nested_repositories(folder);
  if (!nested) return "git could not tell whether it holds other repositories: " + nested.error().message();
  for (const std::string& path : *nested) {
    std::error_code missing;
    if (fs::exists(fs::symlink_status(folder / path / ".git", missing))) {
      return "it holds the repository " + sanitize_utf8(path) + ", whose own changes are not looked at";
    }
  }
  return std::nullopt;
}

}  // namespace

WorktreeCleanup remove_task_worktree(std::span<const std::string> repositories, const fs::path& workspace,
                                     const std::string& branch, bool delete_branch,
                                     std::span<const fs::path> known_clean) {
  WorktreeCleanup cleanup;
  for (const fs::path& folder : worktree_folders(workspace)) {
    const std::string name = sanitize_utf8(folder.filename().string());
    const auto owner = worktree_owner(folder);
    std::optional<std::string> keep;
    if (!owner) {
      keep = "its repository could not be found: " + owner.error().message();
    } else {
      keep = reason_to_keep(folder, std::ranges::find(known_clean, folder) != known_clean.end());
    }
    if (keep) {
      cleanup.kept.push_back({folder, std::move(*keep)});
      continue;
    }
    const RepositoryTurn turn(*owner);
    auto removed = run_git(*owner, {"worktree", "remove", "--force", "--end-of-options", folder.string()});
    if (!removed) cleanup.warnings.push_back(name + ": worktree remove failed: " + removed.error().message());
    (void)run_git(*owner, {"worktree", "prune"});  // tidying; each repository is pruned again below
  }

  const auto is_kept = [&](const fs::path& folder) {
    return std::ranges::any_of(cleanup.kept, [&](const KeptWorktree& kept) { return kept.folder == folder; });
  };
  for (const std::string& repository : repositories) {
    const RepositoryTurn turn(repository);
    // A record left behind of a removed worktree shows as the branch delete's failure.
    (void)run_git(repository, {"worktree", "prune"});
    // A kept worktree still has the branch checked out, and its work is on it.
    if (!delete_branch || is_kept(task_worktree_folder(workspace, repository))) continue;
    auto deleted = run_git(repository, {"branch", "-D", "--end-of-options", branch});
    if (!deleted) cleanup.warnings.push_back(repo_folder_name(repository) + ": branch delete failed: " + deleted.error().message());
  }
  std::error_code error;
  if (cleanup.kept.empty() && fs::exists(workspace, error)) {
    fs::remove_all(workspace, error);
    if (error) cleanup.warnings.push_back("workspace dir remove failed: " + error.message());
  }
  return cleanup;
}

std::string kept_worktrees_note(const std::vector<KeptWorktree>& kept) {
  std::string note;
  for (const KeptWorktree& worktree : kept) {
    if (!note.empty()) note += "\n";
    note += "The worktree " + sanitize_utf8(worktree.folder.string()) + " was kept because " + worktree.reason +
            ". Commit or discard the changes there, then remove it with `git worktree remove`.";
  }
  return note;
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
