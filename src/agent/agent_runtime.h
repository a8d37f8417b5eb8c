// How an interactive agent launch is wrapped: unwrapped, or inside the sandbox
// runtime (a pinned version, started through `npx`) with a per-task settings file
// <data directory>/sandbox/<task id>/srt-settings.json in the runtime's own schema
// that limits what the agent may write, read and reach. Runs on the calling
// command's thread; two launches of one task write the same file and the later
// write wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/error.h"

namespace corvanite {

// The sandbox runtime package as `npx` is asked for it: always this version, never
// whatever the registry holds newest.
inline constexpr std::string_view kSandboxRuntimePackage = "@anthropic-ai/sandbox-runtime@0.0.83";

struct PlainRuntime {
  bool operator==(const PlainRuntime&) const = default;
};

struct SandboxRuntime {
  std::filesystem::path npx_path;
  std::filesystem::path settings_path;
  bool operator==(const SandboxRuntime&) const = default;
};

using AgentRuntime = std::variant<PlainRuntime, SandboxRuntime>;

// The inputs of the choice. The image, the launch folder, the MCP URL and the API key
// are taken so that a container runtime can use them; they do not change the choice.
struct RuntimeRequest {
  bool sandbox_enabled = false;
  std::optional<std::string> image{};
  std::string task_id{};
  std::string task_folder{};  // the task's workspace folder, which holds its worktrees
  std::string launch_dir{};
  std::filesystem::path launch_files_folder{};  // the launch's private files, which the agent reads
  std::optional<std::uint16_t> mcp_port{};
  std::optional<std::string> mcp_url{};
  std::optional<std::string> api_key{};
};

// Never fails: when the sandbox is wanted but cannot be had (no `npx`, no MCP port,
// the settings file cannot be written) one warning line goes to standard error and
// the answer is PlainRuntime.
AgentRuntime resolve_agent_runtime(const RuntimeRequest& request);

// What the settings file allows besides the fixed system folders and hosts.
struct SandboxAllowances {
  std::string task_folder{};  // the one folder the agent may write, and read
  std::optional<std::filesystem::path> home{};  // its agent and package folders are readable
  std::optional<std::filesystem::path> agent_folder{};  // where the agent's own program lies
  std::filesystem::path runtime_folder{};  // sandbox_runtime_folder: the runtime's sockets
  std::filesystem::path launch_files_folder{};  // none: nothing; else readable (its MCP configuration, hooks)
  std::string api_host{};  // host[:port] of the agent's API
  std::uint16_t mcp_port = 0;
};

// The settings file's text in the runtime's schema: "network" {"allowedDomains",
// "deniedDomains"} and "filesystem" {"denyRead", "allowRead", "allowWrite",
// "denyWrite"}, pretty-printed with an indent of two spaces and no final line feed.
// Everything is unreadable but what allowRead re-opens; only the task folder is
// writable; only the API host, the telemetry host and the MCP port can be reached.
std::string sandbox_settings_text(const SandboxAllowances& allowances);

// "host[:port]" of a URL ("https://api.anthropic.com/v1" gives "api.anthropic.com").
std::string url_host_and_port(std::string_view url);

// Writes the task's settings file (creating its folder) and returns its path.
Result<std::filesystem::path> write_sandbox_settings(std::string_view task_id, std::string_view task_folder,
                                                     std::uint16_t mcp_port,
                                                     const std::filesystem::path& launch_files_folder = {});

// The agent's program as the sandbox sees it: the located path with its links
// resolved (the link itself may lie in a folder the sandbox hides), or the path as
// given when it cannot be resolved.
std::filesystem::path resolved_agent_program(const std::filesystem::path& claude);

// Where the runtime of the task's sandboxed session keeps its proxy sockets (its
// temporary folder): under /tmp, whatever TMPDIR says, because a socket's path must
// stay short, and readable inside the sandbox.
std::filesystem::path sandbox_runtime_folder(std::string_view task_id);

// Deletes the task's sandbox folder and runtime folder with everything in them;
// every error is ignored.
void remove_sandbox_settings(std::string_view task_id);

}  // namespace corvanite
