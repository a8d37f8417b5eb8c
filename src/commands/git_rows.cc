/*
 * Ties each git-side command name to its handler, its argument names and the place where it runs.
 * Handlers in kState rows take the AppState first, those in kAppState rows the AppHandle and then
 * the AppState; the named arguments follow. Merge and rebase both pass state.git_operations, so a
 * task's claim holds across all tables used with the same state, and
 * recover_interrupted_operations claims through it too.
 */
#include "commands/git_rows.h"

#include <memory>
#include <string>

#include "agent/reconcile.h"
#include "commands/command_row.h"
#include "commands/git_merge_commands.h"
#include "commands/git_rebase_commands.h"
#include "commands/git_review_commands.h"
#include "commands/task_json.h"

namespace corvanite {

CommandRows git_rows() {
  using namespace command_spelling;
  // Keep each argument list in the order of the handler's parameters: projectId and taskId are
  // both text, so their types do not tell them apart.
  return {
    // review
    command({"get_review", kState, kTaskQueue, {text("projectId"), text("taskId")}}, &get_review),
    command({"list_commits", kState, kTaskQueue, {text("projectId"), text("taskId")}}, &list_commits),
    command({"commit_diff", kState, kTaskQueue, {text("projectId"), text("taskId"), text("repo"), text("sha")}},
            &commit_diff),
    command({"branch_has_commits", kState, kTaskQueue, {text("projectId"), text("taskId")}}, &branch_has_commits),
    command({"add_review_comment", kState, kMain,
             {text("projectId"), text("taskId"), text("body"), optional_text("file"), optional_u32("line")}},
            &add_review_comment),
    command({"request_changes", kState, kMain, {text("projectId"), text("taskId")}}, &request_changes),

    // merge and rebase, one at a time per task
    command({"merge_task", kAppState, kWorkers, {text("projectId"), text("taskId")}},
            [](const AppHandle& app, AppState& state, std::string project_id, std::string task_id) {
              return merge_task(state.git_operations, app, state, project_id, task_id);
            }),
    command({"rebase_task", kAppState, kWorkers, {text("projectId"), text("taskId")}},
            [](const AppHandle& app, AppState& state, std::string project_id, std::string task_id) {
              return rebase_task(state.git_operations, app, state, project_id, task_id);
            }),

    // sessions lost when the application last closed
    command({"reconcile_project", kState, kTaskQueue, {text("projectId")}},
            [](AppState& state, const std::string& project_id) {
              // Needs the sessions beside the stores, hence a lambda that takes both out of the
              // state.
              return reconcile_project(state.db, state.sessions, project_id);
            }),
  };
}

}  // namespace corvanite
