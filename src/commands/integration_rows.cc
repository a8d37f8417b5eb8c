/*
 * Describes each tracker command as a row: its name, what its handler is given, where it runs and
 * which arguments it takes. The Linear rows run on kWorkers and the GitHub rows on kTaskQueue, so
 * a new row has to choose its place on purpose.
 */
#include "commands/integration_rows.h"

#include <string>

#include "commands/app_state.h"
#include "commands/command_row.h"
#include "commands/task_json.h"
#include "integrations/github_commands.h"
#include "integrations/linear_commands.h"
#include "integrations/pull_request.h"

namespace corvanite {

CommandRows integration_rows() {
  using namespace command_spelling;
  // The argument kinds follow the services: a Linear issue is named by the text issueId, a GitHub
  // issue by the 64-bit number. The import_all and sync_all rows take the project id alone.
  return {
    command({"search_linear_issues", kState, kWorkers, {text("projectId"), text("query")}},
            on_command_stores(&search_linear_issues)),
    command({"import_linear_issue", kState, kWorkers, {text("projectId"), text("issueId")}},
            on_command_stores(&import_linear_issue)),
    command({"import_all_linear_issues", kState, kWorkers, {text("projectId")}},
            on_command_stores(&import_all_linear_issues)),
    command({"sync_linear_issue", kState, kWorkers, {text("projectId"), text("issueId")}},
            on_command_stores(&sync_linear_issue)),
    command({"sync_all_linear_issues", kState, kWorkers, {text("projectId")}},
            on_command_stores(&sync_all_linear_issues)),

    command({"search_github_issues", kState, kTaskQueue, {text("projectId"), text("query")}},
            on_command_stores(&search_github_issues)),
    command({"import_github_issue", kState, kTaskQueue, {text("projectId"), i64("number")}},
            on_command_stores(&import_github_issue)),
    command({"import_all_github_issues", kState, kTaskQueue, {text("projectId")}},
            on_command_stores(&import_all_github_issues)),
    command({"create_github_pr", kState, kTaskQueue, {text("projectId"), text("taskId")}},
            [](AppState& state, const std::string& project_id, const std::string& task_id) {
              // Written out by hand because the service takes the sessions between the stores and
              // the two ids.
              return create_github_pr(state.db, state.sessions, project_id, task_id);
            }),
  };
}

}  // namespace corvanite
