// The agent's hook events, posted to /hook of the MCP server: "Stop" (the review
// transition of a coding task), "PreToolUse" (which tool calls pass silently, which
// pass by the agent's own settings or an always-allow rule, and which the user must
// approve), "PostToolUse" (leaving plan mode), "Notification" and "UserPromptSubmit"
// (the permission-waiting flag). The endpoint never answers with an error: anything
// it cannot use ends in "ok". Runs on the request's own thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/mcp_reply.h"
#include "mcp/mcp_server_interface.h"

namespace corvanite {

// The answer that carries no decision: "ok" as plain text.
McpReply hook_ok_reply();
// {"hookSpecificOutput":{…"permissionDecision":"allow"…}} and its deny twin.
nlohmann::json hook_allow_output();
nlohmann::json hook_deny_output();
McpReply hook_json_reply(const nlohmann::json& output);

// Answers one hook request; `session` is none for a missing or unknown token.
McpReply handle_hook_request(McpServerState& state, const std::optional<McpSession>& session, std::string_view body);

// The key under which an always-allow choice is remembered: "Bash(<first word>:*)"
// for Bash (none for a blank command), "FileEdit" for the four file-editing tools,
// else the tool name.
std::optional<std::string> approval_rule_key(std::string_view tool_name, const nlohmann::json& tool_input);

// Whether a Bash command is a plain `git add|commit|diff|log|status ...` with no
// chaining, piping, redirection or substitution, and without an option that writes
// files, runs other programs or reads outside the repository (--output, --ext-diff,
// --textconv, --no-index, -c, --exec-path, --git-dir, --work-tree, -C, also with "=").
bool is_safe_git_command(std::string_view command);

// Moves a Coding session's planning task to in_progress when its agent leaves plan mode.
void finish_plan_mode(McpServerState& state, const McpSession& session);

}  // namespace corvanite
