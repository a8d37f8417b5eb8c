#include "commands/session_command_handlers.h"

#include <cstdint>
#include <string>

#include "agent/session_map.h"
#include "commands/command_table.h"
#include "commands/session_end.h"
#include "commands/session_start.h"
#include "commands/task_json.h"

namespace corvanite {

void install_session_command_handlers(CommandTable& table) {
  table.bind("start_task", &start_task);
  table.bind("resume_task", &resume_task);
  table.bind("continue_with_prompt", &continue_with_prompt);
  table.bind("stop_session", &stop_session);
  table.bind("session_exited", &session_exited);
  table.bind("cancel_task", &cancel_task);

  // the terminal view of a running session
  table.bind("session_input", [](AppState& state, std::string task_id, std::string data) {
    return session_input(state.sessions, task_id, data);
  });
  table.bind("session_resize", [](AppState& state, std::string task_id, std::uint16_t rows, std::uint16_t cols) {
    return session_resize(state.sessions, task_id, rows, cols);
  });
  table.bind("session_output", [](AppState& state, std::string task_id) {
    return session_output(state.sessions, task_id);
  });
}

}  // namespace corvanite
