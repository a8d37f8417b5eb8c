/*
 * Sends the page its events. Each emitter copies its string views into an owning payload record,
 * and one template turns that record into a JSON value and emits it on the channel named by the
 * record's type. Nothing is queued or remembered here between calls. The records are filled by
 * position, so the argument order in the braces must follow the member order in page_events.h;
 * neighbouring strings swapped by mistake would still compile.
 */
#include "model/page_events.h"

#include "model/page_event_shapes.h"

namespace corvanite {

namespace {

// The channel comes from the payload type, so an emitter cannot pair a record with another event's
// channel. A new payload needs both a static channel member and a descriptor in
// page_event_shapes.h.
template <class Payload>
void emit_page_event(const AppHandle& app, const Payload& payload) {
  app.emit(Payload::channel, json_detail::record_to_value(payload));
}

// The error and exit status a done event carries; no error text on success.
std::optional<std::string> run_error(const AgentRunEnd& end) {
  // Text left in end.error is dropped when the run succeeded, so the page does not get an error
  // beside success.
  return end.success ? std::nullopt : std::optional<std::string>(end.error);
}

std::optional<std::int64_t> run_exit_code(const AgentRunEnd& end) {
  // The test asks whether a status is present, not whether it is nonzero, so an exit status of 0
  // is sent as 0.
  return end.exit_code ? std::optional<std::int64_t>(*end.exit_code) : std::nullopt;
}

}  // namespace

void emit_task_updated(const AppHandle& app, std::string_view project_id, std::string_view task_id) {
  emit_page_event(app, TaskUpdated{std::string(project_id), std::string(task_id)});
}

void emit_tasks_updated(const AppHandle& app, std::string_view project_id, std::span<const std::string> task_ids) {
  if (task_ids.empty()) return;
  // Ids are copied in the order given with no check for repeats, so the caller must pass each one
  // once.
  emit_page_event(app, TasksUpdated{std::string(project_id), {task_ids.begin(), task_ids.end()}});
}

// One event per call: data is neither joined with earlier output nor split.
void emit_session_output(const AppHandle& app, std::string_view task_id, std::string_view data) {
  emit_page_event(app, SessionOutput{std::string(task_id), std::string(data)});
}

void emit_session_exit(const AppHandle& app, std::string_view task_id, std::string_view reason) {
  emit_page_event(app, SessionExit{std::string(task_id), std::string(reason)});
}

void emit_session_headless_done(const AppHandle& app, std::string_view task_id, std::string_view kind,
                                const AgentRunEnd& end) {
  emit_page_event(app, HeadlessRunDone{std::string(task_id), std::string(kind), end.success, run_error(end),
                                       run_exit_code(end)});
}

void emit_session_permission_state(const AppHandle& app, std::string_view project_id,
                                   std::string_view task_id, bool waiting) {
  emit_page_event(app, PermissionState{std::string(project_id), std::string(task_id), waiting});
}

void emit_session_should_stop(const AppHandle& app, std::string_view project_id, std::string_view task_id) {
  emit_page_event(app, ShouldStop{std::string(project_id), std::string(task_id)});
}

// tool_input is taken by value and moved into the record, so a caller that moves its JSON in
// avoids copying a large input. whole_input_bytes is passed on as given: cutting an oversized call
// and measuring its whole text must be done before this call.
void emit_tool_approval_request(const AppHandle& app, std::string_view project_id,
                                std::string_view task_id, std::string_view request_id,
                                std::string_view tool_name, nlohmann::json tool_input,
                                std::string_view cwd, const std::optional<std::string>& always_allow_rule,
                                std::optional<std::int64_t> whole_input_bytes) {
  emit_page_event(app, ApprovalRequest{std::string(project_id), std::string(task_id), std::string(request_id),
                                       std::string(tool_name), std::move(tool_input), std::string(cwd),
                                       always_allow_rule, whole_input_bytes});
}

void emit_tool_approval_resolved(const AppHandle& app, std::string_view project_id,
                                 std::string_view task_id, std::string_view request_id) {
  emit_page_event(app, ApprovalResolved{std::string(project_id), std::string(task_id), std::string(request_id)});
}

void emit_planning_output(const AppHandle& app, std::string_view task_id, std::string_view data) {
  emit_page_event(app, PlanningOutput{std::string(task_id), std::string(data)});
}

// A failed run without an exit status is sent with success false, its error text and no exit code.
void emit_planning_done(const AppHandle& app, std::string_view task_id, const AgentRunEnd& end) {
  emit_page_event(app, PlanningDone{std::string(task_id), end.success, run_error(end), run_exit_code(end)});
}

void emit_git_progress(const AppHandle& app, std::string_view task_id, std::string_view phase,
                       std::string_view repo, std::string_view message) {
  emit_page_event(app, GitProgressStep{std::string(task_id), std::string(phase), std::string(repo),
                                       std::string(message)});
}

}  // namespace corvanite
