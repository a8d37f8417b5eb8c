#include "mcp/mcp_server_interface.h"

#include <chrono>

namespace corvanite {

std::shared_ptr<McpServerState> new_mcp_server_state() { return std::make_shared<McpServerState>(); }

StoreResult<void> start_mcp_server(std::shared_ptr<McpServerState> /*state*/, AppHandle /*app*/) {
  // The MCP server itself is not part of this build yet: nothing is bound or started,
  // so no port is recorded and agents launched later find no server to reach.
  return {};
}


bool is_waiting_for_permission(McpServerState& state, std::string_view task_id) {
  return state.permission_waiting.with([&](const auto& flags) {
    const auto found = flags.find(std::string(task_id));
    return found != flags.end() && found->second;
  });
}

}  // namespace corvanite
