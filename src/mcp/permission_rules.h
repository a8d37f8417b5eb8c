// Matching a tool call against the permission rules of the agent settings files
// (PermissionLists): "Bash(<command>)" and "Bash(<prefix>:*)" patterns, tool name
// prefixes beginning "mcp__", and plain tool names. Bash patterns are matched on the
// command's shell words, so spacing and quoting do not change the outcome; a deny
// pattern also matches whatever the order and grouping of the options ("-rf",
// "-fr", "-r -f") and wherever they stand among the words, while an allow pattern
// matches word for word. A deny rule only withholds the pass; it never denies a
// call by itself. Pure
// functions, safe from any thread.
#pragma once

#include <cstdint>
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

// Which side a rule list stands on: where a Bash command cannot be read for sure
// (not one plain command, a word the shell rewrites, leading variable assignments
// skipped) a deny rule matches and an allow rule does not.
enum class RuleKind : std::uint8_t { Allow, Deny };

// Whether at least one of the rules matches the call.
bool rule_list_matches(std::span<const std::string> rules, std::string_view tool_name,
                       const nlohmann::json& tool_input, RuleKind kind = RuleKind::Allow);

}  // namespace corvanite
