// How an interactive agent launch is wrapped: unwrapped, or inside the sandbox
// runtime started through `npx` with a per-task settings file
// <data directory>/sandbox/<task id>/srt-settings.json that limits what the agent
// may write, read and reach. Runs on the calling command's thread; two launches of
// one task write the same file and the later write wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "store/store_error.h"

namespace corvanite {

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
  std::optional<std::uint16_t> mcp_port{};
  std::optional<std::string> mcp_url{};
  std::optional<std::string> api_key{};
};

// Never fails: when the sandbox is wanted but cannot be had (no `npx`, no MCP port,
// the settings file cannot be written) one warning line goes to standard error and
// the answer is PlainRuntime.
AgentRuntime resolve_agent_runtime(const RuntimeRequest& request);

// The settings file's text: "allowWrite", "allowRead" and "allowNetwork" lists,
// pretty-printed with an indent of two spaces and no final line feed.
std::string sandbox_settings_text(std::string_view task_folder, const std::optional<std::filesystem::path>& home,
                                  std::uint16_t mcp_port);

// Writes the task's settings file (creating its folder) and returns its path.
StoreResult<std::filesystem::path> write_sandbox_settings(std::string_view task_id, std::string_view task_folder,
                                                          std::uint16_t mcp_port);

// Deletes the task's sandbox folder with everything in it; every error is ignored.
void remove_sandbox_settings(std::string_view task_id);

}  // namespace corvanite
