// The rows of the settings commands (the keys, the agent's model, image and terminal,
// the auto-accept threshold, the GitHub repository, the sandbox), the environment
// checks, and the project's sync status and forced sync.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows settings_rows();

}  // namespace corvanite
