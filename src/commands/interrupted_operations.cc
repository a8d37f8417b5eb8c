/*
 * Settles the repositories directly in the calling thread, then posts one piece of work per
 * operation note. Each piece claims its task and runs recover_task_operations, which rebase_task
 * also calls under its own claim.
 */
#include "commands/interrupted_operations.h"

#include "commands/git_merge_commands.h"
#include "commands/git_rebase_commands.h"
#include "commands/task_cancel_commands.h"
#include "git/object_import.h"
#include "git/step_notes.h"
#include "store/operation_notes.h"
#include "store/store_phases.h"
#include "util/warning_line.h"

namespace corvanite {

// The first failure ends the sequence, so a merge that cannot be recovered leaves the rebase and
// the cancel untouched for a later try.
Result<void> recover_task_operations(AppState& state, const std::string& project_id, const std::string& task_id) {
  CORVANITE_TRY(recover_interrupted_merge(state, project_id, task_id));
  CORVANITE_TRY(recover_interrupted_rebase(state, project_id, task_id));
  return recover_interrupted_cancel(state, project_id, task_id);
}

void recover_interrupted_operations(AppState& state, const TaskQueuePoster& post_in_task_queue) {
  sweep_left_held_objects();
  const auto projects = with_registry(state.db, [](Registry& registry) { return registry.list_all_projects(); });
  if (projects) {
    for (const Project& project : *projects) {
      for (const std::string& repository : project.repo_paths) {
        for (const std::string& problem : settle_repository(repository)) {
          write_warning_line("recovery warning (" + repository + "): " + problem);
        }
      }
    }
  }
  for (OperationNote& note : all_operation_notes()) {
    // Copied first, because the capture below moves the note and the order in which call arguments
    // are evaluated is not fixed.
    std::string key = note.task_id;
    post_in_task_queue(std::move(key), [&state, note = std::move(note)] {
      // Held until the lambda ends, so it covers the whole recovery. When refused, nothing is
      // recovered here and the refusal is written as the warning.
      const auto claim = state.git_operations.claim(note.task_id, "the finishing of an operation cut short");
      auto recovered = claim ? recover_task_operations(state, note.project_id, note.task_id)
                             : Result<void>(std::unexpected(claim.error()));
      if (!recovered) {
        write_warning_line("recovery warning (task " + note.task_id + "): " + recovered.error().message());
      }
    });
  }
}

}  // namespace corvanite
