#include "agent/mcp_launch_seam.h"

namespace corvanite {

std::optional<std::uint16_t> launch_mcp_port(McpServerState& mcp) { return *mcp.port.lock(); }

std::optional<std::string> launch_mcp_url(McpServerState& mcp) {
  const auto port = launch_mcp_port(mcp);
  if (!port) return std::nullopt;
  return "http://127.0.0.1:" + std::to_string(*port) + "/mcp";
}

// The server's token table, rule slots and forget step are not in this build yet:
// these three are where the launch hands its registration to them.
void register_launch_token(McpServerState&, const std::string&, LaunchRegistration) {}
void register_launch_rules(McpServerState&, const std::string&, LaunchPermissionRules) {}

void forget_launches_of_task(McpServerState& mcp, const std::string& task_id) {
  mcp.permission_waiting.with([&](auto& waiting) { waiting.erase(task_id); });
}

}  // namespace corvanite
