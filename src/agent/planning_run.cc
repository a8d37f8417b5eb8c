#include "agent/planning_run.h"

#include <filesystem>
#include <utility>

#include "agent/discovery.h"
#include "agent/print_mode_run.h"
#include "agent/stream_lines.h"
#include "model/json_parse.h"
#include "model/planning_message.h"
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
void planning_reader_thread(AppHandle app, fs::path claude, PlanningRun run) {
  PlanningReply reply;
  StreamLines lines([&](std::string_view line) {
    if (!is_valid_utf8(line)) return false;  // the stream is not text any more: stop reading
    if (auto fragment = reply.add_line(line)) emit_planning_output(app, run.task_id, *fragment);
    return true;
  });
  ProcessSpec spec = agent_process_spec(claude, run.working_dir, planning_run_words(run));
  spec.on_output = [&](std::string_view chunk) { lines.add(chunk); };
  spec.on_error_output = [](std::string_view) {};

  const auto outcome = run_process(spec);
  if (outcome) {
    lines.finish();
    // The agent's own failure is not reported: whatever it wrote is its answer.
    const std::string text = reply.final_text();
    if (has_visible_text(text)) {
      // A store failure leaves the reloaded transcript without the answer; nobody
      // is waiting to hear about it.
      (void)append_planning_message(run.project_id, run.task_id, {"assistant", text, now_millis()});
    }
  }
  emit_planning_done(app, run.task_id);
}

}  // namespace

std::vector<std::string> planning_run_words(const PlanningRun& run) {
  // Not plan mode, which refuses the MCP tools as well: the grant lets the agent read
  // the code and edit its task, and refuses every tool that edits files or runs commands.
  std::vector<std::string> words = {"--print", "--output-format", "stream-json", "--verbose",
                                    "--include-partial-messages"};
  for (std::string& word : print_mode_access_words(
           {.model = run.model, .add_dirs = run.add_dirs, .mcp_url = run.mcp_url, .token = run.token,
            .grant = ToolGrant::Planning})) {
    words.push_back(std::move(word));
  }
  words.insert(words.end(), {run.resume ? "--resume" : "--session-id", run.session_id, "--", run.prompt});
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
      return std::nullopt;
    }
  }
  auto fragment = parse_stream_delta(value);
  if (fragment) deltas_ += *fragment;
  return fragment;
}

Result<void> spawn_planning_run(const AppHandle& app, PlanningRun run) {
  const auto claude = claude_path();
  if (!claude) return std::unexpected(Error::other(std::string(kClaudeNotFoundForRun)));
  return start_detached_run(
      [app, claude = *claude, run = std::move(run)]() mutable { planning_reader_thread(app, claude, std::move(run)); });
}

}  // namespace corvanite
