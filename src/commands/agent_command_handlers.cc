#include "commands/agent_command_handlers.h"

#include "commands/planning_commands.h"

namespace corvanite {

void install_agent_command_handlers(CommandTable& table) {
  table.bind("planning_message", &planning_message);
}

}  // namespace corvanite
