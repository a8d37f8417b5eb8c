// Installs the agent commands beyond the interactive session's own: planning
// conversations, the pop-out to an external terminal, opening a terminal in a
// task's worktree, and the agent's skills.
#pragma once

#include "commands/command_table.h"

namespace corvanite {

void install_agent_command_handlers(CommandTable& table);

}  // namespace corvanite
