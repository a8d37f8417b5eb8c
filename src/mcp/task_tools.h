// The MCP tools themselves, found by name: the three read tools (which record
// nothing) and the fourteen write tools (each change recorded as task events and
// announced with "task://updated" for the session's own task). A tool answers a
// short text, or JSON text for the read tools; call_tool wraps it for the agent.
// Every tool opens its own store connection; safe from any request thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/mcp_server_interface.h"
#include "util/error.h"

namespace corvanite {

using TaskTool = Result<std::string> (*)(McpServerState& state, const McpSession& session,
                                         const nlohmann::json& arguments);

// The tool of that exact name in a table of (name, tool) pairs, or null.
template <typename Table>
TaskTool find_tool_in(const Table& table, std::string_view name) {
  for (const auto& [tool_name, tool] : table) {
    if (tool_name == name) return tool;
  }
  return nullptr;
}

// The tool of that exact name, or null.
TaskTool find_read_tool(std::string_view name);
TaskTool find_write_tool(std::string_view name);

}  // namespace corvanite
