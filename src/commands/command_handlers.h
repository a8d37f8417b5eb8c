// Wires the command handlers of this build into the command table. Every command that
// is not bound here answers that it is not available in this build.
#pragma once

namespace corvanite {

class CommandTable;

void install_command_handlers(CommandTable& table);

}  // namespace corvanite
