// The user's profile (home) folder: the parent of the default data directory, of
// the key file's folder and of the agent's own files, and the meaning of "~".
// Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace corvanite {

// $HOME when it is set and not empty, else the home folder of the password
// database entry of the current user; none when neither is available.
std::optional<std::filesystem::path> profile_dir();

}  // namespace corvanite
