// What a sandboxed agent may reach of the repository behind one of its task's
// worktrees: it reads the repository's git folder (its own repository there borrows
// the objects and the hooks, and the repository's objects may borrow from further
// folders that it reads too) and writes nothing of it; it commits in the task's own
// repository (task_repository.h), which its task folder holds. The worktree's
// ".git", which names that repository, its ".gitmodules", and that repository's
// settings (task_repository_settings) are kept from being written. Reads the file
// system; safe from any thread.
#pragma once

#include <filesystem>
#include <vector>

#include "util/error.h"

namespace corvanite {

struct SandboxGitAccess {
  std::vector<std::filesystem::path> readable;
  std::vector<std::filesystem::path> write_denied;
};

// The grants for `worktree`, a linked worktree of `repository`, found through the
// repository's record of it; when the record is refused, the answer is that error
// and nothing is granted.
Result<SandboxGitAccess> sandbox_git_access(const std::filesystem::path& repository,
                                            const std::filesystem::path& worktree);

// The exclude file git reads for a linked worktree of `repository`: info/exclude
// of the repository's common git folder (git reads none from the worktree's own
// folder under worktrees/). The task's own repository copies it when it is made.
Result<std::filesystem::path> worktree_exclude_file(const std::filesystem::path& repository);

}  // namespace corvanite
