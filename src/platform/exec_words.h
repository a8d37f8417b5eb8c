// The words a child program is started with: the "NAME=VALUE" entries of its
// environment and the null-terminated pointer lists that execve and posix_spawn take.
// Shared by the plain process runner and the pseudo-terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvanite {

// "NAME=VALUE" entries of this process's own environment.
std::vector<std::string> own_environment_entries();

// Sets `name` to `value` in `entries` (replacing any earlier entry of that name), or
// removes it when `value` is none.
void set_environment_entry(std::vector<std::string>& entries, const std::string& name,
                           const std::optional<std::string>& value);

// Pointers to the words followed by a null pointer; valid while `words` is unchanged.
std::vector<char*> null_terminated(std::vector<std::string>& words);

}  // namespace corvanite
