#include "mcp/worktree_trust.h"

#include "git/worktree_record.h"

namespace corvanite {

namespace fs = std::filesystem;

bool worktree_git_is_trusted(const ResolvedWorktree& worktree) {
  const auto record = find_worktree_record(worktree.repo_path, worktree.folder);
  if (!record) return false;
  const auto target = worktree_git_target(*record);
  if (!target) return false;
  if (*target == record->git_dir) {
    return config_file_is_inert(record->common_dir / "config") &&
           config_file_is_inert(record->git_dir / "config.worktree");
  }
  // The task's own repository, whose config the program wrote from the repository's
  // with the repository's hooks folder.
  const AllowedSetting own_hooks{"core.hookspath", (record->common_dir / "hooks").string()};
  return config_file_is_inert(*target / "config", {&own_hooks, 1}) && config_file_is_inert(*target / "config.worktree");
}

}  // namespace corvanite
