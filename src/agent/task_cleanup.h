// The clean-up of a task's worktrees after a cancel or a merge: git's side is
// remove_task_worktree; this adds the warning lines and the task comment that says
// where the worktrees kept for their uncommitted work are. Safe from any thread
// (the store lock serialises the append).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "store/registry.h"
#include "store/store_cache.h"
#include "util/error.h"
#include "util/guarded.h"

namespace corvanite {

// Removes the task's worktrees (and, when asked, its branch), writes each warning
// to standard error as "cleanup warning ({warning_subject}): {warning}", and
// appends a system comment naming every worktree that was kept. The worktrees in
// `known_clean` were just found clean by the caller (remove_task_worktree). Fails
// only when that comment cannot be stored; answers whether one was added.
Result<bool> clean_up_task_worktrees(Guarded<StoreCache>& db, const Project& project, const std::string& task_id,
                                     const std::filesystem::path& workspace, const std::string& branch,
                                     bool delete_branch, std::string_view warning_subject,
                                     std::span<const std::filesystem::path> known_clean = {});

}  // namespace corvanite
