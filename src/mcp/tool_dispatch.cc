#include "mcp/tool_dispatch.h"

#include <string>

#include "mcp/mcp_shapes.h"
#include "mcp/task_tools.h"
#include "mcp/tool_catalogue.h"

namespace corvanite {

Result<nlohmann::json> call_tool(McpServerState& state, const McpSession& session, const nlohmann::json& params) {
  const ToolCall call = CORVANITE_TRY(read_arguments<ToolCall>(params));
  const std::string name = call.name.value_or("");
  const nlohmann::json& arguments = call.arguments;
  // The kind is checked before the name is known to be a tool, so a Coding or
  // Planning session learns nothing about tools it may not use.
  if (!tool_allowed(session.kind, name)) {
    return std::unexpected(Error::mcp("tool '" + name + "' is not available to a " +
                                      std::string(session_kind_name(session.kind)) + " session"));
  }
  TaskTool tool = find_read_tool(name);
  if (tool == nullptr) tool = find_write_tool(name);
  if (tool == nullptr) return std::unexpected(Error::mcp("unknown tool: " + name));
  const std::string text = CORVANITE_TRY(tool(state, session, arguments));
  nlohmann::json content = nlohmann::json::object({{"type", "text"}, {"text", text}});
  return nlohmann::json::object({{"content", nlohmann::json::array({std::move(content)})}});
}

}  // namespace corvanite
