// The MCP server's part in an agent launch, as the session commands use it: the
// endpoint the agent is pointed at, the bearer token registered for the launch with
// the task's permission rules, and dropping all of it when the session ends. This is
// the one place that talks to the server's state for launches; while the server's
// token table is not part of the build, registrations are accepted and not kept
// (an agent then gets no tool access through its token). Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcp/mcp_server_interface.h"

namespace corvanite {

// The kind of session a launch token is registered for; it decides the agent's tools.
enum class LaunchKind { Coding, Planning, Full };

// The permission rules of the agent's own settings files.
struct LaunchPermissionRules {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool operator==(const LaunchPermissionRules&) const = default;
};

struct LaunchRegistration {
  std::string project_id;
  std::string task_id;
  LaunchKind kind = LaunchKind::Coding;
};

// The bound port; none while the server has none.
std::optional<std::uint16_t> launch_mcp_port(McpServerState& mcp);
// "http://127.0.0.1:<port>/mcp"; none while the server has no port.
std::optional<std::string> launch_mcp_url(McpServerState& mcp);

void register_launch_token(McpServerState& mcp, const std::string& token, LaunchRegistration registration);
void register_launch_rules(McpServerState& mcp, const std::string& task_id, LaunchPermissionRules rules);
// Drops the task's tokens, waiting flag, approvals, rules and pending AI rebase.
void forget_launches_of_task(McpServerState& mcp, const std::string& task_id);

}  // namespace corvanite
