#include "agent/sandbox_git_access.h"

#include <string>

#include "git/task_repository.h"
#include "git/worktree_record.h"
#include "util/file_io.h"
#include "util/path_form.h"
#include "util/text.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// The object folders the repository's own objects borrow from, as its
// objects/info/alternates lists them (relative ones from the objects folder).
std::vector<fs::path> borrowed_object_folders(const fs::path& common) {
  const fs::path objects = common / "objects";
  std::vector<fs::path> folders;
  const auto listed = read_whole_file(objects / "info" / "alternates");
  if (!listed) return folders;
  for (const std::string_view line : split_non_empty(*listed, '\n')) {
    const std::string_view entry = trim_white_space(line);
    if (entry.empty() || entry.starts_with('#')) continue;
    const fs::path folder(std::string{entry});
    folders.push_back(resolved_path(folder.is_absolute() ? folder : objects / folder));
  }
  return folders;
}

}  // namespace

Result<SandboxGitAccess> sandbox_git_access(const fs::path& repository, const fs::path& worktree) {
  const WorktreeRecord record = CORVANITE_TRY(find_worktree_record(repository, worktree));
  SandboxGitAccess access;
  access.readable = {record.common_dir};
  for (fs::path& folder : borrowed_object_folders(record.common_dir)) access.readable.push_back(std::move(folder));
  // The worktree's .gitmodules too: a submodule's own "ignore" there would let the
  // user's git at the top enter what the agent nests at its path.
  access.write_denied = {record.folder / ".git", record.folder / ".gitmodules"};
  for (fs::path& setting : task_repository_settings(record.folder)) access.write_denied.push_back(std::move(setting));
  return access;
}

Result<fs::path> worktree_exclude_file(const fs::path& repository) {
  const auto common = repository_common_folder(repository);
  if (!common) return std::unexpected(Error::git("the git folder of " + repository.string() + " cannot be found"));
  return *common / "info" / "exclude";
}

}  // namespace corvanite
