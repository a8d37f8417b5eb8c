#include "agent/print_mode_run.h"

#include <system_error>
#include <thread>
#include <utility>

#include "agent/discovery.h"

namespace corvanite {

std::vector<std::string> print_mode_access_words(const PrintModeAccess& access) {
  std::vector<std::string> words;
  if (access.model) words.insert(words.end(), {"--model", *access.model});
  for (const std::string& folder : access.add_dirs) words.insert(words.end(), {"--add-dir", folder});
  if (access.mcp_url && access.token) {
    words.insert(words.end(), {"--mcp-config", mcp_config_document(*access.mcp_url, *access.token), "--allowedTools"});
    for (std::string& tool : allowed_tool_words(access.grant)) words.push_back(std::move(tool));
  }
  if (access.grant == ToolGrant::Planning) {
    words.push_back("--disallowedTools");
    for (std::string& tool : planning_refused_tool_words()) words.push_back(std::move(tool));
  }
  return words;
}

ProcessSpec agent_process_spec(const std::filesystem::path& claude, const std::string& working_dir,
                               std::vector<std::string> words) {
  ProcessSpec spec{.program = claude.string(), .arguments = std::move(words), .working_dir = working_dir};
  for (auto& [name, value] : login_env()) spec.environment_changes.push_back({name, value});
  return spec;
}

Result<void> start_detached_run(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& refused) {
    return std::unexpected(Error::other(std::string("could not start the agent run: ") + refused.what()));
  }
  return {};
}

}  // namespace corvanite
