// Many tracked files at little cost, for tests of listings with a cap: entries put
// straight into a repository's index (what `git ls-files` lists) without writing the
// files to disk. Needs a TestEnvironment; setup failures throw.
#pragma once

#include <filesystem>
#include <string>

namespace corvanite::testing {

// Adds `count` empty files named <prefix>00000, <prefix>00001, ... to the index.
void add_index_entries(const std::filesystem::path& repository, const std::string& prefix, int count);

}  // namespace corvanite::testing
