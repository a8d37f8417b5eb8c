// What a sandboxed agent leaves in its task's workspace that the user's own git would
// find and act on, put where no git finds it: every repository it made below the top
// of a worktree (nested_git.h) and every git operation it left under way in its
// task's own repositories (operation_state.h). Both go into the task's put-aside
// store (put_aside.h), kept whole, and the task's history then tells which went where.
// This runs whenever a sandboxed session's sandbox folder goes (its stop, its agent's
// exit, its cancel, the sweep at the program's next start after a kill, the next
// launch), once the session's processes have ended, and before the program opens a
// terminal on a task that was sandboxed. Safe from any thread; one task's at a time.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "git/put_aside.h"
#include "store/store_cache.h"
#include "util/guarded.h"

namespace corvanite {

// Puts them aside in the task's workspace `workspace`, whose worktrees are those of
// `repositories` (empty when the caller cannot tell: put_aside_nested_git). Each failure is written to standard error as
// "put-aside warning (task {id}): {text}" and comes back in the pass.
PutAsidePass put_aside_git_leftovers(std::string_view task_id, const std::filesystem::path& workspace,
                                     std::span<const std::string> repositories);

// Appends the task's history line (a system comment) for what was put aside and not
// yet told of, whenever it was; nothing when there is none. A line that cannot be
// stored is a warning on standard error ("put-aside warning (task {id}): ...") and
// is tried again the next time, so that the step that asked goes on.
void announce_put_aside(Guarded<StoreCache>& db, const std::string& project_id, const std::string& task_id);

}  // namespace corvanite
