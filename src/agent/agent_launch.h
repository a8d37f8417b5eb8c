// The launch of an interactive coding agent: `claude` started in a new 40 × 120
// pseudo-terminal for one task, wrapped as its runtime asks, with the task's model,
// extra folders, tool access, session id and prompt; the running process becomes the
// task's entry in the session map and a detached reader thread streams its output.
// The prompt (the task's title and descriptions) reaches the agent as a file of the
// launch's private folder that its command line only names: every local user can
// read a command line.
// Runs on the caller's thread; the sessions lock is taken for the running check and
// for the insertion only, never while the terminal is opened or the process started.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_runtime.h"
#include "agent/agent_tool_access.h"
#include "agent/session_map.h"
#include "platform/pseudo_terminal.h"
#include "util/event_emitter.h"
#include "util/error.h"

namespace corvanite {

inline constexpr TerminalSize kAgentTerminalSize{40, 120};

inline constexpr std::string_view kClaudeNotFoundForLaunch =
    "could not find the `claude` CLI. Install Claude Code and ensure it's on your PATH (or in ~/.local/bin).";

// What the launching command hands over for one launch.
struct AgentLaunch {
  // The MCP configuration and hooks with the launch's bearer task token, written for
  // its runtime (hook_variant_for); none: no MCP access and no hooks. The session
  // keeps the files until it leaves the session map.
  std::optional<ToolAccessFiles> tool_access{};
  std::optional<std::string> model{};  // none: the agent's own default
  AgentRuntime runtime{PlainRuntime{}};
  std::string task_id{};
  std::string session_id{};  // a new id, or the one to resume
  std::string working_dir{};
  std::vector<std::string> add_dirs{};  // further folders the agent may work in, in order
  std::string prompt{};                 // may be empty
  bool resume = false;                  // continue `session_id` instead of starting it
  bool plan = false;                    // plan permission mode (unwrapped runtime only)
  // Hears, on the session's reader thread, true when the agent's terminal waits on a
  // start-up question and false when it no longer does (startup_question.h).
  std::function<void(bool waiting)> on_startup_question{};
};

// The hooks a session of the runtime gets: the full set unwrapped, the reduced one
// inside the sandbox.
HookVariant hook_variant_for(const AgentRuntime& runtime);

// The program and words of the launch, run in its working folder with the login
// shell's environment set on top of ours. `claude` is the located agent; the words
// end with "--" and the prompt file's message when the launch has a prompt file.
TerminalCommand agent_command(const AgentLaunch& launch, const std::filesystem::path& claude,
                              const EnvironmentPairs& login_environment,
                              const std::optional<std::filesystem::path>& prompt_file);

// Starts the agent and stores it as the task's session. A prompt that is not empty is
// written into the launch's private folder (that of its tool access, else a new one),
// which the session keeps. A sandboxed session's first process is noted
// (note_sandbox_session) before it runs anything; when it cannot be, it is ended. Fails (Other) with "a session is already running for task
// {}", "openpty failed: {}", the could-not-find message, "failed to spawn claude: {}",
// "clone reader failed: {}" or "take writer failed: {}", or with "io error: {}" when
// the prompt cannot be written or its folder cannot be named to the agent; the map is
// then unchanged.
Result<void> spawn_agent_session(SessionMap& sessions, const AppHandle& app, AgentLaunch launch);

}  // namespace corvanite
