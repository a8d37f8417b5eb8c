// What an agent launch is given on its command line to reach back into the
// application: the MCP configuration that points it at the local server with its
// bearer task token, the tools it may use without asking, and, for interactive
// sessions, the hook settings that post its hook events to the server's hook
// endpoint. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

// The name under which the agent knows the application's MCP server.
inline constexpr std::string_view kMcpServerName = "corvanite";

// Which hooks an interactive session gets: all of them when it runs unwrapped,
// fewer and shorter ones inside the sandbox runtime.
enum class HookVariant { Full, Reduced };

// {"mcpServers":{"corvanite":{"headers":{"Authorization":"Bearer <token>"},"type":"http","url":<url>}}}
std::string mcp_config_document(std::string_view mcp_url, std::string_view token);

// The MCP URL less a trailing "/mcp", with "/hook" appended.
std::string hook_url(std::string_view mcp_url);

// {"hooks":{...}}: one curl command per hook event that posts the event to the hook URL.
std::string hook_settings_document(std::string_view token, std::string_view hook_url, HookVariant variant);

// What a launch may do without asking: a coding agent the plain git commands, a
// planning run only read the code.
enum class ToolGrant { Coding, Planning };

// "mcp__corvanite", then the plain git commands (Coding) or the file-reading tools
// (Planning).
std::vector<std::string> allowed_tool_words(ToolGrant grant = ToolGrant::Coding);

// The tools a planning run is refused outright: those that edit files or run
// commands. (Plan mode would refuse them too, but also refuses the MCP tools.)
std::vector<std::string> planning_refused_tool_words();

// The words of an interactive launch, in order: "--mcp-config" and its document,
// "--settings" and the hook settings of the variant, "--allowedTools" and its words.
std::vector<std::string> interactive_tool_access_words(std::string_view mcp_url, std::string_view token,
                                                       HookVariant variant);

}  // namespace corvanite
