#include "agent/headless_run.h"

#include <utility>

#include "agent/discovery.h"
#include "agent/print_mode_run.h"

namespace corvanite {

std::vector<std::string> headless_agent_words(const HeadlessJob& job) {
  std::vector<std::string> words{"--print"};
  for (std::string& word : print_mode_access_words(
           {.model = job.model, .add_dirs = job.add_dirs, .mcp_url = job.mcp_url, .token = job.token})) {
    words.push_back(std::move(word));
  }
  words.insert(words.end(), {"--", job.prompt});
  return words;
}

Result<void> run_headless_agent(const AppHandle& app, HeadlessJob job) {
  const auto claude = claude_path();
  if (!claude) return std::unexpected(Error::other(std::string(kClaudeNotFoundForRun)));
  std::vector<std::string> words = headless_agent_words(job);
  return start_detached_run([claude = *claude, launch_dir = std::move(job.launch_dir), words = std::move(words), app,
                             task_id = std::move(job.task_id), kind = std::move(job.kind)]() mutable {
    headless_run_thread(claude, launch_dir, std::move(words), app, task_id, kind);
  });
}

void headless_run_thread(const std::filesystem::path& claude, const std::string& launch_dir,
                         std::vector<std::string> words, const AppHandle& app, const std::string& task_id,
                         const std::string& kind) {
  ProcessSpec spec = agent_process_spec(claude, launch_dir, std::move(words));
  // The agent reports through its MCP tools; what it prints is read and dropped,
  // so that it never blocks on a full pipe and nothing of it is kept.
  spec.on_output = [](std::string_view) {};
  spec.on_error_output = [](std::string_view) {};
  // However the agent ended, or whether it started at all, the job is over.
  (void)run_process(spec);
  emit_session_headless_done(app, task_id, kind);
}

}  // namespace corvanite
