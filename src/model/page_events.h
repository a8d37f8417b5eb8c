// The events the back end sends the page: each channel's payload as a record,
// declared once with its channel. The emitters below send a record's value form,
// and the page's types of the payloads are generated from the same descriptors
// (page_event_shapes.h), so the two cannot drift apart. Plain values; every
// emitter is safe from any thread (see AppHandle).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/event_emitter.h"

namespace corvanite {

// A task changed outside the page (MCP tool, sync pull).
struct TaskUpdated {
  static constexpr std::string_view channel = events::kTaskUpdated;
  std::string project_id;
  std::string task_id;
};

// The tasks one page of a sync pull changed, each once, told at once: a page holds
// up to a thousand events, and a message per task would have the page read its
// lists again for every one.
struct TasksUpdated {
  static constexpr std::string_view channel = events::kTasksUpdated;
  std::string project_id;
  std::vector<std::string> task_ids;
};

// One block of an interactive session's terminal output.
struct SessionOutput {
  static constexpr std::string_view channel = events::kSessionOutput;
  std::string task_id;
  std::string data;
};

// The agent process of an interactive session ended.
struct SessionExit {
  static constexpr std::string_view channel = events::kSessionExit;
  std::string task_id;
  std::string reason;
};

// A headless run ended; kind is "ask_question", "ai_review" or "generate_tasks".
// error is absent on success; exit_code is absent when the agent did not exit by
// itself or never started.
struct HeadlessRunDone {
  static constexpr std::string_view channel = events::kSessionHeadlessDone;
  std::string task_id;
  std::string kind;
  bool success = true;
  std::optional<std::string> error;
  std::optional<std::int64_t> exit_code;
};

// The agent started or stopped waiting for the user.
struct PermissionState {
  static constexpr std::string_view channel = events::kSessionPermissionState;
  std::string project_id;
  std::string task_id;
  bool waiting = false;
};

// A coding agent reported its work finished.
struct ShouldStop {
  static constexpr std::string_view channel = events::kSessionShouldStop;
  std::string project_id;
  std::string task_id;
};

// A tool call needs the user's decision. always_allow_rule is the rule an "allow
// always" answer would add ("Bash(rm:*)", "FileEdit", a tool's name), absent when
// the call has none. whole_input_bytes is set for a call too large to send whole:
// the name, folder and input are then a view, cut, and the call's whole text of that
// many bytes is read in pieces (read_tool_approval_input).
struct ApprovalRequest {
  static constexpr std::string_view channel = events::kToolApprovalRequest;
  std::string project_id;
  std::string task_id;
  std::string request_id;
  std::string tool_name;
  nlohmann::json tool_input;
  std::string cwd;
  std::optional<std::string> always_allow_rule;
  std::optional<std::int64_t> whole_input_bytes;
};

// An approval request was answered or timed out.
struct ApprovalResolved {
  static constexpr std::string_view channel = events::kToolApprovalResolved;
  std::string project_id;
  std::string task_id;
  std::string request_id;
};

// A piece of the planner's streamed reply.
struct PlanningOutput {
  static constexpr std::string_view channel = events::kPlanningOutput;
  std::string task_id;
  std::string data;
};

// A planning run ended, told as for a headless run.
struct PlanningDone {
  static constexpr std::string_view channel = events::kPlanningDone;
  std::string task_id;
  bool success = true;
  std::optional<std::string> error;
  std::optional<std::int64_t> exit_code;
};

// One step of a merge or rebase.
struct GitProgressStep {
  static constexpr std::string_view channel = events::kGitProgress;
  std::string task_id;
  std::string phase;
  std::string repo;
  std::string message;
};

// Every channel's payload, in the order the page's event map lists them.
using PageEvents = std::tuple<TaskUpdated, TasksUpdated, SessionOutput, SessionExit, HeadlessRunDone, PermissionState, ShouldStop,
                              ApprovalRequest, ApprovalResolved, PlanningOutput, PlanningDone, GitProgressStep>;

// Each emitter sends its channel's record, made of its arguments.
void emit_task_updated(const AppHandle& app, std::string_view project_id, std::string_view task_id);
// Nothing for no tasks.
void emit_tasks_updated(const AppHandle& app, std::string_view project_id, std::span<const std::string> task_ids);
void emit_session_output(const AppHandle& app, std::string_view task_id, std::string_view data);
void emit_session_exit(const AppHandle& app, std::string_view task_id, std::string_view reason);
void emit_session_headless_done(const AppHandle& app, std::string_view task_id, std::string_view kind,
                                const AgentRunEnd& end);
void emit_session_permission_state(const AppHandle& app, std::string_view project_id,
                                   std::string_view task_id, bool waiting);
void emit_session_should_stop(const AppHandle& app, std::string_view project_id, std::string_view task_id);
void emit_tool_approval_request(const AppHandle& app, std::string_view project_id,
                                std::string_view task_id, std::string_view request_id,
                                std::string_view tool_name, nlohmann::json tool_input,
                                std::string_view cwd, const std::optional<std::string>& always_allow_rule,
                                std::optional<std::int64_t> whole_input_bytes = std::nullopt);
void emit_tool_approval_resolved(const AppHandle& app, std::string_view project_id,
                                 std::string_view task_id, std::string_view request_id);
void emit_planning_output(const AppHandle& app, std::string_view task_id, std::string_view data);
void emit_planning_done(const AppHandle& app, std::string_view task_id, const AgentRunEnd& end);
void emit_git_progress(const AppHandle& app, std::string_view task_id, std::string_view phase,
                       std::string_view repo, std::string_view message);

}  // namespace corvanite
