/*
 * Builds the rows of the agent's one-job commands, each pairing a signature (name, injected
 * values, where it runs, argument keys) with its handler. The headless jobs get lambdas that pass
 * on parts of the shared state. The two orders to the coding agent go through on_claimed_task,
 * which claims the task and recovers its interrupted operations before the service runs.
 */
#include "commands/agent_job_rows.h"

#include <string>

#include "agent/headless_jobs.h"
#include "agent/review_orders.h"
#include "commands/app_state.h"
#include "commands/claimed_task.h"
#include "commands/command_row.h"
#include "commands/task_json.h"

namespace corvanite {

CommandRows agent_job_rows() {
  using namespace command_spelling;
  // Handler parameters follow the row's order: the handle, the state, then one string per key. As
  // projectId and taskId are both text, a swapped pair would pass the type check unnoticed.
  return {
    command({"ask_question", kAppState, kMain, {text("projectId"), text("taskId"), text("question")}},
            [](const AppHandle& app, AppState& state, const std::string& project_id, const std::string& task_id,
               const std::string& question) {
              return ask_question(app, state.db, *state.mcp, state.sessions, project_id, task_id, question);
            }),
    command({"generate_tasks_from_comment", kAppState, kMain, {text("projectId"), text("taskId"), text("comment")}},
            [](const AppHandle& app, AppState& state, const std::string& project_id, const std::string& task_id,
               const std::string& comment) {
              return generate_tasks_from_comment(app, state.db, *state.mcp, project_id, task_id, comment);
            }),
    command({"run_ai_review", kAppState, kMain, {text("projectId"), text("taskId")}},
            [](const AppHandle& app, AppState& state, const std::string& project_id, const std::string& task_id) {
              return run_ai_review(app, state.db, *state.mcp, state.sessions, project_id, task_id);
            }),
    command({"request_ai_fix", kAppState, kTaskQueue, {text("projectId"), text("taskId")}},
            on_claimed_task(&request_ai_fix)),
    command({"rebase_with_ai", kAppState, kTaskQueue, {text("projectId"), text("taskId")}},
            on_claimed_task(&rebase_with_ai)),
  };
}

}  // namespace corvanite
