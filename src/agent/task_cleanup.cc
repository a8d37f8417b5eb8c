/*
 * Leaves the removal to remove_task_worktree and reports its outcome in two places: warnings on
 * standard error, kept worktrees in one comment event on the task.
 */
#include "agent/task_cleanup.h"

#include "git/task_worktree.h"
#include "store/system_events.h"
#include "util/clock.h"
#include "util/uuid.h"
#include "util/warning_line.h"

namespace corvanite {

Result<bool> clean_up_task_worktrees(Guarded<StoreCache>& db, const Project& project, const std::string& task_id,
                                     const std::filesystem::path& workspace, const std::string& branch,
                                     bool delete_branch, std::string_view warning_subject,
                                     std::span<const std::filesystem::path> known_clean) {
  const WorktreeCleanup cleanup =
      remove_task_worktree(project.repo_paths, workspace, branch, delete_branch, known_clean);
  for (const std::string& warning : cleanup.warnings) {
    write_warning_line("cleanup warning (" + std::string(warning_subject) + "): " + warning);
  }
  // Warnings alone add no comment; they have only been written out.
  if (cleanup.kept.empty()) return false;
  // The removal is already done here, so an error from the store undoes nothing; it means only
  // that the note on the kept worktrees is missing.
  CORVANITE_TRY(record_system_events(db, project.id, task_id,
                                     {CommentAdded{new_uuid(), kept_worktrees_note(cleanup.kept), std::nullopt}},
                                     now_millis()));
  return true;
}

}  // namespace corvanite
