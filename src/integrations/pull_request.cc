/*
 * Takes a task in review from its worktree to an opened GitHub pull request and an event on the
 * task. create_github_pr makes its checks first, those on the session and the store before those
 * that read the worktree, and then takes three steps that build on each other: push the branch,
 * let gh open the pull request, record the URL it returned. Nothing here undoes an earlier step
 * when a later one fails, so whatever can be checked beforehand belongs before the push.
 */
#include "integrations/pull_request.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "agent/discovery.h"
#include "agent/session_lookup.h"
#include "git/repo_queries.h"
#include "git/task_branch.h"
#include "git/task_branch_owner.h"
#include "git/task_worktree.h"
#include "git/worktree_steps.h"
#include "store/data_dir.h"
#include "integrations/github_client.h"
#include "integrations/github_commands.h"
#include "integrations/import_phases.h"
#include "model/actor.h"
#include "model/content_bounds.h"
#include "model/event_payload.h"
#include "store/event_append.h"
#include "store/store_phases.h"
#include "store/task_reads.h"
#include "store/task_room.h"
#include "util/clock.h"
#include "util/decimal.h"

namespace corvanite {
namespace {

Error refusal(std::string_view text) { return Error::other(std::string(text)); }

std::string pr_title(const Project& project, const Task& task) {
  // Key "CV", number 12 and title "Fix login" give "CV-12 Fix login".
  return project.key + "-" + std::to_string(task.number) + " " + task.title;
}

// Any description of length above zero, blanks included, is the body as it stands.
std::string pr_body(const Project& project, const Task& task) {
  if (!task.description.empty()) return task.description;
  return "Corvanite task " + project.key + "-" + std::to_string(task.number) + ".";
}

// The record of a pull request of the repository with the longest URL it may have.
PrCreated largest_pull_request(const std::string& repository) {
  PrCreated created;
  created.repo = repository;
  // With the URL at its bound and the number at its 19-digit maximum, a room check passed with
  // this record also covers the real one, whose URL is unknown until gh answers.
  created.url = std::string(kPullRequestUrlBound.max, '0');
  created.number = std::numeric_limits<std::int64_t>::max();
  return created;
}

}  // namespace

std::optional<std::int64_t> pr_number_from_url(std::string_view url) {
  const std::size_t slash = url.rfind('/');
  return parse_signed_decimal(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

Result<Task> create_github_pr(Guarded<StoreCache>& db, SessionMap& sessions, const std::string& project_id,
                              const std::string& task_id) {
  // A running agent could still commit while the branch is checked and pushed, so the session has
  // to end first.
  if (is_session_running(sessions, task_id)) {
    return std::unexpected(refusal("stop the agent session before creating a PR"));
  }
  if (!gh_path()) return std::unexpected(refusal(kGhNotFound));
  const std::string repository = CORVANITE_TRY(require_github_repo(db, project_id));
  const Project project = CORVANITE_TRY(load_project_locked(db, project_id));
  const Task task = CORVANITE_TRY(load_task_locked(db, project_id, task_id));
  if (task.state != TaskState::InReview) {
    return std::unexpected(refusal("a PR can only be created for a task that is In Review"));
  }
  if (project.repo_paths.empty()) return std::unexpected(refusal("this project has no repos to open a PR from"));

  // Only the first repository takes part.
  const std::string& first_repository = project.repo_paths.front();
  const std::filesystem::path worktree = CORVANITE_TRY(task_worktree_path(task.id, first_repository));
  // symlink_status does not follow a link, so a dangling link counts as present and is left to
  // open_task_worktree; a failed lookup counts as no worktree.
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(worktree, missing)) || missing) {
    return std::unexpected(refusal("this task has no worktree yet — start it and let the agent commit first"));
  }
  const std::string base = base_branch(first_repository);
  const std::string branch = task_branch(project, task, CORVANITE_TRY(workspace_dir(task.id))).name;
  // The branch and index are read and pushed as no other step leaves them halfway.
  const WorktreeStep step(worktree);
  // Opened only once the step is held, so that the two checks below and the push see the same
  // commits.
  const WorktreeRecord record = CORVANITE_TRY(open_task_worktree(first_repository, worktree));
  if (!has_commits_beyond_base(record, base)) {
    return std::unexpected(
        refusal("the task branch has no commits beyond the base branch — nothing to open a PR for"));
  }
  if (has_uncommitted_changes(record)) {
    return std::unexpected(refusal("the worktree has uncommitted changes — commit them before creating a PR"));
  }

  // A full task could not record the pull request once it is opened: refused first.
  CORVANITE_TRY(with_project_store(db, project_id, [&](ProjectStore& store) -> Result<void> {
    return check_room_for(store, task_id, Actor::system(), largest_pull_request(repository), now_millis());
  }));
  // The push comes first because gh opens the pull request from the branch on the remote; if gh
  // then fails, the pushed branch stays and the task records nothing.
  CORVANITE_TRY(push_branch(first_repository, branch));
  const std::string url = CORVANITE_TRY(
      to_result(gh_pr_create(repository, base, branch, pr_title(project, task), pr_body(project, task))));
  // The pull request exists by now, so a URL without a readable number is still recorded, with
  // number 0, rather than failing the call.
  const std::int64_t number = pr_number_from_url(url).value_or(0);
  return record_pull_request(db, project_id, task_id, repository, url, number, now_millis());
}

Result<Task> record_pull_request(Guarded<StoreCache>& db, const std::string& project_id,
                                 const std::string& task_id, const std::string& repository, const std::string& url,
                                 std::int64_t number, std::int64_t at) {
  // Append and read share one store call, so the task returned already carries the event; a failed
  // append returns its error and nothing is read.
  return with_project_store(db, project_id, [&](ProjectStore& store) -> Result<Task> {
    PrCreated created;
    created.repo = repository;
    created.url = url;
    created.number = number;
    CORVANITE_TRY(append_event(store, task_id, Actor::system(), created, at));
    return load_task(store, task_id);
  });
}

}  // namespace corvanite
