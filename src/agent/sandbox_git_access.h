// What a sandboxed agent may read and write of the repository behind one of its
// task's worktrees: enough for git to commit on the task's branch, and no more.
// The repository's git folder is readable; objects/, the folder of task branches
// under refs/heads/ and logs/refs/heads/, and the worktree's own folder under
// worktrees/ are writable; hooks/, config, info/, packed-refs and every other
// branch stay read-only. Reads the file system and runs git; safe from any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanite {

struct SandboxGitAccess {
  std::vector<std::filesystem::path> readable;
  std::vector<std::filesystem::path> writable;
  // Files inside a writable folder that must stay as they are: the worktree's links
  // back to its checkout and to the repository, and its own settings when it has any.
  std::vector<std::filesystem::path> write_denied;
};

// The grants for `worktree`, a linked worktree of `repository` on `task_branch`
// ("corvanite/..."). The worktree's git folder is trusted only when it lies in the
// repository's worktrees/ folder and names the worktree back; otherwise, and when
// git cannot tell, the answer is an error and nothing is granted. Creates the
// branch's ref and reflog folders when they are missing, as git would.
Result<SandboxGitAccess> sandbox_git_access(const std::filesystem::path& repository,
                                            const std::filesystem::path& worktree, std::string_view task_branch);

// The entries beneath `root` to grant read so that, beside the `writable` paths
// beneath it, everything under `root` is readable: `root` itself when no writable
// path lies under it, else its entries, each treated the same way. The runtime
// binds a read grant after the write grants, so a read grant above a writable
// folder would make that folder read-only again.
std::vector<std::filesystem::path> readable_beside(const std::filesystem::path& root,
                                                   const std::vector<std::filesystem::path>& writable);

// The exclude file git reads for a linked worktree of `repository`: info/exclude
// of the repository's common git folder (git reads none from the worktree's own
// folder under worktrees/).
Result<std::filesystem::path> worktree_exclude_file(const std::filesystem::path& repository);

}  // namespace corvanite
