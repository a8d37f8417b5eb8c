/*
 * Builds the rows of the interactive session commands. Those that change a task's session name
 * their handler directly, so the arguments reach it as they come. The terminal commands go through
 * small lambdas, because their functions work on the session map and not on the whole AppState.
 */
#include "commands/session_command_handlers.h"

#include <cstdint>
#include <string>

#include "agent/session_map.h"
#include "commands/command_row.h"
#include "commands/session_end.h"
#include "commands/session_start.h"
#include "commands/task_json.h"

namespace corvanite {

CommandRows session_commands() {
  using namespace command_spelling;
  // The start, resume and continue rows are marked kAppState and the rest kState, so a handler
  // moved between the groups needs its mark checked as well.
  return {
    command({"start_task", kAppState, kMain, {text("projectId"), text("taskId"), flag("plan")}}, &start_task),
    command({"resume_task", kAppState, kMain, {text("projectId"), text("taskId")}}, &resume_task),
    command({"continue_with_prompt", kAppState, kMain, {text("projectId"), text("taskId"), text("prompt")}},
            &continue_with_prompt),
    command({"stop_session", kState, kMain, {text("projectId"), text("taskId")}}, &stop_session),
    command({"session_exited", kState, kMain, {text("projectId"), text("taskId"), text("reason")}}, &session_exited),
    command({"cancel_task", kState, kMain, {text("projectId"), text("taskId")}}, &cancel_task),

    // the terminal view of a running session
    command({"session_input", kState, kMain, {text("taskId"), text("data")}},
            [](AppState& state, std::string task_id, std::string data) {
              // Only the session map is passed on; no project id is needed, as the task id alone
              // picks the session.
              return session_input(state.sessions, task_id, data);
            }),
    command({"session_resize", kState, kMain, {text("taskId"), u16("rows"), u16("cols")}},
            [](AppState& state, std::string task_id, std::uint16_t rows, std::uint16_t cols) {
              // Rows come before columns here, in the row's argument list and in the call; both
              // are 16-bit numbers, so the compiler would not notice a swap.
              return session_resize(state.sessions, task_id, rows, cols);
            }),
    command({"session_output", kState, kMain, {text("taskId")}},
            [](AppState& state, std::string task_id) {
              return session_output(state.sessions, task_id);
            }),
  };
}

}  // namespace corvanite
