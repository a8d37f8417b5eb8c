// The JSON-RPC method "tools/call": checks that the session's kind may use the named
// tool, runs it and wraps its text in the MCP tool result envelope
// {"content":[{"text":…,"type":"text"}]}. Safe from any request thread.
#pragma once

#include <nlohmann/json.hpp>

#include "mcp/mcp_server_interface.h"
#include "util/error.h"

namespace corvanite {

// `params` as the request carried it: {"name": …, "arguments": …}; a missing name is
// the empty name, missing arguments an empty object.
Result<nlohmann::json> call_tool(McpServerState& state, const McpSession& session, const nlohmann::json& params);

}  // namespace corvanite
