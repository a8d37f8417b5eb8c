// The rows of the git-side commands: the review commands, merge and rebase of a task,
// and the reconciliation of a project's sessions on open. Each call makes one guard,
// shared by its merge and rebase handlers, that keeps a task to one merge or rebase at
// a time: every call through a table made from those rows shares it.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows git_rows();

}  // namespace corvanite
