// The front end's commands of the MCP subsystem: the user's answer to a tool
// approval, and the AI safety rating of a pending tool call. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_call_rating.h"
#include "commands/app_state.h"
#include "util/error.h"

namespace corvanite {

// True when the answer reached a waiting approval.
Result<bool> resolve_tool_approval(AppState& state, const std::string& request_id, const std::string& decision,
                                        std::optional<bool> rule, std::optional<bool> automatic);

// A piece of the whole text of a waiting call too large for the page to be sent
// whole (mcp/approval_view.h).
Result<std::string> read_tool_approval_input(AppState& state, const std::string& request_id, std::int64_t offset,
                                             std::int64_t length);

// One request to the AI provider with the stored Anthropic API key.
Result<ToolCallAssessment> describe_tool_call(AppState& state, const std::string& tool_name,
                                                   const nlohmann::json& tool_input, const std::string& cwd);

}  // namespace corvanite
