// Wires the issue-tracker commands (Linear and GitHub imports, pull requests) into
// the command table.
#pragma once

namespace corvanite {

class CommandTable;

void install_integration_handlers(CommandTable& table);

}  // namespace corvanite
