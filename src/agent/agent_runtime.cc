#include "agent/agent_runtime.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "agent/discovery.h"
#include "app/data_dir.h"
#include "commands/warning_line.h"
#include "platform/home_dir.h"
#include "util/file_io.h"
#include "util/utf8.h"

// The hosts a sandboxed agent may reach besides the MCP server; settings of the build.
#ifndef CORVANITE_ANTHROPIC_API_HOST
#define CORVANITE_ANTHROPIC_API_HOST "api.anthropic.com"
#endif
#ifndef CORVANITE_AGENT_TELEMETRY_HOST
#define CORVANITE_AGENT_TELEMETRY_HOST "statsig.anthropic.com"
#endif

namespace corvanite {
namespace {

namespace fs = std::filesystem;

StoreResult<fs::path> sandbox_folder(std::string_view task_id) {
  if (!is_plain_path_component(task_id)) return std::unexpected(invalid_path_component(task_id));
  const fs::path data = CORVANITE_TRY(data_dir());
  return data / "sandbox" / fs::path(std::string(task_id));
}

// "warning: sandbox enabled but {why} for task {id}[: {detail}]. Session will run unsandboxed."
void warn_unsandboxed(std::string_view why, std::string_view task_id, std::string_view detail = {}) {
  std::string line = "warning: sandbox enabled but " + std::string(why) + " for task " + std::string(task_id);
  if (!detail.empty()) line += ": " + std::string(detail);
  write_warning_line(line + ". Session will run unsandboxed.");
}

}  // namespace

AgentRuntime resolve_agent_runtime(const RuntimeRequest& request) {
  if (!request.sandbox_enabled) return PlainRuntime{};
  const auto npx = npx_path();
  if (!npx) {
    warn_unsandboxed("neither `npx` nor `container` found on PATH", request.task_id);
    return PlainRuntime{};
  }
  if (!request.mcp_port) {
    warn_unsandboxed("MCP server port not available", request.task_id);
    return PlainRuntime{};
  }
  auto written = write_sandbox_settings(request.task_id, request.task_folder, *request.mcp_port);
  if (!written) {
    warn_unsandboxed("failed to write srt-settings", request.task_id, written.error().message());
    return PlainRuntime{};
  }
  return SandboxRuntime{*npx, std::move(*written)};
}

std::string sandbox_settings_text(std::string_view task_folder, const std::optional<fs::path>& home,
                                  std::uint16_t mcp_port) {
  const std::string folder(task_folder);
  nlohmann::ordered_json read = nlohmann::ordered_json::array({folder});
  if (home) {
    for (const char* name : {".claude", ".claude.json", ".npm", ".bun"}) {
      read.push_back(sanitize_utf8((*home / name).string()));
    }
  }
  for (const char* fixed : {"/usr/lib", "/usr/local/lib", "/opt/homebrew"}) read.push_back(fixed);
  nlohmann::ordered_json settings;
  settings["allowWrite"] = nlohmann::ordered_json::array({folder});
  settings["allowRead"] = std::move(read);
  settings["allowNetwork"] = {CORVANITE_ANTHROPIC_API_HOST, CORVANITE_AGENT_TELEMETRY_HOST,
                              "127.0.0.1:" + std::to_string(mcp_port)};
  return settings.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

StoreResult<fs::path> write_sandbox_settings(std::string_view task_id, std::string_view task_folder,
                                             std::uint16_t mcp_port) {
  const fs::path folder = CORVANITE_TRY(sandbox_folder(task_id));
  CORVANITE_TRY(create_folders(folder));
  const fs::path path = folder / "srt-settings.json";
  CORVANITE_TRY(write_file_atomically(path, sandbox_settings_text(task_folder, home_dir(), mcp_port)));
  return path;
}

void remove_sandbox_settings(std::string_view task_id) {
  const auto folder = sandbox_folder(task_id);
  if (!folder) return;
  std::error_code ignored;
  fs::remove_all(*folder, ignored);
}

}  // namespace corvanite
