#include "commands/git_merge_commands.h"

#include <algorithm>
#include <filesystem>
#include <variant>
#include <vector>

#include "agent/git_operation_run.h"
#include "agent/task_cleanup.h"
#include "git/git_progress.h"
#include "git/task_branch_owner.h"
#include "git/task_merge.h"
#include "store/data_dir.h"
#include "store/store_phases.h"
#include "store/system_events.h"
#include "store/task_reads.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

// Whether a merge of the task has been recorded (also one that merged nothing).
Result<bool> was_merged(AppState& state, const std::string& project_id, const Task& task) {
  if (!task.merge_commits.empty()) return true;
  const std::vector<Event> events = CORVANITE_TRY(with_project_store(
      state.db, project_id, [&](ProjectStore& store) { return load_task_events(store, task.id); }));
  return std::ranges::any_of(events, [](const Event& event) { return std::holds_alternative<Merged>(event.payload); });
}

}  // namespace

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

        const TaskWorktreeScan scan = CORVANITE_TRY(scan_task_worktrees(project.repo_paths, workspace));
        if (scan.with_work.empty() && CORVANITE_TRY(was_merged(state, project_id, task))) {
          return std::unexpected(Error::other(std::string(kAlreadyMerged)));
        }
        const TaskMergeRun run = CORVANITE_TRY(merge_worktrees(scan.with_work, branch, reporter.callback()));
        reporter.finish();  // before the outcome is recorded
        const std::int64_t now = now_millis();

        if (const auto blocked = run.blocked_text()) {
          return (record_merge_blocked(state, project_id, task_id, *blocked, now));
        }
        const Task merged = CORVANITE_TRY(
            record_merge_success(state, project_id, task_id, run.merged_payload(), now));
        // Each was found clean during this merge: the clean-up need not ask git again.
        std::vector<fs::path> clean = scan.without_work;
        clean.insert(clean.end(), run.merged_worktrees.begin(), run.merged_worktrees.end());
        if (CORVANITE_TRY(clean_up_task_worktrees(state.db, project, task_id, workspace, branch,
                                                  /*delete_branch=*/true, "task " + task_id, clean))) {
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
  const std::vector<EventPayload> events = {
      CommentAdded{new_uuid(), blocked_text, std::nullopt},
      StateChanged{TaskState::NeedsAttention, blocked_text}};
  return record_system_events_and_load(state.db, project_id, task_id, events, now);
}

}  // namespace corvanite
