/*
 * Turns typed arguments into the JSON payloads of the page's events and sends each under its
 * channel name through the AppHandle it is given. Strings pass through text(), which copies them
 * into the payload, and the two done events also pass through with_run_end(), so a run's outcome
 * has the same shape in both. No state is kept between calls, and nothing comes back to the
 * caller. With an empty handle the payload is still built and then discarded.
 */
#include "util/event_emitter.h"

#include <string>

namespace corvanite {

namespace {

// The copy into a std::string makes the payload own its characters: the event may be delivered
// after the caller's buffer behind the view has gone.
nlohmann::json text(std::string_view value) { return std::string(value); }

// {"success", "error", "exitCode"} added to a done event's payload.
nlohmann::json with_run_end(nlohmann::json payload, const AgentRunEnd& end) {
  payload["success"] = end.success;
  // A successful run sends null even if `error` holds text; a failed run with no text sends "", so
  // null here goes with success alone.
  payload["error"] = end.success ? nlohmann::json(nullptr) : text(end.error);
  // The test is for presence, not for the value: an exit status of 0 is sent as 0, and null means
  // that there was none.
  payload["exitCode"] = end.exit_code ? nlohmann::json(*end.exit_code) : nlohmann::json(nullptr);
  return payload;
}

}  // namespace

void emit_task_updated(const AppHandle& app, std::string_view project_id, std::string_view task_id) {
  app.emit(events::kTaskUpdated, {{"projectId", text(project_id)}, {"taskId", text(task_id)}});
}

void emit_session_output(const AppHandle& app, std::string_view task_id, std::string_view data) {
  app.emit(events::kSessionOutput, {{"taskId", text(task_id)}, {"data", text(data)}});
}

void emit_session_exit(const AppHandle& app, std::string_view task_id, std::string_view reason) {
  app.emit(events::kSessionExit, {{"taskId", text(task_id)}, {"reason", text(reason)}});
}

void emit_session_headless_done(const AppHandle& app, std::string_view task_id, std::string_view kind,
                                const AgentRunEnd& end) {
  // The braces make an object of two pairs, to which the run's end adds three, so the page gets
  // five keys.
  app.emit(events::kSessionHeadlessDone, with_run_end({{"taskId", text(task_id)}, {"kind", text(kind)}}, end));
}

void emit_session_permission_state(const AppHandle& app, std::string_view project_id,
                                   std::string_view task_id, bool waiting) {
  app.emit(events::kSessionPermissionState,
           {{"projectId", text(project_id)}, {"taskId", text(task_id)}, {"waiting", waiting}});
}

void emit_session_should_stop(const AppHandle& app, std::string_view project_id, std::string_view task_id) {
  app.emit(events::kSessionShouldStop, {{"projectId", text(project_id)}, {"taskId", text(task_id)}});
}

void emit_tool_approval_request(const AppHandle& app, std::string_view project_id,
                                std::string_view task_id, std::string_view request_id,
                                std::string_view tool_name, nlohmann::json tool_input,
                                std::string_view cwd, const std::optional<std::string>& always_allow_rule) {
  // The tool's input goes in as the JSON it already is, moved rather than turned into a string.
  // The rule's key is present even without a rule, with null as its value.
  app.emit(events::kToolApprovalRequest,
           {{"projectId", text(project_id)},
            {"taskId", text(task_id)},
            {"requestId", text(request_id)},
            {"toolName", text(tool_name)},
            {"toolInput", std::move(tool_input)},
            {"cwd", text(cwd)},
            {"alwaysAllowRule", always_allow_rule ? text(*always_allow_rule) : nlohmann::json(nullptr)}});
}

void emit_tool_approval_resolved(const AppHandle& app, std::string_view project_id,
                                 std::string_view task_id, std::string_view request_id) {
  app.emit(events::kToolApprovalResolved,
           {{"projectId", text(project_id)}, {"taskId", text(task_id)}, {"requestId", text(request_id)}});
}

void emit_planning_output(const AppHandle& app, std::string_view task_id, std::string_view data) {
  app.emit(events::kPlanningOutput, {{"taskId", text(task_id)}, {"data", text(data)}});
}

void emit_planning_done(const AppHandle& app, std::string_view task_id, const AgentRunEnd& end) {
  app.emit(events::kPlanningDone, with_run_end({{"taskId", text(task_id)}}, end));
}

void emit_git_progress(const AppHandle& app, std::string_view task_id, std::string_view phase,
                       std::string_view repo, std::string_view message) {
  app.emit(events::kGitProgress, {{"taskId", text(task_id)},
                                  {"phase", text(phase)},
                                  {"repo", text(repo)},
                                  {"message", text(message)}});
}

}  // namespace corvanite
