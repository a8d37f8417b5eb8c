// What the one-shot agent runs share (headless jobs and planning runs): the agent
// started in print mode, without a terminal, from a list of words, in a working
// folder, with the login shell's environment set over ours, on a detached thread
// that owns the run. Nothing here keeps state; every function is safe from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_tool_access.h"
#include "platform/process.h"
#include "util/error.h"
#include "util/event_emitter.h"

namespace corvanite {

// The refusal of a one-shot run when the agent is not located.
inline constexpr std::string_view kClaudeNotFoundForRun = "could not find the `claude` CLI.";

// What a one-shot run tells the agent besides its prompt.
struct PrintModeAccess {
  std::optional<std::string> model{};   // none: the agent's own default
  std::vector<std::string> add_dirs{};  // further folders, in order
  std::optional<std::filesystem::path> mcp_config{};  // the written MCP configuration
  ToolGrant grant = ToolGrant::Coding;
};

// The MCP configuration of a one-shot run, written into a fresh private folder that
// the run keeps until its agent has ended; none without both the URL and the token.
Result<std::optional<ToolAccessFiles>> write_run_tool_access(const std::optional<std::string>& mcp_url,
                                                            const std::optional<std::string>& token);

// The path of the run's MCP configuration, when it has one.
std::optional<std::filesystem::path> mcp_config_path(const std::optional<ToolAccessFiles>& access);

// "--model" M (when given), "--add-dir" F for each folder in order, then, only with
// an MCP configuration, "--mcp-config" and its file and "--allowedTools" with the
// allowed tools of the grant. A Planning grant ends with
// "--disallowedTools" and the tools that edit files or run commands, with or without
// MCP access.
std::vector<std::string> print_mode_access_words(const PrintModeAccess& access);

// The agent process of a run: `claude` with the words in the working folder, our
// environment with the login shell's pairs set over it in order, and the prompt on
// its standard input, where the agent in print mode reads it: every local user can
// read a command line, and the prompt carries the task's text. Output goes to the
// caller's sinks (none set: captured).
ProcessSpec agent_process_spec(const std::filesystem::path& claude, const std::string& working_dir,
                               std::vector<std::string> words, std::string prompt);

// How a run ended: a success when the agent exited with status 0; otherwise its
// error text (`error_output`, else `output`, else what ended it) and its exit status.
// Both texts are error texts (util/error_text.h): cut to a few KB, the cut said.
AgentRunEnd print_mode_run_end(const std::expected<ProcessOutcome, ProcessError>& outcome,
                               std::string_view error_output, std::string_view output);

// Starts `body` on a thread of its own and lets it go: nobody joins it, and it runs
// on when the application exits. Fails (Other) with "could not start the agent run:
// {}" when the system refuses the thread; `body` is then not run.
Result<void> start_detached_run(std::function<void()> body);

}  // namespace corvanite
