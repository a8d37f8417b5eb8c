#include "agent/planning_run.h"

#include <filesystem>
#include <utility>

#include "agent/discovery.h"
#include "agent/print_mode_run.h"
#include "agent/stream_lines.h"
#include "model/json_parse.h"
#include "model/planning_message.h"
#include "model/page_events.h"
#include "store/planning_file.h"
#include "util/clock.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

bool has_visible_text(std::string_view text) { return !trim_white_space(text).empty(); }

// The body of the run's thread: runs the agent to its end while streaming its answer,
// then stores the answer and says that the run is over.
void planning_reader_thread(AppHandle app, fs::path claude, PlanningRun run, std::optional<ToolAccessFiles> access) {
  PlanningReply reply;
  StreamLines lines([&](std::string_view line) {
    if (!is_valid_utf8(line)) return false;  // the stream is not text any more: stop reading
    if (auto fragment = reply.add_line(line)) emit_planning_output(app, run.task_id, *fragment);
    return true;
  });
  ProcessSpec spec =
      agent_process_spec(claude, run.working_dir, planning_run_words(run, mcp_config_path(access)), run.prompt);
  spec.on_output = [&](std::string_view chunk) { lines.add(chunk); };

  const auto outcome = run_process(spec);
  access.reset();  // the agent is gone: its files go before anyone hears that it ended
  if (outcome) lines.finish();
  const AgentRunEnd end = reply.run_end(print_mode_run_end(outcome, outcome ? outcome->error_output : "", {}));
  // A failed turn leaves no reply: the page shows the error and the user may send again.
  if (end.success && has_visible_text(reply.final_text())) {
    // A store failure leaves the reloaded transcript without the answer; nobody
    // is waiting to hear about it.
    (void)append_planning_message(run.project_id, run.task_id, {"assistant", reply.final_text(), now_millis()});
  }
  emit_planning_done(app, run.task_id, end);
}

}  // namespace

std::vector<std::string> planning_run_words(const PlanningRun& run, const std::optional<fs::path>& mcp_config) {
  // Not plan mode, which refuses the MCP tools as well: the grant lets the agent read
  // the code and edit its task, and refuses every tool that edits files or runs commands.
  std::vector<std::string> words = {"--print", "--output-format", "stream-json", "--verbose",
                                    "--include-partial-messages"};
  for (std::string& word : print_mode_access_words(
           {.model = run.model, .add_dirs = run.add_dirs, .mcp_config = mcp_config, .grant = ToolGrant::Planning})) {
    words.push_back(std::move(word));
  }
  words.insert(words.end(), {run.resume ? "--resume" : "--session-id", run.session_id});
  return words;
}

std::optional<std::string> parse_stream_delta(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto wrapped = value.find("event");
  const nlohmann::json& event = wrapped != value.end() ? *wrapped : value;
  if (!event.is_object()) return std::nullopt;
  const auto type = event.find("type");
  if (type == event.end() || *type != "content_block_delta") return std::nullopt;
  const auto delta = event.find("delta");
  if (delta == event.end() || !delta->is_object()) return std::nullopt;
  const auto text = delta->find("text");
  if (text == delta->end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

std::optional<std::string> PlanningReply::add_line(std::string_view line) {
  line = trim_white_space(line);
  if (line.empty()) return std::nullopt;
  const auto parsed = parse_json_value(line);
  if (!parsed) return std::nullopt;
  const nlohmann::json& value = *parsed;
  if (value.is_object()) {
    const auto type = value.find("type");
    if (type != value.end() && *type == "result") {
      const auto result = value.find("result");
      if (result != value.end() && result->is_string()) result_ = result->get<std::string>();
      const auto is_error = value.find("is_error");
      failed_ = is_error != value.end() && *is_error == true;
      return std::nullopt;
    }
  }
  auto fragment = parse_stream_delta(value);
  if (fragment) deltas_ += *fragment;
  return fragment;
}

AgentRunEnd PlanningReply::run_end(AgentRunEnd process_end) const {
  if (process_end.success && !failed_) return process_end;
  process_end.success = false;
  if (failed_ && result_ && has_visible_text(*result_)) process_end.error = *result_;
  if (process_end.error.empty()) process_end.error = "the agent reported an error";
  return process_end;
}

Result<void> spawn_planning_run(const AppHandle& app, PlanningRun run) {
  const auto claude = claude_path();
  if (!claude) return std::unexpected(Error::other(std::string(kClaudeNotFoundForRun)));
  std::optional<ToolAccessFiles> access = CORVANITE_TRY(write_run_tool_access(run.mcp_url, run.token));
  return start_detached_run([app, claude = *claude, run = std::move(run), access = std::move(access)]() mutable {
    planning_reader_thread(app, claude, std::move(run), std::move(access));
  });
}

}  // namespace corvanite
