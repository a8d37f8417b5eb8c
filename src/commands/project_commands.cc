#include "commands/project_commands.h"

#include <algorithm>

#include "commands/project_path_commands.h"
#include "git/task_branch.h"
#include "store/store_phases.h"
#include "util/clock.h"

namespace corvanite {
namespace {

// Each repository's task worktree folder is named after the repository's folder, so
// two repositories of one project must not share that name. `current` are the
// project's repositories, `added` the canonical paths about to join them.
Result<void> check_repo_names_free(const std::vector<std::string>& current, const std::vector<std::string>& added) {
  std::vector<std::string> all = current;
  for (const std::string& path : added) {
    if (std::ranges::find(all, path) != all.end()) continue;  // the same repository again
    const std::string name = repo_folder_name(path);
    const auto taken = std::ranges::find_if(all, [&](const std::string& other) { return repo_folder_name(other) == name; });
    if (taken != all.end()) {
      return std::unexpected(Error::other("two repositories of the project would have the name \"" + name + "\": " + *taken +
                                          " and " + path +
                                          " (the task worktrees are named after the folders; rename one of them)"));
    }
    all.push_back(path);
  }
  return {};
}

}  // namespace

Result<std::vector<Project>> list_projects(AppState& state) {
  return with_registry(state.db, [](Registry& registry) { return registry.list_all_projects(); });
}

Result<Project> get_project(AppState& state, const std::string& project_id) {
  return load_project_locked(state.db, project_id);
}

Result<Project> create_project(AppState& state, const std::string& name, const std::string& key,
                               const std::vector<std::string>& repo_paths) {
  const std::vector<std::string> canonical_paths = CORVANITE_TRY(validate_repo_paths(repo_paths));
  CORVANITE_TRY(check_repo_names_free({}, canonical_paths));
  const std::int64_t created_at = now_millis();
  Project project = CORVANITE_TRY(with_registry(state.db, [&](Registry& registry) {
    return registry.insert_project(name, key, canonical_paths, created_at);
  }));
  // Second phase: open the new project's event store so that its corvanite.db exists
  // from the start. If it fails the project stays registered; the next command that
  // needs the store opens it.
  CORVANITE_TRY(with_project_store(state.db, project.id, [](ProjectStore&) -> Result<void> { return {}; }));
  return project;
}

Result<Project> add_project_repos(AppState& state, const std::string& project_id,
                                  const std::vector<std::string>& repo_paths) {
  // Path errors come before an unknown project: the paths are checked first.
  const std::vector<std::string> canonical_paths = CORVANITE_TRY(validate_repo_paths(repo_paths));
  const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
  CORVANITE_TRY(check_repo_names_free(project.repo_paths, canonical_paths));
  return with_registry(state.db, [&](Registry& registry) {
    return registry.insert_project_repos(project_id, canonical_paths);
  });
}

Result<Project> remove_project_repo(AppState& state, const std::string& project_id,
                                    const std::string& repo_path) {
  return with_registry(state.db, [&](Registry& registry) { return registry.delete_project_repo(project_id, repo_path); });
}

Result<void> archive_project(AppState& state, const std::string& project_id) {
  return with_registry(state.db, [&](Registry& registry) { return registry.mark_project_archived(project_id); });
}

Result<void> unarchive_project(AppState& state, const std::string& project_id) {
  return with_registry(state.db, [&](Registry& registry) { return registry.mark_project_unarchived(project_id); });
}

}  // namespace corvanite
