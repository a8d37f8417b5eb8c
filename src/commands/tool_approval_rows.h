// The rows of the tool approval commands: the user's answer to a tool approval and the
// AI safety rating of a pending tool call.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows tool_approval_rows();

}  // namespace corvanite
