#include "commands/task_edit.h"

#include "model/actor.h"
#include "store/event_append.h"
#include "store/store_phases.h"
#include "store/task_reads.h"
#include "sync/sync_manager.h"
#include "util/clock.h"

namespace corvanite {

Result<Task> apply_task_event(AppState& state, std::string_view project_id, std::string_view task_id,
                              EventPayload payload) {
  const std::int64_t now = now_millis();
  auto task = with_project_store(state.db, project_id, [&](ProjectStore& store) -> Result<Task> {
    AppendedEvent appended = CORVANITE_TRY(append_event_with_task(store, task_id, Actor::user(), payload, now));
    // The task as its row now stores it, without reading the row back; a log that does
    // not fold to a task (its creation not arrived yet) reads as its row stands.
    if (!appended.task) return load_task(store, task_id);
    return with_read_fields(store, std::move(*appended.task));
  });
  if (task) notify_local_change(state.sync, project_id);
  return task;
}

}  // namespace corvanite
