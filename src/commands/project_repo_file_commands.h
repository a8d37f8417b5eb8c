// The files git tracks in a project's repositories, which the front end offers when
// the user types a file reference: the command list_repo_files. The project is read
// in one registry phase; git runs after the lock is released. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "util/error.h"

namespace corvanite {

// However many repositories and files a project has, no more are listed.
inline constexpr std::size_t kRepoFileListLimit = 20000;

// One tracked file; JSON {"repo","path"} in that order.
struct RepoFile {
  std::string repo;  // the repository's name (the last component of its path)
  std::string path;  // inside the repository, as git lists it

  bool operator==(const RepoFile&) const = default;
};

std::string to_json_text(const RepoFile& file);
std::string to_json_text(const std::vector<RepoFile>& files);

// The tracked files of each repository, in the project's order and git's order,
// stopping at kRepoFileListLimit. A repository where git fails contributes nothing.
std::vector<RepoFile> tracked_files_of(const std::vector<std::string>& repo_paths);

// The command: "project not found: {}" for an unknown project; git never fails it.
Result<std::vector<RepoFile>> list_repo_files(AppState& state, const std::string& project_id);

}  // namespace corvanite
