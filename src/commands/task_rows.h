// The rows of the task commands: tasks and their edits, labels,
// history, usage, the projection rebuild, demo tasks, code references and the code
// tree, and the two transcript reads.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows task_rows();

}  // namespace corvanite
