// The interactive agent session commands: start, resume and continue, stop, cancel,
// the front end's report that a session ended, and the terminal's input, output and
// size.
#pragma once

namespace corvanite {

class CommandTable;

void install_session_command_handlers(CommandTable& table);

}  // namespace corvanite
