/*
 * Binds the tracker command names to the service functions, which know nothing of AppState. Most
 * services need just the store connections and are adapted by on_command_stores; the pull request
 * also needs the sessions and has its own lambda.
 */
#include "commands/integration_handlers.h"

#include <string>

#include "commands/command_table.h"
#include "commands/task_json.h"
#include "integrations/github_commands.h"
#include "integrations/linear_commands.h"
#include "integrations/pull_request.h"

namespace corvanite {
namespace {

// The handler of a service that works on the command path's store connections: it
// takes the application state and hands the service the connections.
template <typename R, typename... Args>
auto on_command_stores(R (*service)(Guarded<StoreCache>&, Args...)) {
  // Args are deduced from the service's signature, so a parameter declared as a const reference
  // stays one in the handler. The captured function pointer is copied, so the handler can outlive
  // this call.
  return [service](AppState& state, Args... args) -> R { return service(state.db, args...); };
}

}  // namespace

void install_integration_handlers(CommandTable& table) {
  table.bind("search_linear_issues", on_command_stores(&search_linear_issues));
  table.bind("import_linear_issue", on_command_stores(&import_linear_issue));
  table.bind("import_all_linear_issues", on_command_stores(&import_all_linear_issues));
  table.bind("sync_linear_issue", on_command_stores(&sync_linear_issue));
  table.bind("sync_all_linear_issues", on_command_stores(&sync_all_linear_issues));

  table.bind("search_github_issues", on_command_stores(&search_github_issues));
  table.bind("import_github_issue", on_command_stores(&import_github_issue));
  table.bind("import_all_github_issues", on_command_stores(&import_all_github_issues));
  // Passes state.sessions as well, which on_command_stores has no way to supply.
  table.bind("create_github_pr", [](AppState& state, const std::string& project_id, const std::string& task_id) {
    return create_github_pr(state.db, state.sessions, project_id, task_id);
  });
}

}  // namespace corvanite
