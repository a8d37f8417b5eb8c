/*
 * Turns a project id and a task id into paths and a branch name, hands those to the git readers,
 * and builds the events of the two review edits. Reads that depend on the branch name go through
 * load_task_branch, which needs the task as well as its project; the other two manage with the
 * project and the workspace path. A failed load returns at once, before the git reader is called.
 * The edits each build one event and leave the rest to apply_task_event.
 */
#include "commands/git_review_commands.h"

#include <filesystem>

#include "commands/task_edit.h"
#include "git/put_aside.h"
#include "git/task_branch_owner.h"
#include "git/task_review.h"
#include "store/data_dir.h"
#include "store/store_phases.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// What the reads that look at the task branch need: the project's repositories,
// the task's workspace folder and the branch name.
struct TaskBranchScope {
  Project project;
  fs::path workspace;
  std::string branch;
};

// Project and task come from two separate locked reads, so a change can land between them. The
// scope owns its values, so callers need no lock while they use it.
Result<TaskBranchScope> load_task_branch(AppState& state, const std::string& project_id,
                                         const std::string& task_id) {
  Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
  const Task task = CORVANITE_TRY(load_task_locked(state.db, project_id, task_id));
  fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  // Worked out before the return moves project and workspace away; after the moves task_branch
  // would be given emptied values.
  std::string branch = task_branch(project, task, workspace).name;
  return TaskBranchScope{std::move(project), std::move(workspace), std::move(branch)};
}

}  // namespace

Result<std::vector<RepoReview>> get_review(AppState& state, const std::string& project_id,
                                           const std::string& task_id) {
  const TaskBranchScope scope = CORVANITE_TRY(load_task_branch(state, project_id, task_id));
  std::vector<RepoReview> reviews =
      CORVANITE_TRY(review_task_worktrees(scope.project.repo_paths, scope.workspace, scope.branch));
  // Reached only when the review succeeded, and nothing is checked afterwards, so this step does
  // not turn a good review into an error.
  show_put_aside(task_id, reviews);
  return reviews;
}

Result<std::vector<RepoCommits>> list_commits(AppState& state, const std::string& project_id,
                                              const std::string& task_id) {
  const TaskBranchScope scope = CORVANITE_TRY(load_task_branch(state, project_id, task_id));
  return list_task_commits(scope.project.repo_paths, scope.workspace, scope.branch);
}

Result<std::vector<FileChange>> commit_diff(AppState& state, const std::string& project_id,
                                            const std::string& task_id, const std::string& repo,
                                            const std::string& sha) {
  // `repo` and `sha` already pick out the commit, so no branch name has to be worked out.
  const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  return task_commit_diff(project.repo_paths, workspace, repo, sha);
}

Result<bool> branch_has_commits(AppState& state, const std::string& project_id,
                                const std::string& task_id) {
  const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  return task_has_work(project.repo_paths, workspace);
}

Result<Task> add_review_comment(AppState& state, const std::string& project_id,
                                         const std::string& task_id, std::string body,
                                         std::optional<std::string> file,
                                         std::optional<std::uint32_t> line) {
  // A new id is made on each call, so the same text sent twice gives two separate comments. A line
  // that comes without a file is passed on as it is.
  return (apply_task_event(
      state, project_id, task_id,
      ReviewCommentAdded{new_uuid(), std::move(body), std::move(file), line}));
}

Result<Task> request_changes(AppState& state, const std::string& project_id,
                                      const std::string& task_id) {
  // The empty second field is the reason, which record_merge_blocked fills with its text when it
  // moves a task to NeedsAttention.
  return (apply_task_event(state, project_id, task_id,
                                     StateChanged{TaskState::ChangesRequested, std::nullopt}));
}

}  // namespace corvanite
