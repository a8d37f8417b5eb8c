// The user's home folder: $HOME when it is set and not empty, else the home
// folder of the password database entry of the real user. Reads the environment
// on every call (nothing is cached); safe from any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace corvanite {

// None when neither source names a folder.
std::optional<std::filesystem::path> home_dir();

}  // namespace corvanite
