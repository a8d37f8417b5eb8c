// The repositories an agent makes inside a task's workspace, which the user's own
// git would find and obey (their config names programs, their hooks run) as soon
// as it runs in or below such a folder: by the user's hand, a shell prompt, an editor
// that opens the folders it finds. git takes a folder for a repository of its own
// when it holds an entry named ".git" (a git folder, a "gitdir:" file naming one
// anywhere, a link to either) or when the folder is itself a git folder: a HEAD
// beside "objects" and "refs", or beside a "commondir" that names where those are.
// Only the ".git" at the top of each of the task's worktrees is the program's.
// Everything else of that kind is moved into the task's put-aside store (put_aside.h):
// the ".git" entries whole, and for a folder that is itself a git folder its HEAD,
// which is all git checks there (the folder keeps its files). The walk opens every
// folder from the one above it without following a link, so an agent racing it can
// lead it nowhere else; it goes no deeper than kNestedGitDepth folders (a folder at
// that depth is moved whole) and looks at no more than kNestedGitEntries entries.
// Safe from any thread; one walk of a workspace at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "git/put_aside.h"

namespace corvanite {

inline constexpr int kNestedGitDepth = 128;
inline constexpr std::size_t kNestedGitEntries = 10'000'000;

// Walks the workspace and puts every entry that makes a folder below it a repository
// of its own into `store`, but the ".git" of the task's worktrees of `repositories`
// and its own repositories (task_repository.h), which are the program's; when the
// caller cannot tell the repositories (empty), every folder of the workspace whose
// ".git" is a plain file, as every worktree's is, counts as a worktree. A folder of a
// worktree that is a git folder by itself stays one when it is as the program
// checked it out (a fixture the repository holds), as the repository's record of
// the worktree tells once per worktree.
PutAsidePass put_aside_nested_git(PutAsideStore& store, const std::filesystem::path& workspace,
                                  std::span<const std::string> repositories);

}  // namespace corvanite
