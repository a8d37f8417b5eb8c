// The rows of the cloud commands: accounts, and the link of a project to a cloud
// project.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows cloud_rows();

}  // namespace corvanite
