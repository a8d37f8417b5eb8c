#include "git/task_worktree.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "git/git_runner.h"
#include "git/recorded_submodule.h"
#include "git/repo_queries.h"
#include "git/repository_turns.h"
#include "git/task_branch.h"
#include "git/step_notes.h"
#include "git/task_repository.h"
#include "git/worktree_record.h"
#include "git/worktree_steps.h"
#include "store/data_dir.h"
#include "util/file_io.h"
#include "util/path_form.h"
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

// The record of a worktree of the workspace: through the first of the repositories
// that records it, else through the repository its ".git" names, when that is no
// folder of the data folder's workspaces (where an agent could have made one) and
// records the worktree back.
Result<WorktreeRecord> worktree_owner(std::span<const std::string> repositories, const fs::path& folder) {
  // The refusal of the repository whose worktree the folder is named as says why.
  std::optional<Error> named_refusal;
  for (const std::string& repository : repositories) {
    auto record = find_worktree_record(repository, folder);
    if (record) return record;
    if (task_worktree_folder(folder.parent_path(), repository) == folder) named_refusal = record.error();
  }
  const auto named = git_file_target(folder / ".git");
  const auto data = data_dir();
  if (named && data && named->parent_path().filename() == "worktrees" &&
      named->parent_path().parent_path().filename() == ".git" &&
      !is_at_or_under(*named, resolved_path(*data / "workspaces"))) {
    const fs::path repository = named->parent_path().parent_path().parent_path();
    if (auto record = find_worktree_record(repository, folder)) return record;
  }
  if (named_refusal) return std::unexpected(std::move(*named_refusal));
  return std::unexpected(Error::git("no repository of the project keeps a record of it"));
}

// Whether the commit at the worktree's HEAD is in `ref` (a branch that stays), so
// that removing the worktree loses none of its commits.
bool head_is_in(const WorktreeRecord& worktree, const std::string& ref) {
  return run_git(worktree, {"merge-base", "--is-ancestor", "HEAD", ref}).has_value();
}

// Why the worktree must stay, or none when it can go: a state the program did not
// leave it in, commits that no branch that stays holds (`kept_ref`), uncommitted
// changes (unless the caller knows there are none), or a repository nested in it
// whose changes would go with the folder (recorded_submodule.h).
std::optional<std::string> reason_to_keep(const WorktreeRecord& worktree, const std::string& branch,
                                          const std::string& kept_ref, bool known_clean) {
  if (auto unsettled = worktree_state_problem(worktree, branch)) return "it " + *unsettled;
  if (!head_is_in(worktree, kept_ref)) return "its commits are not on " + kept_ref;
  if (!known_clean) {
    const auto uncommitted = read_uncommitted_changes(worktree);
    if (!uncommitted) return "git could not tell whether it has uncommitted changes: " + uncommitted.error().message();
    if (*uncommitted) return "it has uncommitted changes";
  }
  const auto nested = nested_repositories(worktree);
  if (!nested) return "git could not tell whether it holds other repositories: " + nested.error().message();
  for (const std::string& path : *nested) {
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(worktree.folder / path / ".git", missing))) {
      // A gitlink's folder whose repository is gone (put aside, say): git looks at
      // none of its files, which would go with the worktree.
      const fs::path folder = worktree.folder / path;
      if (fs::is_directory(fs::symlink_status(folder, missing)) && !fs::is_empty(folder, missing)) {
        return "it holds files at " + sanitize_utf8(path) + ", a gitlink without its repository, which git does not look at";
      }
      continue;
    }
    if (auto keep = submodule_keeps_worktree(worktree, path)) return keep;
  }
  return std::nullopt;
}

// The ref whose commits stay after the clean-up: the base branch of the worktree's
// repository when the task branch goes with it, else the task branch itself.
std::string kept_ref_of(const WorktreeRecord& worktree, const std::string& branch, bool delete_branch) {
  return delete_branch ? base_branch(worktree.repository) : "refs/heads/" + branch;
}

// Whether a submodule is checked out in it: git then removes the worktree only when
// told twice.
bool holds_checked_out_submodule(const WorktreeRecord& worktree) {
  std::error_code missing;
  return fs::exists(worktree.git_dir / "modules", missing);
}

