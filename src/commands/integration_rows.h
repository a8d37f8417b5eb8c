// The rows of the issue-tracker commands: Linear and GitHub imports, pull requests.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows integration_rows();

}  // namespace corvanite
