#include "commands/git_rebase_commands.h"

#include <filesystem>

#include "agent/git_operation_run.h"
#include "commands/interrupted_operations.h"
#include "git/git_progress.h"
#include "store/data_dir.h"
#include "store/store_phases.h"
#include "store/system_events.h"
#include "util/clock.h"

namespace corvanite {

namespace fs = std::filesystem;

Result<RebaseResult> rebase_task(RunningGitOperations& running, const AppHandle& app,
                                 AppState& state, const std::string& project_id,
                                 const std::string& task_id) {
  return run_git_operation(
      running, state.sessions, app, task_id, "stop the agent session before rebasing",
      [&](GitProgressReporter& reporter) -> Result<RebaseResult> {
        CORVANITE_TRY(recover_task_operations(state, project_id, task_id));
        // The task itself is not read: the worktrees are found from its id.
        const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
        const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));

        const TaskRebaseRun run =
            rebase_task_repositories(project.repo_paths, workspace, reporter.callback());
        if (!run.blocked() && !run.rebased.empty()) {
          CORVANITE_TRY(record_rebases(state, project_id, task_id, run.rebased, now_millis()));
        }
        reporter.finish();  // after the recording
        return run.result();
      });
}

Result<void> record_rebases(AppState& state, std::string_view project_id,
                            std::string_view task_id, const std::vector<Rebased>& rebased,
                            std::int64_t now) {
  const std::vector<EventPayload> events(rebased.begin(), rebased.end());
  return record_system_events(state.db, project_id, task_id, events, now);
}

}  // namespace corvanite
