/*
 * Builds the rows of the interactive session commands, split by how they reach a task. Start,
 * resume and continue are wrapped by on_claimed_task, stop and the exit report by
 * on_session_context, and cancel does its claim and recovery in its own lambda; these are all
 * marked kTaskQueue. The terminal commands stay on kMain and go straight to the session map,
 * without a claim.
 */
#include "commands/session_rows.h"

#include <cstdint>
#include <string>

#include "agent/session_end.h"
#include "agent/session_map.h"
#include "agent/session_start.h"
#include "commands/app_state.h"
#include "commands/claimed_task.h"
#include "commands/command_row.h"
#include "commands/task_cancel_commands.h"
#include "commands/task_edit.h"
#include "commands/task_json.h"

namespace corvanite {

CommandRows session_rows() {
  using namespace command_spelling;
  return {
    command({"start_task", kAppState, kTaskQueue, {text("projectId"), text("taskId"), flag("plan")}},
            on_claimed_task(&start_task)),
    command({"resume_task", kAppState, kTaskQueue, {text("projectId"), text("taskId")}},
            on_claimed_task(&resume_task)),
    command({"continue_with_prompt", kAppState, kTaskQueue, {text("projectId"), text("taskId"), text("prompt")}},
            on_claimed_task(&continue_with_prompt)),
    command({"stop_session", kState, kTaskQueue, {text("projectId"), text("taskId")}},
            on_session_context(&stop_session)),
    command({"session_exited", kState, kTaskQueue, {text("projectId"), text("taskId"), text("reason")}},
            on_session_context(&session_exited)),
    command({"cancel_task", kState, kTaskQueue, {text("projectId"), text("taskId")}},
            [](AppState& state, const std::string& project_id, const std::string& task_id) -> Result<Task> {
              // Kept in a named variable so that the claim lasts through the recovery and the
              // cancel below. If it cannot be had, the command ends here with that error and the
              // task is left as it was.
              const auto claim = CORVANITE_TRY(state.git_operations.claim(task_id, kTaskLaunchOrCleanUp));
              // Recovery comes before the cancel, so that cancel_task starts from its outcome; if
              // it fails, the error is returned and cancel_task is not called.
              CORVANITE_TRY(recover_task_operations(state, project_id, task_id));
              return cancel_task(state, project_id, task_id);
            }),

    // the terminal view of a running session
    command({"session_input", kState, kMain, {text("taskId"), text("data")}},
            [](AppState& state, std::string task_id, std::string data) {
              return session_input(state.sessions, task_id, data);
            }),
    command({"session_resize", kState, kMain, {text("taskId"), u16("rows"), u16("cols")}},
            [](AppState& state, std::string task_id, std::uint16_t rows, std::uint16_t cols) {
              // Both sizes are 16-bit numbers, so the order, rows before columns, must be kept by
              // hand.
              return session_resize(state.sessions, task_id, rows, cols);
            }),
    command({"session_output", kState, kMain, {text("taskId")}},
            [](AppState& state, std::string task_id) {
              return session_output(state.sessions, task_id);
            }),
  };
}

}  // namespace corvanite