// Puts one worktree of the workspace away, in its step: what it needs is taken and
// settled first; none when it went, else why it stays.
std::optional<std::string> remove_one_worktree(std::span<const std::string> repositories, const fs::path& folder,
                                               const std::string& branch, bool delete_branch, bool known_clean,
                                               WorktreeCleanup& cleanup) {
  const WorktreeStep step(folder);
  std::error_code missing;
  if (!fs::exists(fs::symlink_status(folder / ".git", missing))) return std::nullopt;  // gone while waited for
  auto record = worktree_owner(repositories, folder);
  if (!record) return record.error().message();
  if (worktree_removal_noted(record->git_dir)) {
    // A removal decided before and cut short: what is left is git's half-done deletion.
    const RepositoryTurn turn(record->repository);
    if (auto finished = finish_worktree_removal(record->repository, record->git_dir); !finished) {
      return finished.error().message();
    }
    return std::nullopt;
  }
  if (auto settled = settle_worktree(*record); !settled) return settled.error().message();
  if (auto taken = take_sandboxed_commits(*record); !taken) {
    return "its sandboxed agent's commits could not be taken: " + taken.error().message();
  }
  if (auto keep = reason_to_keep(*record, branch, kept_ref_of(*record, branch, delete_branch), known_clean)) return keep;
  if (auto retired = retire_task_repository(*record); !retired) {
    return "its sandboxed repository could not be put away: " + retired.error().message();
  }
  const RepositoryTurn turn(record->repository);
  // Noted first, so that a removal cut short is finished at the next start or clean-up
  // instead of its half-deleted files being taken for changes. Unnoted (a full disk),
  // the removal goes on as it would have without the note.
  const bool noted = note_worktree_removal(*record).has_value();
  std::vector<std::string> remove = {"worktree", "remove", "--force"};
  if (holds_checked_out_submodule(*record)) remove.emplace_back("--force");
  remove.insert(remove.end(), {"--end-of-options", record->folder.string()});
  auto removed = run_git(record->repository, remove);
  if (noted && fs::exists(record->git_dir, missing)) {
    // git stopped before its end, the deletion of the record: the rest is done here,
    // or, where that fails too, at the next start.
    if (auto finished = finish_worktree_removal(record->repository, record->git_dir); finished) {
      removed = std::string();
    } else if (removed) {
      removed = std::unexpected(finished.error());
    }
  }
  if (!removed) {
    cleanup.warnings.push_back(sanitize_utf8(folder.filename().string()) + ": worktree remove failed: " +
                               removed.error().message());
  }
  (void)run_git(record->repository, {"worktree", "prune"});  // tidying; each repository is pruned again below
  return std::nullopt;
}

}  // namespace

WorktreeCleanup remove_task_worktree(std::span<const std::string> repositories, const fs::path& workspace,
                                     const std::string& branch, bool delete_branch,
                                     std::span<const fs::path> known_clean) {
  WorktreeCleanup cleanup;
  for (const fs::path& folder : worktree_folders(workspace)) {
    const bool clean = std::ranges::find(known_clean, folder) != known_clean.end();
    if (auto keep = remove_one_worktree(repositories, folder, branch, delete_branch, clean, cleanup)) {
      cleanup.kept.push_back({folder, std::move(*keep)});
    }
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
    // Only a branch whose commits are all on the base goes.
    const std::string base = base_branch(repository);
    const std::string ref = "refs/heads/" + branch;
    if (run_git(repository, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref}) &&
        !run_git(repository, {"merge-base", "--is-ancestor", ref, base})) {
      cleanup.warnings.push_back(repo_folder_name(repository) + ": the branch " + branch +
                                 " was kept: its commits are not on " + base);
      continue;
    }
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

Result<WorktreeRecord> open_task_worktree(const std::string& repository, const fs::path& folder) {
  const WorktreeStep step(folder);
  WorktreeRecord record = CORVANITE_TRY(find_worktree_record(repository, folder));
  CORVANITE_TRY(settle_worktree(record));
  CORVANITE_TRY(take_sandboxed_commits(record));
  return record;
}

Result<void> visit_task_worktrees(std::span<const std::string> repositories, const fs::path& workspace,
                                  const TaskWorktreeVisit& visit) {
  for (const ExistingWorktree& worktree : existing_task_worktrees(repositories, workspace)) {
    const WorktreeStep step(worktree.folder);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(worktree.folder, error))) continue;
    CORVANITE_TRY(visit(worktree, open_task_worktree(worktree.repo_path, worktree.folder)));
  }
  return {};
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
    if (!fs::exists(fs::symlink_status(folder, error))) continue;
    found.push_back({repository, repo_folder_name(repository), std::move(folder)});
  }
  return found;
}

}  // namespace corvanite
