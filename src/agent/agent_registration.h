// What every agent launch tells the MCP server before the agent starts: the bearer
// token it will present and the project, task and kind that token stands for, and
// the permission rules the agent settings files already grant or refuse. Allow rules
// come only from files the user keeps (the home folder's and the project's
// registered repositories'), never from the folders the agent works in, whose files
// it writes itself: those add deny rules only. Runs on the caller's thread; the
// settings files are read with no lock held.
#pragma once

#include <string>
#include <vector>

#include "mcp/mcp_server_interface.h"

namespace corvanite {

// The "allow" and "deny" lists under "permissions" of ~/.claude/settings.json and of
// <folder>/.claude/settings.json and settings.local.json for each of `user_folders`,
// and only the "deny" lists of those files in each of `agent_folders`; each list
// sorted, without duplicates. A missing or unreadable file, or one that is not such
// an object, contributes nothing. Every file is read as data from the folder that
// holds its `.claude` (the home folder's `.claude` for the user's own): no link
// followed, no pipe waited on, within a bound; what is refused for that is said in
// `left_out`, when given.
PermissionLists collect_permission_lists(const std::vector<std::string>& user_folders,
                                         const std::vector<std::string>& agent_folders,
                                         std::vector<std::string>* left_out = nullptr);

// Registers the token, then the rules of the project's repositories (`repo_folders`)
// and, deny rules only, of the launch's working folder and extra folders; a settings
// file left out is said in a warning line.
void register_agent_session(McpServerState& mcp, const std::string& token, McpSession session,
                            const std::vector<std::string>& repo_folders, const std::string& working_dir,
                            const std::vector<std::string>& add_dirs);

}  // namespace corvanite
