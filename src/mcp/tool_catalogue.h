// The fixed catalogue of the MCP tools offered to agent sessions: each tool's name,
// the description the agent reads (its only documentation, so the wording matters)
// and its input schema; which tools a session kind may call; and the reading of a
// required string argument. Pure functions, safe from any thread.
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

// The named argument when `arguments` is an object holding it as a string (the empty
// string included); otherwise "missing required argument: {}".
Result<std::string> required_string_arg(const nlohmann::json& arguments, std::string_view name);

// The named argument when it is present as a string; none for any other value.
std::optional<std::string> optional_string_arg(const nlohmann::json& arguments, std::string_view name);

}  // namespace corvanite
