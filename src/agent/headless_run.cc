#include "agent/headless_run.h"

#include <utility>

#include "agent/discovery.h"
#include "agent/print_mode_run.h"
#include "model/page_events.h"
#include "util/error_text.h"

namespace corvanite {

std::vector<std::string> headless_agent_words(const HeadlessJob& job,
                                              const std::optional<std::filesystem::path>& mcp_config) {
  std::vector<std::string> words{"--print"};
  for (std::string& word :
       print_mode_access_words({.model = job.model, .add_dirs = job.add_dirs, .mcp_config = mcp_config})) {
    words.push_back(std::move(word));
  }
  return words;
}

Result<void> run_headless_agent(const AppHandle& app, HeadlessJob job) {
  const auto claude = claude_path();
  if (!claude) return std::unexpected(Error::other(std::string(kClaudeNotFoundForRun)));
  std::optional<ToolAccessFiles> access = CORVANITE_TRY(write_run_tool_access(job.mcp_url, job.token));
  std::vector<std::string> words = headless_agent_words(job, mcp_config_path(access));
  return start_detached_run([claude = *claude, launch_dir = std::move(job.launch_dir), words = std::move(words),
                             prompt = std::move(job.prompt), app, task_id = std::move(job.task_id),
                             kind = std::move(job.kind), access = std::move(access)]() mutable {
    headless_run_thread(claude, launch_dir, std::move(words), std::move(prompt), app, task_id, kind,
                        std::move(access));
  });
}

void headless_run_thread(const std::filesystem::path& claude, const std::string& launch_dir,
                         std::vector<std::string> words, std::string prompt, const AppHandle& app,
                         const std::string& task_id, const std::string& kind, std::optional<ToolAccessFiles> access) {
  ProcessSpec spec = agent_process_spec(claude, launch_dir, std::move(words), std::move(prompt));
  // The agent reports through its MCP tools; what it prints is kept only as an error
  // text (as its standard error is), for a run that fails without a word there.
  ErrorTextIntake output;
  spec.on_output = [&](std::string_view chunk) { output.add(chunk); };
  const auto outcome = run_process(spec);
  access.reset();  // the agent is gone: its files go before anyone hears that it ended
  const std::string error_output = outcome ? outcome->error_output : std::string();
  emit_session_headless_done(app, task_id, kind, print_mode_run_end(outcome, error_output, output.text()));
}

}  // namespace corvanite
