#include "commands/command_handlers.h"

#include "agent/discovery.h"
#include "app/command_table.h"
#include "sync/sync_manager.h"

namespace corvanite {

void install_command_handlers(CommandTable& table) {
  table.bind("get_sync_status", [](AppState& state, std::string project_id) {
    return get_sync_status(state.sync, project_id);
  });
  table.bind("check_environment", &check_environment);
  table.bind("get_sandbox_availability", &get_sandbox_availability);
  table.bind("force_sync", [](AppState& state, std::string project_id) {
    force_sync(state.sync, project_id);
  });
}

}  // namespace corvanite
