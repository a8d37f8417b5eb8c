// A headless agent run: the coding agent in print mode for one job on a task (a
// question, a review, sub-tasks from a comment), on a thread of its own. The agent
// acts only through its MCP tools; of its output only the end is kept, for its error
// text. When the process has ended, whatever its outcome, the thread sends
// "session://headless-done" {taskId, kind, success, error, exitCode}. Nothing
// records a run: it is not in the session map, cannot be stopped, and several may
// run for one task at once. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_tool_access.h"
#include "util/event_emitter.h"
#include "util/error.h"

namespace corvanite {

// The values of one run, in the order the job commands provide them.
struct HeadlessJob {
  std::string task_id{};
  std::string launch_dir{};
  std::vector<std::string> add_dirs{};
  std::string prompt{};  // given on standard input, never on the command line
  std::optional<std::string> mcp_url{};
  std::optional<std::string> token{};
  std::string kind{};  // "ask_question", "ai_review" or "generate_tasks"
  std::optional<std::string> model{};
};

// "--print", the model, folders and MCP access of the job (its MCP configuration
// written to `mcp_config`). The prompt is not among them: the agent reads it from
// its standard input.
std::vector<std::string> headless_agent_words(const HeadlessJob& job,
                                              const std::optional<std::filesystem::path>& mcp_config);

// Starts the run and returns at once. Fails with "could not find the `claude` CLI."
// when the agent is not located, with "io error: {}" when its MCP configuration
// cannot be written, or when the thread cannot be started; nothing is started and
// no event is sent then. The configuration's files are removed when the run ends.
Result<void> run_headless_agent(const AppHandle& app, HeadlessJob job);

// The body of a run's thread: runs the agent with the prompt on its standard input
// to its end, removes the run's files, then sends the event with how the run ended.
void headless_run_thread(const std::filesystem::path& claude, const std::string& launch_dir,
                         std::vector<std::string> words, std::string prompt, const AppHandle& app,
                         const std::string& task_id, const std::string& kind,
                         std::optional<ToolAccessFiles> access = std::nullopt);

}  // namespace corvanite
