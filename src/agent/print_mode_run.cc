/*
 * Supplies the steps of a one-shot agent run, which the caller puts together. The MCP
 * configuration is written first, its path goes into the command words, and words and prompt
 * become a process spec; once the process has ended, its outcome becomes an AgentRunEnd. The
 * caller must hold the ToolAccessFiles until then, since the words carry only the path of the
 * configuration.
 */
#include "agent/print_mode_run.h"

#include <system_error>
#include <thread>
#include <utility>

#include "agent/discovery.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {

Result<std::optional<ToolAccessFiles>> write_run_tool_access(const std::optional<std::string>& mcp_url,
                                                            const std::optional<std::string>& token) {
  // Lacking either half is a success without files: the run goes on without MCP tools.
  if (!mcp_url || !token) return std::nullopt;
  std::shared_ptr<const LaunchFiles> folder = CORVANITE_TRY(LaunchFiles::create());
  return CORVANITE_TRY(write_tool_access_files(std::move(folder), *mcp_url, *token, std::nullopt));
}

std::optional<std::filesystem::path> mcp_config_path(const std::optional<ToolAccessFiles>& access) {
  if (!access) return std::nullopt;
  return access->mcp_config;
}

std::vector<std::string> print_mode_access_words(const PrintModeAccess& access) {
  std::vector<std::string> words;
  if (access.model) words.insert(words.end(), {"--model", *access.model});
  for (const std::string& folder : access.add_dirs) words.insert(words.end(), {"--add-dir", folder});
  if (access.mcp_config) {
    words.insert(words.end(), {"--mcp-config", access.mcp_config->string(), "--allowedTools"});
    for (std::string& tool : allowed_tool_words(access.grant)) words.push_back(std::move(tool));
  }
  // Kept outside the block above so that the refusals hold without MCP too: a Planning grant with
  // no model, folders or configuration still yields "--disallowedTools" and its tools.
  if (access.grant == ToolGrant::Planning) {
    words.push_back("--disallowedTools");
    for (std::string& tool : planning_refused_tool_words()) words.push_back(std::move(tool));
  }
  return words;
}

ProcessSpec agent_process_spec(const std::filesystem::path& claude, const std::string& working_dir,
                               std::vector<std::string> words, std::string prompt) {
  ProcessSpec spec{.program = claude.string(),
                   .arguments = std::move(words),
                   .working_dir = working_dir,
                   .input = std::move(prompt)};
  for (auto& [name, value] : login_env()) spec.environment_changes.push_back({name, value});
  return spec;
}

AgentRunEnd print_mode_run_end(const std::expected<ProcessOutcome, ProcessError>& outcome,
                               std::string_view error_output, std::string_view output) {
  // No process ran to an outcome, so exit_code stays unset.
  if (!outcome) return {.success = false, .error = "could not run the agent: " + outcome.error().message};
  if (outcome->succeeded()) return {.success = true, .error = {}, .exit_code = 0};
  AgentRunEnd end{.success = false, .error = std::string(error_output), .exit_code = outcome->exit_code};
  // The first non-empty text wins: with both texts empty and exit code 2, the error reads "the
  // agent exited with status 2". Without an exit code the signal is named instead.
  if (end.error.empty()) end.error = output;
  if (end.error.empty() && outcome->exit_code) {
    end.error = "the agent exited with status " + std::to_string(*outcome->exit_code);
  } else if (end.error.empty()) {
    end.error = "the agent was ended by signal " + std::to_string(outcome->term_signal.value_or(0));
  }
  return end;
}

Result<void> start_detached_run(std::function<void()> body) {
  try {
    // The thread must be detached, as destroying a joinable std::thread terminates the program.
    // The body outlives this call, so it has to own what it uses.
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& refused) {
    return std::unexpected(Error::other(std::string("could not start the agent run: ") + refused.what()));
  }
  return {};
}

}  // namespace corvanite
