// Every command of this build: the rows of all topic files, gathered in one order.
// That order is the command table's.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows all_command_rows();

}  // namespace corvanite
