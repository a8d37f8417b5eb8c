/*
 * Binds the agent's one-job commands into the command table. The headless jobs go through lambdas
 * that unpack the shared state into the stores and the MCP state the job takes. The two orders to
 * the coding agent are bound as they are, so their own parameter lists serve as the handlers'.
 */
#include "commands/agent_job_handlers.h"

#include <string>

#include "agent/headless_jobs.h"
#include "commands/ai_review_actions.h"
#include "commands/command_table.h"
#include "commands/task_json.h"

namespace corvanite {

void install_agent_job_handlers(CommandTable& table) {
  table.bind("ask_question", [](const AppHandle& app, AppState& state, const std::string& project_id,
                                const std::string& task_id, const std::string& question) {
    // The dereference needs a non-null mcp, which make_app_state sets.
    return ask_question(app, state.db, *state.mcp, project_id, task_id, question);
  });
  table.bind("generate_tasks_from_comment", [](const AppHandle& app, AppState& state, const std::string& project_id,
                                               const std::string& task_id, const std::string& comment) {
    return generate_tasks_from_comment(app, state.db, *state.mcp, project_id, task_id, comment);
  });
  table.bind("run_ai_review",
             [](const AppHandle& app, AppState& state, const std::string& project_id, const std::string& task_id) {
               return run_ai_review(app, state.db, *state.mcp, project_id, task_id);
             });
  table.bind("request_ai_fix", &request_ai_fix);
  table.bind("rebase_with_ai", &rebase_with_ai);
}

}  // namespace corvanite
