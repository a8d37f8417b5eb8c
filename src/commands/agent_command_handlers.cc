#include "commands/agent_command_handlers.h"

#include "commands/planning_commands.h"
#include "commands/popout_commands.h"

namespace corvanite {

void install_agent_command_handlers(CommandTable& table) {
  table.bind("planning_message", &planning_message);
  table.bind("popout_session", &popout_session);
  table.bind("open_in_terminal", &open_in_terminal);
}

}  // namespace corvanite
