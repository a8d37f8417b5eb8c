// Wires the git-side commands into the command table: the review commands, merge
// and rebase of a task, and the reconciliation of a project's sessions on open.
// The guard that keeps a task to one merge or rebase at a time belongs to the
// table's merge and rebase handlers, so every call through one table shares it.
#pragma once

namespace corvanite {

class CommandTable;

void install_git_command_handlers(CommandTable& table);

}  // namespace corvanite
