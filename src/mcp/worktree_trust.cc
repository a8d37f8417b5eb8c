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
  // The task's own repository, whose config the program wrote: the repository's own
  // configs, taken by including them, and the repository's hooks folder.
  const fs::path common_config = record->common_dir / "config";
  const fs::path record_config = record->git_dir / "config.worktree";
  const AllowedSetting own[] = {{"core.hookspath", (record->common_dir / "hooks").string()},
                                {"include.path", common_config.string()}};
  const AllowedSetting own_worktree[] = {{"include.path", record_config.string()}};
  return config_file_is_inert(*target / "config", own) && config_file_is_inert(*target / "config.worktree", own_worktree) &&
         config_file_is_inert(common_config) && config_file_is_inert(record_config);
}

}  // namespace corvanite
