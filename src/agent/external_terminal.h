// Starting the user's terminal program: the project's terminal application setting
// when there is one, else the desktop's terminal (x-terminal-emulator, else the
// first of gnome-terminal, konsole and xterm on PATH). The program is started
// detached and never waited for. Safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "util/error.h"

namespace corvanite {

// Runs a script in a new terminal window. A set terminal application gets the
// script as its only argument; the desktop's terminal is asked to execute it.
// "io error: {}" when the program cannot be started or none is found.
Result<void> launch_terminal(const std::string& script, const std::optional<std::string>& terminal_app);

// Opens a new terminal window in `folder`: the program with no arguments, started there.
Result<void> open_terminal_in(const std::string& folder, const std::optional<std::string>& terminal_app);

}  // namespace corvanite
