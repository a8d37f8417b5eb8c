/*
 * Builds the rows of the cloud commands. Those that inject nothing use their service function
 * directly as the handler and receive just the named arguments. Enabling and disabling sync take
 * the state and hand its stores and sync manager to the service.
 */
#include "commands/cloud_rows.h"

#include <optional>
#include <string>

#include "commands/command_row.h"
#include "sync/cloud_commands.h"

namespace corvanite {

CommandRows cloud_rows() {
  using namespace command_spelling;
  // Keys pair with handler parameters by position, not by name, so two swapped text keys would
  // still compile. An optional_text key may be absent or null and then reaches the handler as an
  // empty optional.
  return {
    command({"register_cloud", kNone, kWorkers,
             {text("serverUrl"), text("email"), text("password"), optional_text("name")}},
            &register_cloud),
    command({"login_cloud", kNone, kWorkers, {text("serverUrl"), text("email"), text("password")}}, &login_cloud),
    command({"authenticate_cloud", kNone, kWorkers,
             {text("serverUrl"), text("subject"), text("email"), optional_text("name")}},
            &authenticate_cloud),
    command({"list_cloud_projects", kNone, kWorkers, {text("serverUrl"), text("token")}}, &list_cloud_projects),
    command({"enable_cloud_sync", kState, kWorkers,
             {text("projectId"), text("serverUrl"), text("token"), optional_text("cloudProjectId")}},
            [](AppState& state, const std::string& project_id, const std::string& server_url,
               const std::string& token, const std::optional<std::string>& cloud_project_id) {
              return enable_cloud_sync(state.db, state.sync, project_id, server_url, token, cloud_project_id);
            }),
    command({"disable_cloud_sync", kState, kMain, {text("projectId")}},
            [](AppState& state, const std::string& project_id) {
              return disable_cloud_sync(state.db, state.sync, project_id);
            }),
  };
}

}  // namespace corvanite
