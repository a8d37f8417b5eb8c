/*
 * Binds the cloud commands into the command table. The account commands and the project listing
 * are bound directly, as they need nothing from the application state; linking and unlinking a
 * project go through lambdas that hand over the command path's stores and the sync manager.
 */
#include "commands/cloud_command_handlers.h"

#include <optional>
#include <string>

#include "commands/command_table.h"
#include "sync/cloud_commands.h"

namespace corvanite {

void install_cloud_command_handlers(CommandTable& table) {
  table.bind("register_cloud", &register_cloud);
  table.bind("login_cloud", &login_cloud);
  table.bind("authenticate_cloud", &authenticate_cloud);
  table.bind("list_cloud_projects", &list_cloud_projects);
  table.bind("enable_cloud_sync", [](AppState& state, const std::string& project_id, const std::string& server_url,
                                     const std::string& token, const std::optional<std::string>& cloud_project_id) {
    return enable_cloud_sync(state.db, state.sync, project_id, server_url, token, cloud_project_id);
  });
  table.bind("disable_cloud_sync", [](AppState& state, const std::string& project_id) {
    return disable_cloud_sync(state.db, state.sync, project_id);
  });
}

}  // namespace corvanite
