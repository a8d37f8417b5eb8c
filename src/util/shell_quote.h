// Quoting for a POSIX shell line, for the few places where the program writes one
// (the hook commands the agent runs, the pop-out launcher script). Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

// The text in single quotes for a POSIX shell, each single quote inside written '\''.
std::string shell_single_quote(std::string_view text);
std::vector<std::string> shell_single_quote(const std::vector<std::string>& texts);

}  // namespace corvanite
