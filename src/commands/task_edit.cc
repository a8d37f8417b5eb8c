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
    CORVANITE_TRY(append_event(store, task_id, Actor::user(), payload, now));
    return load_task(store, task_id);
  });
  if (task) notify_local_change(state.sync, project_id);
  return task;
}

}  // namespace corvanite
