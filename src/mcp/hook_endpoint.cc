#include "mcp/hook_endpoint.h"

#include <algorithm>
#include <array>

#include "mcp/bash_command.h"
#include "mcp/mcp_shapes.h"
#include "mcp/permission_rules.h"
#include "mcp/protected_edits.h"
#include "mcp/silent_git.h"
#include "mcp/task_worktrees.h"
#include "mcp/tool_approval.h"
#include "mcp/tool_events.h"
#include "model/json_parse.h"
#include "store/connection_pool.h"
#include "store/task_reads.h"
#include "util/clock.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {

namespace {

// Agent tools that only read or keep the agent's own notes: never asked about.
constexpr std::array<std::string_view, 15> kSilentTools = {
    "NotebookRead", "LS",         "Read",       "Glob",       "Grep",       "TaskGet",    "TaskList",
    "TaskStop",     "TodoWrite",  "WebSearch",  "ToolSearch", "TaskCreate", "TaskOutput", "TaskUpdate",
    "AskUserQuestion"};

// The tools of this system's own MCP server: their use is already checked per call.
constexpr std::string_view kOwnToolPrefix = "mcp__corvanite";

constexpr std::array<std::string_view, 4> kFileEditTools = {"Edit", "Write", "MultiEdit", "NotebookEdit"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

nlohmann::json decision_output(std::string_view decision, std::string_view reason) {
  return {{"hookSpecificOutput",
           {{"hookEventName", "PreToolUse"},
            {"permissionDecision", std::string(decision)},
            {"permissionDecisionReason", std::string(reason)}}}};
}

std::string text_member(const nlohmann::json& body, const char* key) {
  if (!body.is_object()) return {};
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The store and task of a Coding session, for the hooks that move its state.
struct CodingTask {
  Lease<ProjectStore> store;
  TaskState state;
};

std::optional<CodingTask> open_coding_task(const McpSession& session) {
  if (session.kind != SessionKind::Coding) return std::nullopt;
  auto store = lease_project_store(session.project_id);
  if (!store) return std::nullopt;
  auto task = load_task(**store, session.task_id);
  if (!task) return std::nullopt;
  return CodingTask{std::move(*store), task->state};
}

// A coding agent that stopped with work in its worktrees hands the task to review.
void review_transition(McpServerState& state, const McpSession& session) {
  auto task = open_coding_task(session);
  if (!task || task->state != TaskState::InProgress || !worktree_has_changes(session)) return;
  const std::int64_t now = now_millis();
  record_ai_rebase(state, session, *task->store, now);
  const StateChanged in_review{TaskState::InReview, {}};
  if (!append_for_agent(*task->store, session.task_id, Actor::system(), in_review, now)) {
    return;
  }
  emit_task_updated(state, session);
  emit_should_stop(state, session);
}

// The file a file-editing tool is about to write ("notebook_path" for NotebookEdit).
std::string edited_file_of(const nlohmann::json& tool_input) {
  const std::string file = text_member(tool_input, "file_path");
  return file.empty() ? text_member(tool_input, "notebook_path") : file;
}

// An always-allow rule never overrides a deny rule of the settings; a Bash
// rule, keyed by the first word only, passes only a command that chains, pipes,
// redirects and substitutes nothing and whose first word the shell leaves as it
// is; a file-editing rule passes only a file inside the task's worktrees.
bool passes_always_allow(McpServerState& state, const McpSession& session, std::string_view tool_name,
                         const nlohmann::json& tool_input, std::string_view cwd,
                         const std::optional<PermissionLists>& lists) {
  if (lists && is_denied_by_settings(*lists, tool_name, tool_input)) return false;
  if (tool_name == "Bash") {
    const auto words = split_shell_words(bash_command_of(tool_input));
    if (!words || words->empty() || words->front().expands) return false;
  }
  const auto key = approval_rule_key(tool_name, tool_input);
  if (!key || !is_always_allowed(state, session.task_id, *key)) return false;
  return !is_one_of(kFileEditTools, tool_name) ||
         is_file_inside_worktrees(edited_file_of(tool_input), cwd, session_worktrees(session));
}

std::optional<nlohmann::json> decide_pre_tool_use(McpServerState& state, const McpSession& session,
                                                  const HookBody& body) {
  const std::string tool_name = body.tool_name.value_or("");
  const nlohmann::json& tool_input = body.tool_input;
  if (tool_name == "ExitPlanMode") {
    mark_waiting_for_user(state, session, true);
    return std::nullopt;
  }
  if (is_one_of(kSilentTools, tool_name) || tool_name.starts_with(kOwnToolPrefix)) return std::nullopt;
  const std::string cwd = body.cwd.value_or("");
  if (tool_name == "Bash" && passes_silent_git(session, bash_command_of(tool_input), cwd)) return std::nullopt;
  // Git's own files and agent settings files: asked whatever a rule says.
  if (is_one_of(kFileEditTools, tool_name) && is_always_asked_edit(edited_file_of(tool_input), cwd)) {
    return request_tool_approval(state, session, tool_name, tool_input, cwd);
  }
  const auto lists = permission_lists_of(state, session.task_id);
  if (lists && is_allowed_by_settings(*lists, tool_name, tool_input)) return std::nullopt;
  if (passes_always_allow(state, session, tool_name, tool_input, cwd, lists)) {
    record_tool_call_decision(state, session, tool_name, ToolCallDecision::AutoAccepted);
    return hook_allow_output();
  }
  return request_tool_approval(state, session, tool_name, tool_input, cwd);
}

}  // namespace

McpReply hook_ok_reply() { return {"ok", "text/plain; charset=UTF-8"}; }

nlohmann::json hook_allow_output() { return decision_output("allow", "Approved by user in Corvanite"); }

nlohmann::json hook_deny_output(std::string_view reason) { return decision_output("deny", reason); }

McpReply hook_json_reply(const nlohmann::json& output) {
  return {output.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json"};
}

std::optional<std::string> approval_rule_key(std::string_view tool_name, const nlohmann::json& tool_input) {
  if (tool_name == "Bash") {
    // The first word as the shell reads it; a line it cannot read, by its first run of text.
    const std::string command = bash_command_of(tool_input);
    std::string first;
    if (auto words = shell_word_texts(command)) {
      if (!words->empty()) first = std::move(words->front());
    } else if (const auto runs = split_white_space(command); !runs.empty()) {
      first = runs.front();
    }
    if (first.empty() || first.size() > kMaxRuleKeyBytes) return std::nullopt;
    return "Bash(" + first + ":*)";
  }
  if (is_one_of(kFileEditTools, tool_name)) return std::string("FileEdit");
  if (tool_name.size() > kMaxRuleKeyBytes) return std::nullopt;
  return std::string(tool_name);
}

void finish_plan_mode(McpServerState& state, const McpSession& session) {
  auto task = open_coding_task(session);
  if (!task || task->state != TaskState::Planning) return;
  if (append_now(*task->store, session.task_id, Actor::system(), StateChanged{TaskState::InProgress, {}})) {
    emit_task_updated(state, session);
  }
}

McpReply handle_hook_request(McpServerState& state, const std::optional<McpSession>& session, std::string_view body) {
  if (!session) return hook_ok_reply();
  // A body that is not JSON (or nests too deep) reads as one without a hook name.
  nlohmann::json parsed;
  if (is_valid_utf8(body)) parsed = parse_json_value(body).value_or(nullptr);
  auto hook = read_arguments<HookBody>(parsed);
  if (!hook) {
    // A field past its bound: a tool's use is refused with why, which the agent
    // reads; other hooks change nothing.
    if (text_member(parsed, "hook_event_name") != "PreToolUse") return hook_ok_reply();
    return hook_json_reply(hook_deny_output("Corvanite refused the tool call: " + hook.error().message()));
  }
  const std::string event = hook->hook_event_name.value_or("");

  if (event == "Stop") {
    review_transition(state, *session);
    mark_waiting_for_user(state, *session, false);
  } else if (event == "PreToolUse") {
    if (auto decision = decide_pre_tool_use(state, *session, *hook)) return hook_json_reply(*decision);
  } else if (event == "PostToolUse") {
    if (hook->tool_name == "ExitPlanMode") finish_plan_mode(state, *session);
    mark_waiting_for_user(state, *session, false);
  } else if (event == "Notification") {
    mark_waiting_for_user(state, *session, true);
  } else if (event == "UserPromptSubmit") {
    mark_waiting_for_user(state, *session, false);
  }
  return hook_ok_reply();
}

}  // namespace corvanite
