// The words a child program is started with: the "NAME=VALUE" entries of its
// environment and the null-terminated pointer lists that execve and posix_spawn take.
// Shared by the plain process runner and the pseudo-terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

// Every variable of the program's own settings begins with this. They hold what
// grants access to the program (the browser host's token) or steers it (its data
// folder, its endpoints), and no child program is meant to see them: an agent that
// read the browser host's token could approve its own tool calls.
inline constexpr std::string_view kOwnVariablePrefix = "CORVANITE_";

// "NAME=VALUE" entries of this process's environment as a child inherits it: all of
// it but the program's own variables.
std::vector<std::string> inherited_environment_entries();

// Sets `name` to `value` in `entries` (replacing any earlier entry of that name), or
// removes it when `value` is none.
void set_environment_entry(std::vector<std::string>& entries, const std::string& name,
                           const std::optional<std::string>& value);

// Pointers to the words followed by a null pointer; valid while `words` is unchanged.
std::vector<char*> null_terminated(std::vector<std::string>& words);

}  // namespace corvanite
