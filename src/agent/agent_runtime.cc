#include "agent/agent_runtime.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "agent/discovery.h"
#include "ai/anthropic_client.h"
#include "store/data_dir.h"
#include "util/file_io.h"
#include "util/home_dir.h"
#include "util/utf8.h"
#include "util/warning_line.h"

// The agent's telemetry host, which a sandboxed agent may reach besides its API and
// the MCP server; a setting of the build.
#ifndef CORVANITE_AGENT_TELEMETRY_HOST
#define CORVANITE_AGENT_TELEMETRY_HOST "statsig.anthropic.com"
#endif

namespace corvanite {
namespace {

namespace fs = std::filesystem;

Result<fs::path> sandbox_folder(std::string_view task_id) {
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
  auto written =
      write_sandbox_settings(request.task_id, request.task_folder, *request.mcp_port, request.launch_files_folder);
  if (!written) {
    warn_unsandboxed("failed to write srt-settings", request.task_id, written.error().message());
    return PlainRuntime{};
  }
  return SandboxRuntime{*npx, std::move(*written)};
}

std::string url_host_and_port(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto user = url.rfind('@'); user != std::string_view::npos) url.remove_prefix(user + 1);
  return std::string(url);
}

std::string sandbox_settings_text(const SandboxAllowances& allowances) {
  using Json = nlohmann::ordered_json;
  const auto text = [](const fs::path& path) { return sanitize_utf8(path.string()); };
  Json read = Json::array({allowances.task_folder});
  if (allowances.home) {
    for (const char* name : {".claude", ".claude.json", ".npm", ".bun"}) read.push_back(text(*allowances.home / name));
  }
  for (const char* fixed : {"/usr/lib", "/usr/local/lib", "/opt/homebrew"}) read.push_back(fixed);
  // What the agent cannot start without under a denied "/": the system's programs
  // (its shell, git), its own program, and the runtime's sockets.
  read.push_back("/usr");
  if (allowances.agent_folder) read.push_back(text(*allowances.agent_folder));
  read.push_back(text(allowances.runtime_folder));
  // The agent reads its MCP configuration and hook settings there, and its hook
  // command the header with its token.
  if (!allowances.launch_files_folder.empty()) read.push_back(text(allowances.launch_files_folder));

  Json settings;
  settings["network"]["allowedDomains"] = {allowances.api_host, CORVANITE_AGENT_TELEMETRY_HOST,
                                           "127.0.0.1:" + std::to_string(allowances.mcp_port)};
  settings["network"]["deniedDomains"] = Json::array();
  settings["filesystem"]["denyRead"] = {"/"};
  settings["filesystem"]["allowRead"] = std::move(read);
  settings["filesystem"]["allowWrite"] = Json::array({allowances.task_folder});
  settings["filesystem"]["denyWrite"] = Json::array();
  return settings.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<fs::path> write_sandbox_settings(std::string_view task_id, std::string_view task_folder,
                                        std::uint16_t mcp_port, const fs::path& launch_files_folder) {
  const fs::path folder = CORVANITE_TRY(sandbox_folder(task_id));
  CORVANITE_TRY(create_folders(folder));
  const fs::path runtime_folder = sandbox_runtime_folder(task_id);
  CORVANITE_TRY(create_folders(runtime_folder));
  SandboxAllowances allowances{.task_folder = std::string(task_folder),
                               .home = home_dir(),
                               .runtime_folder = runtime_folder,
                               .launch_files_folder = launch_files_folder,
                               .api_host = url_host_and_port(anthropic_base_url()),
                               .mcp_port = mcp_port};
  if (const auto claude = claude_path()) allowances.agent_folder = resolved_agent_program(*claude).parent_path();
  const fs::path path = folder / "srt-settings.json";
  CORVANITE_TRY(write_file_atomically(path, sandbox_settings_text(allowances)));
  return path;
}

fs::path resolved_agent_program(const fs::path& claude) {
  std::error_code unresolved;
  fs::path program = fs::canonical(claude, unresolved);
  return unresolved ? claude : program;
}

fs::path sandbox_runtime_folder(std::string_view task_id) {
  return fs::path("/tmp") / ("corvanite-srt-" + std::string(task_id));
}

void remove_sandbox_settings(std::string_view task_id) {
  const auto folder = sandbox_folder(task_id);
  if (!folder) return;
  std::error_code ignored;
  fs::remove_all(*folder, ignored);
  fs::remove_all(sandbox_runtime_folder(task_id), ignored);
}

}  // namespace corvanite
