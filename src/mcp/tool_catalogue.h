// The fixed catalogue of the MCP tools offered to agent sessions: each tool's name,
// the description the agent reads (its only documentation, so the wording matters)
// and its input schema; and which tools a session kind may call (their arguments are
// read by mcp_shapes.h). Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/mcp_server_interface.h"
#include "util/error.h"

namespace corvanite {

// The definitions ({"description", "inputSchema", "name"}) of the tools the kind may
// call, in catalogue order: 7 for Coding, 15 for Planning, all 17 for Full.
nlohmann::json tool_catalogue(SessionKind kind);

// Whether a session of the kind may call the named tool (exact name). A Full session
// may call any name; the dispatcher rejects names that are not tools.
bool tool_allowed(SessionKind kind, std::string_view name);

}  // namespace corvanite
