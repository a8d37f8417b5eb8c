/*
 * Lists the tracked files of a project's repositories and writes them as JSON. The command loads
 * the project first and then passes its paths to the git listing; both JSON forms go through one
 * record writer, so a single file and a list element look the same.
 */
#include "commands/repo_files.h"

#include "git/repo_queries.h"
#include "model/json_records.h"
#include "model/json_writer.h"
#include "model/repo_name.h"
#include "store/store_phases.h"

namespace corvanite {
namespace {

void write_repo_file(JsonWriter& writer, const RepoFile& file) {
  writer.begin_object();
  writer.string_field("repo", file.repo);
  writer.string_field("path", file.path);
  writer.end_object();
}

}  // namespace

std::string to_json_text(const RepoFile& file) { return record_to_json_text(file, write_repo_file); }

std::string to_json_text(const std::vector<RepoFile>& files) {
  return records_to_json_text(std::span<const RepoFile>(files), write_repo_file);
}

std::vector<RepoFile> tracked_files_of(const std::vector<std::string>& repo_paths) {
  std::vector<RepoFile> files;
  for (const std::string& repo_path : repo_paths) {
    const std::string repo = repo_display_name(repo_path);
    for (std::string& path : list_tracked_files(repo_path)) {
      // The path is moved out of git's list, while the repository name is copied because its later
      // files need it too.
      files.push_back({repo, std::move(path)});
      // With 15000 files in the first repository and 8000 in the second, this returns after 5000
      // of the second.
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
