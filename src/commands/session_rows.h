// The interactive agent session commands: start, resume and continue, stop, cancel,
// the front end's report that a session ended, and the terminal's input, output and
// size.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows session_rows();

}  // namespace corvanite
