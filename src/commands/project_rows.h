// The rows of the project commands: projects and their repositories, the folder
// listing of the repository picker, and the files of a project's repositories.
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows project_rows();

}  // namespace corvanite
