// The folder paths the user types: the leading "~" of the home folder, the check and
// canonical form of repository paths before a project is bound to them, and the
// folder listing behind the path completion of the project dialogs. Plain file-system
// reads on the calling thread; no lock, no database. Safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanite {

// "~" alone is the home folder and "~/rest" is rest inside it; anything else (and
// every text when the home folder is unknown) is taken as a path unchanged.
std::filesystem::path expand_tilde(std::string_view text);

// Each path expanded, checked to exist and to hold a ".git" entry (folder or file),
// and made canonical (links and relative parts resolved); same length and order.
// The first bad path fails the whole call with its message:
//   "repo path does not exist: {path}"
//   "cannot access {path} ({reason}). On macOS, grant Corvanite access ..."
//   "not a git repository (no .git in {path})"
//   "cannot read {path}/.git ({reason})"
//   "io error: {reason}" when the canonical path cannot be found.
Result<std::vector<std::string>> validate_repo_paths(const std::vector<std::string>& paths);

// The command list_directory: the names in the folder (or, for a file, in the folder
// that holds it), hidden names and names that are not UTF-8 left out, folders with a
// trailing "/", sorted by their bytes. Every failure gives what could be listed,
// possibly nothing.
std::vector<std::string> list_directory(std::string path);

}  // namespace corvanite
