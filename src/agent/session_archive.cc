/*
 * Carries out the three steps after a session's end in a fixed order: new commits in the worktrees
 * become events, the transcript is archived, and the newest transcript uuid is read for the
 * caller. A failure in the first two is written as a warning and does not stop what follows.
 */
#include "agent/session_archive.h"

#include <filesystem>
#include <set>
#include <utility>

#include "git/task_review.h"
#include "model/actor.h"
#include "model/content_bounds.h"
#include "store/data_dir.h"
#include "store/event_append.h"
#include "store/store_phases.h"
#include "store/transcripts.h"
#include "util/clock.h"
#include "util/warning_line.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// Records the commits of the task's worktrees that the task does not list yet,
// per repository in the project's order and oldest first, each in its own store
// step. The first failure ends the capture; commits recorded before it stay.
Result<void> capture_session_commits(Guarded<StoreCache>& db, std::string_view project_id,
                                     std::string_view task_id) {
  const Task task = CORVANITE_TRY(load_task_locked(db, project_id, task_id));
  const Project project = CORVANITE_TRY(load_project_locked(db, project_id));
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));

  // The key holds the repository as well as the sha, because two clones of one project can contain
  // the same commit.
  std::set<std::pair<std::string, std::string>> known;  // (repo, sha) the task has
  for (const CommitRecord& commit : task.commits) known.emplace(commit.repo, commit.sha);
  // The author comes from the session still stored on the task, so the commits are recorded as the
  // system's if that session was cleared before this runs.
  const Actor actor = task.session ? Actor::agent(task.session->session_id) : Actor::system();

  for (CommitRecord& commit : task_commit_records(project.repo_paths, workspace)) {
    // Skipping what is already listed lets the capture run again after a partial failure without
    // recording a commit twice.
    if (known.contains({commit.repo, commit.sha})) continue;
    // Done before the record is moved into the payload, so that the event carries the fitted
    // values.
    fit_commit_record(commit);
    const CommitRecorded payload{std::move(commit)};
    CORVANITE_TRY(with_project_store(db, project_id, [&](ProjectStore& store) -> Result<void> {
      CORVANITE_TRY(append_event(store, task_id, actor, payload, now_millis()));
      return {};
    }));
  }
  return {};
}

}  // namespace

std::optional<std::string> archive_session_transcript(Guarded<StoreCache>& db, std::string_view project_id,
                                                      std::string_view task_id, std::string_view session_id) {
  if (auto captured = capture_session_commits(db, project_id, task_id); !captured) {
    write_warning_line("commit capture warning (task " + std::string(task_id) + "): " + captured.error().message());
  }
  archive_transcript_reporting(project_id, session_id, "session " + std::string(session_id));
  return last_transcript_uuid(session_id);
}

void archive_transcript_reporting(std::string_view project_id, std::string_view session_id, std::string_view about) {
  const std::string prefix = "transcript archive warning (" + std::string(about) + "): ";
  const auto archived = archive_transcript(project_id, session_id);
  if (!archived) {
    write_warning_line(prefix + archived.error().message());
    return;
  }
  // A successful archive can still bring notes; an empty list writes nothing.
  for (const std::string& note : *archived) write_warning_line(prefix + note);
}

}  // namespace corvanite
