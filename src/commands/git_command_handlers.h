// The rows of the git-side commands: the review commands, merge and rebase of a task,
// and the reconciliation of a project's sessions on open. The guard that keeps a task
// to one merge or rebase at a time belongs to one call's merge and rebase handlers, so
// every call through the table made from them shares it.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows git_commands();

}  // namespace corvanite
