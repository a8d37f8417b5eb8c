/*
 * Binds the review, merge, rebase and reconciliation handlers to commands the given table must
 * already hold, since an unknown name stops the program. Review functions are bound directly. The
 * others go through lambdas that add what the named arguments do not carry.
 */
#include "commands/git_command_handlers.h"

#include <memory>
#include <string>

#include "agent/reconcile.h"
#include "commands/command_table.h"
#include "commands/merge_commands.h"
#include "commands/rebase_commands.h"
#include "commands/review_commands.h"
#include "commands/task_json.h"

namespace corvanite {

void install_git_command_handlers(CommandTable& table) {
  // review
  table.bind("get_review", &get_review);
  table.bind("list_commits", &list_commits);
  table.bind("commit_diff", &commit_diff);
  table.bind("branch_has_commits", &branch_has_commits);
  table.bind("add_review_comment", &add_review_comment);
  table.bind("request_changes", &request_changes);

  // merge and rebase, one at a time per task
  auto running = std::make_shared<RunningGitOperations>();
  // This closure and the rebase one copy the same shared_ptr, so both work with one guard, which
  // lives until the last handler holding it is destroyed.
  table.bind("merge_task", [running](const AppHandle& app, AppState& state, std::string project_id,
                                     std::string task_id) {
    return merge_task(*running, app, state, project_id, task_id);
  });
  table.bind("rebase_task", [running](const AppHandle& app, AppState& state, std::string project_id,
                                      std::string task_id) {
    return rebase_task(*running, app, state, project_id, task_id);
  });

  // sessions lost when the application last closed
  table.bind("reconcile_project", [](AppState& state, const std::string& project_id) {
    return reconcile_project(state.db, state.sessions, project_id);
  });
}

}  // namespace corvanite
