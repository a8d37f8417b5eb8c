// One request to the MCP server, whatever its HTTP method: authenticated by its
// bearer task token, sent to the hook endpoint when its path is exactly "/hook",
// and otherwise answered as a JSON-RPC 2.0 call of the Model Context Protocol
// (initialize, ping, the two notifications, tools/list, tools/call). Every reply has
// HTTP status 200; errors travel inside the JSON-RPC envelope. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/mcp_reply.h"
#include "mcp/mcp_server_interface.h"

namespace corvanite {

inline constexpr std::string_view kMcpServerName = "corvanite";
inline constexpr std::string_view kMcpServerVersion = "0.14.0";
inline constexpr std::string_view kMcpProtocolVersion = "2024-11-05";

// The token of an Authorization header value: every leading "Bearer " removed; a
// value without the prefix is the token as it stands.
std::string bearer_token_of(std::string_view authorization);

// {"id", "jsonrpc": "2.0", "result"} and {"error": {"code", "message"}, "id", "jsonrpc"}.
nlohmann::json rpc_result(nlohmann::json id, nlohmann::json result);
nlohmann::json rpc_error(nlohmann::json id, std::int64_t code, std::string message);

// Answers one request. `target` is the request target (path and query),
// `authorization` the first Authorization header's value when there is one.
McpReply handle_mcp_request(McpServerState& state, std::string_view target,
                            const std::optional<std::string>& authorization, std::string_view body);

}  // namespace corvanite
