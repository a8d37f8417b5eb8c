// The project and repository commands: list, read, create, bind and unbind
// repositories, archive and restore. Each runs its registry work in one registry
// phase of the command path's StoreCache; repository paths are checked before the
// lock is taken. Safe from any thread (the phases serialise the store work).
#pragma once

#include <string>
#include <vector>

#include "commands/app_state.h"
#include "store/registry.h"
#include "util/error.h"

namespace corvanite {

// Every project, archived ones included, by name without regard to ASCII case.
Result<std::vector<Project>> list_projects(AppState& state);
Result<Project> get_project(AppState& state, const std::string& project_id);
// Registers the project (paths checked and made canonical first, the key trimmed and
// upper-cased) and opens its event store.
Result<Project> create_project(AppState& state, const std::string& name, const std::string& key,
                               const std::vector<std::string>& repo_paths);
// Binds the paths the project does not have yet, after the ones it has.
Result<Project> add_project_repos(AppState& state, const std::string& project_id,
                                  const std::vector<std::string>& repo_paths);
// Unbinds the path, compared exactly with the stored text (not expanded or resolved).
Result<Project> remove_project_repo(AppState& state, const std::string& project_id,
                                    const std::string& repo_path);
Result<void> archive_project(AppState& state, const std::string& project_id);
Result<void> unarchive_project(AppState& state, const std::string& project_id);

}  // namespace corvanite
