/*
 * Answers review questions about a task by walking its worktrees and running git queries in each.
 * Four of the functions hand a callback to visit_task_worktrees, which opens each existing
 * worktree and passes on its record or the refusal; the callback appends to a local result, and an
 * error it returns ends the walk. The single-commit diff instead finds one repository by name and
 * opens its worktree itself.
 */
#include "git/task_review.h"

#include <algorithm>

#include "git/commit_log.h"
#include "git/repo_queries.h"
#include "git/task_branch.h"
#include "git/task_worktree.h"
#include "git/worktree_steps.h"

namespace corvanite {

namespace fs = std::filesystem;

bool worktree_has_work(const GitPlace& worktree, const std::string& base) {
  return has_commits_beyond_base(worktree, base) || has_uncommitted_changes(worktree);
}

Result<std::vector<RepoReview>> review_task_worktrees(std::span<const std::string> repositories,
                                                      const fs::path& workspace,
                                                      const std::string& branch) {
  std::vector<RepoReview> reviews;
  // The callback runs while the visit still holds the worktree's step, after the opening took any
  // sandboxed commits, so the listing sees them and no take or rebase of that worktree comes in
  // between.
  CORVANITE_TRY(visit_task_worktrees(
      repositories, workspace, [&](const ExistingWorktree& worktree, Result<WorktreeRecord> record) -> Result<void> {
        if (!record) return std::unexpected(std::move(record.error()));
        reviews.push_back(
            CORVANITE_TRY(worktree_changes(*record, worktree.name, branch, base_branch(worktree.repo_path))));
        return {};
      }));
  return reviews;
}

Result<std::vector<RepoCommits>> list_task_commits(std::span<const std::string> repositories,
                                                   const fs::path& workspace, const std::string& branch) {
  std::vector<RepoCommits> lists;
  CORVANITE_TRY(visit_task_worktrees(
      repositories, workspace, [&](const ExistingWorktree& worktree, Result<WorktreeRecord> record) -> Result<void> {
        if (!record) return std::unexpected(std::move(record.error()));
        // Unlike the change listing, this gives a plain value, so here only a refused opening
        // fails the call.
        lists.push_back(list_branch_commits(*record, worktree.name, branch, base_branch(worktree.repo_path)));
        return {};
      }));
  return lists;
}

Result<std::vector<FileChange>> task_commit_diff(std::span<const std::string> repositories,
                                                 const fs::path& workspace,
                                                 const std::string& repo,
                                                 const std::string& sha) {
  // When two repositories share a folder name, the first in the given order wins.
  const auto match = std::ranges::find_if(
      repositories, [&](const std::string& path) { return repo_folder_name(path) == repo; });
  if (match == repositories.end()) {
    return std::unexpected(Error::git("repo " + repo + " not part of this project"));
  }
  const fs::path folder = task_worktree_folder(workspace, *match);
  // Held until the return, so the worktree cannot be removed between the existence check, the
  // opening and the diff. open_task_worktree takes the same step again within it.
  const WorktreeStep step(folder);
  std::error_code error;
  // The link itself is looked at, so a dangling link counts as present; a status that cannot be
  // read counts as not found.
  if (!fs::exists(fs::symlink_status(folder, error))) {
    return std::unexpected(Error::git("worktree for " + repo + " not found"));
  }
  return commit_changes(CORVANITE_TRY(open_task_worktree(*match, folder)), sha);
}

Result<bool> task_has_work(std::span<const std::string> repositories, const fs::path& workspace) {
  bool found = false;
  CORVANITE_TRY(visit_task_worktrees(
      repositories, workspace, [&](const ExistingWorktree& worktree, Result<WorktreeRecord> record) -> Result<void> {
        if (!record) return std::unexpected(std::move(record.error()));
        // Once work is found the later queries are skipped, but the remaining worktrees are still
        // opened, and a refusal there still returns an error.
        found = found || worktree_has_work(*record, base_branch(worktree.repo_path));
        return {};
      }));
  return found;
}

std::vector<CommitRecord> task_commit_records(std::span<const std::string> repositories,
                                              const fs::path& workspace) {
  std::vector<CommitRecord> records;
  // A worktree that cannot be opened gives none; the walk itself never fails.
  (void)visit_task_worktrees(
      repositories, workspace, [&](const ExistingWorktree& worktree, Result<WorktreeRecord> record) -> Result<void> {
        if (!record) return {};
        auto commits = commits_with_files(*record, worktree.name, base_branch(worktree.repo_path));
        std::ranges::move(commits, std::back_inserter(records));
        return {};
      });
  return records;
}

}  // namespace corvanite
