// The git operations an agent can leave under way in its task's own repository
// (task_repository.h): what git keeps in a git folder while a rebase, an am, a
// cherry-pick or revert sequence, a merge, a bisect or a notes merge waits to go on,
// and which `git rebase --continue` (and the other --continue forms, a commit, a
// shell prompt) would then act on, running what the agent wrote there (an `exec`
// line of a rebase's todo, say). The list is git's own: the files and folders that
// wt-status, the sequencer, am, bisect, notes merge and git-sh-prompt read. At the
// session's end each such entry of the task's own repositories is put aside
// (put_aside.h), kept whole and never run. The program's own rebases and merges
// never run in that repository (they run through the repository's record of the
// worktree and in the user's checkout, step_notes.h), so they are never taken for
// the agent's. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "git/put_aside.h"

namespace corvanite {

// What the git folder entry `name` holds when it belongs to an operation under way
// ("a rebase under way"); none for every other entry.
std::optional<std::string_view> operation_under_way(std::string_view name);

// Puts every entry of an operation under way in each of the workspace's task's own
// repositories into `store`.
PutAsidePass put_aside_operation_state(PutAsideStore& store, const std::filesystem::path& workspace);

}  // namespace corvanite
