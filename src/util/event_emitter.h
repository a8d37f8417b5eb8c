// Events from the back end to the page. An EventEmitter hands a named event with a
// JSON payload to the host, which delivers it on the main thread in order; AppHandle
// is the cheap copyable handle that commands, the MCP server, agent threads and sync
// engines keep to send them. Every member here is safe to call from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanite {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Queues one event for the page. Never fails visibly: an event that cannot be
  // delivered (no page, the application exiting) is dropped.
  virtual void emit(std::string_view event, nlohmann::json payload) = 0;
};

// The application handle. A default-constructed handle sends nothing, which is what
// a background service started before the host was ready has to work with.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<EventEmitter> emitter) : emitter_(std::move(emitter)) {}

  void emit(std::string_view event, nlohmann::json payload) const {
    if (emitter_) emitter_->emit(event, std::move(payload));
  }
  explicit operator bool() const { return emitter_ != nullptr; }

 private:
  std::shared_ptr<EventEmitter> emitter_;
};

// The event channels of the page, with one helper per channel that builds its payload.
namespace events {
inline constexpr std::string_view kTaskUpdated = "task://updated";
inline constexpr std::string_view kSessionOutput = "session://output";
inline constexpr std::string_view kSessionExit = "session://exit";
inline constexpr std::string_view kSessionHeadlessDone = "session://headless-done";
inline constexpr std::string_view kSessionPermissionState = "session://permission-state";
inline constexpr std::string_view kSessionShouldStop = "session://should-stop";
inline constexpr std::string_view kToolApprovalRequest = "tool://approval-request";
inline constexpr std::string_view kToolApprovalResolved = "tool://approval-resolved";
inline constexpr std::string_view kPlanningOutput = "planning://output";
inline constexpr std::string_view kPlanningDone = "planning://done";
inline constexpr std::string_view kGitProgress = "git://progress";
}  // namespace events

// How a one-shot agent run (a headless job, a planning turn) ended, as its done
// event tells the page: whether it succeeded and, when not, the agent's own error
// text and its exit status (none when it did not exit by itself or never started).
struct AgentRunEnd {
  bool success = true;
  std::string error{};
  std::optional<int> exit_code{};
};

// A task changed outside the page (MCP tool, sync pull): {projectId, taskId}.
void emit_task_updated(const AppHandle& app, std::string_view project_id, std::string_view task_id);
// One block of an interactive session's terminal output: {taskId, data}.
void emit_session_output(const AppHandle& app, std::string_view task_id, std::string_view data);
// The agent process of an interactive session ended: {taskId, reason}.
void emit_session_exit(const AppHandle& app, std::string_view task_id, std::string_view reason);
// A headless run ended: {taskId, kind, success, error, exitCode}; kind is
// "ask_question", "ai_review" or "generate_tasks"; error is null on success.
void emit_session_headless_done(const AppHandle& app, std::string_view task_id, std::string_view kind,
                                const AgentRunEnd& end);
// The agent started or stopped waiting for the user: {projectId, taskId, waiting}.
void emit_session_permission_state(const AppHandle& app, std::string_view project_id,
                                   std::string_view task_id, bool waiting);
// A coding agent reported its work finished: {projectId, taskId}.
void emit_session_should_stop(const AppHandle& app, std::string_view project_id, std::string_view task_id);
// A tool call needs the user's decision:
// {projectId, taskId, requestId, toolName, toolInput, cwd, alwaysAllowRule}, where
// alwaysAllowRule is the rule an "allow always" answer would add (null: none).
void emit_tool_approval_request(const AppHandle& app, std::string_view project_id,
                                std::string_view task_id, std::string_view request_id,
                                std::string_view tool_name, nlohmann::json tool_input,
                                std::string_view cwd, const std::optional<std::string>& always_allow_rule);
// An approval request was answered or timed out: {projectId, taskId, requestId}.
void emit_tool_approval_resolved(const AppHandle& app, std::string_view project_id,
                                 std::string_view task_id, std::string_view request_id);
// A piece of the planner's streamed reply: {taskId, data}.
void emit_planning_output(const AppHandle& app, std::string_view task_id, std::string_view data);
// A planning run ended: {taskId, success, error, exitCode}, as for a headless run.
void emit_planning_done(const AppHandle& app, std::string_view task_id, const AgentRunEnd& end);
// One step of a merge or rebase: {taskId, phase, repo, message}.
void emit_git_progress(const AppHandle& app, std::string_view task_id, std::string_view phase,
                       std::string_view repo, std::string_view message);

}  // namespace corvanite
