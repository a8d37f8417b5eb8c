// Wires the cloud commands (accounts, and the link of a project to a cloud project)
// into the command table.
#pragma once

namespace corvanite {

class CommandTable;

void install_cloud_command_handlers(CommandTable& table);

}  // namespace corvanite
