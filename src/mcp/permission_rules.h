// Matching a tool call against the permission rules of the agent's own settings
// files (PermissionLists): "Bash(<command>)" and "Bash(<prefix>:*)" patterns, tool
// name prefixes beginning "mcp__", and plain tool names. A deny rule only withholds
// the pass; it never denies a call by itself. Pure functions, safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/mcp_server_interface.h"

namespace corvanite {

// No deny rule matches the call and at least one allow rule does.
bool is_allowed_by_settings(const PermissionLists& lists, std::string_view tool_name,
                            const nlohmann::json& tool_input);

// At least one deny rule matches the call.
bool is_denied_by_settings(const PermissionLists& lists, std::string_view tool_name,
                           const nlohmann::json& tool_input);

// Whether at least one of the rules matches the call.
bool rule_list_matches(std::span<const std::string> rules, std::string_view tool_name,
                       const nlohmann::json& tool_input);

}  // namespace corvanite
