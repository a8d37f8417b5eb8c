// One planning run: the agent started with streamed JSON output for one message of a
// task's planning conversation, allowed to read the code and to edit its task through
// the MCP tools but refused every tool that edits files or runs commands, on a
// detached thread of its own. The
// thread sends every text fragment to the page as "planning://output", stores the
// finished answer as the assistant's message of the task's planning transcript and
// then sends "planning://done" with how the turn ended; a failed turn (the agent
// failed, or its result says it is an error) stores nothing. Nothing records a running planning run: it cannot be
// stopped and is not entered in the session map; it carries no hook settings and is
// never sandboxed. spawn_planning_run returns as soon as the thread is started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/event_emitter.h"
#include "util/error.h"

namespace corvanite {

// What the planning command hands over for one run.
struct PlanningRun {
  std::string project_id{};
  std::string task_id{};
  std::string session_id{};  // the conversation's agent session id
  std::string working_dir{};
  std::vector<std::string> add_dirs{};
  std::string prompt{};
  bool resume = false;                   // continue `session_id` instead of starting it
  std::optional<std::string> mcp_url{};  // with `token`: the agent gets the MCP tools
  std::optional<std::string> token{};
  std::optional<std::string> model{};
};

// The agent's words after the program name, with the run's MCP configuration
// written to `mcp_config`. The prompt is not among them: the agent reads it from its
// standard input.
std::vector<std::string> planning_run_words(const PlanningRun& run,
                                            const std::optional<std::filesystem::path>& mcp_config);

// The text fragment a stream line carries: the "content_block_delta" event, bare or
// wrapped in a member "event", with a text "delta"."text"; none for anything else.
std::optional<std::string> parse_stream_delta(const nlohmann::json& value);

// The answer as it is read from the stream, one line at a time.
class PlanningReply {
 public:
  // Takes one line of output (valid UTF-8); returns the fragment to show, if it is one.
  // Blank lines, lines that are not JSON and events of other kinds are skipped.
  std::optional<std::string> add_line(std::string_view line);
  // The text of the last result line when there was one, else the fragments joined.
  std::string final_text() const { return result_ ? *result_ : deltas_; }
  // How the turn ended, given how the agent's process did: a failure also when the
  // result line says "is_error": true, with the result's text as the error.
  AgentRunEnd run_end(AgentRunEnd process_end) const;

 private:
  std::optional<std::string> result_;
  bool failed_ = false;  // the last result line said it is an error
  std::string deltas_;
};

// Starts the run. Fails with kClaudeNotFoundForRun (print_mode_run.h) when the agent
// is not located, with "io error: {}" when its MCP configuration cannot be written,
// or when no thread can be started; nothing is sent then. The configuration's files
// are removed when the agent has ended.
Result<void> spawn_planning_run(const AppHandle& app, PlanningRun run);

}  // namespace corvanite
