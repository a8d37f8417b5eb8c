/*
 * Answers a project's tracked files in two steps: the project is loaded from the registry, then
 * git is asked about each of its repositories in turn.
 */
#include "commands/project_repo_file_commands.h"

#include "commands/reply_shapes.h"
#include "git/repo_queries.h"
#include "model/repo_name.h"
#include "store/store_phases.h"

namespace corvanite {

std::string to_json_text(const RepoFile& file) { return json_detail::write_document(file); }

std::string to_json_text(const std::vector<RepoFile>& files) {
  return json_detail::write_list(std::span<const RepoFile>(files));
}

std::vector<RepoFile> tracked_files_of(const std::vector<std::string>& repo_paths) {
  std::vector<RepoFile> files;
  for (const std::string& repo_path : repo_paths) {
    const std::string repo = repo_display_name(repo_path);
    for (std::string& path : list_tracked_files(repo_path)) {
      files.push_back({repo, std::move(path)});
      // Tested after each push, so the list stops at exactly the limit, even in the middle of a
      // repository, and git is not run for the later ones.
      if (files.size() == kRepoFileListLimit) return files;
    }
  }
  return files;
}

Result<std::vector<RepoFile>> list_repo_files(AppState& state, const std::string& project_id) {
  const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
  return tracked_files_of(project.repo_paths);
}

}  // namespace corvanite
