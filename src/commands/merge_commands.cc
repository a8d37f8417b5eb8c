/*
 * Merges a task's branch in its project's repositories and stores the outcome as a pair of system
 * events. merge_task passes through run_git_operation, loads what git needs, merges, and then
 * takes either the blocked or the success path. The two record functions append their events in
 * one call and return the task as it then stands.
 */
#include "commands/merge_commands.h"

#include <filesystem>
#include <vector>

#include "agent/git_operation_run.h"
#include "agent/task_cleanup.h"
#include "git/git_progress.h"
#include "git/task_branch_owner.h"
#include "git/task_merge.h"
#include "store/data_dir.h"
#include "store/store_phases.h"
#include "store/system_events.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace corvanite {

namespace fs = std::filesystem;

Result<Task> merge_task(RunningGitOperations& running, const AppHandle& app,
                                 AppState& state, const std::string& project_id,
                                 const std::string& task_id) {
  return run_git_operation(
      running, state.sessions, app, task_id, "stop the agent session before merging",
      [&](GitProgressReporter& reporter) -> Result<Task> {
        const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
        const Task task = CORVANITE_TRY(load_task_locked(state.db, project_id, task_id));
        const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
        const std::string branch = task_branch(project, task, workspace).name;

        const TaskMergeRun run = CORVANITE_TRY(
            merge_task_repositories(project.repo_paths, workspace, branch, reporter.callback()));
        reporter.finish();  // before the outcome is recorded
        // One time for the outcome, so both events of the pair carry the same stamp.
        const std::int64_t now = now_millis();

        if (const auto blocked = run.blocked_text()) {
          // A blocked merge is a successful result holding the updated task, not an error. It
          // returns before the cleanup, so the worktrees and the branch stay for another try.
          return (record_merge_blocked(state, project_id, task_id, *blocked, now));
        }
        // Recorded before anything is removed: if the cleanup then fails, the caller gets its
        // error, but the merge is already on record.
        const Task merged = CORVANITE_TRY(
            record_merge_success(state, project_id, task_id, run.merged_payload(), now));
        // When the cleanup answers true the task is read again, since `merged` was loaded before
        // it ran.
        if (CORVANITE_TRY(clean_up_task_worktrees(state.db, project, task_id, workspace, branch,
                                                  /*delete_branch=*/true, "task " + task_id))) {
          return load_task_locked(state.db, project_id, task_id);
        }
        return (merged);
      });
}

Result<Task> record_merge_success(AppState& state, std::string_view project_id,
                                  std::string_view task_id, Merged merged, std::int64_t now) {
  const std::vector<EventPayload> events = {std::move(merged),
                                            StateChanged{TaskState::Done, std::nullopt}};
  return record_system_events_and_load(state.db, project_id, task_id, events, now);
}

Result<Task> record_merge_blocked(AppState& state, std::string_view project_id,
                                  std::string_view task_id, const std::string& blocked_text,
                                  std::int64_t now) {
  // The text is stored twice, as the comment's body and as the reason of the state change, so
  // either one alone explains the block.
  const std::vector<EventPayload> events = {
      CommentAdded{new_uuid(), blocked_text, std::nullopt},
      StateChanged{TaskState::NeedsAttention, blocked_text}};
  return record_system_events_and_load(state.db, project_id, task_id, events, now);
}

}  // namespace corvanite
