// Wires the task commands into the command table: tasks and their edits, labels,
// history, usage, the projection rebuild, demo tasks, code references and the code
// tree, and the two transcript reads.
#pragma once

namespace corvanite {

class CommandTable;

void install_task_command_handlers(CommandTable& table);

}  // namespace corvanite
