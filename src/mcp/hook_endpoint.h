// The agent's hook events, posted to /hook of the MCP server: "Stop" (the review
// transition of a coding task), "PreToolUse" (which tool calls pass silently, which
// pass by the user's settings rules or an always-allow rule, and which the user must
// approve: an edit of git's own files or of agent settings files always),
// "PostToolUse" (leaving plan mode), "Notification" and "UserPromptSubmit" (the
// permission-waiting flag). The endpoint never answers with an error: anything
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
// {"hookSpecificOutput":{…"permissionDecision":"allow"…}} and its deny twin, whose
// reason is the user's denial unless another is given.
nlohmann::json hook_allow_output();
nlohmann::json hook_deny_output(std::string_view reason = "Denied by user in Corvanite");
McpReply hook_json_reply(const nlohmann::json& output);

// Answers one hook request; `session` is none for a missing or unknown token.
McpReply handle_hook_request(McpServerState& state, const std::optional<McpSession>& session, std::string_view body);

// The key under which an always-allow choice is remembered: "Bash(<first word>:*)"
// for Bash, the first word as the shell reads it (none for a blank command),
// "FileEdit" for the four file-editing tools (which an always-allow passes only
// for files inside the task's worktrees, and never for git's own files or agent
// settings files), else the tool name. A word or name longer than kMaxRuleKeyBytes
// names no program or tool anyone would always allow: none.
inline constexpr std::size_t kMaxRuleKeyBytes = 1024;
std::optional<std::string> approval_rule_key(std::string_view tool_name, const nlohmann::json& tool_input);

// Moves a Coding session's planning task to in_progress when its agent leaves plan mode.
void finish_plan_mode(McpServerState& state, const McpSession& session);

}  // namespace corvanite
