// What an agent launch is given to reach back into the application: the MCP
// configuration that points it at the local server with its bearer task token, the
// tools it may use without asking, and, for interactive sessions, the hook settings
// that post its hook events to the server's hook endpoint. The documents that hold
// the token reach the agent as files of the launch's private folder, named on its
// command line; the token itself never stands there. Safe from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/launch_files.h"
#include "util/error.h"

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

// "Authorization: Bearer <token>": the header file's line, which the hook command
// sends with every post.
std::string bearer_header_line(std::string_view token);

// {"hooks":{...}}: one curl command per hook event that posts the event to the hook
// URL with the header read from `header_file`.
std::string hook_settings_document(const std::filesystem::path& header_file, std::string_view hook_url,
                                   HookVariant variant);

// What a launch may do without asking: a coding agent the plain git commands, a
// planning run only read the code.
enum class ToolGrant { Coding, Planning };

// "mcp__corvanite", then the plain git commands (Coding) or the file-reading tools
// (Planning).
std::vector<std::string> allowed_tool_words(ToolGrant grant = ToolGrant::Coding);

// The tools a planning run is refused outright: those that edit files or run
// commands. (Plan mode would refuse them too, but also refuses the MCP tools.)
std::vector<std::string> planning_refused_tool_words();

// The tool access of one launch as written into its private folder, which this
// keeps (and so keeps on disk) for as long as the launch holds it.
struct ToolAccessFiles {
  std::shared_ptr<const LaunchFiles> folder;
  std::filesystem::path mcp_config;                   // the MCP configuration document
  std::optional<std::filesystem::path> hook_settings;  // interactive sessions only
};

// Writes the MCP configuration and, with a hook variant, the bearer header and the
// hook settings that read it; "io error: {}" when a file cannot be written.
Result<ToolAccessFiles> write_tool_access_files(std::shared_ptr<const LaunchFiles> folder, std::string_view mcp_url,
                                                std::string_view token, std::optional<HookVariant> hooks);

// The words of an interactive launch, in order: "--mcp-config" and its file,
// "--settings" and the hook settings file (when written), "--allowedTools" and its
// words.
std::vector<std::string> interactive_tool_access_words(const ToolAccessFiles& files);

}  // namespace corvanite
