// The rows of the agent commands beyond the interactive session's own: planning
// conversations, the pop-out to an external terminal, opening a terminal in a
// task's worktree, and the agent's skills.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows agent_rows();

}  // namespace corvanite
