// The fixed form of what git prints for the commands whose output the program
// reads. A user's configuration (signatures shown by log, untracked files hidden
// from status, colour, other diff prefixes, a longer abbreviation, an external
// diff driver) must not change what is parsed, so every git call states these
// itself. Pure function; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace corvanite {

// `arguments` (a git subcommand and its own arguments, possibly after global
// options) with the words that fix git's output: no pager, the default
// abbreviation and unquoted paths for every command, and after the subcommand
// what that command shows: for log and show no signature check, for log, show
// and diff no colour, no external diff and the "a/" and "b/" prefixes, for status
// every untracked file.
std::vector<std::string> with_fixed_output_form(const std::vector<std::string>& arguments);

}  // namespace corvanite
