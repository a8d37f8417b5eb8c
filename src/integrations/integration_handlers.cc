/*
 * Binds the names of the Linear and GitHub commands to the functions that carry them out, so that
 * whoever holds the command table reaches them by name; it runs no command itself and keeps no
 * state of its own.
 */
#include "integrations/integration_handlers.h"

#include "app/command_table.h"
#include "commands/task_json.h"
#include "integrations/github_commands.h"
#include "integrations/linear_commands.h"
#include "integrations/pull_request.h"

namespace corvanite {

void install_integration_handlers(CommandTable& table) {
  table.bind("search_linear_issues", &search_linear_issues);
  table.bind("import_linear_issue", &import_linear_issue);
  table.bind("import_all_linear_issues", &import_all_linear_issues);
  table.bind("sync_linear_issue", &sync_linear_issue);
  table.bind("sync_all_linear_issues", &sync_all_linear_issues);

  table.bind("search_github_issues", &search_github_issues);
  table.bind("import_github_issue", &import_github_issue);
  table.bind("import_all_github_issues", &import_all_github_issues);
  table.bind("create_github_pr", &create_github_pr);
}

}  // namespace corvanite
