#include "commands/task_cancel_commands.h"

#include "agent/session_end.h"
#include "commands/task_edit.h"
#include "store/operation_notes.h"
#include "store/store_phases.h"

namespace corvanite {

Result<Task> cancel_task(AppState& state, const std::string& project_id, const std::string& task_id) {
  // A cancel that fails on the way (its record refused, a disk full) keeps its note:
  // the next start finishes it.
  NotedOperation noted(project_id, task_id, kCancelOperation);
  CORVANITE_TRY(noted.write(nlohmann::json::object()));
  CORVANITE_TRY(end_session_for_cancel(session_context(state), project_id, task_id));
  // The move to canceled is the user's edit, so it wakes the project's sync engine.
  Task canceled = CORVANITE_TRY(apply_task_event(state, project_id, task_id, StateChanged{TaskState::Canceled, std::nullopt}));
  noted.settled();
  return canceled;
}

Result<void> recover_interrupted_cancel(AppState& state, const std::string& project_id, const std::string& task_id) {
  if (!read_operation_note(project_id, task_id, kCancelOperation)) return {};
  const auto task = load_task_locked(state.db, project_id, task_id);
  if (task) {
    CORVANITE_TRY(end_session_for_cancel(session_context(state), project_id, task_id));
    if (task->state != TaskState::Canceled) {
      CORVANITE_TRY(apply_task_event(state, project_id, task_id, StateChanged{TaskState::Canceled, std::nullopt}));
    }
  } else if (!leaves_nothing_to_finish(task.error())) {
    return std::unexpected(task.error());  // its store cannot be read now: the next try finishes it
  }
  clear_operation_note(project_id, task_id, kCancelOperation);
  return {};
}

}  // namespace corvanite
