// What every agent launch tells the MCP server before the agent starts: the bearer
// token it will present and the project, task and kind that token stands for, and
// the permission rules the user's agent settings files already grant or refuse for
// the launch's folders. Runs on the caller's thread; the settings files are read
// with no lock held.
#pragma once

#include <string>
#include <vector>

#include "mcp/mcp_server_interface.h"

namespace corvanite {

// The "allow" and "deny" lists under "permissions" of ~/.claude/settings.json, then
// of <folder>/.claude/settings.json and settings.local.json for each folder in
// order. A missing or unreadable file, or one that is not such an object,
// contributes nothing.
PermissionLists collect_permission_lists(const std::vector<std::string>& folders);

// Registers the token, then the rules of the working folder and the extra folders.
void register_agent_session(McpServerState& mcp, const std::string& token, McpSession session,
                            const std::string& working_dir, const std::vector<std::string>& add_dirs);

}  // namespace corvanite
